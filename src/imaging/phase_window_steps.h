// The row and window drivers that both SIMD phase builders share, around
// the steps of the includer's own lane width.  Before including this, the
// builder defines, in its unnamed namespace:
//   constexpr int32_t WidestStep;  // 16 or 32 outputs
//   template <int32_t Step, bool MaskVote>
//   void ReduceStep(const uint8_t* r0, const uint8_t* r1, uint8_t* out);
//   template <int32_t Step>
//   void SubsampleStep(const uint8_t* row, uint8_t* out);
// for every Step of 4, 8, 16 and up to WidestStep: ReduceStep writes cells
// x .. x + Step - 1 of one output row from bytes 2x .. 2x + 2 Step - 1 of
// both rows (r0 and r1 at byte 2x), SubsampleStep out[x] = row[2x] for the
// same outputs.
//
// Internal linkage on purpose, as in phase_cells.h: each builder compiles
// these for its own instruction set.
#ifndef ZEFO_IMAGING_PHASE_WINDOW_STEPS_H
#define ZEFO_IMAGING_PHASE_WINDOW_STEPS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/types.h"
#include "imaging/phase_cells.h"

namespace zefo {

namespace {

// Calls stepAt(x) for steps of Step outputs x .. x + Step - 1 over a row of
// count outputs (at least Step): the last step ends at the last output and
// overlaps the one before it, which the same inputs make harmless (it
// writes the bytes already there).
template <int32_t Step, typename StepAt>
inline void OverlappingSteps(int32_t count, StepAt stepAt) {
    int32_t x = 0;
    for (; x + Step < count; x += Step) stepAt(x);
    stepAt(count - Step);
}

// Runs run(step) with the widest step, up to Widest (16 or 32), that a row
// of count outputs (at least 4) holds, as a compile-time constant.  Always
// inlined, so that a window's rows run the loop of its step width alone
// (left to itself the compiler may keep the choice out of line, a call per
// window).
template <int32_t Widest, typename Run>
inline __attribute__((always_inline)) void WithWidestStep(int32_t count, Run run) {
    if constexpr (Widest >= 32) {
        if (count >= 32) {
            run(std::integral_constant<int32_t, 32>{});
            return;
        }
    }
    if (count >= 16) {
        run(std::integral_constant<int32_t, 16>{});
    } else if (count >= 8) {
        run(std::integral_constant<int32_t, 8>{});
    } else {
        run(std::integral_constant<int32_t, 4>{});
    }
}

// Runs run(averaging, maskVote) with both as compile-time constants; a
// subsampled image has no vote.
template <typename Run>
inline void WithKind(bool averaging, bool maskVote, Run run) {
    if (!averaging) {
        run(std::false_type{}, std::false_type{});
    } else if (maskVote) {
        run(std::true_type{}, std::true_type{});
    } else {
        run(std::true_type{}, std::false_type{});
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
        WithWidestStep<WidestStep>(count, [=](auto step) {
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
        WithWidestStep<WidestStep>(paired, [=](auto step) { SubsampleSteps<step()>(row, out, paired); });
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
            WithWidestStep<WidestStep>(count, [=](auto step) {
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
            WithWidestStep<WidestStep>(count, [=](auto step) {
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

// The whole-image, one-window and window-list builders, as the SIMD
// builders export them.
inline bool BuildPhasesWithSteps(const uint8_t* source, uint8_t* const* destinations,
                                 int32_t width, int32_t height, int32_t averaging,
                                 int32_t phaseZeroOnly, int32_t maskVote, int32_t rowFirst,
                                 int32_t rowEnd) {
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

inline bool BuildPhaseWindowWithSteps(const uint8_t* source, int32_t width, int32_t height,
                                      int32_t phase, int32_t averaging, int32_t maskVote,
                                      int32_t x0, int32_t y0, int32_t w, int32_t h,
                                      uint8_t* destination) {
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

inline bool BuildPhaseWindowsWithSteps(const uint8_t* source, int32_t width, int32_t height,
                                       int32_t averaging, int32_t maskVote,
                                       const PhaseRect* windows, int32_t count,
                                       uint8_t* const* destinations) {
    WithKind(averaging != 0, maskVote != 0, [=](auto mean, auto vote) {
        BuildWindowList<mean(), vote()>(source, width, height, windows, count, destinations);
    });
    return true;
}

}  // namespace

}  // namespace zefo

#endif
