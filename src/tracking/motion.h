// How the object moved between two frames: blocks inside the previous mask
// are matched in the new frame and a similarity (scale, rotation, shift) is
// fitted to their motions, so that a panning background does not pull the
// mask with it.
#ifndef ZEFO_TRACKING_MOTION_H
#define ZEFO_TRACKING_MOTION_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"
#include "base/types.h"

namespace zefo {

// Maps previous-frame pixel (x, y) to the new frame:
//   x' = cx + a (x - cx) - b (y - cy) + tx,  y' = cy + b (x - cx) + a (y - cy) + ty.
struct SimilarityMotion {
    double cx;
    double cy;
    double a;
    double b;
    double tx;
    double ty;
};

// The frames as the estimator reads them.  previous holds the previous
// frame's three half-resolution planes (phase 0 of the 2:1 reduction), each
// with a row stride of 2 * floor(width / 2) bytes so that the block cost
// reads it as a full-size block against the new frame's phase images;
// current holds the new frame's 12 phase images (4 * plane + phase).
struct MotionFrames {
    const uint8_t* previous[3];
    const uint8_t* const* current;
    const uint8_t* previousMask;  // width x height, nonzero = object
    int32_t maskBox[4];           // its object's box: x0, y0, x1, y1 (x1 < x0: empty)
    int32_t width;
    int32_t height;
};

struct MotionSettings {
    int32_t searchRange;  // largest shift per frame, full-resolution pixels
    const KernelTable* kernels;
};

// The motion first then second, as one.
SimilarityMotion ComposeMotions(const SimilarityMotion& first, const SimilarityMotion& second);

// The motion that moves nothing.
SimilarityMotion StillMotion();

// Number of block motions the estimator can use at most; the candidates are
// spread evenly over the object when there are more.
constexpr int32_t MaxMotionBlocks = 128;

// Fills *motion from the blocks; predicted is the motion to search around
// (the previous frame's: its shift and its turn and scale).  Returns
// Status::Refused, with *motion the plain shift by predicted, when the object
// has no block that can be matched.
Status EstimateMotion(const MotionFrames* frames, const MotionSettings* settings,
                       const SimilarityMotion* predicted, SimilarityMotion* motion);

}  // namespace zefo

#endif
