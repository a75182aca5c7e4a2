/*
 * Finds the box of the nonzero pixels by scanning inwards from the four sides, coarsely first and
 * then on the line just passed over. The distance from the box to each side becomes a margin, and
 * PadWithEdges uses such margins to build the enlarged copy. Nothing is allocated or kept between
 * calls; the caller supplies a destination of the padded size.
 */
#include "corner_canvas.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int32_t Step = 2;

struct Box {
    int32_t x0, y0, x1, y1;
};

bool At(const uint8_t* marks, int32_t width, int32_t x, int32_t y) {
    return marks[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
}

// Whether column x holds a mark on every step-th row from row 0 (on any row
// for step 1); RowHit likewise for row y.
bool ColumnHit(const uint8_t* marks, int32_t width, int32_t height, int32_t x, int32_t step) {
    for (int32_t y = 0; y < height; y += step)
        if (At(marks, width, x, y)) return true;
    return false;
}

bool RowHit(const uint8_t* marks, int32_t width, int32_t y, int32_t step) {
    for (int32_t x = 0; x < width; x += step)
        if (At(marks, width, x, y)) return true;
    return false;
}

// False when the coarse scans miss the marks, which makes the box all 0.
bool FindBox(const uint8_t* marks, int32_t width, int32_t height, Box& box) {
    int32_t x = 0;
    while (x < width && !ColumnHit(marks, width, height, x, Step)) x += Step;
    if (x >= width) return false;
    box.x0 = x;
    // The coarse scan skipped column x - 1, so it is now tested on every row. For a block of marks
    // starting at column 5 the coarse hit is at 6 and this loop moves x0 to 5; at x = 0 the range
    // is empty.
    for (int32_t c = std::max(x - Step + 1, 0); c < x; ++c) {
        if (ColumnHit(marks, width, height, c, 1)) {
            box.x0 = c;
            break;
        }
    }

    int32_t y = 0;
    while (y < height && !RowHit(marks, width, y, Step)) y += Step;
    if (y >= height) return false;
    box.y0 = y;
    for (int32_t r = std::max(y - Step + 1, 0); r < y; ++r) {
        if (RowHit(marks, width, r, 1)) {
            box.y0 = r;
            break;
        }
    }

    // Counting from the far side, an even width puts this scan on the odd columns, so it can fail
    // although the scan from the left succeeded.
    x = width - 1;
    while (x >= 0 && !ColumnHit(marks, width, height, x, Step)) x -= Step;
    if (x < 0) return false;
    box.x1 = x;
    for (int32_t c = std::min(x + Step - 1, width - 1); c > x; --c) {
        if (ColumnHit(marks, width, height, c, 1)) {
            box.x1 = c;
            break;
        }
    }

    y = height - 1;
    while (y >= 0 && !RowHit(marks, width, y, Step)) y -= Step;
    if (y < 0) return false;
    box.y1 = y;
    for (int32_t r = std::min(y + Step - 1, height - 1); r > y; --r) {
        if (RowHit(marks, width, r, 1)) {
            box.y1 = r;
            break;
        }
    }
    return true;
}

// The room still missing for 48 pixels beyond the box, at most 32, rounded
// up to a multiple of 16.
int32_t Margin(int64_t wanted) {
    // A box starting 40 pixels from the left wants 8 and gets 16; one starting at 20 wants 28 and
    // gets 32.
    const int64_t clamped = std::clamp<int64_t>(wanted, 0, 32);
    return static_cast<int32_t>((clamped + 15) / 16 * 16);
}

}  // namespace

CornerMargins CornerFittingMargins(const uint8_t* marks, int32_t width, int32_t height) {
    Box box{0, 0, 0, 0};
    // FindBox may have filled some sides before it failed, so all four are reset.
    if (!FindBox(marks, width, height, box)) box = Box{0, 0, 0, 0};
    return CornerMargins{Margin(48 - static_cast<int64_t>(box.x0)), Margin(48 - static_cast<int64_t>(box.y0)),
                         Margin(static_cast<int64_t>(box.x1) - width + 48),
                         Margin(static_cast<int64_t>(box.y1) - height + 48)};
}

void PadWithEdges(const uint8_t* source, int32_t width, int32_t height,
                  const CornerMargins& margins, uint8_t* destination) {
    const size_t paddedWidth = static_cast<size_t>(margins.left) + static_cast<size_t>(width) +
                               static_cast<size_t>(margins.right);
    const int32_t paddedHeight = margins.top + height + margins.bottom;
    for (int32_t Y = 0; Y < paddedHeight; ++Y) {
        // Rows above and below the image repeat the first and last source row, which fills the
        // padded corners too. The clamp needs a height of at least 1.
        const int32_t y = std::clamp(Y - margins.top, 0, height - 1);
        const uint8_t* row = source + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* out = destination + static_cast<size_t>(Y) * paddedWidth;
        std::fill(out, out + margins.left, row[0]);
        std::copy(row, row + width, out + margins.left);
        std::fill(out + margins.left + width, out + paddedWidth, row[width - 1]);
    }
}
