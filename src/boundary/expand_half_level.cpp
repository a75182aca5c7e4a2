// Carrying the half-resolution mask back to full resolution: 2x pixel
// replication, completion of an odd last row and column, and the restore of
// the pixels outside a host's box, which the half-level work must not move.
#include "boundary/expand_half_level.h"

#include <algorithm>
#include <cstring>

#include "base/allocate.h"
#include "base/status.h"
#include "base/types.h"

namespace zefo {

namespace {

bool CoversWholeImage(const CanvasBox& box, int32_t width, int32_t height) {
    return box.minX <= 0 && box.minY <= 0 && box.maxX >= width - 1 && box.maxY >= height - 1;
}

// Pixels outside the box take their kept values back.
void RestoreOutside(uint8_t* mask, const uint8_t* kept, int32_t width, int32_t height,
                    const CanvasBox& box) {
    const size_t stride = static_cast<size_t>(width);
    // Columns left of and right of the box, clamped to the image.
    const int64_t leftEnd = std::clamp<int64_t>(box.minX, 0, width);
    const int64_t rightStart = std::clamp<int64_t>(box.maxX + 1, leftEnd, width);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = mask + static_cast<size_t>(y) * stride;
        const uint8_t* keptRow = kept + static_cast<size_t>(y) * stride;
        if (y < box.minY || y > box.maxY) {
            std::memcpy(row, keptRow, stride);
            continue;
        }
        std::memcpy(row, keptRow, static_cast<size_t>(leftEnd));
        std::memcpy(row + rightStart, keptRow + rightStart,
                    static_cast<size_t>(width - rightStart));
    }
}

}  // namespace

Status ExpandHalfLevel(const KernelTable& kernels, const uint8_t* halfMask, uint8_t* mask,
                       int32_t width, int32_t height, const CanvasBox* keepOutside) {
    const int64_t area = CheckedArea(width, height);
    const int32_t halfWidth = width / 2;
    const int32_t halfHeight = height / 2;
    // A level without half pixels has nothing to carry back.
    if (area < 0 || halfWidth < 1 || halfHeight < 1) return Status::Done;

    uint8_t* kept = nullptr;
    if (keepOutside != nullptr && !CoversWholeImage(*keepOutside, width, height)) {
        kept = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
        if (kept == nullptr) return Status::NoMemory;
        std::memcpy(kept, mask, static_cast<size_t>(area));
    }

    // The replication is a compact image of 2 * halfWidth columns and
    // 2 * halfHeight rows at stride 2 * halfWidth.
    kernels.doubleMask(halfMask, mask, halfWidth, halfHeight);
    const size_t compactStride = 2 * static_cast<size_t>(halfWidth);
    if (height % 2 != 0) {
        std::memcpy(mask + static_cast<size_t>(height - 1) * compactStride,
                    mask + static_cast<size_t>(height - 2) * compactStride, compactStride);
    }
    if (width % 2 != 0) {
        // Rows move from stride width - 1 to stride width.  Going from the
        // last row up, each row lands at or after its own source and past
        // every source still to be read, so no copy of the buffer is needed.
        const size_t stride = static_cast<size_t>(width);
        for (int64_t r = height - 1; r >= 0; --r) {
            uint8_t* row = mask + static_cast<size_t>(r) * stride;
            std::memmove(row, mask + static_cast<size_t>(r) * compactStride, compactStride);
            row[width - 1] = row[width - 2];
        }
    }

    if (kept != nullptr) {
        RestoreOutside(mask, kept, width, height, *keepOutside);
        ReleaseBytes(kept);
    }
    return Status::Done;
}

CanvasBox CarriedBackBox(PixelPoint halfMin, PixelPoint halfMax, int32_t width, int32_t height) {
    int64_t maxX = 2 * int64_t{halfMax.x} + 1;
    int64_t maxY = 2 * int64_t{halfMax.y} + 1;
    if (width % 2 != 0 && maxX == width - 2) maxX = width - 1;
    if (height % 2 != 0 && maxY == height - 2) maxY = height - 1;
    return CanvasBox{2 * int64_t{halfMin.x}, 2 * int64_t{halfMin.y}, maxX, maxY};
}

}  // namespace zefo
