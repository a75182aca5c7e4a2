// The 128-bit twins of the block cost and of the search over candidates.  Each gives exactly its plain
// routine's result and answers false, touching nothing, where it does not
// apply or the build lacks the instruction set.
#ifndef ZEFO_MATCHING_BLOCK_COST_SSE2_H
#define ZEFO_MATCHING_BLOCK_COST_SSE2_H

#include <cstdint>

#include "base/types.h"
#include "matching/block_cost.h"

namespace zefo {

bool BlockCostSse2(const LevelView& level, const BlockRect& block, PixelPoint parent,
                   bool singlePlane, int32_t bound, int32_t* cost);

// SearchCandidates; its answer in accepted.
bool SearchCandidatesSse2(const LevelView& level, const BlockRect& block, bool singlePlane,
                          const PixelPoint* parents, int32_t count, int64_t acceptBelow,
                          CandidateBest* best, bool* accepted);

}  // namespace zefo

#endif
