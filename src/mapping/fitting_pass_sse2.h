// The 128-bit twins of the mask mapping's row moves.  Each gives exactly its
// plain routine's result and answers false, touching nothing, where it does
// not apply or the build lacks the instruction set.
#ifndef ZEFO_MAPPING_FITTING_PASS_SSE2_H
#define ZEFO_MAPPING_FITTING_PASS_SSE2_H

#include <cstddef>
#include <cstdint>

namespace zefo {

bool ClearRowsSse2(uint8_t* out, size_t stride, int32_t width, int32_t height);

bool OverlayRowsSse2(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t width, int32_t height);

}  // namespace zefo

#endif
