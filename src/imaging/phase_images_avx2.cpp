// The four-phase 2:1 reductions with 256-bit lanes, 32 outputs per step:
// whole images and windows of one phase image.
//
// The same exact arithmetic as the 128-bit builder: pair sums in 16-bit
// lanes, (sum + 2) >> 2 for a plane, (count + 1) >> 2 for a mask's vote of
// three of four.  Packing works within each 128-bit half, so the packed
// quarters are put back in order before the store.  A row's last outputs
// take the 128-bit builder's shorter steps and then the plain rules, as do
// the odd phases' edge cells.
#include "imaging/phase_images_avx2.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "imaging/phase_cells.h"
#include "imaging/phase_images_sse2.h"

namespace zefo {

namespace {

inline __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m256i ObjectBits(__m256i v) {
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), _mm256_set1_epi8(1));
}

// Sixteen cells from 32 bytes of each of two rows, as 16-bit values.
inline __m256i ReduceSixteen(__m256i top, __m256i bottom, bool maskVote) {
    if (maskVote) {
        top = ObjectBits(top);
        bottom = ObjectBits(bottom);
    }
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_and_si256(top, low), _mm256_srli_epi16(top, 8)),
        _mm256_add_epi16(_mm256_and_si256(bottom, low), _mm256_srli_epi16(bottom, 8)));
    const __m256i rounding = _mm256_set1_epi16(maskVote ? 1 : 2);
    return _mm256_srli_epi16(_mm256_add_epi16(sum, rounding), 2);
}

// Packs two vectors of sixteen 16-bit values into 32 bytes in order.
inline __m256i PackInOrder(__m256i first, __m256i second) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
}

// Four-pixel cells x = 0 .. count - 1; cell x reads bytes 2x and 2x + 1 of
// both rows, so no step reads past the last cell.
void ReduceRow(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t count, bool maskVote) {
    int32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const int32_t c = 2 * x;
        const __m256i first = ReduceSixteen(Load32(r0 + c), Load32(r1 + c), maskVote);
        const __m256i second = ReduceSixteen(Load32(r0 + c + 32), Load32(r1 + c + 32), maskVote);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), PackInOrder(first, second));
    }
    ReduceRowTail(r0, r1, out, x, count, maskVote);
}

// out[x] = row[2x]; a step reads up to byte 2x + 63, so it only runs where
// the row holds that byte (rowBytes bytes from row on).
void SubsampleRow(const uint8_t* row, uint8_t* out, int32_t count, int64_t rowBytes) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    int32_t x = 0;
    for (; x + 32 <= count && 2 * int64_t{x} + 64 <= rowBytes; x += 32) {
        const __m256i first = _mm256_and_si256(Load32(row + 2 * x), low);
        const __m256i second = _mm256_and_si256(Load32(row + 2 * x + 32), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), PackInOrder(first, second));
    }
    SubsampleRowTail(row, out, x, count, rowBytes);
}

// Outputs x0 .. x1 - 1 of rows y0 .. y1 - 1 of one phase image.
void BuildWindow(const uint8_t* source, int32_t width, int32_t wq, int32_t hq, int32_t phase,
                 bool averaging, bool maskVote, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                 uint8_t* destination) {
    // The row routines go in as lambdas, so that the walk inlines them.
    if (averaging) {
        ReducePhaseWindow(source, width, wq, hq, phase, x0, x1, y0, y1, destination, maskVote,
                          [](const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t count,
                             bool vote) { ReduceRow(r0, r1, out, count, vote); });
    } else {
        SubsamplePhaseWindow(source, width, wq, phase, x0, x1, y0, y1, destination,
                             [](const uint8_t* row, uint8_t* out, int32_t count,
                                int64_t rowBytes) { SubsampleRow(row, out, count, rowBytes); });
    }
}

}  // namespace

bool BuildPhasesAvx2(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t rowFirst, int32_t rowEnd) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    if (wq < 1 || hq < 1) return false;
    const int32_t y0 = rowFirst < 0 ? 0 : rowFirst;
    const int32_t y1 = rowEnd > hq ? hq : rowEnd;
    const int32_t phases = phaseZeroOnly > 0 ? 1 : 4;
    for (int32_t q = 0; q < phases && y0 < y1; ++q) {
        BuildWindow(source, width, wq, hq, q, averaging != 0, maskVote != 0, 0, wq, y0, y1,
                    destinations[q]);
    }
    return true;
}

bool BuildPhaseWindowAvx2(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                          int32_t averaging, int32_t maskVote, int32_t x0, int32_t y0, int32_t w,
                          int32_t h, uint8_t* destination) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    if (phase < 0 || phase > 3 || x0 < 0 || y0 < 0 || w < 1 || h < 1) return false;
    if (int64_t{x0} + w > wq || int64_t{y0} + h > hq) return false;
    BuildWindow(source, width, wq, hq, phase, averaging != 0, maskVote != 0, x0, x0 + w, y0,
                y0 + h, destination);
    return true;
}

bool BuildPhaseWindowsAvx2(const uint8_t* source, int32_t width, int32_t height, int32_t averaging,
                          int32_t maskVote, const PhaseRect* windows, int32_t count,
                          uint8_t* const* destinations) {
    for (int32_t i = 0; i < count; ++i) {
        const PhaseRect& r = windows[i];
        if (r.phase < 0 || r.phase > 3) continue;
        // Windows narrower than a 256-bit step take the 128-bit builder's
        // one-step rows.  A window outside its phase image writes nothing,
        // as in the plain builder.
        uint8_t* destination = destinations[r.phase];
        if (r.width >= 32) {
            static_cast<void>(BuildPhaseWindowAvx2(source, width, height, r.phase, averaging,
                                                   maskVote, r.x0, r.y0, r.width, r.height,
                                                   destination));
        } else {
            static_cast<void>(BuildPhaseWindowSse2(source, width, height, r.phase, averaging,
                                                   maskVote, r.x0, r.y0, r.width, r.height,
                                                   destination));
        }
    }
    return true;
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
