// The 128-bit twin of the mask box scan.  Each gives exactly its plain
// routine's result and answers false, touching nothing, where it does not
// apply or the build lacks the instruction set.
#ifndef ZEFO_IMAGING_CANVAS_SSE2_H
#define ZEFO_IMAGING_CANVAS_SSE2_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

bool FindMaskBoxSse2(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step);

// The same box of a region whose rows lie stride bytes apart; *found tells
// whether the grid scans met one.
bool FindMaskBoxInSse2(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       PixelPoint* topLeft, PixelPoint* bottomRight, bool* found);

// The exact object box of a region whose rows lie stride bytes apart, 64 bytes a step; *found tells whether there was an
// object (the box is left as it was when not).
bool FindObjectBoxSse2(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       PixelPoint* topLeft, PixelPoint* bottomRight, bool* found);

}  // namespace zefo

#endif
