// The four-phase 2:1 reductions of a plane or a mask, computed pixel by pixel
// (the walk over a phase image and its edge cells is in phase_cells.h).  The
// grouped SIMD builders beside this file produce the same bytes.
#include "imaging/phase_images.h"

#include "imaging/phase_cells.h"

namespace zefo {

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
                 int32_t height, bool averaging, bool phaseZeroOnly, bool maskVote,
                 int32_t rowFirst = 0, int32_t rowEnd = INT32_MAX) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    // An image narrower or lower than 2 pixels has no cells at all.
    if (wq < 1 || hq < 1) return;
    const int32_t y0 = rowFirst < 0 ? 0 : rowFirst;
    const int32_t y1 = rowEnd > hq ? hq : rowEnd;
    const int32_t phases = phaseZeroOnly ? 1 : 4;
    for (int32_t q = 0; q < phases && y0 < y1; ++q) {
        if (averaging) {
            ReducePhaseWindow(source, width, wq, hq, q, 0, wq, y0, y1, destinations[q], maskVote,
                              ReduceRow);
        } else {
            SubsamplePhaseWindow(source, width, wq, q, 0, wq, y0, y1, destinations[q], SubsampleRow);
        }
    }
}

}  // namespace

void BuildPhaseImageRows(const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                         int32_t height, bool averaging, bool phaseZeroOnly, int32_t rowFirst,
                         int32_t rowEnd) {
    BuildPhases(plane, destinations, width, height, averaging, phaseZeroOnly, /*maskVote=*/false,
                rowFirst, rowEnd);
}

void BuildPhaseImages(const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                      int32_t height, bool averaging, bool phaseZeroOnly) {
    BuildPhases(plane, destinations, width, height, averaging, phaseZeroOnly, /*maskVote=*/false);
}

void BuildMaskPhases(const uint8_t* mask, uint8_t* const* maskPhases, int32_t width,
                     int32_t height, bool averaging, bool phaseZeroOnly) {
    BuildPhases(mask, maskPhases, width, height, averaging, phaseZeroOnly, /*maskVote=*/true);
}

void BuildPhaseWindow(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                      bool averaging, bool maskVote, int32_t x0, int32_t y0, int32_t w, int32_t h,
                      uint8_t* destination) {
    const int32_t wq = width / 2;
    const int32_t hq = height / 2;
    if (phase < 0 || phase > 3 || x0 < 0 || y0 < 0 || w < 1 || h < 1) return;
    if (int64_t{x0} + w > wq || int64_t{y0} + h > hq) return;
    if (averaging) {
        ReducePhaseWindow(source, width, wq, hq, phase, x0, x0 + w, y0, y0 + h, destination,
                          maskVote, ReduceRow);
    } else {
        SubsamplePhaseWindow(source, width, wq, phase, x0, x0 + w, y0, y0 + h, destination,
                             SubsampleRow);
    }
}

void BuildPhaseWindows(const uint8_t* source, int32_t width, int32_t height, bool averaging,
                       bool maskVote, const PhaseRect* windows, int32_t count,
                       uint8_t* const* destinations) {
    for (int32_t i = 0; i < count; ++i) {
        const PhaseRect& r = windows[i];
        if (r.phase < 0 || r.phase > 3) continue;
        BuildPhaseWindow(source, width, height, r.phase, averaging, maskVote, r.x0, r.y0, r.width,
                         r.height, destinations[r.phase]);
    }
}

}  // namespace zefo
