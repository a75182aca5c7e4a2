// Corner fitting and corner refinement through the library's exports.
#ifndef ZEFO_PYTHON_CORNERS_H
#define ZEFO_PYTHON_CORNERS_H

#include <cstdint>

#include "planes.h"

// The library's corner fitting uses at most this many marks.
constexpr int32_t MaxMarkCorners = 8;

// Corner fitting works on a copy of the image whose borders repeat the edge
// pixels, this many on every side (as much room as the library gives marks
// near the border); the search around a start point never reaches its edge.
constexpr int32_t CornerMargin = 32;

// Finds the marks (nonzero bytes of the width x height 0/1 mask), refines
// each mark's start point as the library's corner fitting does, and then
// replaces the mask by the library's filled polygon.  The corners, in image
// coordinates and in the library's order, go to cornerX / cornerY and their
// number to *count.  Returns a ZEFO_ status; the mask is unchanged unless the
// result is ZEFO_OK.  Throws std::bad_alloc.
int32_t FitCornerMarks(uint8_t* mask, const ContiguousPlanes& planes, int32_t width,
                       int32_t height, int32_t* cornerX, int32_t* cornerY, int32_t* count);

// Refines one corner inside the image at one block size.
int32_t RefineOneCorner(const ContiguousPlanes& planes, int32_t width, int32_t height,
                        int32_t* x, int32_t* y, int32_t blockSize);

#endif
