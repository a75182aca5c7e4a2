// Placeholder until this routine family is written.
#include "boundary/fit_boundary.h"
int32_t FitBoundary(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, const int32_t*, const int32_t*, const BoundarySettings*, PassLog* log) { if (log) log->count = 0; return 0; }
