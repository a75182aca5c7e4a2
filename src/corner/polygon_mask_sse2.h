// The 128-bit twins of the polygon mask passes.  Each gives exactly its plain
// routine's result and answers false, touching nothing, where it does not
// apply or the build lacks the instruction set.
#ifndef ZEFO_CORNER_POLYGON_MASK_SSE2_H
#define ZEFO_CORNER_POLYGON_MASK_SSE2_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

bool FindLabelBoxSse2(const uint8_t* labelImage, int32_t width, int32_t height, PixelPoint* topLeft,
                      PixelPoint* bottomRight, int32_t label);

bool FillLabelledRegionsSse2(uint8_t* mask, const uint8_t* labelImage, int32_t width, int32_t height,
                             uint8_t outsideMark);

}  // namespace zefo

#endif
