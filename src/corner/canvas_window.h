// The working canvas of the corner fitting, seen through the host's own
// buffers: the image with margins that repeat its edge pixels.  Only the
// windows that the fitting reads are ever copied out of it.
#ifndef ZEFO_CORNER_CANVAS_WINDOW_H
#define ZEFO_CORNER_CANVAS_WINDOW_H

#include <cstdint>

namespace zefo {

// A width x height image with margins of left, top, right and bottom
// pixels around it.
struct CanvasShape {
    int32_t width;
    int32_t height;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline int32_t CanvasWidth(const CanvasShape& c) { return c.width + c.left + c.right; }
inline int32_t CanvasHeight(const CanvasShape& c) { return c.height + c.top + c.bottom; }

// Copies the w x h window at (x, y) of the canvas of image (width bytes a
// row) into destination, w bytes a row: the bytes that the canvas built in
// full would hold there.  A window that is empty or not inside the canvas
// copies nothing.
void CopyCanvasWindow(const uint8_t* image, const CanvasShape& canvas, int32_t x, int32_t y,
                      int32_t w, int32_t h, uint8_t* destination);

}  // namespace zefo

#endif
