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

// A pass lays its blocks at one size but at the image's edges, so the list
// is taken in runs of one square side: within a run a move is known by one
// comparison of its width and height, and its rows need no dispatch.
template <int32_t side>
inline bool IsSquare(const BlockMove& move) {
    return move.width == side && move.height == side;
}

// Clears the moves from n on while they are squares of side; returns where
// the run ends (n + 1 at least, move n being such a square).
template <int32_t side>
int32_t ClearSquareRun(const BlockMove* moves, int32_t n, int32_t count, uint8_t* mask,
                       size_t stride) {
    do {
        ClearSquare<side>(mask + moves[n].maskOffset, stride);
    } while (++n < count && IsSquare<side>(moves[n]));
    return n;
}
template <int32_t side>
int32_t OverlaySquareRun(const BlockMove* moves, int32_t n, int32_t count,
                         const uint8_t* const* phases, size_t phaseStride, uint8_t* mask,
                         size_t stride) {
    do {
        const BlockMove& move = moves[n];
        OverlaySquare<side>(phases[move.phase] + move.parentOffset, phaseStride,
                            mask + move.maskOffset, stride);
    } while (++n < count && IsSquare<side>(moves[n]));
    return n;
}

}  // namespace

bool MoveBlocksAvx2(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                    size_t phaseStride, uint8_t* mask, size_t stride) {
    for (int32_t n = 0; n < count;) {
        const BlockMove& move = moves[n];
        switch (SquareSide(move)) {
            case 4:
                n = ClearSquareRun<4>(moves, n, count, mask, stride);
                break;
            case 8:
                n = ClearSquareRun<8>(moves, n, count, mask, stride);
                break;
            case 16:
                n = ClearSquareRun<16>(moves, n, count, mask, stride);
                break;
            default:
                ClearRowsInSteps(mask + move.maskOffset, stride, move.width, move.height);
                ++n;
                break;
        }
    }
    for (int32_t n = 0; n < count;) {
        const BlockMove& move = moves[n];
        switch (SquareSide(move)) {
            case 4:
                n = OverlaySquareRun<4>(moves, n, count, phases, phaseStride, mask, stride);
                break;
            case 8:
                n = OverlaySquareRun<8>(moves, n, count, phases, phaseStride, mask, stride);
                break;
            case 16:
                n = OverlaySquareRun<16>(moves, n, count, phases, phaseStride, mask, stride);
                break;
            default:
                OverlayRowsInSteps(phases[move.phase] + move.parentOffset, phaseStride,
                                   mask + move.maskOffset, stride, move.width, move.height);
                ++n;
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
