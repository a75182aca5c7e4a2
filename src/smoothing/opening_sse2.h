// The opening's fast path on rows of 64-bit words, with 128-bit steps.  It
// gives exactly the plain opening's mask and its status in *status; it
// answers false, touching nothing, where it does not apply or the build lacks
// the instruction set.
#ifndef ZEFO_SMOOTHING_OPENING_SSE2_H
#define ZEFO_SMOOTHING_OPENING_SSE2_H

#include <cstdint>

#include "base/status.h"

namespace zefo {

bool OpenMaskSse2(uint8_t* mask, int64_t stride, int32_t width, int32_t height, int32_t r,
                  Status* status);

}  // namespace zefo

#endif
