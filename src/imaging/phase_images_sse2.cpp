// The four-phase 2:1 reductions with 128-bit lanes, 16 outputs per step.
//
// The cells are reduced eight at a time in 16-bit lanes with exact
// arithmetic.  Cells the plain builder treats differently (the pairs and the
// single pixel at the odd phases' last column and row) and the few outputs
// left over at a row's end are computed with the plain rules.
#include "imaging/phase_images_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "imaging/phase_cells.h"

namespace zefo {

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

// Eight cells from 16 bytes of each of two rows, as eight 16-bit values: the
// pair sums in 16-bit lanes (even bytes masked, odd bytes shifted down), so
// (a + b + c + d + 2) >> 2 is exact; a mask first turns every nonzero byte
// into 1, and the vote of three of four is (n + 1) >> 2 on the count n.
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

// Four-pixel cells x .. count - 1 of one output row in steps of 8 and 4,
// then pixel by pixel.
inline void ReduceRowTail(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t x,
                          int32_t count, bool maskVote) {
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

// Subsampled outputs x .. count - 1 of one row in steps of 8 and 4, each
// only where the row holds the bytes it reads, then pixel by pixel.
inline void SubsampleRowTail(const uint8_t* row, uint8_t* out, int32_t x, int32_t count,
                             int64_t rowBytes) {
    const __m128i low = _mm_set1_epi16(0x00FF);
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

// One row of side outputs (4, 8 or 16) at once, from 2 side bytes of the
// row(s) starting at the window's first cell.
template <int32_t side>
inline void StoreSide(uint8_t* out, __m128i packed) {
    if constexpr (side == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    } else if constexpr (side == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    } else {
        const int32_t four = _mm_cvtsi128_si32(packed);
        std::memcpy(out, &four, sizeof four);
    }
}

template <int32_t side>
inline __m128i LoadSide(const uint8_t* p) {
    if constexpr (side == 4) return Load8(p);
    return Load16(p);
}

template <int32_t side>
void SubsampleSideRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                       int32_t h) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (int32_t y = 0; y < h; ++y, in += inStride, out += outStride) {
        const __m128i first = _mm_and_si128(LoadSide<side>(in), low);
        const __m128i second =
            side == 16 ? _mm_and_si128(Load16(in + 16), low) : _mm_setzero_si128();
        StoreSide<side>(out, _mm_packus_epi16(first, second));
    }
}

template <int32_t side>
void ReduceSideRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride, int32_t h,
                    bool maskVote) {
    for (int32_t y = 0; y < h; ++y, in += inStride, out += outStride) {
        const __m128i first = ReduceEight(LoadSide<side>(in), LoadSide<side>(in + inStride / 2),
                                          maskVote);
        const __m128i second = side == 16 ? ReduceEight(Load16(in + 16), Load16(in + inStride / 2 + 16),
                                                        maskVote)
                                          : _mm_setzero_si128();
        StoreSide<side>(out, _mm_packus_epi16(first, second));
    }
}

// The windows of the blocks a fitting pass maps (4, 8 or 16 outputs a row)
// whose cells are all whole and whose rows hold every byte a step reads:
// each row in one step.  False, touching nothing, for any other window.
bool BuildSmallWindow(const uint8_t* source, int32_t width, int32_t wq, int32_t hq, int32_t phase,
                      bool averaging, bool maskVote, int32_t x0, int32_t y0, int32_t w, int32_t h,
                      uint8_t* destination) {
    if (w != 4 && w != 8 && w != 16) return false;
    const int32_t ox = phase & 1;
    const int32_t oy = phase >> 1;
    if (averaging) {
        // No pair cell at the odd phases' last column or row.
        if (x0 + w > (ox != 0 ? wq - 1 : wq)) return false;
        if (oy != 0 && y0 + h > hq - 1) return false;
    } else if (int64_t{ox} + 2 * (int64_t{x0} + w) > width) {
        return false;
    }
    const size_t stride = static_cast<size_t>(width);
    const uint8_t* in = source + (static_cast<size_t>(2) * y0 + oy) * stride + ox + 2 * static_cast<size_t>(x0);
    uint8_t* out = destination + static_cast<size_t>(y0) * static_cast<size_t>(wq) + x0;
    const size_t outStride = static_cast<size_t>(wq);
    // Each output row reads two source rows: the step between output rows
    // is two source rows, and the cell's second row is half a step down.
    const size_t inStride = 2 * stride;
    if (averaging) {
        if (w == 4) ReduceSideRows<4>(in, inStride, out, outStride, h, maskVote);
        if (w == 8) ReduceSideRows<8>(in, inStride, out, outStride, h, maskVote);
        if (w == 16) ReduceSideRows<16>(in, inStride, out, outStride, h, maskVote);
    } else {
        if (w == 4) SubsampleSideRows<4>(in, inStride, out, outStride, h);
        if (w == 8) SubsampleSideRows<8>(in, inStride, out, outStride, h);
        if (w == 16) SubsampleSideRows<16>(in, inStride, out, outStride, h);
    }
    return true;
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
    if (BuildSmallWindow(source, width, wq, hq, phase, averaging != 0, maskVote != 0, x0, y0, w, h,
                         destination)) {
        return true;
    }
    BuildWindow(source, width, wq, hq, phase, averaging != 0, maskVote != 0, x0, x0 + w, y0,
                y0 + h, destination);
    return true;
}

bool BuildPhaseWindowsSse2(const uint8_t* source, int32_t width, int32_t height, int32_t averaging,
                          int32_t maskVote, const PhaseRect* windows, int32_t count,
                          uint8_t* const* destinations) {
    for (int32_t i = 0; i < count; ++i) {
        const PhaseRect& r = windows[i];
        if (r.phase < 0 || r.phase > 3) continue;
        // A window outside its phase image writes nothing, as in the plain
        // builder.
        static_cast<void>(BuildPhaseWindowSse2(source, width, height, r.phase, averaging, maskVote,
                                               r.x0, r.y0, r.width, r.height,
                                               destinations[r.phase]));
    }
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

bool BuildPhaseWindowsSse2(const uint8_t*, int32_t, int32_t, int32_t, int32_t, const PhaseRect*,
                          int32_t, uint8_t* const*) {
    return false;
}

}  // namespace zefo

#endif
