// Placeholder until this routine family is written.
#include "imaging/half_level.h"
void HalvePlane(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t) {}
void HalveMask(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t) {}
void DoubleMask(const uint8_t*, uint8_t*, int32_t, int32_t) {}
