// The 2x pixel replication with 256-bit lanes: 32 source bytes become 64
// bytes of each of the two output rows.  The byte interleave works within
// 128-bit halves, so the source's 64-bit quarters are first put in the
// order 0, 2, 1, 3: each half then doubles into consecutive output bytes.
#include "imaging/half_level_avx2.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstddef>

#include "imaging/half_level_rows.h"

namespace zefo {

bool DoubleMaskAvx2(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                    int64_t destinationStride, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return true;
    DoubleMaskRows(source, sourceStride, destination, destinationStride, w, h,
                   [](const uint8_t* in, uint8_t* top, uint8_t* bottom, size_t count) {
                       // 32 source bytes into 64 bytes of each output row.
                       auto step = [&](size_t c) {
                           const __m256i v = _mm256_permute4x64_epi64(
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + c)), 0xD8);
                           const __m256i low = _mm256_unpacklo_epi8(v, v);
                           const __m256i high = _mm256_unpackhi_epi8(v, v);
                           _mm256_storeu_si256(reinterpret_cast<__m256i*>(top + 2 * c), low);
                           _mm256_storeu_si256(reinterpret_cast<__m256i*>(top + 2 * c + 32), high);
                           _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + 2 * c), low);
                           _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + 2 * c + 32),
                                               high);
                       };
                       size_t c = 0;
                       // Two steps a turn of the loop: the loop's own count
                       // and test were a fifth of the work.
                       for (; c + 64 <= count; c += 64) {
                           step(c);
                           step(c + 32);
                       }
                       if (c + 32 <= count) {
                           step(c);
                           c += 32;
                       }
                       return c;
                   });
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool DoubleMaskAvx2(const uint8_t*, int64_t, uint8_t*, int64_t, int32_t, int32_t) { return false; }

}  // namespace zefo

#endif
