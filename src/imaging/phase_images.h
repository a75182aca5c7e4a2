// Quarter-size 2:1 reductions of an image in its four sampling phases.
#ifndef ZEFO_IMAGING_PHASE_IMAGES_H
#define ZEFO_IMAGING_PHASE_IMAGES_H

#include <cstdint>

// Phase image that holds the reduction of a region starting at (x, y).
inline int32_t PhaseIndex(int32_t x, int32_t y) { return (x & 1) + 2 * (y & 1); }

// The grouped SIMD builders' work for BuildPhaseImages (maskVote 0) or
// BuildMaskPhases (maskVote 1); false, touching nothing, when useMmx is 0 or
// no builder applies.
bool BuildPhasesSimd(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t useMmx,
                     int32_t rowFirst = 0, int32_t rowEnd = INT32_MAX);

// Fills the four floor(width/2) x floor(height/2) images of one plane.
// averaging: rounded 2x2 means, else the cell's top-left pixel.
// phaseZeroOnly positive: only destinations[0] is written.
// useMmx nonzero: the grouped SIMD builder may run (same bytes).
void BuildPhaseImages(const uint8_t* plane, uint8_t* const* destinations,
                      int32_t width, int32_t height, int32_t averaging,
                      int32_t phaseZeroOnly, int32_t useMmx);

// Rows rowFirst .. rowEnd - 1 of the same images (clamped to them), byte for
// byte as BuildPhaseImages writes them; the other rows are not touched.  For
// callers that read only some rows.
void BuildPhaseImageRows(const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                         int32_t height, int32_t averaging, int32_t phaseZeroOnly, int32_t rowFirst,
                         int32_t rowEnd, int32_t useMmx);

// The same for a mask: averaging is a 3-of-4 vote (2-of-2 on edge cells).
void BuildMaskPhases(const uint8_t* mask, uint8_t* const* maskPhases,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t useMmx);

#endif
