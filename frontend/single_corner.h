// One corner refined as every front end refines it (zefo corner,
// zefo.refine_corner).
#ifndef ZEFO_FRONTEND_SINGLE_CORNER_H
#define ZEFO_FRONTEND_SINGLE_CORNER_H

#include <cstdint>
#include <vector>

#include "zefo_obj.h"

namespace zefo {

// The room of repeated edge pixels around the image: the widest margin the
// corner fitting gives marks near the border.
constexpr int32_t kCornerRoom = 32;

// Refines the corner (*x, *y), which must lie inside the width x height
// image, with a block of blockSize (kMinCornerBlock to kMaxCornerBlock) on
// all three planes, and writes the refined corner back.
//
// At the border: the refinement runs on a copy of the image whose edge
// pixels are repeated kCornerRoom pixels outward on every side, as the corner
// fitting does for marks near the border, so a block near the border is
// matched whole instead of cut.  A corner on the border can then come out a
// pixel or two beyond it; such an answer is moved onto the border, so the
// result always lies inside the image.
//
// Returns ZEFO_INVALID_ARGUMENT for a null plane, a size below 1, a corner
// outside the image, a block out of range or an image whose enlarged copy
// passes 2**31 - 1 pixels, ZEFO_OUT_OF_MEMORY when the copy cannot be made;
// the corner is then unchanged.
int RefineSingleCorner(const ImagePlanes& planes, int32_t width, int32_t height,
                       int32_t blockSize, int32_t* x, int32_t* y);

// A copy of a width x height byte image with margin pixels added on every
// side, each repeating the nearest edge pixel.  Throws std::bad_alloc.
std::vector<uint8_t> ExtendEdges(const uint8_t* image, int32_t width, int32_t height,
                                 int32_t margin);

}  // namespace zefo

#endif
