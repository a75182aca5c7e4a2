// The scan for boundary pixels with 128-bit lanes: 16 pixels of a mask row
// are compared with the row above and with their left neighbours at once,
// and only a step holding a boundary pixel is looked at more closely.
#include "mapping/boundary_blocks_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace zefo {

namespace {

// All bytes of 16 at x equal to the byte above and the byte to the left.
inline __m128i Same16(const uint8_t* row, const uint8_t* above, int64_t x) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 1));
    return _mm_and_si128(_mm_cmpeq_epi8(here, up), _mm_cmpeq_epi8(here, left));
}

}  // namespace

bool NextEdgePixelSse2(const uint8_t* row, const uint8_t* above, int64_t x, int64_t last,
                       int64_t* found) {
    // Stretches without any boundary pixel, most of a mask, go 64 pixels a
    // step.
    for (; x + 63 <= last; x += 64) {
        const __m128i same = _mm_and_si128(_mm_and_si128(Same16(row, above, x), Same16(row, above, x + 16)),
                                           _mm_and_si128(Same16(row, above, x + 32), Same16(row, above, x + 48)));
        if (_mm_movemask_epi8(same) != 0xFFFF) break;
    }
    for (; x + 15 <= last; x += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 1));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(here, up), _mm_cmpeq_epi8(here, left));
        const unsigned int edges = static_cast<unsigned int>(_mm_movemask_epi8(same)) ^ 0xFFFFu;
        if (edges != 0) {
            *found = x + __builtin_ctz(edges);
            return true;
        }
    }
    for (; x <= last; ++x) {
        if (row[x] != above[x] || row[x] != row[x - 1]) break;
    }
    *found = x;
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool NextEdgePixelSse2(const uint8_t*, const uint8_t*, int64_t, int64_t, int64_t*) {
    return false;
}

}  // namespace zefo

#endif
