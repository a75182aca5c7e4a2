// The enlarged copy the corner fitting works on: its margins, chosen from a
// quick box scan of the marks, and the edge-repeating padding.
#include <algorithm>
#include <cstddef>

#include "corner_marks.h"

namespace {

// The box scan tests every second line until it meets a mark.
constexpr int32_t kScanStep = 2;
// A margin is added where the box comes closer than this to the border, and
// it is at most kMaxMargin wide, in steps of kMarginUnit.
constexpr int64_t kMarginReach = 48;
constexpr int64_t kMaxMargin = 32;
constexpr int64_t kMarginUnit = 16;

struct MaskBox {
    int32_t x0, y0, x1, y1;
};

// Positions are counted in 64 bits so that a step past the last line of an
// image 2**31 - 1 pixels wide cannot wrap.
bool IsMark(const uint8_t* marks, int32_t width, int64_t x, int64_t y) {
    return marks[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
}

// Whether column x holds a mark on one of the rows 0, step, 2 step, ...
bool ColumnHolds(const uint8_t* marks, int32_t width, int32_t height, int64_t x, int32_t step) {
    for (int64_t y = 0; y < height; y += step)
        if (IsMark(marks, width, x, y)) return true;
    return false;
}

bool RowHolds(const uint8_t* marks, int32_t width, int64_t y, int32_t step) {
    for (int64_t x = 0; x < width; x += step)
        if (IsMark(marks, width, x, y)) return true;
    return false;
}

// The first grid line that meets a mark from each side, moved outward over
// the lines skipped before it where they hold marks.  False when one of the
// coarse scans meets nothing: the box then counts as all 0.
bool ScanMaskBox(const uint8_t* marks, int32_t width, int32_t height, MaskBox* box) {
    const int32_t s = kScanStep;
    int64_t x = 0;
    while (x < width && !ColumnHolds(marks, width, height, x, s)) x += s;
    if (x >= width) return false;
    box->x0 = static_cast<int32_t>(x);
    for (int64_t c = std::max<int64_t>(x - s + 1, 0); c < x; ++c) {
        if (ColumnHolds(marks, width, height, c, 1)) {
            box->x0 = static_cast<int32_t>(c);
            break;
        }
    }

    int64_t y = 0;
    while (y < height && !RowHolds(marks, width, y, s)) y += s;
    if (y >= height) return false;
    box->y0 = static_cast<int32_t>(y);
    for (int64_t r = std::max<int64_t>(y - s + 1, 0); r < y; ++r) {
        if (RowHolds(marks, width, r, 1)) {
            box->y0 = static_cast<int32_t>(r);
            break;
        }
    }

    // The right and bottom scans count their grid from the last column or
    // row, not from 0.
    x = width - 1;
    while (x >= 0 && !ColumnHolds(marks, width, height, x, s)) x -= s;
    if (x < 0) return false;
    box->x1 = static_cast<int32_t>(x);
    for (int64_t c = std::min<int64_t>(x + s - 1, width - 1); c > x; --c) {
        if (ColumnHolds(marks, width, height, c, 1)) {
            box->x1 = static_cast<int32_t>(c);
            break;
        }
    }

    y = height - 1;
    while (y >= 0 && !RowHolds(marks, width, y, s)) y -= s;
    if (y < 0) return false;
    box->y1 = static_cast<int32_t>(y);
    for (int64_t r = std::min<int64_t>(y + s - 1, height - 1); r > y; --r) {
        if (RowHolds(marks, width, r, 1)) {
            box->y1 = static_cast<int32_t>(r);
            break;
        }
    }
    return true;
}

// The room still missing for kMarginReach pixels, limited to kMaxMargin and
// rounded up to a multiple of kMarginUnit.
int32_t MarginFor(int64_t shortfall) {
    const int64_t clamped = std::clamp<int64_t>(shortfall, 0, kMaxMargin);
    return static_cast<int32_t>((clamped + kMarginUnit - 1) / kMarginUnit * kMarginUnit);
}

}  // namespace

MarkMargins ChooseMarkMargins(const uint8_t* marks, int32_t width, int32_t height) {
    MaskBox box{0, 0, 0, 0};
    if (!ScanMaskBox(marks, width, height, &box)) box = MaskBox{0, 0, 0, 0};
    // The right and bottom rules count the box's last column or row as free.
    return MarkMargins{MarginFor(kMarginReach - box.x0), MarginFor(kMarginReach - box.y0),
                       MarginFor(static_cast<int64_t>(box.x1) - width + kMarginReach),
                       MarginFor(static_cast<int64_t>(box.y1) - height + kMarginReach)};
}

void PadWithEdges(const uint8_t* source, int32_t width, int32_t height, const MarkMargins& margins,
                  uint8_t* destination) {
    const size_t left = static_cast<size_t>(margins.left);
    const size_t paddedWidth =
        left + static_cast<size_t>(width) + static_cast<size_t>(margins.right);
    const int64_t paddedHeight = static_cast<int64_t>(margins.top) + height + margins.bottom;
    for (int64_t row = 0; row < paddedHeight; ++row) {
        const int64_t y = std::clamp<int64_t>(row - margins.top, 0, height - 1);
        const uint8_t* in = source + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* out = destination + static_cast<size_t>(row) * paddedWidth;
        std::fill(out, out + left, in[0]);
        std::copy(in, in + width, out + left);
        std::fill(out + left + static_cast<size_t>(width), out + paddedWidth, in[width - 1]);
    }
}
