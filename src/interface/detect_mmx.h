#ifndef ZEFO_INTERFACE_DETECT_MMX_H
#define ZEFO_INTERFACE_DETECT_MMX_H

#include <cstdint>

// 0 when the processor has no 8-lane byte SIMD; otherwise 1, plus 2 when it
// also has SSE.  Callers only ask whether the answer is nonzero.
int32_t DetectMmx();

#endif
