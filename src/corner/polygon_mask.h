// The polygon mask of the refined corners: its edges drawn as lines, the
// regions they enclose found by label and filled.
#ifndef ZEFO_CORNER_POLYGON_MASK_H
#define ZEFO_CORNER_POLYGON_MASK_H

#include <cstdint>

#include "base/types.h"

// Returns 0 when drawn, 1 when an end lies outside the image (nothing drawn).
int32_t DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint8_t* image, int32_t width, int32_t height, int32_t value);

// useMmx positive lets the SIMD passes run (same box, same mask).
void FindLabelBox(const uint8_t* labelImage, int32_t width, int32_t height,
                  PixelPoint* topLeft, PixelPoint* bottomRight, int32_t label,
                  int32_t useMmx = 0);

void FillLabelledRegions(uint8_t* mask, const uint8_t* labelImage,
                         int32_t width, int32_t height, int32_t useMmx = 0);

#endif
