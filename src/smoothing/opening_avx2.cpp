// The opening's fast path on rows of bits with 256-bit steps: packing 32
// bytes a test, unpacking 32 bytes a store and combining four words down
// the rows at once (the method is described in opening_rows.h).
#include "smoothing/opening_avx2.h"

#include "smoothing/opening_rows.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace zefo {

namespace {

// Bit j set when byte j of the 32 at p is zero.
inline uint64_t ZeroBits32(const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// Bytes 0 and 1 for the 32 bits of word from bit i on: byte j takes bit
// i + j.
inline __m256i ExpandBits32(uint64_t word, int32_t i) {
    // Byte j of the result starts as byte j / 8 of the 32 bits; each 128-bit
    // half holds all four, so the in-half shuffle reaches them.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i select = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
    const __m256i v = _mm256_shuffle_epi8(
        _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(word >> i))), spread);
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(v, select), select);
    return _mm256_and_si256(set, _mm256_set1_epi8(1));
}

// The 256-bit steps of the opening's row passes.
struct Lanes256 {
    static constexpr size_t Words = 4;
    static __m256i Load(const uint64_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static void Store(uint64_t* p, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
    static __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }

    static constexpr int32_t Bytes = 32;
    static uint64_t ZeroBits64(const uint8_t* p) { return ZeroBits32(p) | (ZeroBits32(p + 32) << 32); }
    static void StoreBits(uint8_t* out, uint64_t word, int32_t i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ExpandBits32(word, i));
    }
    static bool AllOnes64(const uint8_t* p) {
        const __m256i one = _mm256_set1_epi8(1);
        const __m256i same = _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), one),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), one));
        return _mm256_movemask_epi8(same) == -1;
    }
    static void Fill64(uint8_t* out, char value) {
        const __m256i fill = _mm256_set1_epi8(value);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), fill);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), fill);
    }
};

}  // namespace

bool OpenMaskAvx2(uint8_t* mask, int64_t stride, int32_t width, int32_t height, int32_t r,
                  Status* status) {
    if (width < 1 || height < 1 || r < 1 || r > MaxFastRadius) return false;
    OpenRows<Lanes256>(mask, stride, width, height, r, status);
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool OpenMaskAvx2(uint8_t*, int64_t, int32_t, int32_t, int32_t, Status*) { return false; }

}  // namespace zefo

#endif
