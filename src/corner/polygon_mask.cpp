// The polygon mask: straight lines between refined corners, the box of one
// label, and the fill of everything the labelling found enclosed.
#include "corner/polygon_mask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corner/label_regions.h"
#include "base/status.h"

namespace zefo {

Status DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint8_t* image, int32_t width, int32_t height, int32_t value) {
    const uint8_t v = static_cast<uint8_t>(value & 0xFF);
    return WalkLine(x0, y0, x1, y1, width, height, [&](int32_t x, int32_t y) {
        image[static_cast<int64_t>(y) * width + x] = v;
    });
}

// A drawn line starts on its first end and stops on its second: the rows
// (or columns) it steps through are rounded from a sum that never leaves
// the ends' range by more than a few thousandths, for every image that fits
// 32-bit byte counts (the single-precision slope is off by at most 2^-24 of
// itself, times fewer than 46341 rows, since the steps outnumber the rows).
// So its pixels span the box of its ends, and every one lies inside.
void WidenByLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                 PixelBox* box) {
    if (!InsideSpan(x0, width) || !InsideSpan(x1, width) || !InsideSpan(y0, height) ||
        !InsideSpan(y1, height)) {
        return;
    }
    box->minX = std::min({box->minX, x0, x1});
    box->maxX = std::max({box->maxX, x0, x1});
    box->minY = std::min({box->minY, y0, y1});
    box->maxY = std::max({box->maxY, y0, y1});
}

void FindLabelBox(const uint8_t* labelImage, int32_t width, int32_t height,
                  PixelPoint* topLeft, PixelPoint* bottomRight, int32_t label) {
    // One raster pass: the first column holding the label is its smallest x,
    // the first row its smallest y, and likewise from the other sides.
    int32_t minX = width;
    int32_t minY = height;
    int32_t maxX = -1;
    int32_t maxY = -1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = labelImage + static_cast<int64_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            if (static_cast<int32_t>(row[x]) != label) continue;
            if (x < minX) minX = x;
            if (x > maxX) maxX = x;
            if (y < minY) minY = y;
            maxY = y;
        }
    }
    if (maxX < 0) {
        *topLeft = {0, 0};
        *bottomRight = {0, 0};
        return;
    }
    *topLeft = {minX, minY};
    *bottomRight = {maxX, maxY};
}

void FillLabelledRegions(uint8_t* mask, const uint8_t* labelImage,
                         int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    const int64_t area = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < area; ++i) {
        const uint8_t label = labelImage[i];
        if (mask[i] == 0 && label >= 1 && label <= MaxRegionLabel) mask[i] = 1;
    }
}

}  // namespace zefo
