// The corner fitting exports: marks near the corners of a polygonal object
// become the filled polygon of the refined corners, with or without those
// corners handed back.
//
// Every pointer the driver reads is checked first, and the sizes must give
// 32-bit byte counts; a refused call touches nothing.
#include <cstdint>

#include "api/public_status.h"
#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "base/status.h"
#include "base/types.h"
#include "corner/fit_corners.h"
#include "zefo_obj.h"

static_assert(ZEFO_MAX_CORNERS == zefo::MaxCorners, "the header's corner count is the driver's");

namespace zefo {
namespace {

bool FittingArgumentsValid(const unsigned char* mask, const ImagePlanes* planes, int width,
                           int height) {
    if (mask == nullptr || planes == nullptr || planes->plane0 == nullptr ||
        planes->plane1 == nullptr || planes->plane2 == nullptr) {
        return false;
    }
    return CheckedArea(width, height) >= 0;
}

// The driver's settings are fixed: 16 x 16 corner blocks refined at that one
// size, all three planes, averaged phase images in all four phases.
Status RunCornerFitting(unsigned char* mask, const ImagePlanes* planes, int width, int height,
                         PixelPoint* corners, int32_t* cornerCount) {
    return FitCorners(SelectKernels(DetectMmx()), mask, planes->plane0, planes->plane1,
                      planes->plane2, width, height, corners, cornerCount);
}

}  // namespace

}  // namespace zefo

extern "C" {

ZEFO_API int CornerFitting(unsigned char* mask, const ImagePlanes* planes, int width, int height) {
    if (!zefo::FittingArgumentsValid(mask, planes, width, height)) return ZEFO_INVALID_ARGUMENT;
    return zefo::PublicStatus(
        zefo::RunCornerFitting(mask, planes, width, height, nullptr, nullptr));
}

ZEFO_API int CornerFittingWithCorners(unsigned char* mask, const ImagePlanes* planes, int width,
                                      int height, int* corners, int capacity, int* cornerCount) {
    if (!zefo::FittingArgumentsValid(mask, planes, width, height)) return ZEFO_INVALID_ARGUMENT;
    if (cornerCount == nullptr || capacity < 0 || (capacity > 0 && corners == nullptr)) {
        return ZEFO_INVALID_ARGUMENT;
    }
    // The corners land in a buffer of the call's own, so that a failed call
    // leaves the host's corners and count as they were.
    zefo::PixelPoint found[zefo::MaxCorners] = {};
    int32_t count = 0;
    const zefo::Status status = zefo::RunCornerFitting(mask, planes, width, height, found, &count);
    if (status != zefo::Status::Done) return zefo::PublicStatus(status);
    const int32_t written = count < capacity ? count : capacity;
    for (int32_t k = 0; k < written; ++k) {
        corners[2 * k] = found[k].x;
        corners[2 * k + 1] = found[k].y;
    }
    *cornerCount = count;
    return ZEFO_OK;
}

}  // extern "C"
