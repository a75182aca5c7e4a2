// The 128-bit twins of the region labelling's scans.  Each gives exactly its
// plain routine's result and answers false, touching nothing, where it does
// not apply or the build lacks the instruction set.
#ifndef ZEFO_CORNER_LABEL_REGIONS_SSE2_H
#define ZEFO_CORNER_LABEL_REGIONS_SSE2_H

#include <cstdint>

namespace zefo {

bool NextUnlabelledSse2(const uint8_t* maskRow, const uint8_t* labelRow, int32_t x, int32_t width,
                        int32_t* found);

bool FillInteriorSse2(uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                      int32_t maxY, uint8_t label, uint8_t outsideMark);

}  // namespace zefo

#endif
