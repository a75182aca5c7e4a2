// Moving a mask by a similarity: the output box is the moved input box, and
// each of its pixels reads the input through the inverse motion.
#include "tracking/mask_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zefo {

namespace {

// Finds tight boxes around the nonzero bytes of a byte mask and resamples a mask through the
// inverse of a similarity. FindObjectBox is the whole-mask case of FindObjectBoxWithin, which
// skips empty rows with RowHasObject before locating the first and last object columns. WarpMask
// takes such a box, moves its corners with Forward to bound the output area, limits that area with
// ClampTo and then samples the input backwards for each pixel in it. No state is kept between
// calls.
bool RowHasObject(const uint8_t* row, int32_t width) {
    // Eight bytes at a time: most rows of a frame hold no object.
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t word;
        std::memcpy(&word, row + x, sizeof(word));
        if (word != 0) return true;
    }
    for (; x < width; ++x)
        if (row[x] != 0) return true;
    return false;
}


// The matrix (a, b) acts about the centre (cx, cy) and the shift is added last; with a = 1 and b =
// 0 the result is plain x + tx or y + ty.
double Forward(const SimilarityMotion& m, double x, double y, bool wantY) {
    const double u = x - m.cx, v = y - m.cy;
    return wantY ? m.cy + m.b * u + m.a * v + m.ty : m.cx + m.a * u - m.b * v + m.tx;
}

// Both range tests must precede the cast, since converting a double that int32_t cannot hold is
// undefined.
int32_t ClampTo(double value, int32_t low, int32_t high) {
    if (!(value > low)) return low;  // also catches NaN
    if (value > high) return high;
    return static_cast<int32_t>(value);
}

}  // namespace

ObjectBox FindObjectBox(const uint8_t* mask, int32_t width, int32_t height) {
    return FindObjectBoxWithin(mask, width, ObjectBox{0, 0, width - 1, height - 1});
}

ObjectBox FindObjectBoxWithin(const uint8_t* mask, int32_t width, const ObjectBox& within) {
    // Starts inverted so that min and max settle on the first object row, and x1 < x0 remains when
    // there is none.
    ObjectBox box{within.x1 + 1, within.y1 + 1, -1, -1};
    const int32_t span = within.x1 - within.x0 + 1;
    if (span < 1) return box;
    for (int32_t y = within.y0; y <= within.y1; ++y) {
        const uint8_t* row = mask + static_cast<size_t>(y) * static_cast<size_t>(width) +
                             static_cast<size_t>(within.x0);
        if (!RowHasObject(row, span)) continue;
        // The two scans need no bounds check because RowHasObject has just found a nonzero byte
        // within span.
        int32_t first = 0, last = span - 1;
        while (row[first] == 0) ++first;
        while (row[last] == 0) --last;
        box.x0 = std::min(box.x0, within.x0 + first);
        box.x1 = std::max(box.x1, within.x0 + last);
        box.y0 = std::min(box.y0, y);
        box.y1 = y;
    }
    return box;
}

