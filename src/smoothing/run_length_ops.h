// One-pixel shifts of run-length images and their row-wise intersection and
// union.
#ifndef ZEFO_SMOOTHING_RUN_LENGTH_OPS_H
#define ZEFO_SMOOTHING_RUN_LENGTH_OPS_H

#include <cstdint>

#include "smoothing/run_storage.h"

// Return the output's total number of runs, or -1 on a failed allocation.
int32_t RunLengthAnd(RunLengthImage* out, const RunLengthImage* a,
                     const RunLengthImage* b, int32_t width, int32_t height);
int32_t RunLengthOr(RunLengthImage* out, const RunLengthImage* a,
                    const RunLengthImage* b, int32_t width, int32_t height);

// Return 0 or StatusNoMemory.
int32_t ShiftRunLength(RunLengthImage* out, const RunLengthImage* source,
                       int32_t width, int32_t height, int32_t dx, int32_t dy);

#endif
