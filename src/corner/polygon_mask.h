// The polygon mask of the refined corners: its edges drawn as lines, the
// regions they enclose found by label and filled.
#ifndef ZEFO_CORNER_POLYGON_MASK_H
#define ZEFO_CORNER_POLYGON_MASK_H

#include <cstdint>

#include "base/status.h"
#include "base/types.h"

namespace zefo {

// Done when drawn; Refused when an end lies outside the image (nothing drawn).
Status DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint8_t* image, int32_t width, int32_t height, int32_t value);

// An inclusive box of pixels; empty while maxX < minX.
struct PixelBox {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
};

// Widens box by every pixel that DrawLine with the same ends would set
// (by none when it would refuse).
void WidenByLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                 PixelBox* box);

// The box of the pixels that hold label; all four values 0 when none does.
void FindLabelBox(const uint8_t* labelImage, int32_t width, int32_t height,
                  PixelPoint* topLeft, PixelPoint* bottomRight, int32_t label);

// Sets to 1 every background pixel of the mask that a region label covers.
void FillLabelledRegions(uint8_t* mask, const uint8_t* labelImage,
                         int32_t width, int32_t height);

}  // namespace zefo

#endif
