#include "corners.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "corner_canvas.h"
#include "corner_marks.h"
#include "zefo_obj.h"

namespace {

constexpr int32_t CornerBlockSize = 16;

// The twelve phase images of planes, each floor(w / 2) x floor(h / 2).
struct PhaseImages {
    std::vector<uint8_t> bytes;
    unsigned char* images[ZEFO_PHASE_IMAGE_COUNT];
};

int32_t BuildPhases(const uint8_t* const planes[3], int32_t width, int32_t height,
                    PhaseImages& phases) {
    const size_t quarter = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
    // One byte more than needed, so that no image pointer is null for
    // images too small to have a phase image.
    phases.bytes.resize(quarter * ZEFO_PHASE_IMAGE_COUNT + 1);
    for (int k = 0; k < ZEFO_PHASE_IMAGE_COUNT; ++k)
        phases.images[k] = phases.bytes.data() + quarter * static_cast<size_t>(k);
    const ImagePlanes record{planes[0], planes[1], planes[2]};
    return BuildPhaseImageSet(&record, width, height, phases.images);
}

}  // namespace

int32_t FitCornerMarks(uint8_t* mask, const ContiguousPlanes& planes, int32_t width,
                       int32_t height, int32_t* cornerX, int32_t* cornerY, int32_t* count) {
    *count = 0;
    // The same margins as the library's, so that marks near the border see
    // the same surroundings and reach into the margins as far.
    const CornerMargins margins = CornerFittingMargins(mask, width, height);
    const int64_t paddedWidth = static_cast<int64_t>(width) + margins.left + margins.right;
    const int64_t paddedHeight = static_cast<int64_t>(height) + margins.top + margins.bottom;
    if (paddedWidth * paddedHeight > INT32_MAX) return ZEFO_INVALID_ARGUMENT;
    const int32_t w = static_cast<int32_t>(paddedWidth);
    const int32_t h = static_cast<int32_t>(paddedHeight);
    const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);

    int32_t found = 0;
    int32_t startX[MaxMarkCorners], startY[MaxMarkCorners];
    {
        std::vector<uint8_t> paddedMarks(area);
        PadWithEdges(mask, width, height, margins, paddedMarks.data());
        found = FindMarkStarts(paddedMarks.data(), w, h, MaxMarkCorners, startX, startY);
    }

    if (found > 0) {
        std::vector<uint8_t> padded[3];
        const uint8_t* paddedPlanes[3];
        for (int p = 0; p < 3; ++p) {
            // Planes shared between slots (a grey image) are padded once.
            const int q = static_cast<int>(
                std::find(planes.planes, planes.planes + p, planes.planes[p]) - planes.planes);
            if (q < p) {
                paddedPlanes[p] = paddedPlanes[q];
                continue;
            }
            padded[p].resize(area);
            PadWithEdges(planes.planes[p], width, height, margins, padded[p].data());
            paddedPlanes[p] = padded[p].data();
        }
        PhaseImages phases;
        int32_t status = BuildPhases(paddedPlanes, w, h, phases);
        if (status != ZEFO_OK) return status;
        for (int32_t k = 0; k < found; ++k) {
            int32_t x = startX[k], y = startY[k];
            status = GetCornerPosition(&x, &y, paddedPlanes[0], paddedPlanes[1],
                                       paddedPlanes[2], phases.images, w, h, CornerBlockSize,
                                       0, 1);
            if (status != ZEFO_OK) return status;
            cornerX[k] = x - margins.left;
            cornerY[k] = y - margins.top;
        }
    }

    const ImagePlanes record{planes.planes[0], planes.planes[1], planes.planes[2]};
    const int32_t status = CornerFitting(mask, &record, width, height);
    if (status == ZEFO_OK) *count = found;
    return status;
}

int32_t RefineOneCorner(const ContiguousPlanes& planes, int32_t width, int32_t height,
                        int32_t* x, int32_t* y, int32_t blockSize) {
    PhaseImages phases;
    const int32_t status = BuildPhases(planes.planes, width, height, phases);
    if (status != ZEFO_OK) return status;
    return GetCornerPosition(x, y, planes.planes[0], planes.planes[1], planes.planes[2],
                             phases.images, width, height, blockSize, 0, 1);
}
