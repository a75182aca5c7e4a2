// Sum of absolute differences between a block and a candidate parent's
// reduced pixels, bounded by the best cost so far.
#ifndef ZEFO_MATCHING_BLOCK_COST_H
#define ZEFO_MATCHING_BLOCK_COST_H

#include <cstdint>

#include "base/types.h"

constexpr int32_t NoMatchCost = 1048576;

// Exact SAD when it is below bound; otherwise some value >= bound.
int32_t BlockCost(const PlaneSet* planes, const uint8_t* const* phaseImages,
                  int32_t width, int32_t blockX, int32_t blockY,
                  int32_t blockWidth, int32_t blockHeight, int32_t px,
                  int32_t py, int32_t singlePlane, int32_t bound,
                  int32_t useMmx);

// Exact SAD of the 8x8 plane tile at (x, y) against the 8x8 phase-image
// window at (column, row).
int32_t TileCost(const uint8_t* phaseImage, int32_t wq, int32_t column,
                 int32_t row, const uint8_t* plane, int32_t width, int32_t x,
                 int32_t y);

#endif
