// The mask mapping's row moves with 128-bit lanes: the clearing and copying
// of block rows moves 16, 8 or 4 bytes per step, for a whole list of blocks
// per call.
#include "mapping/fitting_pass_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace zefo {

namespace {

// Where in is nonzero, in; elsewhere out.
inline __m128i Overlay(__m128i in, __m128i out) {
    const __m128i keep = _mm_cmpeq_epi8(in, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(keep, out), _mm_andnot_si128(keep, in));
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

// Rows of the block widths the passes lay: one move per row.  The square
// blocks have every row spelled out, without a loop.
template <int32_t side>
void ClearSideRows(uint8_t* out, size_t stride, int32_t height) {
    if (height == side) {
        for (int32_t r = 0; r < side; ++r) StoreSide<side>(out + r * stride, _mm_setzero_si128());
        return;
    }
    for (int32_t r = 0; r < height; ++r, out += stride) StoreSide<side>(out, _mm_setzero_si128());
}
template <int32_t side>
void OverlaySideRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t height) {
    if (height == side) {
        for (int32_t r = 0; r < side; ++r) {
            StoreSide<side>(out + r * outStride, Overlay(LoadSide<side>(in + r * inStride),
                                                         LoadSide<side>(out + r * outStride)));
        }
        return;
    }
    for (int32_t r = 0; r < height; ++r, in += inStride, out += outStride) {
        StoreSide<side>(out, Overlay(LoadSide<side>(in), LoadSide<side>(out)));
    }
}

// One step of side bytes of a row, from byte c on.
template <int32_t side>
inline void OverlayAt(const uint8_t* in, uint8_t* out, int32_t c) {
    StoreSide<side>(out + c, Overlay(LoadSide<side>(in + c), LoadSide<side>(out + c)));
}

void ClearRowsSse2(uint8_t* out, size_t stride, int32_t width, int32_t height) {
    if (width == 4) {
        ClearSideRows<4>(out, stride, height);
    } else if (width == 8) {
        ClearSideRows<8>(out, stride, height);
    } else if (width == 16) {
        ClearSideRows<16>(out, stride, height);
    } else {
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
}

void OverlayRowsSse2(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t width, int32_t height) {
    if (width == 4) {
        OverlaySideRows<4>(in, inStride, out, outStride, height);
    } else if (width == 8) {
        OverlaySideRows<8>(in, inStride, out, outStride, height);
    } else if (width == 16) {
        OverlaySideRows<16>(in, inStride, out, outStride, height);
    } else {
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
}

}  // namespace

bool MoveBlocksSse2(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                    size_t phaseStride, uint8_t* mask, size_t stride) {
    for (int32_t n = 0; n < count; ++n) {
        ClearRowsSse2(mask + moves[n].maskOffset, stride, moves[n].width, moves[n].height);
    }
    for (int32_t n = 0; n < count; ++n) {
        const BlockMove& move = moves[n];
        OverlayRowsSse2(phases[move.phase] + move.parentOffset, phaseStride,
                        mask + move.maskOffset, stride, move.width, move.height);
    }
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool MoveBlocksSse2(const BlockMove*, int32_t, const uint8_t* const*, size_t, uint8_t*, size_t) {
    return false;
}

}  // namespace zefo

#endif
