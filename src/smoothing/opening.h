// Morphological opening with a (2r+1) square, computed on run-length rows.
#ifndef ZEFO_SMOOTHING_OPENING_H
#define ZEFO_SMOOTHING_OPENING_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"
#include "smoothing/run_length.h"

namespace zefo {

void FindBorderContact(const uint8_t* mask, int32_t width, int32_t height,
                       int32_t* top, int32_t* bottom, int32_t* left,
                       int32_t* right);

Status ErodeRunLength(RunLengthImage* out, const RunLengthImage* source,
                       int32_t width, int32_t height, int32_t r);
Status DilateRunLength(RunLengthImage* out, const RunLengthImage* source,
                        int32_t width, int32_t height, int32_t r);

// Rewrites the mask with 0 and 1: a pixel stays object exactly when some
// (2r+1) square of object pixels inside the image covers it.  Returns Done, or
// NoMemory with the mask unchanged.  The work for r >= 1 and a square
// that fits the mask is the call's openSquares kernel.
Status OpenMask(const KernelTable& kernels, uint8_t* mask, int32_t width, int32_t height,
                 int32_t r);

// OpenMask of the width x height region of a larger mask whose rows lie
// stride >= width bytes apart; only the region's bytes are read or written.
Status OpenMaskRegion(const KernelTable& kernels, uint8_t* mask, int64_t stride, int32_t width,
                      int32_t height, int32_t r);

// OpenMask's work for r >= 1 and a (2r+1) square that fits the region, on
// run-length rows; a region of a larger mask is opened on a copy of its
// rows.
Status OpenSquares(uint8_t* mask, int64_t stride, int32_t width, int32_t height, int32_t r);

// The same mask as OpenMask, opened only inside the box of its object
// pixels: every square of object pixels lies in that box, and outside it
// the mask is background and stays so.  Costs in proportion to the box, not
// the image.
Status OpenMaskInObjectBox(const KernelTable& kernels, uint8_t* mask, int32_t width,
                           int32_t height, int32_t r);

// OpenMaskInObjectBox for a caller that knows the box of the object pixels
// (topLeft .. bottomRight, exact, inside the mask, the mask not empty).
Status OpenMaskInBox(const KernelTable& kernels, uint8_t* mask, int32_t width, int32_t height,
                     int32_t r, PixelPoint topLeft, PixelPoint bottomRight);

}  // namespace zefo

#endif
