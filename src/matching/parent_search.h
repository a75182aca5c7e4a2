// The search for the region of twice a block's size whose 2:1 reduction
// best matches the block.
#ifndef ZEFO_MATCHING_PARENT_SEARCH_H
#define ZEFO_MATCHING_PARENT_SEARCH_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"
#include "base/types.h"

namespace zefo {

struct ParentSearchRequest {
    LevelView level;
    BlockRect block;
    int32_t rangeX;
    int32_t rangeY;
    int32_t acceptFactor;
    bool singlePlane;  // plane 0 only, else all three
    bool evenOnly;     // even parents only
    int32_t initialStep;
    const KernelTable* kernels;
};

struct ParentSearchResult {
    int32_t parentX;
    int32_t parentY;
    int32_t cost;
};

// Done with the result filled, or Refused with cost -1 and the parent left
// untouched.
Status FindParentBlock(const ParentSearchRequest* request,
                        ParentSearchResult* result);

// What the searches of one pass's blocks share.
struct ParentSearchPass {
    LevelView level;
    int32_t acceptFactor;
    bool singlePlane;
    bool evenOnly;
    int32_t initialStep;
    const KernelTable* kernels;
};

struct ParentSearchBlock {
    BlockRect block;
    int32_t rangeX;
    int32_t rangeY;
};

// FindParentBlock for every block in turn, with the pass's checks made and
// its list search chosen once rather than per block: each result as the
// block's own search gives it, a refused block's with cost -1 and the
// parent left untouched.
void FindParentBlocks(const ParentSearchPass& pass, const ParentSearchBlock* blocks,
                      int32_t count, ParentSearchResult* results);

int32_t DefaultSearchRange(int32_t n);
int32_t DefaultMappingIterations(int32_t n);

}  // namespace zefo

#endif
