// The polygon mask of the refined corners: its edges drawn as lines, the
// regions they enclose found by label and filled.
#ifndef ZEFO_CORNER_POLYGON_MASK_H
#define ZEFO_CORNER_POLYGON_MASK_H

#include <cmath>
#include <cstdint>

#include "base/status.h"
#include "base/types.h"

namespace zefo {

inline bool InsideSpan(int32_t v, int32_t size) { return v >= 0 && v < size; }

// Visits the pixels of the line from (x0, y0) to (x1, y1) in drawing order;
// Refused, with nothing visited, when an end lies outside the image.
template <typename Visit>
Status WalkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                Visit visit) {
    if (!InsideSpan(x0, width) || !InsideSpan(x1, width) || !InsideSpan(y0, height) || !InsideSpan(y1, height)) {
        return Status::Refused;
    }
    const int32_t dx = x1 - x0;
    const int32_t dy = y1 - y0;

    if (dy == 0) {
        const int32_t step = dx < 0 ? -1 : 1;
        for (int32_t x = x0;; x += step) {
            visit(x, y0);
            if (x == x1) break;
        }
        return Status::Done;
    }
    if (dx == 0) {
        const int32_t step = dy < 0 ? -1 : 1;
        for (int32_t y = y0;; y += step) {
            visit(x0, y);
            if (y == y1) break;
        }
        return Status::Done;
    }

    const int32_t adx = dx < 0 ? -dx : dx;
    const int32_t ady = dy < 0 ? -dy : dy;
    // The slope is rounded to single precision before it is accumulated in
    // double precision, so a half-way pixel can depend on the drawing
    // direction; callers that need one answer always draw from the same end.
    if (adx > ady) {
        const float slope = static_cast<float>(dy) / static_cast<float>(adx);
        const int32_t step = dx < 0 ? -1 : 1;
        double a = y0;
        for (int32_t x = x0;; x += step) {
            const int32_t y = static_cast<int32_t>(std::floor(a + 0.5));
            // The rounded row stays between y0 and y1 for every image that
            // fits 32-bit byte counts; the test only keeps writes in bounds.
            if (InsideSpan(y, height)) visit(x, y);
            if (x == x1) break;
            a += slope;
        }
    } else {
        const float slope = static_cast<float>(dx) / static_cast<float>(ady);
        const int32_t step = dy < 0 ? -1 : 1;
        double a = x0;
        for (int32_t y = y0;; y += step) {
            const int32_t x = static_cast<int32_t>(std::floor(a + 0.5));
            if (InsideSpan(x, width)) visit(x, y);
            if (y == y1) break;
            a += slope;
        }
    }
    return Status::Done;
}

// Done when drawn; Refused when an end lies outside the image (nothing drawn).
Status DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint8_t* image, int32_t width, int32_t height, int32_t value);

// An inclusive box of pixels; empty while maxX < minX.
struct PixelBox {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
};

// Widens box by every pixel that DrawLine with the same ends would set
// (by none when it would refuse).
void WidenByLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                 PixelBox* box);

// The box of the pixels that hold label; all four values 0 when none does.
void FindLabelBox(const uint8_t* labelImage, int32_t width, int32_t height,
                  PixelPoint* topLeft, PixelPoint* bottomRight, int32_t label);

// Sets to 1 every background pixel of the mask that a region label covers.
void FillLabelledRegions(uint8_t* mask, const uint8_t* labelImage,
                         int32_t width, int32_t height);

}  // namespace zefo

#endif
