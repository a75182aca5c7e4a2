// The 128-bit twin of the block cost.  Each gives exactly its plain
// routine's result and answers false, touching nothing, where it does not
// apply or the build lacks the instruction set.
#ifndef ZEFO_MATCHING_BLOCK_COST_SSE2_H
#define ZEFO_MATCHING_BLOCK_COST_SSE2_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

bool BlockCostSse2(const LevelView& level, const BlockRect& block, PixelPoint parent,
                   bool singlePlane, int32_t bound, int32_t* cost);

}  // namespace zefo

#endif
