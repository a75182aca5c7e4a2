// Placeholder until this routine family is written.
#include "imaging/phase_images.h"
void BuildPhaseImages(const uint8_t*, uint8_t* const*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void BuildMaskPhases(const uint8_t*, uint8_t* const*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
