// The corner-query exports: one corner refined in phase images that the host
// supplies, and the builder of those phase images.
//
// Each export checks what it will use before it touches anything: the
// refinement is defined only for a corner inside the image and a block size
// of at least 1, and a null pointer it would read is refused.
#include <cstdint>

#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "base/status.h"
#include "base/types.h"
#include "corner/refine_corner.h"
#include "zefo_obj.h"

namespace zefo {
namespace {

constexpr int32_t PhasesPerPlane = 4;

bool EntriesPresent(unsigned char* const* images, int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; ++i) {
        if (images[i] == nullptr) return false;
    }
    return true;
}

// Runs the refinement of both corner queries on a validated request, or
// refuses it.  corner is read and, on success, overwritten.
int RefineQueriedCorner(PixelPoint* corner, const unsigned char* plane0,
                        const unsigned char* plane1, const unsigned char* plane2,
                        unsigned char* const* phaseImages, int width, int height, int blockSize,
                        int singlePlane, int useMmx) {
    // A positive flag compares plane 0 alone: planes 1 and 2 and their phase
    // images are then never read, and may be absent.
    const bool threePlanes = singlePlane <= 0;
    if (plane0 == nullptr || phaseImages == nullptr) return ZEFO_INVALID_ARGUMENT;
    if (!EntriesPresent(phaseImages, 0, PhasesPerPlane)) return ZEFO_INVALID_ARGUMENT;
    if (threePlanes && (plane1 == nullptr || plane2 == nullptr ||
                        !EntriesPresent(phaseImages, PhasesPerPlane, 2 * PhasesPerPlane))) {
        return ZEFO_INVALID_ARGUMENT;
    }
    if (CheckedArea(width, height) < 0 || blockSize < 1) return ZEFO_INVALID_ARGUMENT;
    if (corner->x < 0 || corner->x >= width || corner->y < 0 || corner->y >= height) {
        return ZEFO_INVALID_ARGUMENT;
    }

    const PlaneSet planes{plane0, threePlanes ? plane1 : nullptr, threePlanes ? plane2 : nullptr};
    // The host's flag allows the SIMD kernels; the processor decides which.
    const KernelTable kernels = SelectKernels(useMmx > 0 ? DetectMmx() : 0);
    // One block size only: the largest and the smallest size are the same.
    const Status status = RefineCorner(kernels, corner, &planes, phaseImages, width, height,
                                        blockSize, blockSize, !threePlanes);
    return status == Status::Done ? ZEFO_OK : ZEFO_INVALID_ARGUMENT;
}

}  // namespace

}  // namespace zefo

extern "C" {

ZEFO_API int GetCornerAdress(void* reserved1, void* reserved2, int x, int y,
                             const unsigned char* plane0, const unsigned char* plane1,
                             const unsigned char* plane2, unsigned char* const* phaseImages,
                             int width, int height, int blockSize, int singlePlane, int useMmx) {
    // The signature existing hosts call: the two reserved pointers are never
    // read and there is no place for the refined corner.  Hosts that want it
    // call GetCornerPosition.
    (void)reserved1;
    (void)reserved2;
    zefo::PixelPoint corner{x, y};
    return zefo::RefineQueriedCorner(&corner, plane0, plane1, plane2, phaseImages, width, height,
                                     blockSize, singlePlane, useMmx);
}

ZEFO_API int GetCornerPosition(int* x, int* y, const unsigned char* plane0,
                               const unsigned char* plane1, const unsigned char* plane2,
                               unsigned char* const* phaseImages, int width, int height,
                               int blockSize, int singlePlane, int useMmx) {
    if (x == nullptr || y == nullptr) return ZEFO_INVALID_ARGUMENT;
    zefo::PixelPoint corner{*x, *y};
    const int status = zefo::RefineQueriedCorner(&corner, plane0, plane1, plane2, phaseImages,
                                                 width, height, blockSize, singlePlane, useMmx);
    if (status != ZEFO_OK) return status;
    *x = corner.x;
    *y = corner.y;
    return ZEFO_OK;
}

ZEFO_API int BuildPhaseImageSet(const ImagePlanes* planes, int width, int height,
                                unsigned char* const* phaseImages) {
    if (planes == nullptr || planes->plane0 == nullptr || planes->plane1 == nullptr ||
        planes->plane2 == nullptr || phaseImages == nullptr ||
        !zefo::EntriesPresent(phaseImages, 0, ZEFO_PHASE_IMAGE_COUNT)) {
        return ZEFO_INVALID_ARGUMENT;
    }
    if (zefo::CheckedArea(width, height) < 0) return ZEFO_INVALID_ARGUMENT;
    // An image one pixel wide or high has empty phase images: nothing to fill.
    if (width < 2 || height < 2) return ZEFO_OK;

    const zefo::KernelTable kernels = zefo::SelectKernels(zefo::DetectMmx());
    const unsigned char* const sources[3] = {planes->plane0, planes->plane1, planes->plane2};
    for (int32_t p = 0; p < 3; ++p) {
        kernels.buildPhaseImages(sources[p], phaseImages + zefo::PhasesPerPlane * p, width, height,
                                 /*averaging=*/true, /*phaseZeroOnly=*/false);
    }
    return ZEFO_OK;
}

}  // extern "C"
