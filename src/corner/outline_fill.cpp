// The outline fill.  Labelling the outline walks its outer contour, writing
// the label on each contour pixel and an outside mark beside it, and then
// fills each row of the contour's box from a labelled pixel to the next
// outside mark.  Here the walk is the same, but its writes are kept as a
// list; sorted by row and column with the last write of a pixel winning,
// they give each row's filled spans directly.  The result is used only when
// the spans cover every drawn pixel, since otherwise the labelling would
// start further regions.
#include "corner/outline_fill.h"

#include <algorithm>
#include <cstring>

#include "corner/trace_moves.h"

namespace zefo {

namespace {

constexpr uint8_t LabelWrite = 1;
// Fills of more bytes than this are written span by span past the cache
// where the processor can: they would not stay in it, and the lines need
// not be read first.
constexpr int64_t LargeFillBytes = int64_t{1} << 20;
constexpr uint8_t OutsideWrite = 2;

struct Write {
    int32_t y;
    int32_t x;
    uint32_t order;  // order of the write, so that the last one wins
    uint32_t kind;
};

using Span = FillSpan;

int64_t LinePixels(PixelPoint a, PixelPoint b) {
    const int64_t dx = a.x > b.x ? int64_t{a.x} - b.x : int64_t{b.x} - a.x;
    const int64_t dy = a.y > b.y ? int64_t{a.y} - b.y : int64_t{b.y} - a.y;
    return std::max(dx, dy) + 1;
}

// Every drawn pixel is visited once per line that holds it.
template <typename Visit>
void ForEachOutlinePixel(const PixelPoint* corners, int32_t n, int32_t width, int32_t height,
                         Visit visit) {
    for (int32_t i = 0; i + 1 < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            (void)WalkLine(corners[i].x, corners[i].y, corners[j].x, corners[j].y, width, height,
                           visit);
        }
    }
}

struct Room {
    int64_t writes;  // capacity of the write list
    int64_t rows;
};

Room RoomFor(const PixelPoint* corners, int32_t n, const PixelBox& box) {
    int64_t pixels = 1;
    for (int32_t i = 0; i + 1 < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) pixels += LinePixels(corners[i], corners[j]);
    }
    // A contour step ends a run of one row, and each pixel is an end of at
    // most a few of them; a longer walk makes the fill decline, not fail.
    return {8 * pixels + 16, int64_t{box.maxY} - box.minY + 1};
}

int64_t BytesFor(const Room& room) {
    // The write list and its copy in row order, then the spans (never more
    // than the writes), then each row's first write or span and a
    // terminator.
    return room.writes * static_cast<int64_t>(2 * sizeof(Write) + sizeof(Span)) +
           (room.rows + 1) * static_cast<int64_t>(sizeof(int64_t));
}

}  // namespace

int64_t OutlineFillRoomSize(const PixelPoint* corners, int32_t n, const PixelBox& box) {
    if (n < 1 || box.maxX < box.minX || box.maxY < box.minY) return 0;
    return BytesFor(RoomFor(corners, n, box));
}

void SetLargeSpans(uint8_t* mask, int32_t width, int32_t firstRow, int32_t rows,
                   const int64_t* rowStarts, const FillSpan* spans, uint8_t value) {
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = mask + (static_cast<int64_t>(firstRow) + r) * width;
        for (int64_t s = rowStarts[r]; s < rowStarts[r + 1]; ++s) {
            std::memset(row + spans[s].first, value,
                        static_cast<size_t>(spans[s].last - spans[s].first + 1));
        }
    }
}

