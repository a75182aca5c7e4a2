// The 128-bit twin of the outline fill's large fills.  It gives exactly the
// plain routine's bytes and answers false, touching nothing, where it does
// not apply or the build lacks the instruction set.
#ifndef ZEFO_CORNER_OUTLINE_FILL_SSE2_H
#define ZEFO_CORNER_OUTLINE_FILL_SSE2_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

bool SetLargeSpansSse2(uint8_t* mask, int32_t width, int32_t firstRow, int32_t rows,
                       const int64_t* rowStarts, const FillSpan* spans, uint8_t value);

}  // namespace zefo

#endif
