// The marks of a mask as regions: 8-connected groups of mark pixels on the
// enlarged copy, where a group that lies in a hole of another one belongs to
// it.  A group belongs to no other exactly when it touches the border of the
// copy or background that is reachable from beyond that border (4-connected,
// the dual of 8-connected marks), so the outside background is found first
// and every group is then checked against it.
#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "corner_marks.h"

namespace {

// Cell states of the working copy.
constexpr uint8_t kBackground = 0;  // background not (yet) known to be outside
constexpr uint8_t kMark = 1;        // mark pixel not yet grouped
constexpr uint8_t kOutside = 2;     // background reachable from beyond the border
constexpr uint8_t kGrouped = 3;     // mark pixel of a group already found

struct Grid {
    uint8_t* cells;
    int32_t width;
    int32_t height;
    uint8_t& At(int32_t x, int32_t y) const {
        return cells[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// Turns the connected cells of state from around (x, y) into state to, one
// row span at a time, and hands every span (x0, x1, y) to onSpan.  reach 0
// joins cells that share a side, reach 1 also those that share a corner.
// pending is working room, kept by the caller so that it is allocated once.
template <typename OnSpan>
void FillSpans(const Grid& grid, int32_t x, int32_t y, uint8_t from, uint8_t to, int32_t reach,
               std::vector<CornerPoint>* pending, OnSpan onSpan) {
    pending->clear();
    pending->push_back({x, y});
    while (!pending->empty()) {
        const CornerPoint seed = pending->back();
        pending->pop_back();
        if (grid.At(seed.x, seed.y) != from) continue;
        int32_t x0 = seed.x;
        while (x0 > 0 && grid.At(x0 - 1, seed.y) == from) --x0;
        int32_t x1 = seed.x;
        while (x1 + 1 < grid.width && grid.At(x1 + 1, seed.y) == from) ++x1;
        for (int32_t c = x0; c <= x1; ++c) grid.At(c, seed.y) = to;
        onSpan(x0, x1, seed.y);
        const int32_t first = std::max(x0 - reach, 0);
        const int32_t last = std::min(x1 + reach, grid.width - 1);
        for (const int32_t row : {seed.y - 1, seed.y + 1}) {
            if (row < 0 || row >= grid.height) continue;
            // One seed per run of such cells next to the span.
            for (int32_t c = first; c <= last; ++c) {
                if (grid.At(c, row) != from) continue;
                pending->push_back({c, row});
                while (c + 1 <= last && grid.At(c + 1, row) == from) ++c;
            }
        }
    }
}

void MarkOutside(const Grid& grid, std::vector<CornerPoint>* pending) {
    const auto ignore = [](int32_t, int32_t, int32_t) {};
    for (int32_t x = 0; x < grid.width; ++x) {
        for (const int32_t y : {0, grid.height - 1}) {
            if (grid.At(x, y) == kBackground)
                FillSpans(grid, x, y, kBackground, kOutside, 0, pending, ignore);
        }
    }
    for (int32_t y = 0; y < grid.height; ++y) {
        for (const int32_t x : {0, grid.width - 1}) {
            if (grid.At(x, y) == kBackground)
                FillSpans(grid, x, y, kBackground, kOutside, 0, pending, ignore);
        }
    }
}

// Whether a span of a group touches the border or outside background on one
// of its sides.
bool SpanMeetsOutside(const Grid& grid, int32_t x0, int32_t x1, int32_t y) {
    if (y == 0 || y == grid.height - 1 || x0 == 0 || x1 == grid.width - 1) return true;
    if (grid.At(x0 - 1, y) == kOutside || grid.At(x1 + 1, y) == kOutside) return true;
    for (int32_t x = x0; x <= x1; ++x) {
        if (grid.At(x, y - 1) == kOutside || grid.At(x, y + 1) == kOutside) return true;
    }
    return false;
}

}  // namespace

int FindCornerMarks(const uint8_t* marks, int32_t width, int32_t height, CornerMarks* found) {
    if (marks == nullptr || found == nullptr || width < 1 || height < 1)
        return ZEFO_INVALID_ARGUMENT;
    if (static_cast<int64_t>(width) * height > INT32_MAX) return ZEFO_INVALID_ARGUMENT;
    const MarkMargins margins = ChooseMarkMargins(marks, width, height);
    const int64_t canvasWidth = static_cast<int64_t>(width) + margins.left + margins.right;
    const int64_t canvasHeight = static_cast<int64_t>(height) + margins.top + margins.bottom;
    if (canvasWidth * canvasHeight > INT32_MAX) return ZEFO_INVALID_ARGUMENT;

    CornerMarks result{};
    result.margins = margins;
    try {
        std::vector<uint8_t> cells(static_cast<size_t>(canvasWidth * canvasHeight));
        // Marks that touch the border grow into the margins, as they do on
        // the fitting's own copy.
        PadWithEdges(marks, width, height, margins, cells.data());
        for (uint8_t& cell : cells) cell = cell != 0 ? kMark : kBackground;
        const Grid grid{cells.data(), static_cast<int32_t>(canvasWidth),
                        static_cast<int32_t>(canvasHeight)};
        std::vector<CornerPoint> pending;
        MarkOutside(grid, &pending);

        // Raster order of the groups' first pixels is the order of the marks.
        for (int32_t y = 0; y < grid.height; ++y) {
            for (int32_t x = 0; x < grid.width; ++x) {
                if (grid.At(x, y) != kMark) continue;
                int32_t x0 = x, x1 = x, y1 = y;
                bool open = false;
                FillSpans(grid, x, y, kMark, kGrouped, 1, &pending,
                          [&](int32_t spanX0, int32_t spanX1, int32_t spanY) {
                              x0 = std::min(x0, spanX0);
                              x1 = std::max(x1, spanX1);
                              y1 = std::max(y1, spanY);
                              if (!open) open = SpanMeetsOutside(grid, spanX0, spanX1, spanY);
                          });
                if (!open) continue;  // it lies in a hole of an earlier mark
                if (result.startCount < kMaxCornerMarks) {
                    // The centre of the box, rounded down, in image coordinates.
                    const int64_t sx = (static_cast<int64_t>(x0) + x1) >> 1;
                    const int64_t sy = (static_cast<int64_t>(y) + y1) >> 1;
                    result.starts[result.startCount++] = {static_cast<int32_t>(sx - margins.left),
                                                          static_cast<int32_t>(sy - margins.top)};
                }
                ++result.markCount;
            }
        }
    } catch (const std::bad_alloc&) {
        return ZEFO_OUT_OF_MEMORY;
    }
    *found = result;
    return ZEFO_OK;
}
