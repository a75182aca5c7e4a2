// One-pixel shifts of run-length images and their row-wise intersection and
// union.
#ifndef ZEFO_SMOOTHING_RUN_LENGTH_OPS_H
#define ZEFO_SMOOTHING_RUN_LENGTH_OPS_H

#include <cstdint>

#include "base/status.h"
#include "smoothing/run_storage.h"

namespace zefo {

// The row-wise intersection and union; the output's total number of runs
// is its rowStart[height].
Status RunLengthAnd(RunLengthImage* out, const RunLengthImage* a,
                     const RunLengthImage* b, int32_t width, int32_t height);
Status RunLengthOr(RunLengthImage* out, const RunLengthImage* a,
                    const RunLengthImage* b, int32_t width, int32_t height);

// Done or NoMemory.
Status ShiftRunLength(RunLengthImage* out, const RunLengthImage* source,
                       int32_t width, int32_t height, int32_t dx, int32_t dy);

}  // namespace zefo

#endif
