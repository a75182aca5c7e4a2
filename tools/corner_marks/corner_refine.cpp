// Refinement of corner starts through the exports, on an enlarged copy of
// the image, and the corners of a mask's marks as the fitting refines them.
#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "corner_marks.h"

namespace {

bool MarginsValid(const MarkMargins& m) {
    return m.left >= 0 && m.top >= 0 && m.right >= 0 && m.bottom >= 0;
}

// The three planes of the enlarged copy: the caller's own when there are no
// margins, else padded copies, one per distinct plane (a grey image that
// repeats one plane is padded once).
struct CanvasPlanes {
    const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    std::vector<uint8_t> owned[3];
};

void MakeCanvasPlanes(const ImagePlanes& planes, int32_t width, int32_t height,
                      const MarkMargins& margins, size_t canvasArea, CanvasPlanes* canvas) {
    const uint8_t* const source[3] = {planes.plane0, planes.plane1, planes.plane2};
    const bool padded =
        margins.left > 0 || margins.top > 0 || margins.right > 0 || margins.bottom > 0;
    for (int p = 0; p < 3; ++p) {
        if (!padded) {
            canvas->plane[p] = source[p];
            continue;
        }
        const int q = static_cast<int>(std::find(source, source + p, source[p]) - source);
        if (q < p) {
            canvas->plane[p] = canvas->plane[q];
            continue;
        }
        canvas->owned[p].resize(canvasArea);
        PadWithEdges(source[p], width, height, margins, canvas->owned[p].data());
        canvas->plane[p] = canvas->owned[p].data();
    }
}

}  // namespace

int RefineOnCanvas(const ImagePlanes& planes, int32_t width, int32_t height,
                   const MarkMargins& margins, int32_t blockSize, CornerPoint* points,
                   int32_t count) {
    if (planes.plane0 == nullptr || planes.plane1 == nullptr || planes.plane2 == nullptr)
        return ZEFO_INVALID_ARGUMENT;
    if (width < 1 || height < 1 || count < 0 || (count > 0 && points == nullptr) ||
        !MarginsValid(margins))
        return ZEFO_INVALID_ARGUMENT;
    if (static_cast<int64_t>(width) * height > INT32_MAX) return ZEFO_INVALID_ARGUMENT;
    const int64_t canvasWidth = static_cast<int64_t>(width) + margins.left + margins.right;
    const int64_t canvasHeight = static_cast<int64_t>(height) + margins.top + margins.bottom;
    if (canvasWidth * canvasHeight > INT32_MAX) return ZEFO_INVALID_ARGUMENT;
    const int32_t w = static_cast<int32_t>(canvasWidth);
    const int32_t h = static_cast<int32_t>(canvasHeight);
    if (count == 0) return ZEFO_OK;

    try {
        CanvasPlanes canvas;
        MakeCanvasPlanes(planes, width, height, margins,
                         static_cast<size_t>(canvasWidth * canvasHeight), &canvas);
        // One byte more than the images need, so that no image pointer is
        // null for a copy too small to have phase images.
        const size_t quarter = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
        std::vector<uint8_t> phaseBytes(quarter * ZEFO_PHASE_IMAGE_COUNT + 1);
        unsigned char* phases[ZEFO_PHASE_IMAGE_COUNT];
        for (int k = 0; k < ZEFO_PHASE_IMAGE_COUNT; ++k)
            phases[k] = phaseBytes.data() + quarter * static_cast<size_t>(k);
        const ImagePlanes record{canvas.plane[0], canvas.plane[1], canvas.plane[2]};
        int status = BuildPhaseImageSet(&record, w, h, phases);
        if (status != ZEFO_OK) return status;

        std::vector<CornerPoint> refined(points, points + count);
        for (CornerPoint& point : refined) {
            // Points are checked in 64 bits: one far outside the image must
            // be refused, not wrapped into it.
            const int64_t x = static_cast<int64_t>(point.x) + margins.left;
            const int64_t y = static_cast<int64_t>(point.y) + margins.top;
            if (x < 0 || x >= w || y < 0 || y >= h) return ZEFO_INVALID_ARGUMENT;
            int cx = static_cast<int>(x), cy = static_cast<int>(y);
            status = GetCornerPosition(&cx, &cy, record.plane0, record.plane1, record.plane2,
                                       phases, w, h, blockSize, /*singlePlane=*/0, /*useMmx=*/1);
            if (status != ZEFO_OK) return status;
            point = {static_cast<int32_t>(cx - static_cast<int64_t>(margins.left)),
                     static_cast<int32_t>(cy - static_cast<int64_t>(margins.top))};
        }
        std::copy(refined.begin(), refined.end(), points);
    } catch (const std::bad_alloc&) {
        return ZEFO_OUT_OF_MEMORY;
    }
    return ZEFO_OK;
}

int FindMarkCorners(const uint8_t* marks, const ImagePlanes& planes, int32_t width, int32_t height,
                    CornerPoint* corners, int32_t* cornerCount, int32_t* markCount) {
    if (corners == nullptr || cornerCount == nullptr) return ZEFO_INVALID_ARGUMENT;
    CornerMarks found;
    int status = FindCornerMarks(marks, width, height, &found);
    if (status != ZEFO_OK) return status;
    status = RefineOnCanvas(planes, width, height, found.margins, kCornerBlockSize, found.starts,
                            found.startCount);
    if (status != ZEFO_OK) return status;
    std::copy(found.starts, found.starts + found.startCount, corners);
    *cornerCount = found.startCount;
    if (markCount != nullptr) *markCount = found.markCount;
    return ZEFO_OK;
}
