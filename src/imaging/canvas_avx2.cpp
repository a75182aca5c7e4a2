// The mask copy with 256-bit lanes: 64 bytes a step, each nonzero byte
// turned into 1 by a compare with zero.  A step reads its bytes before it
// writes them, so the copy may run in place; the last bytes of an odd
// length take the plain rule.
#include "imaging/canvas_avx2.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace zefo {

namespace {

inline __m256i ObjectBytes(const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                               _mm256_set1_epi8(1));
}

inline void Store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

}  // namespace

bool CopyObjectMaskAvx2(const uint8_t* source, uint8_t* destination, int64_t bytes) {
    int64_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m256i first = ObjectBytes(source + i);
        const __m256i second = ObjectBytes(source + i + 32);
        Store32(destination + i, first);
        Store32(destination + i + 32, second);
    }
    if (i + 32 <= bytes) {
        Store32(destination + i, ObjectBytes(source + i));
        i += 32;
    }
    for (; i < bytes; ++i) destination[i] = source[i] != 0 ? 1 : 0;
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool CopyObjectMaskAvx2(const uint8_t*, uint8_t*, int64_t) { return false; }

}  // namespace zefo

#endif
