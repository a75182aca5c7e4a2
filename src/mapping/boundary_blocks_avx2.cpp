// The scan for boundary pixels with 256-bit lanes: 32 pixels of a mask row
// are compared with the row above and with their left neighbours at once.
// The last pixels of a row, fewer than a step, take the 128-bit scan.
#include "mapping/boundary_blocks_avx2.h"

#include "mapping/boundary_blocks.h"
#include "mapping/boundary_blocks_sse2.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace zefo {

namespace {

// All bytes of 32 at x equal to the byte above and the byte to the left.
inline __m256i Same32(const uint8_t* row, const uint8_t* above, int64_t x) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x));
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x - 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(here, up), _mm256_cmpeq_epi8(here, left));
}

inline uint32_t Bits(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }

}  // namespace

bool NextEdgePixelAvx2(const uint8_t* row, const uint8_t* above, int64_t x, int64_t last,
                       int64_t* found) {
    // Stretches without any boundary pixel, most of a mask, go 128 pixels a
    // step.
    for (; x + 127 <= last; x += 128) {
        const __m256i same =
            _mm256_and_si256(_mm256_and_si256(Same32(row, above, x), Same32(row, above, x + 32)),
                             _mm256_and_si256(Same32(row, above, x + 64), Same32(row, above, x + 96)));
        if (Bits(same) != 0xFFFFFFFFu) break;
    }
    for (; x + 31 <= last; x += 32) {
        const uint32_t edges = ~Bits(Same32(row, above, x));
        if (edges != 0) {
            *found = x + __builtin_ctz(edges);
            return true;
        }
    }
    if (!NextEdgePixelSse2(row, above, x, last, found)) *found = NextEdgePixel(row, above, x, last);
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool NextEdgePixelAvx2(const uint8_t*, const uint8_t*, int64_t, int64_t, int64_t*) {
    return false;
}

}  // namespace zefo

#endif
