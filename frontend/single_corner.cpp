// One corner's refinement on an edge-extended copy of the image.
#include "single_corner.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "options.h"

namespace zefo {

// Output row y copies source row y - margin held to 0..height - 1, so a height of 3 with a margin
// of 2 reads rows 0 0 0 1 2 2 2. Width and height must be at least 1, because the first and last
// pixel of a row are read for the side runs.
std::vector<uint8_t> ExtendEdges(const uint8_t* image, int32_t width, int32_t height,
                                 int32_t margin) {
    const size_t w = static_cast<size_t>(width);
    const size_t m = static_cast<size_t>(margin);
    const size_t outWidth = w + 2 * m;
    const int64_t outHeight = static_cast<int64_t>(height) + 2 * static_cast<int64_t>(margin);
    std::vector<uint8_t> out(outWidth * static_cast<size_t>(outHeight));
    for (int64_t y = 0; y < outHeight; ++y) {
        const int64_t sy = std::clamp<int64_t>(y - margin, 0, height - 1);
        const uint8_t* row = image + static_cast<size_t>(sy) * w;
        uint8_t* target = out.data() + static_cast<size_t>(y) * outWidth;
        std::fill(target, target + m, row[0]);
        std::copy(row, row + w, target + m);
        std::fill(target + m + w, target + outWidth, row[w - 1]);
    }
    return out;
}

int RefineSingleCorner(const ImagePlanes& planes, int32_t width, int32_t height,
                       int32_t blockSize, int32_t* x, int32_t* y) {
    // The pointer tests come first because the next check reads *x and *y.
    if (planes.plane0 == nullptr || planes.plane1 == nullptr || planes.plane2 == nullptr ||
        x == nullptr || y == nullptr || width < 1 || height < 1)
        return ZEFO_INVALID_ARGUMENT;
    if (*x < 0 || *x >= width || *y < 0 || *y >= height || blockSize < kMinCornerBlock ||
        blockSize > kMaxCornerBlock)
        return ZEFO_INVALID_ARGUMENT;
    const int64_t canvasWidth = static_cast<int64_t>(width) + 2 * kCornerRoom;
    const int64_t canvasHeight = static_cast<int64_t>(height) + 2 * kCornerRoom;
    // The product is taken in 64 bits, so it cannot wrap before the test. Passing it also proves
    // that both sides fit the int32_t casts below, as each is at least 65.
    if (canvasWidth * canvasHeight > INT32_MAX) return ZEFO_INVALID_ARGUMENT;
    const int32_t w = static_cast<int32_t>(canvasWidth);
    const int32_t h = static_cast<int32_t>(canvasHeight);

    try {
        const uint8_t* const source[3] = {planes.plane0, planes.plane1, planes.plane2};
        std::vector<uint8_t> extended[3];
        const uint8_t* canvas[3];
        for (int p = 0; p < 3; ++p) {
            // A grey image hands in one plane three times: extend it once.
            const int q = static_cast<int>(std::find(source, source + p, source[p]) - source);
            // std::find searches only the planes before p and yields p itself when none matches,
            // so q < p means the plane was already extended and its canvas can be shared.
            if (q < p) {
                canvas[p] = canvas[q];
                continue;
            }
            extended[p] = ExtendEdges(source[p], width, height, kCornerRoom);
            canvas[p] = extended[p].data();
        }
        // All phase images lie back to back in one buffer, each of half the canvas width and
        // height, rounded down.
        const size_t quarter = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
        std::vector<uint8_t> phaseBytes(quarter * ZEFO_PHASE_IMAGE_COUNT);
        unsigned char* phases[ZEFO_PHASE_IMAGE_COUNT];
        for (int k = 0; k < ZEFO_PHASE_IMAGE_COUNT; ++k)
            phases[k] = phaseBytes.data() + quarter * static_cast<size_t>(k);
        const ImagePlanes record{canvas[0], canvas[1], canvas[2]};
        int status = BuildPhaseImageSet(&record, w, h, phases);
        if (status != ZEFO_OK) return status;
        // Canvas coordinates are the image's plus kCornerRoom. Working on locals keeps the
        // caller's corner untouched if the call below fails.
        int cx = *x + kCornerRoom, cy = *y + kCornerRoom;
        status = GetCornerPosition(&cx, &cy, record.plane0, record.plane1, record.plane2, phases,
                                   w, h, blockSize, /*singlePlane=*/0, /*useMmx=*/1);
        if (status != ZEFO_OK) return status;
        *x = std::clamp(cx - kCornerRoom, 0, width - 1);
        *y = std::clamp(cy - kCornerRoom, 0, height - 1);
    } catch (const std::bad_alloc&) {
        // Each allocation comes before *x and *y are written, so the corner is still the caller's
        // here.
        return ZEFO_OUT_OF_MEMORY;
    }
    return ZEFO_OK;
}

}  // namespace zefo
