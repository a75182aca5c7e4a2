// The four-phase 2:1 reductions with 128-bit lanes, 16 outputs per step.
//
// The cells are reduced eight at a time in 16-bit lanes with exact
// arithmetic: a row's pair sums are its even bytes masked plus its odd
// bytes shifted down.  A mask's bytes are first made 0 or 1 (the smaller of
// the byte and 1) and its two rows added bytewise, so one pair sum counts a
// cell's object pixels.  As in the 256-bit builder, a row's last outputs
// take one more step that ends at its last output and overlaps the step
// before; rows of fewer than 4 outputs and the cells the plain builder
// treats differently (the pairs and the single pixel at the odd phases'
// last column and row) take the plain rules.
#include "imaging/phase_images_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "imaging/phase_cells.h"

namespace zefo {

namespace {

// 16-bit sums of a vector's byte pairs.
inline __m128i PairSums(__m128i v) {
    return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
}

// Eight cells from 16 bytes of each of two rows (or four from 8, the upper
// lanes then unused), as 16-bit values: (a + b + c + d + 2) >> 2 for a
// plane, for a mask (n + 1) >> 2 on the count n of nonzero pixels, which is
// 1 for three or four of them.
template <bool MaskVote>
inline __m128i ReduceEight(__m128i top, __m128i bottom) {
    if constexpr (MaskVote) {
        const __m128i one = _mm_set1_epi8(1);
        const __m128i count =
            PairSums(_mm_add_epi8(_mm_min_epu8(top, one), _mm_min_epu8(bottom, one)));
        return _mm_srli_epi16(_mm_add_epi16(count, _mm_set1_epi16(1)), 2);
    } else {
        const __m128i sum = _mm_add_epi16(PairSums(top), PairSums(bottom));
        return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
    }
}


// Cells x .. x + Step - 1 of one output row (Step = 16, 8 or 4) from bytes
// 2x .. 2x + 2 Step - 1 of both rows, r0 and r1 at byte 2x.
template <int32_t Step, bool MaskVote>
inline void ReduceStep(const uint8_t* r0, const uint8_t* r1, uint8_t* out) {
    if constexpr (Step == 16) {
        const __m128i first = ReduceEight<MaskVote>(Load16(r0), Load16(r1));
        const __m128i second = ReduceEight<MaskVote>(Load16(r0 + 16), Load16(r1 + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
    } else if constexpr (Step == 8) {
        const __m128i cells = ReduceEight<MaskVote>(Load16(r0), Load16(r1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(cells, cells));
    } else {
        const __m128i cells = ReduceEight<MaskVote>(Load8(r0), Load8(r1));
        Store4(out, _mm_packus_epi16(cells, cells));
    }
}

// out[x] = row[2x] for x .. x + Step - 1, from bytes 2x .. 2x + 2 Step - 1.
template <int32_t Step>
inline void SubsampleStep(const uint8_t* row, uint8_t* out) {
    SubsampleStep128<Step>(row, out);
}

// The widest step the drivers take.
constexpr int32_t WidestStep = 16;

}  // namespace

}  // namespace zefo

// The row and window drivers around the steps above.
#include "imaging/phase_window_steps.h"

namespace zefo {

bool BuildPhasesSse2(const uint8_t* source, uint8_t* const* destinations, int32_t width,
                     int32_t height, int32_t averaging, int32_t phaseZeroOnly, int32_t maskVote,
                     int32_t rowFirst, int32_t rowEnd) {
    return BuildPhasesWithSteps(source, destinations, width, height, averaging, phaseZeroOnly,
                                maskVote, rowFirst, rowEnd);
}

bool BuildPhaseWindowSse2(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                          int32_t averaging, int32_t maskVote, int32_t x0, int32_t y0, int32_t w,
                          int32_t h, uint8_t* destination) {
    return BuildPhaseWindowWithSteps(source, width, height, phase, averaging, maskVote, x0, y0,
                                     w, h, destination);
}

bool BuildPhaseWindowsSse2(const uint8_t* source, int32_t width, int32_t height, int32_t averaging,
                          int32_t maskVote, const PhaseRect* windows, int32_t count,
                          uint8_t* const* destinations) {
    return BuildPhaseWindowsWithSteps(source, width, height, averaging, maskVote, windows, count,
                                      destinations);
}

}  // namespace zefo

#else

namespace zefo {

bool BuildPhasesSse2(const uint8_t*, uint8_t* const*, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t, int32_t) {
    return false;
}

bool BuildPhaseWindowSse2(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t, uint8_t*) {
    return false;
}

bool BuildPhaseWindowsSse2(const uint8_t*, int32_t, int32_t, int32_t, int32_t, const PhaseRect*,
                          int32_t, uint8_t* const*) {
    return false;
}

}  // namespace zefo

#endif
