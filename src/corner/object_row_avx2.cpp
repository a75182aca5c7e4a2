// Four independent 256-bit ORs a 128-byte block, so that the loads do not
// wait on one another; the last bytes of the row one at a time.
#include "corner/object_row_avx2.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace zefo {

namespace {

__m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

}  // namespace

bool RowHoldsObjectAvx2(const uint8_t* row, int32_t width, bool* holds) {
    __m256i a = _mm256_setzero_si256();
    __m256i b = a;
    __m256i c = a;
    __m256i d = a;
    int32_t x = 0;
    for (; width - x >= 128; x += 128) {
        a = _mm256_or_si256(a, Load(row + x));
        b = _mm256_or_si256(b, Load(row + x + 32));
        c = _mm256_or_si256(c, Load(row + x + 64));
        d = _mm256_or_si256(d, Load(row + x + 96));
    }
    for (; width - x >= 32; x += 32) a = _mm256_or_si256(a, Load(row + x));
    const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    uint8_t rest = 0;
    for (; x < width; ++x) rest = static_cast<uint8_t>(rest | row[x]);
    *holds = _mm256_testz_si256(all, all) == 0 || rest != 0;
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool RowHoldsObjectAvx2(const uint8_t*, int32_t, bool*) { return false; }

}  // namespace zefo

#endif
