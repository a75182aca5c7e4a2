// Moves a corner estimate onto the fixed point of the best-matching 2:1
// contraction around it.
#ifndef ZEFO_CORNER_REFINE_CORNER_H
#define ZEFO_CORNER_REFINE_CORNER_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"
#include "base/types.h"

namespace zefo {

// One refinement at block size s; the corner stays where it was when no
// parent is found.  singlePlane: compare plane 0 only, else all three.
// Returns Done, or Refused when s < 1.
Status RefineCornerAtSize(const KernelTable& kernels, PixelPoint* corner,
                           const PlaneSet* planes, const uint8_t* const* phaseImages,
                           int32_t width, int32_t height, int32_t s, bool singlePlane);

// Sizes blockSize, blockSize/2, ... down to smallestBlockSize.  Returns Done, or
// Refused (nothing done) when either size is below 1.
Status RefineCorner(const KernelTable& kernels, PixelPoint* corner, const PlaneSet* planes,
                     const uint8_t* const* phaseImages, int32_t width, int32_t height,
                     int32_t blockSize, int32_t smallestBlockSize, bool singlePlane);

}  // namespace zefo

#endif
