// Placeholder until this routine family is written.
#include "corner/refine_corner.h"
int32_t RefineCornerAtSize(PixelPoint*, const ImagePlanes*, const uint8_t* const*, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t RefineCorner(PixelPoint*, const ImagePlanes*, const uint8_t* const*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
