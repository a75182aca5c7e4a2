// The 256-bit twins of the mask copy and the mask box scans.  Each gives
// exactly its plain routine's result and answers false, touching nothing,
// where it does not apply or the build lacks the instruction set.
#ifndef ZEFO_IMAGING_CANVAS_AVX2_H
#define ZEFO_IMAGING_CANVAS_AVX2_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

bool CopyObjectMaskAvx2(const uint8_t* source, uint8_t* destination, int64_t bytes);

// The box on the grid of step 2 (other steps are not taken).
bool FindMaskBoxAvx2(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step);

// The same box of a region whose rows lie stride bytes apart; *found tells
// whether the grid scans met one.
bool FindMaskBoxInAvx2(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       PixelPoint* topLeft, PixelPoint* bottomRight, bool* found);

// The exact object box of a region whose rows lie stride bytes apart; *found tells whether there was an object (the box
// is left as it was when not).
bool FindObjectBoxAvx2(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       PixelPoint* topLeft, PixelPoint* bottomRight, bool* found);

}  // namespace zefo

#endif
