// Carrying the half-resolution mask back to full resolution: 2x pixel
// replication, completion of an odd last row and column, and the restore of
// the pixels outside a host's box, which the half-level work must not move.
// Only the cells that can hold object pixels need replicating: around them
// the carried-back mask is background.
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

// Clears columns [bx0, bx1) of rows [first, end), in one stretch when the
// columns are whole rows.
void ClearRows(uint8_t* mask, int32_t width, int64_t first, int64_t end, int64_t bx0, int64_t bx1) {
    if (first >= end || bx0 >= bx1) return;
    if (bx0 == 0 && bx1 == width) {
        std::memset(mask + first * width, 0, static_cast<size_t>((end - first) * width));
        return;
    }
    for (int64_t y = first; y < end; ++y) {
        std::memset(mask + y * width + bx0, 0, static_cast<size_t>(bx1 - bx0));
    }
}

// Every pixel of the clear box outside columns [x0, x1) of rows [y0, y1)
// becomes background, row by row in memory order.
void ClearAround(uint8_t* mask, int32_t width, int32_t height, int64_t x0, int64_t y0, int64_t x1,
                 int64_t y1, const CanvasBox& clear) {
    const int64_t bx0 = std::clamp<int64_t>(clear.minX, 0, width);
    const int64_t bx1 = std::clamp<int64_t>(clear.maxX + 1, bx0, width);
    const int64_t by0 = std::clamp<int64_t>(clear.minY, 0, height);
    const int64_t by1 = std::clamp<int64_t>(clear.maxY + 1, by0, height);
    const int64_t top = std::clamp(y0, by0, by1);
    const int64_t bottom = std::clamp(y1, top, by1);
    ClearRows(mask, width, by0, top, bx0, bx1);
    const int64_t left = std::clamp(x0, bx0, bx1);
    const int64_t right = std::clamp(x1, left, bx1);
    for (int64_t y = top; y < bottom; ++y) {
        uint8_t* row = mask + y * width;
        std::memset(row + bx0, 0, static_cast<size_t>(left - bx0));
        std::memset(row + right, 0, static_cast<size_t>(bx1 - right));
    }
    ClearRows(mask, width, bottom, by1, bx0, bx1);
}

}  // namespace

Status ExpandHalfLevel(const KernelTable& kernels, const uint8_t* halfMask, uint8_t* mask,
                       int32_t width, int32_t height, const CanvasBox* keepOutside,
                       const HalfLines* lines, const CanvasBox* clearWithin) {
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

    int64_t r0 = 0, r1 = halfHeight, c0 = 0, c1 = halfWidth;
    if (lines != nullptr) {
        r0 = std::clamp<int64_t>(lines->firstRow, 0, halfHeight);
        r1 = std::clamp<int64_t>(lines->endRow, r0, halfHeight);
        c0 = std::clamp<int64_t>(lines->firstColumn, 0, halfWidth);
        c1 = std::clamp<int64_t>(lines->endColumn, c0, halfWidth);
    }
    const bool cells = r0 < r1 && c0 < c1;
    // The full-level pixels the lines' cells cover, [x0, x1) of rows
    // [y0, y1): an odd last column or row repeats the one before it, so it
    // belongs to the cells of the last half column or row.
    const bool lastColumn = cells && width % 2 != 0 && c1 == halfWidth;
    const bool lastRow = cells && height % 2 != 0 && r1 == halfHeight;
    const int64_t x0 = 2 * c0, x1 = 2 * c1 + (lastColumn ? 1 : 0);
    const int64_t y0 = 2 * r0, y1 = 2 * r1 + (lastRow ? 1 : 0);
    if (clearWithin != nullptr) {
        // Without cells the whole clear box is cleared.
        if (cells) {
            ClearAround(mask, width, height, x0, y0, x1, y1, *clearWithin);
        } else {
            ClearAround(mask, width, height, 0, 0, 0, 0, *clearWithin);
        }
    }
    if (cells) {
        kernels.doubleMask(halfMask + r0 * halfWidth + c0, halfWidth, mask + y0 * width + x0, width,
                           static_cast<int32_t>(c1 - c0), static_cast<int32_t>(r1 - r0));
        if (lastColumn) {
            for (int64_t y = y0; y < 2 * r1; ++y) {
                uint8_t* row = mask + y * width;
                row[width - 1] = row[width - 2];
            }
        }
        if (lastRow) {
            std::memcpy(mask + int64_t{height - 1} * width + x0,
                        mask + int64_t{height - 2} * width + x0, static_cast<size_t>(x1 - x0));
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
