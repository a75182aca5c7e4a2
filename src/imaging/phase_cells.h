// What the phase image builders share: the cell rules, pixel by pixel, and
// the walk over one phase image's rows that applies the edge-cell rules
// around a row routine of the caller's (plain, 128-bit or 256-bit).  The
// SIMD builders' steps and drivers are in phase_window_steps.h.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set, and an inline function shared across them could end up
// as the wider one's copy.
#ifndef ZEFO_IMAGING_PHASE_CELLS_H
#define ZEFO_IMAGING_PHASE_CELLS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zefo {

namespace {

// A four-pixel cell: rounded mean, or for a mask three of four nonzero.
inline uint8_t ReduceCell4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, bool maskVote) {
    if (!maskVote) return static_cast<uint8_t>((a + b + c + d + 2) >> 2);
    return ((a != 0) + (b != 0) + (c != 0) + (d != 0)) >= 3 ? 1 : 0;
}

// A two-pixel cell: rounded mean, or for a mask both nonzero.
inline uint8_t ReduceCell2(uint8_t a, uint8_t b, bool maskVote) {
    if (!maskVote) return static_cast<uint8_t>((a + b + 1) >> 1);
    return (a != 0 && b != 0) ? 1 : 0;
}

// Outputs x0 .. x1 - 1 of rows y0 .. y1 - 1 of one averaged phase image of
// wq x hq.  Phase q starts its cells at column q mod 2 and row q / 2; the
// four-pixel cells of a row go to reduceRow(top, bottom, out, count,
// maskVote), and the cells of the odd phases that would need column 2 wq
// (or row 2 hq) keep only the pixels inside the even part of the image: a
// pair, or for the last cell of phase 3 the single pixel, which is copied.
template <typename ReduceRow>
void ReducePhaseWindow(const uint8_t* source, int32_t width, int32_t wq, int32_t hq,
                       int32_t phase, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                       uint8_t* destination, bool maskVote, ReduceRow reduceRow) {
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
            if (pairEnd > x0) reduceRow(r0 + 2 * x0, r1 + 2 * x0, out + x0, pairEnd - x0, maskVote);
            if (edgeCell) {
                const int32_t c = 2 * pairColumns;
                out[pairColumns] = ReduceCell2(r0[c], r1[c], maskVote);
            }
        } else {
            for (int32_t x = x0; x < pairEnd; ++x) {
                out[x] = ReduceCell2(r0[2 * x], r0[2 * x + 1], maskVote);
            }
            if (edgeCell) out[pairColumns] = r0[2 * pairColumns];
        }
    }
}

// Outputs x0 .. x1 - 1 of rows y0 .. y1 - 1 of one subsampled phase image,
// each the top-left pixel of its cell; subsampleRow(row, out, count,
// rowBytes) writes out[x] = row[2x] and may read rowBytes bytes from row.
template <typename SubsampleRow>
void SubsamplePhaseWindow(const uint8_t* source, int32_t width, int32_t wq, int32_t phase,
                          int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t* destination,
                          SubsampleRow subsampleRow) {
    const size_t stride = static_cast<size_t>(width);
    const int32_t ox = phase & 1;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* in =
            source + (static_cast<size_t>(2) * y + (phase >> 1)) * stride + ox + 2 * x0;
        subsampleRow(in, destination + static_cast<size_t>(y) * static_cast<size_t>(wq) + x0,
                     x1 - x0, int64_t{width} - ox - 2 * int64_t{x0});
    }
}

#if defined(__SSE2__)

// The 128-bit pieces both SIMD builders use: loads, a 4-byte store, and the
// subsampled steps of 16, 8 and 4 outputs.
inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store4(uint8_t* out, __m128i packed) {
    const int32_t four = _mm_cvtsi128_si32(packed);
    std::memcpy(out, &four, sizeof four);
}

// out[x] = row[2x] for x .. x + Step - 1 (Step = 16, 8 or 4), from bytes
// 2x .. 2x + 2 Step - 1.
template <int32_t Step>
inline void SubsampleStep128(const uint8_t* row, uint8_t* out) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    if constexpr (Step == 16) {
        const __m128i first = _mm_and_si128(Load16(row), low);
        const __m128i second = _mm_and_si128(Load16(row + 16), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
    } else if constexpr (Step == 8) {
        const __m128i eight = _mm_and_si128(Load16(row), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(eight, eight));
    } else {
        const __m128i four = _mm_and_si128(Load8(row), low);
        Store4(out, _mm_packus_epi16(four, four));
    }
}

#endif

}  // namespace

}  // namespace zefo

#endif
