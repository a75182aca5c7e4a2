// Moving a mask by an estimated motion.
#ifndef ZEFO_TRACKING_MASK_WARP_H
#define ZEFO_TRACKING_MASK_WARP_H

#include <cstdint>

#include "tracking/motion.h"

namespace zefo {

// Inclusive box of a mask's nonzero bytes; x1 < x0 when there are none.
struct ObjectBox {
    int32_t x0, y0, x1, y1;
};
ObjectBox FindObjectBox(const uint8_t* mask, int32_t width, int32_t height);
// The same for the part of the mask inside within (inclusive, inside the
// mask).
ObjectBox FindObjectBoxWithin(const uint8_t* mask, int32_t width, const ObjectBox& within);

// Writes mask moved by the motion into out (both width x height; out gets 0
// and 1) and returns the box of out's object: each output pixel takes the
// bilinear sample of the mask at its source position and is object from one
// half on, so that a straight edge stays straight under rotation.  box is
// the mask's own (FindObjectBox).
ObjectBox WarpMask(const uint8_t* mask, int32_t width, int32_t height, const ObjectBox& box,
                   const SimilarityMotion* motion, uint8_t* out);

}  // namespace zefo

#endif
