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

inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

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

inline void Store4(uint8_t* out, __m128i packed) {
    const int32_t four = _mm_cvtsi128_si32(packed);
    std::memcpy(out, &four, sizeof four);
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

// Cells 0 .. count - 1 of one row (at least Step of them).
template <int32_t Step, bool MaskVote>
inline void ReduceSteps(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t count) {
    OverlappingSteps<Step>(count, [=](int32_t x) {
        ReduceStep<Step, MaskVote>(r0 + 2 * x, r1 + 2 * x, out + x);
    });
}

template <int32_t Step>
inline void SubsampleSteps(const uint8_t* row, uint8_t* out, int32_t count) {
    OverlappingSteps<Step>(count, [=](int32_t x) { SubsampleStep<Step>(row + 2 * x, out + x); });
}

// Four-pixel cells x = 0 .. count - 1; cell x reads bytes 2x and 2x + 1 of
// both rows, so no step reads past the last cell.
template <bool MaskVote>
inline void ReduceRow(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t count) {
    if (count >= 4) {
        WithWidestStep<16>(count, [=](auto step) {
            ReduceSteps<step(), MaskVote>(r0, r1, out, count);
        });
        return;
    }
    for (int32_t x = 0; x < count; ++x) {
        const int32_t c = 2 * x;
        out[x] = ReduceCell4(r0[c], r0[c + 1], r1[c], r1[c + 1], MaskVote);
    }
}

// out[x] = row[2x] for x = 0 .. count - 1.  The steps cover only the
// outputs whose pair lies within the row's rowBytes bytes; an odd phase's
// last output at the image's right edge may lack its second byte and is
// copied alone.
inline void SubsampleRow(const uint8_t* row, uint8_t* out, int32_t count, int64_t rowBytes) {
    const int32_t paired = rowBytes / 2 < count ? static_cast<int32_t>(rowBytes / 2) : count;
    int32_t x = 0;
    if (paired >= 4) {
        WithWidestStep<16>(paired, [=](auto step) { SubsampleSteps<step()>(row, out, paired); });
        x = paired;
    }
    for (; x < count; ++x) out[x] = row[2 * x];
}

// Outputs x0 .. x1 - 1 of rows y0 .. y1 - 1 of one phase image.  A window
// of at least 4 columns whose cells are all whole (for the mean: no pair at
// the odd phases' last column or row; for subsampling: every row holds its
// last output's pair) runs its rows with one step width chosen for all of
// them; any other takes the walk with its edge-cell rules.
template <bool Averaging, bool MaskVote>
inline void BuildWindow(const uint8_t* source, int32_t width, int32_t wq, int32_t hq,
                        int32_t phase, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                        uint8_t* destination) {
    const int32_t ox = phase & 1;
    const int32_t oy = phase >> 1;
    const int32_t count = x1 - x0;
    const size_t stride = static_cast<size_t>(width);
    const size_t outStride = static_cast<size_t>(wq);
    const uint8_t* in = source + (static_cast<size_t>(2) * y0 + oy) * stride + ox +
                        static_cast<size_t>(2) * x0;
    uint8_t* out = destination + static_cast<size_t>(y0) * outStride + x0;
    if constexpr (Averaging) {
        const bool whole = x1 <= (ox != 0 ? wq - 1 : wq) && (oy == 0 || y1 <= hq - 1);
        if (whole && count >= 4) {
            WithWidestStep<16>(count, [=](auto step) {
                const uint8_t* r0 = in;
                uint8_t* o = out;
                for (int32_t y = y0; y < y1; ++y, r0 += 2 * stride, o += outStride) {
                    ReduceSteps<step(), MaskVote>(r0, r0 + stride, o, count);
                }
            });
            return;
        }
        ReducePhaseWindow(source, width, wq, hq, phase, x0, x1, y0, y1, destination, MaskVote,
                          [](const uint8_t* r0, const uint8_t* r1, uint8_t* o, int32_t n, bool) {
                              ReduceRow<MaskVote>(r0, r1, o, n);
                          });
    } else {
        if (int64_t{ox} + 2 * int64_t{x1} <= width && count >= 4) {
            WithWidestStep<16>(count, [=](auto step) {
                const uint8_t* row = in;
                uint8_t* o = out;
                for (int32_t y = y0; y < y1; ++y, row += 2 * stride, o += outStride) {
                    SubsampleSteps<step()>(row, o, count);
                }
            });
            return;
        }
        SubsamplePhaseWindow(source, width, wq, phase, x0, x1, y0, y1, destination, SubsampleRow);
    }
}

// Every window of the list that lies inside its phase image; the others
// write nothing, as in the plain builder.
template <bool Averaging, bool MaskVote>
void BuildWindowList(const uint8_t* source, int32_t width, int32_t height,
                     const PhaseRect* windows, int32_t count, uint8_t* const* destinations) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    for (int32_t i = 0; i < count; ++i) {
        const PhaseRect& r = windows[i];
        if (r.phase < 0 || r.phase > 3 || r.x0 < 0 || r.y0 < 0 || r.width < 1 || r.height < 1) {
            continue;
        }
        if (int64_t{r.x0} + r.width > wq || int64_t{r.y0} + r.height > hq) continue;
        BuildWindow<Averaging, MaskVote>(source, width, wq, hq, r.phase, r.x0, r.x0 + r.width,
                                         r.y0, r.y0 + r.height, destinations[r.phase]);
    }
}

}  // namespace

bool BuildPhasesSse2(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t rowFirst, int32_t rowEnd) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    if (wq < 1 || hq < 1) return false;
    const int32_t y0 = rowFirst < 0 ? 0 : rowFirst;
    const int32_t y1 = rowEnd > hq ? hq : rowEnd;
    if (y0 >= y1) return true;
    const int32_t phases = phaseZeroOnly > 0 ? 1 : 4;
    WithKind(averaging != 0, maskVote != 0, [=](auto mean, auto vote) {
        for (int32_t q = 0; q < phases; ++q) {
            BuildWindow<mean(), vote()>(source, width, wq, hq, q, 0, wq, y0, y1, destinations[q]);
        }
    });
    return true;
}

bool BuildPhaseWindowSse2(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                          int32_t averaging, int32_t maskVote, int32_t x0, int32_t y0, int32_t w,
                          int32_t h, uint8_t* destination) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    if (phase < 0 || phase > 3 || x0 < 0 || y0 < 0 || w < 1 || h < 1) return false;
    if (int64_t{x0} + w > wq || int64_t{y0} + h > hq) return false;
    WithKind(averaging != 0, maskVote != 0, [=](auto mean, auto vote) {
        BuildWindow<mean(), vote()>(source, width, wq, hq, phase, x0, x0 + w, y0, y0 + h,
                                    destination);
    });
    return true;
}

bool BuildPhaseWindowsSse2(const uint8_t* source, int32_t width, int32_t height, int32_t averaging,
                          int32_t maskVote, const PhaseRect* windows, int32_t count,
                          uint8_t* const* destinations) {
    WithKind(averaging != 0, maskVote != 0, [=](auto mean, auto vote) {
        BuildWindowList<mean(), vote()>(source, width, height, windows, count, destinations);
    });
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
