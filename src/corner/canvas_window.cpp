// Windows of the margin canvas, copied row by row: each canvas row is an
// image row (the nearest one for the margin rows), and each of its margin
// pixels repeats the nearest edge pixel.
#include "corner/canvas_window.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zefo {

void CopyCanvasWindow(const uint8_t* image, const CanvasShape& canvas, int32_t x, int32_t y,
                      int32_t w, int32_t h, uint8_t* destination) {
    if (w < 1 || h < 1 || x < 0 || y < 0) return;
    if (int64_t{x} + w > CanvasWidth(canvas) || int64_t{y} + h > CanvasHeight(canvas)) return;
    // The window's columns left of the image, in it, and right of it.
    const int64_t imageStart = canvas.left;
    const int64_t imageEnd = int64_t{canvas.left} + canvas.width;
    const int64_t end = int64_t{x} + w;
    const int64_t inFirst = std::clamp<int64_t>(imageStart, x, end);
    const int64_t inEnd = std::clamp<int64_t>(imageEnd, x, end);
    const size_t before = static_cast<size_t>(inFirst - x);
    const size_t inside = static_cast<size_t>(inEnd - inFirst);
    const size_t after = static_cast<size_t>(end - inEnd);
    for (int32_t r = 0; r < h; ++r) {
        const int64_t sourceRow = std::clamp<int64_t>(int64_t{y} + r - canvas.top, 0, canvas.height - 1);
        const uint8_t* row = image + sourceRow * canvas.width;
        uint8_t* out = destination + static_cast<int64_t>(r) * w;
        std::memset(out, row[0], before);
        if (inside > 0) std::memcpy(out + before, row + (inFirst - imageStart), inside);
        std::memset(out + before + inside, row[canvas.width - 1], after);
    }
}

}  // namespace zefo
