// The 128-bit twins of the block cost and of the search over candidates.
// Each gives exactly its plain routine's result; where it does not apply or
// the build lacks the instruction set, the cost answers false, touching
// nothing, and there is no search.
#ifndef ZEFO_MATCHING_BLOCK_COST_SSE2_H
#define ZEFO_MATCHING_BLOCK_COST_SSE2_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/types.h"
#include "matching/block_cost.h"

namespace zefo {

bool BlockCostSse2(const LevelView& level, const BlockRect& block, PixelPoint parent,
                   bool singlePlane, int32_t bound, int32_t* cost);

// The list search (SearchCandidates) for blocks of width x height, or null
// where it does not apply.
ListSearch Sse2ListSearch(int32_t width, int32_t height, bool singlePlane);

}  // namespace zefo

#endif
