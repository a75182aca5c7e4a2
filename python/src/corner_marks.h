// Finds the corner marks in a mask the way the library's corner fitting
// groups them, so that the package can report the corners it refines.
#ifndef ZEFO_PYTHON_CORNER_MARKS_H
#define ZEFO_PYTHON_CORNER_MARKS_H

#include <cstdint>

// Groups the nonzero pixels into 8-connected regions; a region lying in a
// hole of an earlier region belongs to that region, as everything enclosed by
// a region's outer contour does.  Regions are taken in raster order of their
// first pixel, at most maxRegions of them; each gives the centre of its
// bounding box, (x0 + x1) >> 1 and (y0 + y1) >> 1, in startX / startY.
// Returns the number of regions found.  Throws std::bad_alloc.
int32_t FindMarkStarts(const uint8_t* marks, int32_t width, int32_t height,
                       int32_t maxRegions, int32_t* startX, int32_t* startY);

#endif
