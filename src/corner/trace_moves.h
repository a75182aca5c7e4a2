// The contour tracer's moves, run by run along a region's left and right
// sides.
#ifndef ZEFO_CORNER_TRACE_MOVES_H
#define ZEFO_CORNER_TRACE_MOVES_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

// side 0: left side walking down; 1: right side walking up.  Returns the new
// side and moves pixel to the next contour pixel.
int32_t TraceStep(PixelPoint* pixel, const uint8_t* mask, int32_t width,
                  int32_t height, int32_t side);
int32_t DescendLeftEdge(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height);
int32_t DescendAlongRun(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height);
int32_t AscendRightEdge(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height);
int32_t AscendAlongRun(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                       int32_t height);

}  // namespace zefo

#endif
