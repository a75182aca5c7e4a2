// The 128-bit twins of the block and tile costs.  Each gives exactly its plain
// routine's result and answers false, touching nothing, where it does not
// apply or the build lacks the instruction set.
#ifndef ZEFO_MATCHING_BLOCK_COST_SSE2_H
#define ZEFO_MATCHING_BLOCK_COST_SSE2_H

#include <cstdint>

#include "base/types.h"

bool BlockCostSse2(const PlaneSet* planes, const uint8_t* const* phaseImages,
                   int32_t width, int32_t blockX, int32_t blockY,
                   int32_t blockWidth, int32_t blockHeight, int32_t px,
                   int32_t py, int32_t singlePlane, int32_t bound,
                   int32_t* cost);

bool TileCostSse2(const uint8_t* phaseImage, int32_t wq, int32_t column,
                  int32_t row, const uint8_t* plane, int32_t width, int32_t x,
                  int32_t y, int32_t* cost);

#endif
