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

}  // namespace

}  // namespace zefo

// The row steps around Overlay above.
#include "mapping/row_steps.h"

namespace zefo {

namespace {

// Rows of the block widths the passes lay: one move per row.  The square
// blocks have every row spelled out, without a loop.
template <int32_t side>
void ClearSideRows(uint8_t* out, size_t stride, int32_t height) {
    if (height == side) {
        ClearSquare<side>(out, stride);
        return;
    }
    for (int32_t r = 0; r < height; ++r, out += stride) StoreSide<side>(out, _mm_setzero_si128());
}
template <int32_t side>
void OverlaySideRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t height) {
    if (height == side) {
        OverlaySquare<side>(in, inStride, out, outStride);
        return;
    }
    for (int32_t r = 0; r < height; ++r, in += inStride, out += outStride) {
        StoreSide<side>(out, Overlay(LoadSide<side>(in), LoadSide<side>(out)));
    }
}

void ClearRowsSse2(uint8_t* out, size_t stride, int32_t width, int32_t height) {
    if (width == 4) {
        ClearSideRows<4>(out, stride, height);
    } else if (width == 8) {
        ClearSideRows<8>(out, stride, height);
    } else if (width == 16) {
        ClearSideRows<16>(out, stride, height);
    } else {
        ClearRowsInSteps(out, stride, width, height);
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
        OverlayRowsInSteps(in, inStride, out, outStride, width, height);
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
