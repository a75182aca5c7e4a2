// Placeholder until this routine family is written.
#include "mapping/boundary_blocks.h"
int32_t ClassifyBlockCorners(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) { return Other; }
int32_t ExtractBoundaryBlocks(BoundaryBlock*, int32_t* count, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t* const*, int32_t, int32_t, int32_t, PixelPoint, PixelPoint, int32_t, int32_t, int32_t, int32_t) { *count = 0; return 0; }