ObjectBox WarpMask(const uint8_t* mask, int32_t width, int32_t height, const ObjectBox& box,
                   const SimilarityMotion* motion, uint8_t* out) {
    const size_t stride = static_cast<size_t>(width);
    // Cleared before the early returns, so they leave an empty mask too; out must not overlap
    // mask, which is read afterwards.
    std::memset(out, 0, stride * static_cast<size_t>(height));
    ObjectBox moved{width, height, -1, -1};
    if (box.x1 < box.x0) return moved;
    const SimilarityMotion& m = *motion;
    const double det = m.a * m.a + m.b * m.b;
    // det is the squared scale and the divisor of the inverse; the negated test also turns away
    // NaN.
    if (!(det > 1e-6)) return moved;

    // The moved box, one pixel wider for the bilinear reach.
    double lowX = 1e18, highX = -1e18, lowY = 1e18, highY = -1e18;
    for (int32_t corner = 0; corner < 4; ++corner) {
        // Bit 0 of corner picks the x side and bit 1 the y side; a similarity maps the box's
        // extremes to its corners.
        const double x = (corner & 1) ? box.x1 + 1.0 : box.x0 - 1.0;
        const double y = (corner & 2) ? box.y1 + 1.0 : box.y0 - 1.0;
        const double fx = Forward(m, x, y, false), fy = Forward(m, x, y, true);
        lowX = std::min(lowX, fx);
        highX = std::max(highX, fx);
        lowY = std::min(lowY, fy);
        highY = std::max(highY, fy);
    }
    const int32_t x0 = ClampTo(std::floor(lowX), 0, width - 1);
    const int32_t x1 = ClampTo(std::ceil(highX), 0, width - 1);
    const int32_t y0 = ClampTo(std::floor(lowY), 0, height - 1);
    const int32_t y1 = ClampTo(std::ceil(highY), 0, height - 1);

    // Inverse motion: source = centre + R^-1 (target - centre - shift),
    // stepped along each row in 16.16 fixed point; the steps' rounding adds
    // up to well below a hundredth of a pixel over a row.
    const double ia = m.a / det, ib = m.b / det;
    constexpr int64_t One = int64_t{1} << 16;
    // One pixel to the right moves the source by (ia, -ib): for a = 0, b = 1 the steps are 0 and
    // -65536.
    const int64_t stepX = std::llround(ia * One), stepY = -std::llround(ib * One);
    // At -1 or below, or at width or height and beyond, no bilinear weight falls on the image;
    // positions between -1 and 0 still carry some.
    const int64_t lowest = -One, highestX = int64_t{width} * One, highestY = int64_t{height} * One;
    for (int32_t y = y0; y <= y1; ++y) {
        const double v1 = y - m.cy - m.ty;
        const double u0 = x0 - m.cx - m.tx;
        // Recomputed from doubles for each row, so step rounding never carries into the next row.
        int64_t sx = std::llround((m.cx + ia * u0 + ib * v1) * One);
        int64_t sy = std::llround((m.cy - ib * u0 + ia * v1) * One);
        uint8_t* row = out + static_cast<size_t>(y) * stride;
        int32_t first = -1, last = -1;
        for (int32_t x = x0; x <= x1; ++x, sx += stepX, sy += stepY) {
            if (sx <= lowest || sy <= lowest || sx >= highestX || sy >= highestY) continue;
            // Arithmetic shifts: floor also left of the image.
            const int32_t ix = static_cast<int32_t>(sx >> 16), iy = static_cast<int32_t>(sy >> 16);
            int32_t corners[4];
            if (ix >= 0 && iy >= 0 && ix < width - 1 && iy < height - 1) {
                const uint8_t* p = mask + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix);
                corners[0] = p[0] != 0;
                corners[1] = p[1] != 0;
                corners[2] = p[stride] != 0;
                corners[3] = p[stride + 1] != 0;
            } else {
                for (int32_t k = 0; k < 4; ++k) {
                    const int32_t cx = ix + (k & 1), cy = iy + (k >> 1);
                    corners[k] = cx >= 0 && cy >= 0 && cx < width && cy < height &&
                                 mask[static_cast<size_t>(cy) * stride + static_cast<size_t>(cx)] != 0;
                }
            }
            const int32_t inside = corners[0] + corners[1] + corners[2] + corners[3];
            uint8_t value = inside == 4 ? 1 : 0;
            // The weights sum to One * One, so four equal corners decide the pixel without them.
            if (inside != 0 && inside != 4) {
                const int64_t fx = sx & (One - 1), fy = sy & (One - 1);
                const int64_t top = corners[0] * (One - fx) + corners[1] * fx;
                const int64_t bottom = corners[2] * (One - fx) + corners[3] * fx;
                // The sum is scaled by 2^32, hence 64 bits. Corners 1, 0, 1, 0 with fx = 32768 and
                // fy = 0 give 32768 * 65536 = 2^31, exactly half, so the pixel is object.
                value = top * (One - fy) + bottom * fy >= (One * One) / 2 ? 1 : 0;
            }
            if (value != 0) {
                row[x] = 1;
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first >= 0) {
            moved.x0 = std::min(moved.x0, first);
            moved.x1 = std::max(moved.x1, last);
            moved.y0 = std::min(moved.y0, y);
            moved.y1 = y;
        }
    }
    return moved;
}

}  // namespace zefo
