// Placeholder until this routine family is written.
#include "matching/block_cost.h"
int32_t BlockCost(const ImagePlanes*, const uint8_t* const*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t TileCost(const uint8_t*, int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t) { return 0; }
