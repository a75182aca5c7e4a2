// The opening's fast path on rows of 64-bit words, with 128-bit steps. It
// gives exactly the plain opening's mask; it answers -1, touching nothing,
// where it does not apply or the build lacks the instruction set.
#ifndef ZEFO_SMOOTHING_OPENING_SSE2_H
#define ZEFO_SMOOTHING_OPENING_SSE2_H

#include <cstdint>

int32_t OpenMaskSse2(uint8_t* mask, int32_t width, int32_t height, int32_t r);

#endif
