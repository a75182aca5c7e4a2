// The four-phase 2:1 reductions with 128-bit lanes, 16 outputs per step.
//
// The cells are reduced eight at a time in 16-bit lanes with exact
// arithmetic.  Cells the plain builder treats differently (the pairs and the
// single pixel at the odd phases' last column and row) and the few outputs
// left over at a row's end are computed with the plain rules.
#include "imaging/phase_images_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "imaging/phase_cells.h"

namespace zefo {

namespace {

// Four-pixel cells x = 0 .. count - 1 of one output row; cell x reads bytes
// 2x and 2x + 1 of both rows, so no step reads past the last cell.
void ReduceRow(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t count, bool maskVote) {
    int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const int32_t c = 2 * x;
        const __m128i first = ReduceEight(Load16(r0 + c), Load16(r1 + c), maskVote);
        const __m128i second = ReduceEight(Load16(r0 + c + 16), Load16(r1 + c + 16), maskVote);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(first, second));
    }
    ReduceRowTail(r0, r1, out, x, count, maskVote);
}

// Subsampled outputs x = 0 .. count - 1 of one row: out[x] = row[2x].  A
// step of 16 reads 32 bytes, the last of which is only there when the row
// holds it (rowBytes bytes from row on).
void SubsampleRow(const uint8_t* row, uint8_t* out, int32_t count, int64_t rowBytes) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    int32_t x = 0;
    for (; x + 16 <= count && 2 * int64_t{x} + 32 <= rowBytes; x += 16) {
        const __m128i first = _mm_and_si128(Load16(row + 2 * x), low);
        const __m128i second = _mm_and_si128(Load16(row + 2 * x + 16), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(first, second));
    }
    SubsampleRowTail(row, out, x, count, rowBytes);
}

// Outputs x0 .. x1 - 1 of rows y0 .. y1 - 1 of one phase image.
void BuildWindow(const uint8_t* source, int32_t width, int32_t wq, int32_t hq, int32_t phase,
                 bool averaging, bool maskVote, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                 uint8_t* destination) {
    if (averaging) {
        ReducePhaseWindow(source, width, wq, hq, phase, x0, x1, y0, y1, destination, maskVote,
                          ReduceRow);
    } else {
        SubsamplePhaseWindow(source, width, wq, phase, x0, x1, y0, y1, destination, SubsampleRow);
    }
}

}  // namespace

bool BuildPhasesSse2(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t rowFirst, int32_t rowEnd) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    // Images without cells are left to the plain builder, which writes
    // nothing for them.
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

bool BuildPhaseWindowSse2(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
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

}  // namespace zefo

#endif
