// Placeholder until this routine family is written.
#include "mapping/fitting_pass.h"
int32_t MapBlockMasks(const BoundaryBlock*, int32_t, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t RunFittingPass(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t* const*, int32_t, int32_t, PixelPoint, PixelPoint, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
