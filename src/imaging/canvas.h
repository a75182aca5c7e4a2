// The working canvas: copies of the planes and mask enlarged by margins, and
// the small whole-image routines around it.  None of these allocates.
#ifndef ZEFO_IMAGING_CANVAS_H
#define ZEFO_IMAGING_CANVAS_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

// Bounding box of the nonzero bytes, found on a grid of the given step (>= 1)
// and refined between the last empty grid line and the first hit.  All four
// values are 0 when a grid scan meets nothing.
void FindMaskBox(const uint8_t* mask, int32_t width, int32_t height,
                 PixelPoint* topLeft, PixelPoint* bottomRight, int32_t step);

// FindMaskBox on the grid of step 2 of the width x height region of a
// larger mask whose rows lie stride >= width bytes apart: true with the
// box, false (the box all 0) when a grid scan meets nothing, which tells
// the box of a pixel at the region's first corner from no box.
bool FindMaskBoxIn(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                   PixelPoint* topLeft, PixelPoint* bottomRight);

// The exact bounding box of the nonzero bytes: false, with the box left as
// it was, when there are none.  Rows are read eight bytes at a time, and a
// row inside the box only as far as it can still widen the box.
bool FindObjectBox(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                   PixelPoint* bottomRight);

// FindObjectBox of the width x height region of a larger mask whose rows lie
// stride >= width bytes apart; only the region's bytes are read.  A caller
// that knows the columns outside which a mask holds no object passes over
// the stretches beside them.
bool FindObjectBoxIn(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                     PixelPoint* topLeft, PixelPoint* bottomRight);

// Bytes of a mask as 0/1: every nonzero byte is object, and the passes
// compare bytes for equality.  In place when source is destination.
void CopyObjectMask(const uint8_t* source, uint8_t* destination, int64_t bytes);

// Sets width * height bytes to the low 8 bits of value.
void FillBytes(uint8_t* buffer, int32_t width, int32_t height, int32_t value);

// destination is the windowWidth x windowHeight window of the source whose
// top-left pixel is (x0, y0); the window may reach beyond the source on any
// side, where it repeats the nearest edge pixel.  Sizes must be positive.
void CopyEdgeWindow(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
                    int64_t x0, int64_t y0, int32_t windowWidth, int32_t windowHeight);

// destination is (left + width + right) x (top + height + bottom); the margins
// repeat the nearest edge pixel of the source.
void AddEdgeMargins(const uint8_t* source, int32_t width, int32_t height,
                    uint8_t* destination, int32_t top, int32_t bottom,
                    int32_t left, int32_t right);

// The same layout; the margins hold the low 8 bits of value.
void AddConstantMargins(const uint8_t* source, int32_t width, int32_t height,
                        uint8_t* destination, int32_t top, int32_t bottom,
                        int32_t left, int32_t right, int32_t value);

// Copies the width x height rectangle at (left, top) of the source.
void CropMargins(const uint8_t* source, int32_t sourceWidth,
                 int32_t sourceHeight, uint8_t* destination, int32_t left,
                 int32_t top, int32_t width, int32_t height);

}  // namespace zefo

#endif
