// The 256-bit twin of the search over candidates.  It gives exactly its plain
// routine's result; where it does not apply, or the build lacks the
// instruction set, there is none.
#ifndef ZEFO_MATCHING_BLOCK_COST_AVX2_H
#define ZEFO_MATCHING_BLOCK_COST_AVX2_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/types.h"

namespace zefo {

// The list search (SearchCandidates) for blocks of whole 8 x 8 tiles and
// blocks 4 pixels wide and a multiple of 4 high, up to PackedBlockSide a
// side, or null for any other size.
ListSearch Avx2ListSearch(int32_t width, int32_t height, bool singlePlane);

}  // namespace zefo

#endif
