// The run-length image record, its allocation and release, and the size
// checks shared by the run-length routines.
#ifndef ZEFO_SMOOTHING_RUN_STORAGE_H
#define ZEFO_SMOOTHING_RUN_STORAGE_H

#include <cstddef>
#include <cstdint>

#include "base/allocate.h"

namespace zefo {

// rowStart has height + 1 entries; rowStart[height] is the number of runs.
// Both arrays come from AllocateBytes and are released with ReleaseBytes.
struct RunLengthImage {
    int32_t* rowStart;
    int32_t* runs;
};

void ReleaseRunLength(RunLengthImage* image);

// An array of count 32-bit entries, or null when count is below 1, its byte
// count does not fit a size_t, or the allocation fails.  Counts are taken in
// 64 bits so that callers never form an overflowing product first.
inline int32_t* AllocateInts(int64_t count) {
    if (count < 1 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(int32_t)) return nullptr;
    return static_cast<int32_t*>(AllocateBytes(static_cast<size_t>(count) * sizeof(int32_t)));
}

// Allocates the row starts (height + 1) and runs of a new image; on failure
// releases both, leaves them null and returns false.
inline bool AllocateRunLength(RunLengthImage* image, int32_t height, int64_t runCount) {
    image->rowStart = AllocateInts(int64_t{height} + 1);
    image->runs = image->rowStart != nullptr ? AllocateInts(runCount) : nullptr;
    if (image->runs != nullptr) return true;
    ReleaseRunLength(image);
    return false;
}

}  // namespace zefo

#endif
