// Moves a corner estimate onto the fixed point of the best-matching 2:1
// contraction around it.
#ifndef ZEFO_CORNER_REFINE_CORNER_H
#define ZEFO_CORNER_REFINE_CORNER_H

#include <cstdint>

#include "base/types.h"

// One refinement at block size s; the corner stays where it was when no
// parent is found.  Returns 0, or 1 when s < 1.
int32_t RefineCornerAtSize(PixelPoint* corner, const PlaneSet* planes,
                           const uint8_t* const* phaseImages, int32_t width,
                           int32_t height, int32_t s, int32_t singlePlane,
                           int32_t useMmx);

// Sizes blockSize, blockSize/2, ... down to smallestBlockSize.  Returns 0, or
// 1 (nothing done) when either size is below 1.
int32_t RefineCorner(PixelPoint* corner, const PlaneSet* planes,
                     const uint8_t* const* phaseImages, int32_t width,
                     int32_t height, int32_t blockSize,
                     int32_t smallestBlockSize, int32_t singlePlane,
                     int32_t useMmx);

#endif
