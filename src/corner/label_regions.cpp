// Placeholder until this routine family is written.
#include "corner/label_regions.h"
int32_t LabelRegions(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t* count) { *count = 0; return 0; }
int32_t TraceStep(PixelPoint*, const uint8_t*, int32_t, int32_t, int32_t side) { return side; }
int32_t DescendLeftEdge(const uint8_t*, PixelPoint*, int32_t, int32_t) { return 0; }
int32_t DescendAlongRun(const uint8_t*, PixelPoint*, int32_t, int32_t) { return 0; }
int32_t AscendRightEdge(const uint8_t*, PixelPoint*, int32_t, int32_t) { return 0; }
int32_t AscendAlongRun(const uint8_t*, PixelPoint*, int32_t, int32_t) { return 0; }