bool FillOutlineSpans(const KernelTable& kernels, const OutlineWindow& window,
                      const PixelPoint* corners, int32_t n, const PixelBox& canvasBox,
                      OutlineFillRoom room) {
    if (n < 1 || canvasBox.maxX < canvasBox.minX || canvasBox.maxY < canvasBox.minY) return false;
    // The walk and the spans work in the window; only the lines are walked
    // in canvas coordinates, where they were drawn.
    uint8_t* const mask = window.mask;
    const int32_t width = window.width;
    const int32_t height = window.height;
    const PixelBox box{canvasBox.minX - window.x, canvasBox.minY - window.y,
                       canvasBox.maxX - window.x, canvasBox.maxY - window.y};
    const auto forEachLinePixel = [&](auto visit) {
        ForEachOutlinePixel(corners, n, window.canvasWidth, window.canvasHeight,
                            [&](int32_t x, int32_t y) { visit(x - window.x, y - window.y); });
    };
    const Room sizes = RoomFor(corners, n, box);
    if (room.bytes == nullptr || room.size < BytesFor(sizes)) return false;
    Write* writes = static_cast<Write*>(room.bytes);
    Write* byRow = writes + sizes.writes;
    Span* spans = reinterpret_cast<Span*>(byRow + sizes.writes);
    int64_t* rowSpans = reinterpret_cast<int64_t*>(spans + sizes.writes);

    // The labelling starts at the first drawn pixel in raster order, which
    // is the box's first object pixel: the box holds nothing else.
    PixelPoint start{width, height};
    for (int32_t y = std::max(box.minY, 0); y <= box.maxY && y < height && start.y >= height;
         ++y) {
        const uint8_t* row = mask + static_cast<int64_t>(y) * width;
        for (int32_t x = std::max(box.minX, 0); x <= box.maxX && x < width; ++x) {
            if (row[x] != 0) {
                start = {x, y};
                break;
            }
        }
    }
    if (start.y >= height) return false;

    int64_t count = 0;
    bool full = false;
    auto record = [&](int32_t x, int32_t y, uint32_t kind) {
        if (count == sizes.writes) {
            full = true;
            return;
        }
        writes[count] = {y, x, static_cast<uint32_t>(count), kind};
        ++count;
    };
    record(start.x, start.y, LabelWrite);
    if (start.x > 0) record(start.x - 1, start.y, OutsideWrite);
    int32_t minX = start.x, maxX = start.x, minY = start.y, maxY = start.y;
    PixelPoint p = start;
    int32_t side = 0;
    do {
        side = TraceStep(&p, mask, width, height, side);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        record(p.x, p.y, LabelWrite);
        if (side == 0 && p.x > 0) record(p.x - 1, p.y, OutsideWrite);
        if (side == 1 && p.x < width - 1) record(p.x + 1, p.y, OutsideWrite);
    } while (!full && (p.x != start.x || p.y != start.y));
    if (full || minY < box.minY || maxY > box.maxY) return false;

    // Rows by counting, which keeps the walk's order within a row; a row
    // holds only a few writes, which are put in column order in place.
    for (int64_t r = 0; r <= sizes.rows; ++r) rowSpans[r] = 0;
    for (int64_t i = 0; i < count; ++i) ++rowSpans[writes[i].y - box.minY + 1];
    for (int64_t r = 0; r < sizes.rows; ++r) rowSpans[r + 1] += rowSpans[r];
    for (int64_t i = 0; i < count; ++i) byRow[rowSpans[writes[i].y - box.minY]++] = writes[i];
    const auto before = [](const Write& a, const Write& b) {
        return a.x != b.x ? a.x < b.x : a.order < b.order;
    };
    for (int64_t r = 0, first = 0; r < sizes.rows; ++r) {
        const int64_t end = rowSpans[r];
        if (end - first > 16) {
            std::sort(byRow + first, byRow + end, before);
        } else {
            // Most rows hold a handful of writes, mostly in order already.
            for (int64_t i = first + 1; i < end; ++i) {
                const Write moved = byRow[i];
                int64_t j = i;
                for (; j > first && before(moved, byRow[j - 1]); --j) byRow[j] = byRow[j - 1];
                byRow[j] = moved;
            }
        }
        first = end;
    }
    writes = byRow;

    // Each row of the contour's box, scanned as the region fill scans it:
    // a labelled pixel opens a span, an outside mark closes it.
    int64_t spanCount = 0;
    int64_t w = 0;
    for (int32_t y = box.minY; y <= box.maxY; ++y) {
        rowSpans[y - box.minY] = spanCount;
        bool inside = false;
        int32_t first = 0;
        while (w < count && writes[w].y == y) {
            int64_t last = w;
            while (last + 1 < count && writes[last + 1].y == y && writes[last + 1].x == writes[w].x) {
                ++last;
            }
            const Write& final = writes[last];
            w = last + 1;
            if (final.x < minX || final.x > maxX) continue;
            if (final.kind == LabelWrite) {
                if (!inside) first = final.x;
                inside = true;
            } else if (inside) {
                spans[spanCount++] = {first, final.x - 1};
                inside = false;
            }
        }
        if (inside) spans[spanCount++] = {first, maxX};
    }
    rowSpans[sizes.rows] = spanCount;

    // A drawn pixel outside every span would start a region of its own.
    bool covered = true;
    forEachLinePixel([&](int32_t x, int32_t y) {
        if (!covered) return;
        if (y < box.minY || y > box.maxY) {
            covered = false;
            return;
        }
        const int64_t end = rowSpans[y - box.minY + 1];
        for (int64_t s = rowSpans[y - box.minY]; s < end; ++s) {
            if (x >= spans[s].first && x <= spans[s].last) return;
        }
        covered = false;
    });
    if (!covered) return false;

    int64_t filled = 0;
    for (int64_t s = 0; s < spanCount; ++s) filled += int64_t{spans[s].last} - spans[s].first + 1;
    const auto set = filled > LargeFillBytes ? kernels.setLargeSpans : SetLargeSpans;
    set(mask, width, box.minY, static_cast<int32_t>(sizes.rows), rowSpans, spans, 1);
    return true;
}

}  // namespace zefo
