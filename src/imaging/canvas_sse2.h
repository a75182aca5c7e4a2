// The 128-bit twin of the mask box scan.  Each gives exactly its plain
// routine's result and answers false, touching nothing, where it does not
// apply or the build lacks the instruction set.
#ifndef ZEFO_IMAGING_CANVAS_SSE2_H
#define ZEFO_IMAGING_CANVAS_SSE2_H

#include <cstdint>

#include "base/types.h"

bool FindMaskBoxSse2(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step);

#endif
