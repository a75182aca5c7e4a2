// The four-phase 2:1 reductions of a plane or a mask, computed pixel by pixel
// (the walk over a phase image and its edge cells is in phase_cells.h).
#include "imaging/phase_images.h"

#include "base/simd_select.h"
#include "imaging/phase_cells.h"
#include "imaging/phase_images_avx2.h"
#include "imaging/phase_images_sse2.h"

namespace {

// Four-pixel cells x = 0 .. count - 1 of one output row.
void ReduceRow(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t count, bool maskVote) {
    for (int32_t x = 0; x < count; ++x) {
        const int32_t c = 2 * x;
        out[x] = ReduceCell4(r0[c], r0[c + 1], r1[c], r1[c + 1], maskVote);
    }
}

// Subsampling: each cell takes its top-left source pixel.
void SubsampleRow(const uint8_t* row, uint8_t* out, int32_t count, int64_t) {
    for (int32_t x = 0; x < count; ++x) out[x] = row[2 * x];
}

// Without averaging every phase is subsampled.
void BuildPhases(const uint8_t* source, uint8_t* const* destinations, int32_t width,
                 int32_t height, int32_t averaging, int32_t phaseZeroOnly, bool maskVote,
                 int32_t rowFirst = 0, int32_t rowEnd = INT32_MAX) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    // An image narrower or lower than 2 pixels has no cells at all.
    if (wq < 1 || hq < 1) return;
    const int32_t y0 = rowFirst < 0 ? 0 : rowFirst;
    const int32_t y1 = rowEnd > hq ? hq : rowEnd;
    const int32_t phases = phaseZeroOnly > 0 ? 1 : 4;
    for (int32_t q = 0; q < phases && y0 < y1; ++q) {
        if (averaging != 0) {
            ReducePhaseWindow(source, width, wq, hq, q, 0, wq, y0, y1, destinations[q], maskVote,
                              ReduceRow);
        } else {
            SubsamplePhaseWindow(source, width, wq, q, 0, wq, y0, y1, destinations[q], SubsampleRow);
        }
    }
}

}  // namespace

bool BuildPhasesSimd(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t useMmx,
                     int32_t rowFirst, int32_t rowEnd) {
    if (useMmx == 0) return false;
    if (WideAllowed(useMmx) && BuildPhasesAvx2(source, destinations, width, height, averaging,
                                               phaseZeroOnly, maskVote, rowFirst, rowEnd)) {
        return true;
    }
    return BuildPhasesSse2(source, destinations, width, height, averaging, phaseZeroOnly,
                           maskVote, rowFirst, rowEnd);
}

void BuildPhaseImageRows(const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                         int32_t height, int32_t averaging, int32_t phaseZeroOnly, int32_t rowFirst,
                         int32_t rowEnd, int32_t useMmx) {
    if (BuildPhasesSimd(plane, destinations, width, height, averaging, phaseZeroOnly,
                        /*maskVote=*/0, useMmx, rowFirst, rowEnd)) {
        return;
    }
    BuildPhases(plane, destinations, width, height, averaging, phaseZeroOnly, /*maskVote=*/false,
                rowFirst, rowEnd);
}

// The grouped builders live beside this file and produce the same bytes.
void BuildPhaseImages(const uint8_t* plane, uint8_t* const* destinations,
                      int32_t width, int32_t height, int32_t averaging,
                      int32_t phaseZeroOnly, int32_t useMmx) {
    if (BuildPhasesSimd(plane, destinations, width, height, averaging, phaseZeroOnly,
                        /*maskVote=*/0, useMmx)) {
        return;
    }
    BuildPhases(plane, destinations, width, height, averaging, phaseZeroOnly, /*maskVote=*/false);
}

void BuildMaskPhases(const uint8_t* mask, uint8_t* const* maskPhases,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t useMmx) {
    if (BuildPhasesSimd(mask, maskPhases, width, height, averaging, phaseZeroOnly,
                        /*maskVote=*/1, useMmx)) {
        return;
    }
    BuildPhases(mask, maskPhases, width, height, averaging, phaseZeroOnly, /*maskVote=*/true);
}
