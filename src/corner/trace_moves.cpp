// The contour tracer's moves.  The walk goes down the left side of a region
// and up its right side; every move skips a whole run of the current row at a
// time, so a contour costs one visit per run end, not one per pixel.
//
// On the left side the current pixel is always the left end of a run, on the
// right side the right end.  A pixel outside the image counts as background,
// and no scan reads outside the image: rows above row 0 and below the last
// row are empty.
#include "corner/trace_moves.h"

#include <cstdint>

namespace zefo {

namespace {

// Row y of the mask, or null when y lies outside the image.
const uint8_t* RowOf(const uint8_t* mask, int32_t width, int32_t height, int32_t y) {
    if (y < 0 || y >= height) return nullptr;
    return mask + static_cast<int64_t>(y) * width;
}

bool IsObjectAt(const uint8_t* row, int32_t width, int32_t x) {
    return row != nullptr && x >= 0 && x < width && row[x] != 0;
}

// Last column of the object run that starts at c and goes right (c - 1 when
// (c, y) is background).
int32_t RunEnd(const uint8_t* row, int32_t width, int32_t c) {
    if (!IsObjectAt(row, width, c)) return c - 1;
    while (c < width - 1 && row[c + 1] != 0) ++c;
    return c;
}

// First column of the object run that contains c and extends left (c + 1
// when (c, y) is background).
int32_t RunStart(const uint8_t* row, int32_t width, int32_t c) {
    if (!IsObjectAt(row, width, c)) return c + 1;
    while (c > 0 && row[c - 1] != 0) --c;
    return c;
}

}  // namespace

int32_t DescendLeftEdge(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height) {
    const int32_t x = pixel->x;
    const int32_t y = pixel->y;
    const uint8_t* row = RowOf(mask, width, height, y);
    const uint8_t* below = RowOf(mask, width, height, y + 1);
    // Walking left, the first object pixel of this row is the end b of the
    // previous run, and a background pixel below before it ends the move;
    // so the walk stops at whichever comes first and never looks past it.
    int32_t b = -1;
    for (int32_t c = x - 1; c >= 0; --c) {
        if (IsObjectAt(row, width, c)) {
            b = c;
            break;
        }
        if (!IsObjectAt(below, width, c)) {
            *pixel = {c + 1, y + 1};
            return 0;
        }
    }
    if (b < 0) {
        *pixel = {0, y + 1};
        return 0;
    }
    // The row below joins this run to the run ending at b: turn up along
    // that run's right side.
    *pixel = {b, y};
    return 1;
}

int32_t DescendAlongRun(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height) {
    const int32_t x = pixel->x;
    const int32_t y = pixel->y;
    const uint8_t* row = RowOf(mask, width, height, y);
    const uint8_t* below = RowOf(mask, width, height, y + 1);
    const int32_t e = RunEnd(row, width, x);
    for (int32_t c = x + 1; c <= e; ++c) {
        if (IsObjectAt(below, width, c)) {
            *pixel = {c, y + 1};
            return 0;
        }
    }
    if (e < width - 1 && IsObjectAt(below, width, e + 1)) {
        *pixel = {e + 1, y + 1};
        return 0;
    }
    *pixel = {e, y};
    return 1;
}

int32_t AscendRightEdge(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height) {
    const int32_t x = pixel->x;
    const int32_t y = pixel->y;
    const uint8_t* row = RowOf(mask, width, height, y);
    const uint8_t* above = RowOf(mask, width, height, y - 1);
    // Walking right, the first object pixel of this row starts the next run
    // n, and a background pixel above before it ends the move.
    int32_t n = width;
    for (int32_t c = x + 1; c < width; ++c) {
        if (IsObjectAt(row, width, c)) {
            n = c;
            break;
        }
        if (!IsObjectAt(above, width, c)) {
            *pixel = {c - 1, y - 1};
            return 1;
        }
    }
    if (n == width) {
        *pixel = {width - 1, y - 1};
        return 1;
    }
    // The row above joins this run to the run starting at n: turn down along
    // that run's left side.
    *pixel = {n, y};
    return 0;
}

int32_t AscendAlongRun(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                       int32_t height) {
    const int32_t x = pixel->x;
    const int32_t y = pixel->y;
    const uint8_t* row = RowOf(mask, width, height, y);
    const uint8_t* above = RowOf(mask, width, height, y - 1);
    const int32_t s = RunStart(row, width, x);
    for (int32_t c = x; c >= s; --c) {
        if (IsObjectAt(above, width, c)) {
            *pixel = {c, y - 1};
            return 1;
        }
    }
    if (s > 0 && IsObjectAt(above, width, s - 1)) {
        *pixel = {s - 1, y - 1};
        return 1;
    }
    *pixel = {s, y};
    return 0;
}

int32_t TraceStep(PixelPoint* pixel, const uint8_t* mask, int32_t width,
                  int32_t height, int32_t side) {
    const int32_t x = pixel->x;
    const int32_t y = pixel->y;
    if (side == 0) {
        const uint8_t* below = RowOf(mask, width, height, y + 1);
        if (IsObjectAt(below, width, x) || IsObjectAt(below, width, x - 1)) {
            return DescendLeftEdge(mask, pixel, width, height);
        }
        return DescendAlongRun(mask, pixel, width, height);
    }
    const uint8_t* above = RowOf(mask, width, height, y - 1);
    if (IsObjectAt(above, width, x) || IsObjectAt(above, width, x + 1)) {
        return AscendRightEdge(mask, pixel, width, height);
    }
    return AscendAlongRun(mask, pixel, width, height);
}

}  // namespace zefo
