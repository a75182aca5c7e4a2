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

int32_t DefaultSearchRange(int32_t n);
int32_t DefaultMappingIterations(int32_t n);

}  // namespace zefo

#endif
