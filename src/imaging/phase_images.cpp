// The four-phase 2:1 reductions of a plane or a mask, computed pixel by pixel.
//
// Phase q starts its 2 x 2 cells at column q mod 2 and row q / 2.  Cells of
// the odd phases that would need column 2*Wq (or row 2*Hq) keep only the
// pixels inside the even part of the image: a pair of pixels, or for the
// last cell of phase 3 the single pixel, which is copied.
#include "imaging/phase_images.h"

#include <cstddef>

#include "base/simd_select.h"
#include "imaging/phase_images_avx2.h"
#include "imaging/phase_images_sse2.h"

namespace {

enum class Reduction { PlaneMean, MaskVote };

template <Reduction kind>
inline uint8_t Reduce4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    if constexpr (kind == Reduction::PlaneMean) {
        return static_cast<uint8_t>((a + b + c + d + 2) >> 2);
    }
    // Any nonzero byte is an object pixel; three of four make the cell object.
    const int votes = (a != 0) + (b != 0) + (c != 0) + (d != 0);
    return votes >= 3 ? 1 : 0;
}

template <Reduction kind>
inline uint8_t Reduce2(uint8_t a, uint8_t b) {
    if constexpr (kind == Reduction::PlaneMean) {
        return static_cast<uint8_t>((a + b + 1) >> 1);
    }
    return (a != 0 && b != 0) ? 1 : 0;
}

// Subsampling: each cell takes its top-left source pixel.
void SubsamplePhase(const uint8_t* source, int32_t width, int32_t wq, int32_t hq,
                    int32_t phase, uint8_t* destination) {
    const size_t stride = static_cast<size_t>(width);
    for (int32_t y = 0; y < hq; ++y) {
        const uint8_t* in = source + (static_cast<size_t>(2) * y + (phase >> 1)) * stride + (phase & 1);
        uint8_t* out = destination + static_cast<size_t>(y) * static_cast<size_t>(wq);
        for (int32_t x = 0; x < wq; ++x) out[x] = in[2 * x];
    }
}

// One reduced phase image of wq x hq pixels from a source of stride width;
// the kind is a template argument so that each inner loop holds one
// reduction only.
template <Reduction kind>
void ReducePhase(const uint8_t* source, int32_t width, int32_t wq, int32_t hq,
                 int32_t phase, uint8_t* destination) {
    const int32_t ox = phase & 1;
    const int32_t oy = phase >> 1;
    const size_t stride = static_cast<size_t>(width);
    // Columns whose cell has both of its columns inside the even part.
    const int32_t pairColumns = ox != 0 ? wq - 1 : wq;

    for (int32_t y = 0; y < hq; ++y) {
        const uint8_t* r0 = source + (static_cast<size_t>(2) * y + oy) * stride + ox;
        uint8_t* out = destination + static_cast<size_t>(y) * static_cast<size_t>(wq);
        const bool pairRow = oy == 0 || y < hq - 1;
        if (pairRow) {
            const uint8_t* r1 = r0 + stride;
            for (int32_t x = 0; x < pairColumns; ++x) {
                const int32_t c = 2 * x;
                out[x] = Reduce4<kind>(r0[c], r0[c + 1], r1[c], r1[c + 1]);
            }
            if (pairColumns < wq) {
                const int32_t c = 2 * pairColumns;
                out[pairColumns] = Reduce2<kind>(r0[c], r1[c]);
            }
        } else {
            for (int32_t x = 0; x < pairColumns; ++x) {
                const int32_t c = 2 * x;
                out[x] = Reduce2<kind>(r0[c], r0[c + 1]);
            }
            // The last cell of phase 3 holds a single source pixel.
            if (pairColumns < wq) out[pairColumns] = r0[2 * pairColumns];
        }
    }
}

// kind is the reduction of an averaging build; without averaging every
// phase is subsampled.
template <Reduction kind>
void BuildPhases(const uint8_t* source, uint8_t* const* destinations,
                 int32_t width, int32_t height, int32_t averaging,
                 int32_t phaseZeroOnly) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    // An image narrower or lower than 2 pixels has no cells at all.
    if (wq < 1 || hq < 1) return;
    const int32_t phases = phaseZeroOnly > 0 ? 1 : 4;
    for (int32_t q = 0; q < phases; ++q) {
        if (averaging != 0) {
            ReducePhase<kind>(source, width, wq, hq, q, destinations[q]);
        } else {
            SubsamplePhase(source, width, wq, hq, q, destinations[q]);
        }
    }
}

}  // namespace

bool BuildPhasesSimd(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t useMmx) {
    if (useMmx == 0) return false;
    if (WideAllowed(useMmx) &&
        BuildPhasesAvx2(source, destinations, width, height, averaging, phaseZeroOnly, maskVote)) {
        return true;
    }
    return BuildPhasesSse2(source, destinations, width, height, averaging, phaseZeroOnly,
                           maskVote);
}

// The grouped builders live beside this file and produce the same bytes.
void BuildPhaseImages(const uint8_t* plane, uint8_t* const* destinations,
                      int32_t width, int32_t height, int32_t averaging,
                      int32_t phaseZeroOnly, int32_t useMmx) {
    if (BuildPhasesSimd(plane, destinations, width, height, averaging, phaseZeroOnly,
                        /*maskVote=*/0, useMmx)) {
        return;
    }
    BuildPhases<Reduction::PlaneMean>(plane, destinations, width, height, averaging,
                                      phaseZeroOnly);
}

void BuildMaskPhases(const uint8_t* mask, uint8_t* const* maskPhases,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t useMmx) {
    if (BuildPhasesSimd(mask, maskPhases, width, height, averaging, phaseZeroOnly,
                        /*maskVote=*/1, useMmx)) {
        return;
    }
    BuildPhases<Reduction::MaskVote>(mask, maskPhases, width, height, averaging,
                                     phaseZeroOnly);
}
