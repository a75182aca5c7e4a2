// The mask mapping's row moves with the AVX2 instruction set.  Block rows
// are 4 to 16 bytes wide, too narrow for 256-bit lanes, so the gain is in
// the instructions: one byte blend gives a row its parent's nonzero bytes
// (three logic steps before), and the square blocks the passes lay have
// their rows moved without a loop, so a row costs little more than its
// loads and its store.
#include "mapping/fitting_pass_avx2.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace zefo {

namespace {

// Where in is nonzero, in; elsewhere out.
inline __m128i Overlay(__m128i in, __m128i out) {
    return _mm_blendv_epi8(in, out, _mm_cmpeq_epi8(in, _mm_setzero_si128()));
}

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

// Rows of any other shape: 16, 8 and 4 bytes a step, then single bytes.
void ClearRowsAvx2(uint8_t* out, size_t stride, int32_t width, int32_t height) {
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
void OverlayRowsAvx2(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t width, int32_t height) {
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

// The square side of a move (4, 8 or 16), or 0 for any other shape.
inline int32_t SquareSide(const BlockMove& move) {
    const int32_t w = move.width;
    return w == move.height && (w == 4 || w == 8 || w == 16) ? w : 0;
}

}  // namespace

bool MoveBlocksAvx2(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                    size_t phaseStride, uint8_t* mask, size_t stride) {
    for (int32_t n = 0; n < count; ++n) {
        const BlockMove& move = moves[n];
        uint8_t* out = mask + move.maskOffset;
        switch (SquareSide(move)) {
            case 4:
                ClearSquare<4>(out, stride);
                break;
            case 8:
                ClearSquare<8>(out, stride);
                break;
            case 16:
                ClearSquare<16>(out, stride);
                break;
            default:
                ClearRowsAvx2(out, stride, move.width, move.height);
                break;
        }
    }
    for (int32_t n = 0; n < count; ++n) {
        const BlockMove& move = moves[n];
        const uint8_t* in = phases[move.phase] + move.parentOffset;
        uint8_t* out = mask + move.maskOffset;
        switch (SquareSide(move)) {
            case 4:
                OverlaySquare<4>(in, phaseStride, out, stride);
                break;
            case 8:
                OverlaySquare<8>(in, phaseStride, out, stride);
                break;
            case 16:
                OverlaySquare<16>(in, phaseStride, out, stride);
                break;
            default:
                OverlayRowsAvx2(in, phaseStride, out, stride, move.width, move.height);
                break;
        }
    }
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool MoveBlocksAvx2(const BlockMove*, int32_t, const uint8_t* const*, size_t, uint8_t*, size_t) {
    return false;
}

}  // namespace zefo

#endif
