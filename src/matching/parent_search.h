// The search for the region of twice a block's size whose 2:1 reduction
// best matches the block.
#ifndef ZEFO_MATCHING_PARENT_SEARCH_H
#define ZEFO_MATCHING_PARENT_SEARCH_H

#include <cstdint>

#include "base/types.h"

struct ParentSearchRequest {
    PlaneSet planes;
    const uint8_t* const* phaseImages;
    int32_t width;
    int32_t height;
    int32_t blockX;
    int32_t blockY;
    int32_t blockWidth;
    int32_t blockHeight;
    int32_t rangeX;
    int32_t rangeY;
    int32_t acceptFactor;
    int32_t singlePlane;
    int32_t evenOnly;
    int32_t initialStep;
    int32_t useMmx;
};

struct ParentSearchResult {
    int32_t parentX;
    int32_t parentY;
    int32_t cost;
};

// 0 with the result filled, or 1 with cost -1 and the parent left untouched.
int32_t FindParentBlock(const ParentSearchRequest* request,
                        ParentSearchResult* result);

int32_t DefaultSearchRange(int32_t n);
int32_t DefaultMappingIterations(int32_t n);

#endif
