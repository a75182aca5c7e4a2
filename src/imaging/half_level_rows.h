// The row walk of the 2x pixel replication, shared by the 128-bit and
// 256-bit twins: each source row becomes two output rows, written straight
// from the registers.  The caller's wide step doubles what it can of a row
// and says how far it got; 16-byte steps and single bytes do the rest.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set.
#ifndef ZEFO_IMAGING_HALF_LEVEL_ROWS_H
#define ZEFO_IMAGING_HALF_LEVEL_ROWS_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace zefo {

namespace {

// wideStep(in, top, bottom, count) doubles in[0 .. c) for some c <= count
// and returns c.
template <typename WideStep>
void DoubleMaskRows(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                    int64_t destinationStride, int32_t w, int32_t h, WideStep wideStep) {
    const auto count = static_cast<size_t>(w);
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = source + r * sourceStride;
        uint8_t* top = destination + 2 * r * destinationStride;
        uint8_t* bottom = top + destinationStride;
        size_t c = wideStep(in, top, bottom, count);
        for (; c + 16 <= count; c += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c));
            const __m128i low = _mm_unpacklo_epi8(v, v);
            const __m128i high = _mm_unpackhi_epi8(v, v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(top + 2 * c), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(top + 2 * c + 16), high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + 2 * c), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + 2 * c + 16), high);
        }
        for (; c < count; ++c) {
            top[2 * c] = top[2 * c + 1] = in[c];
            bottom[2 * c] = bottom[2 * c + 1] = in[c];
        }
    }
}

}  // namespace

}  // namespace zefo

#endif
