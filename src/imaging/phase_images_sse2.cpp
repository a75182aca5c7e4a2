// The four-phase 2:1 reductions with 128-bit lanes, 16 outputs per step.
//
// A four-pixel cell sums its two bytes of each row in 16-bit lanes (even
// bytes masked, odd bytes shifted down), so (a + b + c + d + 2) >> 2 is
// exact; a mask first turns every nonzero byte into 1, and the vote of three
// of four is (n + 1) >> 2 on the count n.  Cells the plain builder treats
// differently (the pairs and the single pixel at the odd phases' last column
// and row) and the few outputs left over at a row's end are computed pixel by
// pixel with the plain rules.
#include "imaging/phase_images_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "imaging/phase_cells.h"

namespace {

inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 0 or 1 per byte: whether the byte is nonzero.
inline __m128i ObjectBits(__m128i v) {
    return _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_set1_epi8(1));
}

// Eight cells from 16 bytes of each of two rows, as eight 16-bit values.
inline __m128i ReduceEight(__m128i top, __m128i bottom, bool maskVote) {
    if (maskVote) {
        top = ObjectBits(top);
        bottom = ObjectBits(bottom);
    }
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_and_si128(top, low), _mm_srli_epi16(top, 8)),
        _mm_add_epi16(_mm_and_si128(bottom, low), _mm_srli_epi16(bottom, 8)));
    const __m128i rounding = _mm_set1_epi16(maskVote ? 1 : 2);
    return _mm_srli_epi16(_mm_add_epi16(sum, rounding), 2);
}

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
    for (; x + 8 <= count; x += 8) {
        const int32_t c = 2 * x;
        const __m128i eight = ReduceEight(Load16(r0 + c), Load16(r1 + c), maskVote);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(eight, eight));
    }
    if (x + 4 <= count) {
        // Four cells from 8 bytes of each row; the upper lanes are unused.
        const int32_t c = 2 * x;
        const __m128i four = ReduceEight(Load8(r0 + c), Load8(r1 + c), maskVote);
        const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(four, four));
        std::memcpy(out + x, &packed, sizeof packed);
        x += 4;
    }
    for (; x < count; ++x) {
        const int32_t c = 2 * x;
        out[x] = ReduceCell4(r0[c], r0[c + 1], r1[c], r1[c + 1], maskVote);
    }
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
    for (; x + 8 <= count && 2 * int64_t{x} + 16 <= rowBytes; x += 8) {
        const __m128i eight = _mm_and_si128(Load16(row + 2 * x), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(eight, eight));
    }
    if (x + 4 <= count && 2 * int64_t{x} + 8 <= rowBytes) {
        const __m128i four = _mm_and_si128(Load8(row + 2 * x), low);
        const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(four, four));
        std::memcpy(out + x, &packed, sizeof packed);
        x += 4;
    }
    for (; x < count; ++x) out[x] = row[2 * x];
}

// Outputs x0 .. x1 - 1 of rows y0 .. y1 - 1 of one averaged phase image.
void ReduceWindow(const uint8_t* source, int32_t width, int32_t wq, int32_t hq, int32_t phase,
                  int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t* destination,
                  bool maskVote) {
    const int32_t ox = phase & 1;
    const int32_t oy = phase >> 1;
    const size_t stride = static_cast<size_t>(width);
    // Columns whose cell has both of its columns inside the even part.
    const int32_t pairColumns = ox != 0 ? wq - 1 : wq;
    const int32_t pairEnd = x1 < pairColumns ? x1 : pairColumns;
    const bool edgeCell = pairColumns < x1;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* r0 = source + (static_cast<size_t>(2) * y + oy) * stride + ox;
        uint8_t* out = destination + static_cast<size_t>(y) * static_cast<size_t>(wq);
        if (oy == 0 || y < hq - 1) {
            const uint8_t* r1 = r0 + stride;
            if (pairEnd > x0) ReduceRow(r0 + 2 * x0, r1 + 2 * x0, out + x0, pairEnd - x0, maskVote);
            if (edgeCell) {
                const int32_t c = 2 * pairColumns;
                out[pairColumns] = ReduceCell2(r0[c], r1[c], maskVote);
            }
        } else {
            // The last row of phases 2 and 3: pairs along the row, and for
            // phase 3 the single corner pixel, copied.
            for (int32_t x = x0; x < pairEnd; ++x) {
                out[x] = ReduceCell2(r0[2 * x], r0[2 * x + 1], maskVote);
            }
            if (edgeCell) out[pairColumns] = r0[2 * pairColumns];
        }
    }
}

// Outputs x0 .. x1 - 1 of rows y0 .. y1 - 1 of one subsampled phase image.
void SubsampleWindow(const uint8_t* source, int32_t width, int32_t wq, int32_t phase, int32_t x0,
                     int32_t x1, int32_t y0, int32_t y1, uint8_t* destination) {
    const size_t stride = static_cast<size_t>(width);
    const int32_t ox = phase & 1;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* in = source + (static_cast<size_t>(2) * y + (phase >> 1)) * stride + ox + 2 * x0;
        SubsampleRow(in, destination + static_cast<size_t>(y) * static_cast<size_t>(wq) + x0, x1 - x0,
                     int64_t{width} - ox - 2 * int64_t{x0});
    }
}

}  // namespace

bool BuildPhasesSse2(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    // Images without cells are left to the plain builder, which writes
    // nothing for them.
    if (wq < 1 || hq < 1) return false;
    const int32_t phases = phaseZeroOnly > 0 ? 1 : 4;
    for (int32_t q = 0; q < phases; ++q) {
        if (averaging != 0) {
            ReduceWindow(source, width, wq, hq, q, 0, wq, 0, hq, destinations[q], maskVote != 0);
        } else {
            SubsampleWindow(source, width, wq, q, 0, wq, 0, hq, destinations[q]);
        }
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
    if (averaging != 0) {
        ReduceWindow(source, width, wq, hq, phase, x0, x0 + w, y0, y0 + h, destination, maskVote != 0);
    } else {
        SubsampleWindow(source, width, wq, phase, x0, x0 + w, y0, y0 + h, destination);
    }
    return true;
}

#else

bool BuildPhasesSse2(const uint8_t*, uint8_t* const*, int32_t, int32_t, int32_t, int32_t,
                     int32_t) {
    return false;
}

bool BuildPhaseWindowSse2(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t, uint8_t*) {
    return false;
}

#endif
