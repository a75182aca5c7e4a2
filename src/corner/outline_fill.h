// The polygon's fill from its outline alone: the region the labelling would
// give the drawn outline, found from the outline's contour walk and filled
// span by span, without a label image over the polygon's box.
#ifndef ZEFO_CORNER_OUTLINE_FILL_H
#define ZEFO_CORNER_OUTLINE_FILL_H

#include <cstdint>

#include <cstddef>

#include "base/kernel_table.h"
#include "base/types.h"
#include "corner/polygon_mask.h"

namespace zefo {

// Working room for FillOutlineSpans; plain bytes from the caller.
struct OutlineFillRoom {
    void* bytes;
    int64_t size;
};

// Bytes of room that FillOutlineSpans needs for the outline of the lines
// joining every pair of the n corners inside box (the box of those lines).
int64_t OutlineFillRoomSize(const PixelPoint* corners, int32_t n, const PixelBox& box);

// Where an outline is drawn: the canvas pixels from (x, y) on, height rows
// of width bytes, of a canvas of canvasWidth x canvasHeight; the lines'
// ends and their box are in canvas coordinates.  The window holds the
// outline's box grown by one pixel (within the canvas).
struct OutlineWindow {
    uint8_t* mask;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t canvasWidth;
    int32_t canvasHeight;
};

// The window holds exactly the drawn lines between every pair of the n
// corners (each from its lower-indexed end) and nothing else within box
// grown by one pixel.  When the outline is one region whose contour run
// covers every drawn pixel, sets every pixel that labelling and filling
// that region would set and returns true; otherwise (or when room is short)
// writes nothing and returns false, and the caller labels the window
// instead.
bool FillOutlineSpans(const KernelTable& kernels, const OutlineWindow& window,
                      const PixelPoint* corners, int32_t n, const PixelBox& box,
                      OutlineFillRoom room);

// Sets to value the spans of rows firstRow .. firstRow + rows - 1 of the
// mask (width bytes a row): row r's spans are spans[rowStarts[r]] up to
// spans[rowStarts[r + 1] - 1].  For fills larger than the caches, whose
// twins may write past the cache.
void SetLargeSpans(uint8_t* mask, int32_t width, int32_t firstRow, int32_t rows,
                   const int64_t* rowStarts, const FillSpan* spans, uint8_t value);

}  // namespace zefo

#endif
