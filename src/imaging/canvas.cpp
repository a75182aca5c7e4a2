// Placeholder until this routine family is written.
#include "imaging/canvas.h"
void FindMaskBox(const uint8_t*, int32_t, int32_t, PixelPoint* a, PixelPoint* b, int32_t) { *a = {0, 0}; *b = {0, 0}; }
void FillBytes(uint8_t*, int32_t, int32_t, int32_t) {}
void AddEdgeMargins(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, int32_t) {}
void AddConstantMargins(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void CropMargins(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, int32_t) {}
