// Corner fitting and corner refinement through the library's exports.
#ifndef ZEFO_PYTHON_CORNERS_H
#define ZEFO_PYTHON_CORNERS_H

#include <cstdint>

#include "corner_marks.h"
#include "planes.h"

// The library's corner fitting uses at most this many marks.
constexpr int32_t MaxMarkCorners = kMaxCornerMarks;

// Finds the marks (nonzero bytes of the width x height mask) and refines
// them exactly as the library's corner fitting does, then replaces the mask
// by the library's filled polygon.  The corners, in image coordinates and in
// the library's order, go to cornerX / cornerY and their number to *count.
// Returns a ZEFO_ status (ZEFO_INVALID_ARGUMENT when the enlarged copy the
// fitting works on would pass 2**31 - 1 pixels); the mask is unchanged
// unless it is ZEFO_OK.
int32_t FitCornerMarks(uint8_t* mask, const ContiguousPlanes& planes, int32_t width, int32_t height,
                       int32_t* cornerX, int32_t* cornerY, int32_t* count);

// Refines one corner inside the image at one block size.
int32_t RefineOneCorner(const ContiguousPlanes& planes, int32_t width, int32_t height, int32_t* x,
                        int32_t* y, int32_t blockSize);

#endif
