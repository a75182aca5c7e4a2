// A corner's refinement on a crop of the image around the corner: the three
// planes and their twelve phase images, only as large as what one
// refinement reads, in room of that size.
#ifndef ZEFO_CORNER_CORNER_CROP_H
#define ZEFO_CORNER_CORNER_CROP_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/types.h"
#include "corner/canvas_window.h"

namespace zefo {

// Bytes of room that RefineCornerInCrop needs for block size s, or -1 when
// s is below 1 or too large for a crop.
int64_t CornerCropBytes(int32_t s);

// One refinement at block size s of a corner inside the canvas of the
// planes, on averaged phase images: the corner RefineCornerAtSize gives
// with the canvas built in full and all of its phase images.  room holds
// CornerCropBytes(s) bytes.  Returns false (corner untouched) when s or the
// corner cannot be served that way.
bool RefineCornerInCrop(const KernelTable& kernels, PixelPoint* corner, const PlaneSet& planes,
                        const CanvasShape& canvas, int32_t s, bool singlePlane, uint8_t* room);

}  // namespace zefo

#endif
