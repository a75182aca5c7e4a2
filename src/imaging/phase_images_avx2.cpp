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
inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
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

inline void Store4(uint8_t* out, __m128i packed) {
    const int32_t four = _mm_cvtsi128_si32(packed);
    std::memcpy(out, &four, sizeof four);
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
        WithWidestStep<32>(count, [=](auto step) {
            ReduceSteps<step(), MaskVote>(r0, r1, out, count);
        });
        return;
    }
    for (int32_t x = 0; x < count; ++x) {
        const int32_t c = 2 * x;
        out[x] = ReduceCell4(r0[c], r0[c + 1], r1[c], r1[c + 1], MaskVote);
    }
}

// out[x] = row[2x] for x = 0 .. count - 1.  A step over outputs s .. e - 1
// reads bytes 2s .. 2e - 1, so the steps cover only the outputs whose pair
// lies within the row's rowBytes bytes; an odd phase's last output at the
// image's right edge may lack its second byte and is copied alone.
inline void SubsampleRow(const uint8_t* row, uint8_t* out, int32_t count, int64_t rowBytes) {
    const int32_t paired = rowBytes / 2 < count ? static_cast<int32_t>(rowBytes / 2) : count;
    int32_t x = 0;
    if (paired >= 4) {
        WithWidestStep<32>(paired, [=](auto step) { SubsampleSteps<step()>(row, out, paired); });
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
            WithWidestStep<32>(count, [=](auto step) {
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
            WithWidestStep<32>(count, [=](auto step) {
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

bool BuildPhasesAvx2(const uint8_t* source, uint8_t* const* destinations,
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

bool BuildPhaseWindowAvx2(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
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

bool BuildPhaseWindowsAvx2(const uint8_t* source, int32_t width, int32_t height, int32_t averaging,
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
