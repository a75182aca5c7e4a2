// Placeholder until this routine family is written.
#include "corner/fit_corners.h"
int32_t DrawLine(int32_t, int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t) { return 1; }
void FindLabelBox(const uint8_t*, int32_t, int32_t, PixelPoint* a, PixelPoint* b, int32_t) { *a = {0, 0}; *b = {0, 0}; }
void FillLabelledRegions(uint8_t*, const uint8_t*, int32_t, int32_t) {}
int32_t FitCorners(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, PixelPoint*, int32_t* n) { if (n) *n = 0; return 0; }
