// Processor check for the 8-lane byte SIMD paths.
#ifndef ZEFO_BASE_DETECT_MMX_H
#define ZEFO_BASE_DETECT_MMX_H

#include <cstdint>

namespace zefo {

// 0 when the processor has no 8-lane byte SIMD; otherwise 1, plus 2 when it
// also has SSE.  Callers only ask whether the answer is nonzero.
int32_t DetectMmx();

}  // namespace zefo

#endif
