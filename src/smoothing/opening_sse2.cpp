// The opening's fast path on rows of bits with 128-bit steps: packing 16
// bytes a test, unpacking 16 bytes a store and combining two words down
// the rows at once (the method is described in opening_rows.h).
#include "smoothing/opening_sse2.h"

#include "smoothing/opening_rows.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace zefo {

namespace {

// Bit j set when byte j of the 16 at p is zero.
inline uint64_t ZeroBits16(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// Bytes 0 and 1 for the 16 bits of word from bit i on: byte j takes bit
// i + j.
inline __m128i ExpandBits16(uint64_t word, int32_t i) {
    const __m128i select = _mm_set_epi8(static_cast<char>(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1,
                                        static_cast<char>(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1);
    // Spread the two bytes of bits over the low and the high 8 bytes.
    __m128i v = _mm_cvtsi32_si128(static_cast<int>((word >> i) & 0xFFFFu));
    v = _mm_unpacklo_epi8(v, v);
    v = _mm_unpacklo_epi16(v, v);
    v = _mm_unpacklo_epi32(v, v);
    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
    return _mm_and_si128(set, _mm_set1_epi8(1));
}

// The 128-bit steps of the opening's row passes.
struct Lanes128 {
    static constexpr size_t Words = 2;
    static __m128i Load(const uint64_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void Store(uint64_t* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
    static __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
    static constexpr int32_t Bytes = 16;
    static uint64_t ZeroBits64(const uint8_t* p) {
        return ZeroBits16(p) | (ZeroBits16(p + 16) << 16) | (ZeroBits16(p + 32) << 32) |
               (ZeroBits16(p + 48) << 48);
    }
    static void StoreBits(uint8_t* out, uint64_t word, int32_t i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ExpandBits16(word, i));
    }
    static bool AllOnes64(const uint8_t* p) {
        const __m128i one = _mm_set1_epi8(1);
        __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), one);
        for (int32_t i = 16; i < 64; i += 16) {
            same = _mm_and_si128(
                same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), one));
        }
        return _mm_movemask_epi8(same) == 0xFFFF;
    }
    static void Fill64(uint8_t* out, char value) {
        const __m128i fill = _mm_set1_epi8(value);
        for (int32_t i = 0; i < 64; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), fill);
    }
};

}  // namespace

bool OpenMaskSse2(uint8_t* mask, int64_t stride, int32_t width, int32_t height, int32_t r,
                  Status* status) {
    if (width < 1 || height < 1 || r < 1 || r > MaxFastRadius) return false;
    OpenRows<Lanes128>(mask, stride, width, height, r, status);
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool OpenMaskSse2(uint8_t*, int64_t, int32_t, int32_t, int32_t, Status*) { return false; }

}  // namespace zefo

#endif
