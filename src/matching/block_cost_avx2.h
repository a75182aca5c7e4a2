// The 256-bit twin of the search over candidates.  It gives exactly its plain
// routine's result and answers false, touching nothing, where it does not
// apply or the build lacks the instruction set.
#ifndef ZEFO_MATCHING_BLOCK_COST_AVX2_H
#define ZEFO_MATCHING_BLOCK_COST_AVX2_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/types.h"

namespace zefo {

// SearchCandidates for blocks of whole 8 x 8 tiles and blocks 4 pixels wide
// and a multiple of 4 high, up to PackedBlockSide a side; its answer in
// accepted.
bool SearchCandidatesAvx2(const LevelView& level, const BlockRect& block, bool singlePlane,
                          const PixelPoint* parents, int32_t count, int64_t acceptBelow,
                          CandidateBest* best, BlockPack* pack, bool* accepted);

}  // namespace zefo

#endif
