// The 128-bit phase image builders.  Each gives exactly its plain routine's
// result and answers false, touching nothing, where it does not apply or the
// build lacks the instruction set.
#ifndef ZEFO_IMAGING_PHASE_IMAGES_SSE2_H
#define ZEFO_IMAGING_PHASE_IMAGES_SSE2_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

// Rows rowFirst .. rowEnd - 1 (clamped to the phase images) are written.
bool BuildPhasesSse2(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t rowFirst = 0,
                     int32_t rowEnd = INT32_MAX);

bool BuildPhaseWindowSse2(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                          int32_t averaging, int32_t maskVote, int32_t x0, int32_t y0, int32_t w,
                          int32_t h, uint8_t* destination);

// BuildPhaseWindows' outputs.
bool BuildPhaseWindowsSse2(const uint8_t* source, int32_t width, int32_t height, int32_t averaging,
                          int32_t maskVote, const PhaseRect* windows, int32_t count,
                          uint8_t* const* destinations);

}  // namespace zefo

#endif
