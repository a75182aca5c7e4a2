// Windows of the margin canvas: each canvas row is an image row (the
// nearest one for the margin rows), and each of its margin pixels repeats
// the nearest edge pixel.
#include "corner/canvas_window.h"

#include "imaging/canvas.h"

namespace zefo {

void CopyCanvasWindow(const uint8_t* image, const CanvasShape& canvas, int32_t x, int32_t y,
                      int32_t w, int32_t h, uint8_t* destination) {
    if (w < 1 || h < 1 || x < 0 || y < 0) return;
    if (int64_t{x} + w > CanvasWidth(canvas) || int64_t{y} + h > CanvasHeight(canvas)) return;
    // Inside the canvas its bytes are the image's with its edges repeated.
    CopyEdgeWindow(image, canvas.width, canvas.height, destination, int64_t{x} - canvas.left,
                   int64_t{y} - canvas.top, w, h);
}

}  // namespace zefo
