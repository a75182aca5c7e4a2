// Quarter-size 2:1 reductions of an image in its four sampling phases.
#ifndef ZEFO_IMAGING_PHASE_IMAGES_H
#define ZEFO_IMAGING_PHASE_IMAGES_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

// Phase image that holds the reduction of a region starting at (x, y).
inline int32_t PhaseIndex(int32_t x, int32_t y) { return (x & 1) + 2 * (y & 1); }

// Fills the four floor(width/2) x floor(height/2) images of one plane.
// averaging: rounded 2x2 means, else the cell's top-left pixel.
// phaseZeroOnly: only destinations[0] is written.
void BuildPhaseImages(const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                      int32_t height, bool averaging, bool phaseZeroOnly);

// Rows rowFirst .. rowEnd - 1 of the same images (clamped to them), byte for
// byte as BuildPhaseImages writes them; the other rows are not touched.  For
// callers that read only some rows.
void BuildPhaseImageRows(const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                         int32_t height, bool averaging, bool phaseZeroOnly, int32_t rowFirst,
                         int32_t rowEnd);

// The same for a mask: averaging is a 3-of-4 vote (2-of-2 on edge cells).
void BuildMaskPhases(const uint8_t* mask, uint8_t* const* maskPhases, int32_t width,
                     int32_t height, bool averaging, bool phaseZeroOnly);

// Outputs x0 .. x0 + w - 1 of rows y0 .. y0 + h - 1 of phase image `phase`
// of the source, exactly as the whole builders write them (maskVote: as
// BuildMaskPhases does); destination is the whole floor(width/2) wide phase
// image.  A window outside the phase image writes nothing.
void BuildPhaseWindow(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                      bool averaging, bool maskVote, int32_t x0, int32_t y0, int32_t w, int32_t h,
                      uint8_t* destination);

// Every window of the list into destinations[its phase], each exactly as
// BuildPhaseWindow writes it: for a caller with many small windows, which
// then pays for one call.
void BuildPhaseWindows(const uint8_t* source, int32_t width, int32_t height, bool averaging,
                       bool maskVote, const PhaseRect* windows, int32_t count,
                       uint8_t* const* destinations);

}  // namespace zefo

#endif
