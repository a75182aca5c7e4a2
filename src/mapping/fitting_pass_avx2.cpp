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

}  // namespace

}  // namespace zefo

// The row steps around Overlay above.
#include "mapping/row_steps.h"

namespace zefo {

namespace {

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
                ClearRowsInSteps(out, stride, move.width, move.height);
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
                OverlayRowsInSteps(in, phaseStride, out, stride, move.width, move.height);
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
