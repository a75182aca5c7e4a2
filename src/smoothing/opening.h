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

// Side of the tiles of ReopenMaskInTiles, in pixels.
constexpr int32_t ReopenTileSize = 32;

// The tiles along a side of size pixels; the flags of ReopenMaskInTiles
// hold the tiles a row of tiles after another.
inline int32_t ReopenTileCount(int32_t size) {
    return (size + ReopenTileSize - 1) / ReopenTileSize;
}

// OpenMask with radius r (1 to ReopenTileSize / 2) of a mask whose pixels
// outside the flagged tiles (flags, nonzero for a flagged tile) are already
// what the opening makes them.  A pixel's opening reads only the pixels
// within 2r of it, so that holds, for instance, for a mask that was opened
// with that radius and changed since only where every pixel within 2r lies
// in a flagged tile (an opening is its own opening), or whose pixels outside
// the flagged tiles have 2r around them all of one value.  The flagged
// tiles are opened with the pixels around them, and only they are read and
// written.  Returns Done, or NoMemory with the flagged tiles partly opened.
Status ReopenMaskInTiles(const KernelTable& kernels, uint8_t* mask, int32_t width,
                         int32_t height, int32_t r, const uint8_t* flags);

// The pixels that ReopenMaskInTiles opens for the flags: each run of
// flagged tiles of a tile row with the pixels within 2r around it, the
// whole tiles counted.  Its work grows with them.
int64_t ReopenedPixels(int32_t width, int32_t height, int32_t r, const uint8_t* flags);

}  // namespace zefo

#endif
