// The row steps that both SIMD twins of the mask mapping's row moves share:
// loads and stores of a block row's 4, 8 or 16 bytes in a 128-bit register,
// square blocks with every row spelled out, and rows of any other width in
// steps of 16, 8 and 4 bytes, then single bytes.  Before including this, the
// twin defines, in its unnamed namespace,
//   __m128i Overlay(__m128i in, __m128i out);  // in where nonzero, else out
// with the instructions it has.
//
// Internal linkage on purpose: each twin compiles these for its own
// instruction set.
#ifndef ZEFO_MAPPING_ROW_STEPS_H
#define ZEFO_MAPPING_ROW_STEPS_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zefo {

namespace {

// Moves of side bytes (4, 8 or 16).
template <int32_t side>
inline __m128i LoadSide(const uint8_t* p) {
    if constexpr (side == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (side == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
        int32_t v = 0;
        std::memcpy(&v, p, sizeof v);
        return _mm_cvtsi32_si128(v);
    }
}
template <int32_t side>
inline void StoreSide(uint8_t* p, __m128i v) {
    if constexpr (side == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else if constexpr (side == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
        const int32_t bytes = _mm_cvtsi128_si32(v);
        std::memcpy(p, &bytes, sizeof bytes);
    }
}

// One step of side bytes of a row, from byte c on.
template <int32_t side>
inline void OverlayAt(const uint8_t* in, uint8_t* out, int32_t c) {
    StoreSide<side>(out + c, Overlay(LoadSide<side>(in + c), LoadSide<side>(out + c)));
}

// Square blocks of side 4, 8 or 16, every row spelled out.
template <int32_t side>
inline void ClearSquare(uint8_t* out, size_t stride) {
    for (int32_t r = 0; r < side; ++r) StoreSide<side>(out + r * stride, _mm_setzero_si128());
}
template <int32_t side>
inline void OverlaySquare(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride) {
    for (int32_t r = 0; r < side; ++r) {
        StoreSide<side>(out + r * outStride, Overlay(LoadSide<side>(in + r * inStride),
                                                     LoadSide<side>(out + r * outStride)));
    }
}

// Rows of any width: 16, 8 and 4 bytes a step, then single bytes.
inline void ClearRowsInSteps(uint8_t* out, size_t stride, int32_t width, int32_t height) {
    for (int32_t r = 0; r < height; ++r, out += stride) {
        int32_t c = 0;
        for (; c + 16 <= width; c += 16) StoreSide<16>(out + c, _mm_setzero_si128());
        if (c + 8 <= width) {
            StoreSide<8>(out + c, _mm_setzero_si128());
            c += 8;
        }
        if (c + 4 <= width) {
            StoreSide<4>(out + c, _mm_setzero_si128());
            c += 4;
        }
        for (; c < width; ++c) out[c] = 0;
    }
}
inline void OverlayRowsInSteps(const uint8_t* in, size_t inStride, uint8_t* out,
                               size_t outStride, int32_t width, int32_t height) {
    for (int32_t r = 0; r < height; ++r, in += inStride, out += outStride) {
        int32_t c = 0;
        for (; c + 16 <= width; c += 16) OverlayAt<16>(in, out, c);
        if (c + 8 <= width) {
            OverlayAt<8>(in, out, c);
            c += 8;
        }
        if (c + 4 <= width) {
            OverlayAt<4>(in, out, c);
            c += 4;
        }
        for (; c < width; ++c) {
            if (in[c] != 0) out[c] = in[c];
        }
    }
}

}  // namespace

}  // namespace zefo

#endif
