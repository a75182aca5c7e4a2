// The 2x pixel replication with 128-bit lanes: 16 source bytes become 32
// bytes of each of the two output rows, written straight from the registers
// rather than copied from the first row into the second.
#include "imaging/half_level_sse2.h"

#if defined(__SSE2__)

#include <cstddef>

#include "imaging/half_level_rows.h"

namespace zefo {

bool DoubleMaskSse2(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                    int64_t destinationStride, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return true;
    DoubleMaskRows(source, sourceStride, destination, destinationStride, w, h,
                   [](const uint8_t*, uint8_t*, uint8_t*, size_t) { return size_t{0}; });
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool DoubleMaskSse2(const uint8_t*, int64_t, uint8_t*, int64_t, int32_t, int32_t) { return false; }

}  // namespace zefo

#endif
