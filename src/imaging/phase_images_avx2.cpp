// The four-phase 2:1 reductions with 256-bit lanes, 32 outputs per step:
// whole images and windows of one phase image.
//
// Exact arithmetic in 16-bit lanes.  A row's pair sums come from one
// multiply-add of its unsigned bytes by 1 (255 + 255 fits), and
// (sum + 2) >> 2 from one rounding multiply by 2^13, which gives
// ((sum * 2^13 >> 14) + 1) >> 1 = ((sum >> 1) + 1) >> 1, the same value.
// A mask's bytes are first made 0 or 1 (the smaller of the byte and 1) and
// its two rows added bytewise, so one multiply-add counts a cell's object
// pixels n; the vote of three of four is (n + 1) >> 2.  Packing works
// within each 128-bit half, so the packed quarters are put back in order
// before a 32-byte store.
//
// A row's last outputs take one more step that ends at its last output and
// overlaps the step before: the same inputs give the same bytes, so the
// overlap rewrites what is already there.  Rows narrower than 32 outputs
// take steps of 16, 8 or 4 the same way; rows of fewer than 4 outputs and
// the odd phases' edge cells take the plain rules.
#include "imaging/phase_images_avx2.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "imaging/phase_cells.h"

namespace zefo {

namespace {

inline __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Cells from the bytes of two rows (16 from 32 bytes each), as 16-bit values.
template <bool MaskVote>
inline __m256i ReduceSixteen(__m256i top, __m256i bottom) {
    const __m256i ones = _mm256_set1_epi8(1);
    if constexpr (MaskVote) {
        const __m256i both =
            _mm256_add_epi8(_mm256_min_epu8(top, ones), _mm256_min_epu8(bottom, ones));
        const __m256i count = _mm256_maddubs_epi16(both, ones);
        return _mm256_srli_epi16(_mm256_add_epi16(count, _mm256_set1_epi16(1)), 2);
    } else {
        const __m256i sum =
            _mm256_add_epi16(_mm256_maddubs_epi16(top, ones), _mm256_maddubs_epi16(bottom, ones));
        return _mm256_mulhrs_epi16(sum, _mm256_set1_epi16(1 << 13));
    }
}

// The same for 8 cells from 16 bytes of each row (or 4 from 8, the upper
// lanes then unused).
template <bool MaskVote>
inline __m128i ReduceEight(__m128i top, __m128i bottom) {
    const __m128i ones = _mm_set1_epi8(1);
    if constexpr (MaskVote) {
        const __m128i both = _mm_add_epi8(_mm_min_epu8(top, ones), _mm_min_epu8(bottom, ones));
        const __m128i count = _mm_maddubs_epi16(both, ones);
        return _mm_srli_epi16(_mm_add_epi16(count, _mm_set1_epi16(1)), 2);
    } else {
        const __m128i sum =
            _mm_add_epi16(_mm_maddubs_epi16(top, ones), _mm_maddubs_epi16(bottom, ones));
        return _mm_mulhrs_epi16(sum, _mm_set1_epi16(1 << 13));
    }
}

// Packs two vectors of sixteen 16-bit values into 32 bytes in order.
inline __m256i PackInOrder(__m256i first, __m256i second) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
}

// Sixteen 16-bit values as 16 bytes in order.
inline __m128i PackHalves(__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}


// Cells x .. x + Step - 1 of one output row (Step = 32, 16, 8 or 4) from
// bytes 2x .. 2x + 2 Step - 1 of both rows, r0 and r1 at byte 2x.
template <int32_t Step, bool MaskVote>
inline void ReduceStep(const uint8_t* r0, const uint8_t* r1, uint8_t* out) {
    if constexpr (Step == 32) {
        const __m256i first = ReduceSixteen<MaskVote>(Load32(r0), Load32(r1));
        const __m256i second = ReduceSixteen<MaskVote>(Load32(r0 + 32), Load32(r1 + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PackInOrder(first, second));
    } else if constexpr (Step == 16) {
        const __m256i cells = ReduceSixteen<MaskVote>(Load32(r0), Load32(r1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), PackHalves(cells));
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
    if constexpr (Step == 32) {
        const __m256i low = _mm256_set1_epi16(0x00FF);
        const __m256i first = _mm256_and_si256(Load32(row), low);
        const __m256i second = _mm256_and_si256(Load32(row + 32), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PackInOrder(first, second));
    } else {
        SubsampleStep128<Step>(row, out);
    }
}

// The widest step the drivers take.
constexpr int32_t WidestStep = 32;

}  // namespace

}  // namespace zefo

// The row and window drivers around the steps above.
#include "imaging/phase_window_steps.h"

namespace zefo {

bool BuildPhasesAvx2(const uint8_t* source, uint8_t* const* destinations, int32_t width,
                     int32_t height, int32_t averaging, int32_t phaseZeroOnly, int32_t maskVote,
                     int32_t rowFirst, int32_t rowEnd) {
    return BuildPhasesWithSteps(source, destinations, width, height, averaging, phaseZeroOnly,
                                maskVote, rowFirst, rowEnd);
}

bool BuildPhaseWindowAvx2(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                          int32_t averaging, int32_t maskVote, int32_t x0, int32_t y0, int32_t w,
                          int32_t h, uint8_t* destination) {
    return BuildPhaseWindowWithSteps(source, width, height, phase, averaging, maskVote, x0, y0,
                                     w, h, destination);
}

bool BuildPhaseWindowsAvx2(const uint8_t* source, int32_t width, int32_t height, int32_t averaging,
                          int32_t maskVote, const PhaseRect* windows, int32_t count,
                          uint8_t* const* destinations) {
    return BuildPhaseWindowsWithSteps(source, width, height, averaging, maskVote, windows, count,
                                      destinations);
}

}  // namespace zefo

#else

namespace zefo {

bool BuildPhasesAvx2(const uint8_t*, uint8_t* const*, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t, int32_t) {
    return false;
}

bool BuildPhaseWindowAvx2(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t, uint8_t*) {
    return false;
}

bool BuildPhaseWindowsAvx2(const uint8_t*, int32_t, int32_t, int32_t, int32_t, const PhaseRect*,
                          int32_t, uint8_t* const*) {
    return false;
}

}  // namespace zefo

#endif
