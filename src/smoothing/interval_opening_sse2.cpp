// The opening's fast path on object intervals.
//
// The plain opening shifts its run-length image one pixel at a time and
// combines every shifted copy with the image before it, 16 times for r = 2.
// The r steps of one direction compose into a closed form, which this path
// computes directly on each row's object intervals [start, end):
//
// - erosion across a row keeps x when x - r >= start and x + r < end (the
//   shift towards the left repeats the last column, which the margins make
//   background, so no run reaches the row's end);
// - erosion down the rows keeps row y when r <= y <= H - 1 - r and the rows
//   y - r .. y + r all hold x;
// - dilation grows every run by r on both sides, clipped to the row, and
//   unites the rows y - r .. y + r that exist.
//
// With the same zero margins on the sides the mask touches, this gives the
// plain opening's pixels exactly.  The rows are read 64 bytes per step where
// they are uniform and the result is written straight into the mask.
#include "interface/simd.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "smoothing/opening.h"

namespace {

// Object intervals of a canvas: pairs (start, end) row after row; the pairs
// of row y are first[y] .. first[y + 1] - 1.
struct Intervals {
    int32_t* pairs = nullptr;  // 2 entries per interval
    int64_t count = 0;
    int64_t capacity = 0;
    int64_t* first = nullptr;  // height + 1 entries
};

void Release(Intervals* image) {
    ReleaseBytes(image->pairs);
    ReleaseBytes(image->first);
    *image = Intervals{};
}

bool Start(Intervals* image, int32_t height, int64_t capacity) {
    *image = Intervals{};
    image->first = static_cast<int64_t*>(AllocateBytes(sizeof(int64_t) * (static_cast<size_t>(height) + 1)));
    if (capacity < 16) capacity = 16;
    image->pairs = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * 2 * static_cast<size_t>(capacity)));
    image->capacity = capacity;
    if (image->first == nullptr || image->pairs == nullptr) {
        Release(image);
        return false;
    }
    return true;
}

// Room for one more interval; doubles the array when it is full.
bool Reserve(Intervals* image) {
    if (image->count < image->capacity) return true;
    const int64_t grown = 2 * image->capacity;
    auto* pairs = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * 2 * static_cast<size_t>(grown)));
    if (pairs == nullptr) return false;
    std::memcpy(pairs, image->pairs, sizeof(int32_t) * 2 * static_cast<size_t>(image->count));
    ReleaseBytes(image->pairs);
    image->pairs = pairs;
    image->capacity = grown;
    return true;
}

// Appends [start, end) to the row being built, joining it to the last
// interval when they touch or overlap.
bool Append(Intervals* image, int64_t rowFirst, int32_t start, int32_t end) {
    if (image->count > rowFirst && image->pairs[2 * image->count - 1] >= start) {
        int32_t& last = image->pairs[2 * image->count - 1];
        if (end > last) last = end;
        return true;
    }
    if (!Reserve(image)) return false;
    image->pairs[2 * image->count] = start;
    image->pairs[2 * image->count + 1] = end;
    ++image->count;
    return true;
}

inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline unsigned int ZeroBits(__m128i v) {
    return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// First position at or after x (up to width) whose kind differs from
// object.  Uniform stretches are passed 64 bytes per step.
int32_t FindChange(const uint8_t* row, int32_t x, int32_t width, bool object) {
    if (object) {
        for (; x + 64 <= width; x += 64) {
            const __m128i low = _mm_min_epu8(Load16(row + x), Load16(row + x + 16));
            const __m128i high = _mm_min_epu8(Load16(row + x + 32), Load16(row + x + 48));
            if (ZeroBits(_mm_min_epu8(low, high)) != 0) break;
        }
        for (; x + 16 <= width; x += 16) {
            const unsigned int zeros = ZeroBits(Load16(row + x));
            if (zeros != 0) return x + __builtin_ctz(zeros);
        }
        while (x < width && row[x] != 0) ++x;
        return x;
    }
    for (; x + 64 <= width; x += 64) {
        const __m128i low = _mm_or_si128(Load16(row + x), Load16(row + x + 16));
        const __m128i high = _mm_or_si128(Load16(row + x + 32), Load16(row + x + 48));
        if (ZeroBits(_mm_or_si128(low, high)) != 0xFFFFu) break;
    }
    for (; x + 16 <= width; x += 16) {
        const unsigned int objects = ZeroBits(Load16(row + x)) ^ 0xFFFFu;
        if (objects != 0) return x + __builtin_ctz(objects);
    }
    while (x < width && row[x] == 0) ++x;
    return x;
}

// The canvas's intervals after erosion across the rows: the mask rows moved
// down by top and right by left, empty margin rows around them.
bool ReadEroded(const uint8_t* mask, int32_t width, int32_t height, int32_t top, int32_t left,
                int32_t canvasHeight, int32_t r, Intervals* out) {
    if (!Start(out, canvasHeight, 2 * int64_t{canvasHeight})) return false;
    for (int32_t y = 0; y < canvasHeight; ++y) {
        out->first[y] = out->count;
        const int32_t maskY = y - top;
        if (maskY < 0 || maskY >= height) continue;
        const uint8_t* row = mask + int64_t{maskY} * width;
        int32_t x = row[0] != 0 ? 0 : FindChange(row, 0, width, false);
        while (x < width) {
            const int32_t end = FindChange(row, x, width, true);
            // The canvas's last column is background (a margin, or a mask
            // column without object), so no run reaches the row's end.
            const int32_t start = x + left + r;
            const int32_t stop = end + left - r;
            if (start < stop && !Append(out, out->first[y], start, stop)) {
                Release(out);
                return false;
            }
            x = end < width ? FindChange(row, end, width, false) : width;
        }
    }
    out->first[canvasHeight] = out->count;
    return true;
}

// The intervals of row y of in.
struct RowView {
    const int32_t* pairs;
    int64_t count;
};

RowView RowOf(const Intervals& in, int32_t y) {
    return {in.pairs + 2 * in.first[y], in.first[y + 1] - in.first[y]};
}

// a combined with b into out (cleared first): their intersection or union.
template <bool kUnion>
bool Combine(RowView a, RowView b, Intervals* out) {
    out->count = 0;
    int64_t i = 0;
    int64_t j = 0;
    if (kUnion) {
        // Both lists in order of their starts; touching and overlapping
        // intervals join.
        while (i < a.count || j < b.count) {
            const bool fromA = j >= b.count || (i < a.count && a.pairs[2 * i] <= b.pairs[2 * j]);
            const int32_t* pair = fromA ? a.pairs + 2 * i++ : b.pairs + 2 * j++;
            if (!Append(out, 0, pair[0], pair[1])) return false;
        }
        return true;
    }
    while (i < a.count && j < b.count) {
        const int32_t start = a.pairs[2 * i] > b.pairs[2 * j] ? a.pairs[2 * i] : b.pairs[2 * j];
        const int32_t endA = a.pairs[2 * i + 1];
        const int32_t endB = b.pairs[2 * j + 1];
        const int32_t end = endA < endB ? endA : endB;
        if (start < end && !Append(out, 0, start, end)) return false;
        if (endA < endB) {
            ++i;
        } else {
            ++j;
        }
    }
    return true;
}

// The rows from .. to - 1 of in, intersected or united, appended to out as
// its row being built.  first and second are scratch lists.
template <bool kUnion>
bool CombineRows(const Intervals& in, int32_t from, int32_t to, Intervals* first, Intervals* second,
                 Intervals* out) {
    RowView current = RowOf(in, from);
    Intervals* spare = first;
    for (int32_t y = from + 1; y < to; ++y) {
        // An intersection that is empty stays empty.
        if (!kUnion && current.count == 0) break;
        if (!Combine<kUnion>(current, RowOf(in, y), spare)) return false;
        current = {spare->pairs, spare->count};
        spare = spare == first ? second : first;
    }
    const int64_t rowFirst = out->count;
    for (int64_t i = 0; i < current.count; ++i) {
        if (!Append(out, rowFirst, current.pairs[2 * i], current.pairs[2 * i + 1])) return false;
    }
    return true;
}

// Erosion down the rows, then dilation across and down them.
bool Open(const Intervals& eroded, int32_t canvasWidth, int32_t canvasHeight, int32_t r,
          Intervals* opened) {
    Intervals first, second, column, grown;
    if (!Start(&first, 0, 64)) return false;
    if (!Start(&second, 0, 64)) {
        Release(&first);
        return false;
    }
    bool done = Start(&column, canvasHeight, eroded.count + 1);
    for (int32_t y = 0; done && y < canvasHeight; ++y) {
        column.first[y] = column.count;
        if (y < r || y > canvasHeight - 1 - r) continue;
        done = CombineRows<false>(eroded, y - r, y + r + 1, &first, &second, &column);
    }
    if (done) {
        column.first[canvasHeight] = column.count;
        done = Start(&grown, canvasHeight, column.count + 1);
    }
    for (int32_t y = 0; done && y < canvasHeight; ++y) {
        grown.first[y] = grown.count;
        for (int64_t i = column.first[y]; done && i < column.first[y + 1]; ++i) {
            const int32_t s = column.pairs[2 * i] - r;
            const int32_t e = column.pairs[2 * i + 1] + r;
            done = Append(&grown, grown.first[y], s < 0 ? 0 : s, e > canvasWidth ? canvasWidth : e);
        }
    }
    if (done) {
        grown.first[canvasHeight] = grown.count;
        done = Start(opened, canvasHeight, grown.count + 1);
    }
    for (int32_t y = 0; done && y < canvasHeight; ++y) {
        opened->first[y] = opened->count;
        const int32_t from = y - r < 0 ? 0 : y - r;
        const int32_t to = y + r + 1 > canvasHeight ? canvasHeight : y + r + 1;
        done = CombineRows<true>(grown, from, to, &first, &second, opened);
    }
    if (done) {
        opened->first[canvasHeight] = opened->count;
    } else {
        Release(opened);
    }
    Release(&first);
    Release(&second);
    Release(&column);
    Release(&grown);
    return done;
}

}  // namespace

int32_t OpenMaskSse2(uint8_t* mask, int32_t width, int32_t height, int32_t r) {
    if (width < 1 || height < 1 || r < 1 || 2 * int64_t{r} + 1 > width || 2 * int64_t{r} + 1 > height) {
        return -1;
    }
    int32_t top, bottom, left, right;
    FindBorderContact(mask, width, height, &top, &bottom, &left, &right);
    const int32_t canvasWidth = width + left + right;
    const int32_t canvasHeight = height + top + bottom;

    Intervals eroded, opened;
    if (!ReadEroded(mask, width, height, top, left, canvasHeight, r, &eroded)) {
        return StatusNoMemory;
    }
    const bool done = Open(eroded, canvasWidth, canvasHeight, r, &opened);
    Release(&eroded);
    if (!done) return StatusNoMemory;

    // Everything exists: only now is the mask rewritten.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = mask + int64_t{y} * width;
        int32_t x = 0;
        for (int64_t i = opened.first[y + top]; i < opened.first[y + top + 1]; ++i) {
            int32_t s = opened.pairs[2 * i] - left;
            int32_t e = opened.pairs[2 * i + 1] - left;
            if (s < 0) s = 0;
            if (e > width) e = width;
            if (s >= e) continue;
            std::memset(row + x, 0, static_cast<size_t>(s - x));
            std::memset(row + s, 1, static_cast<size_t>(e - s));
            x = e;
        }
        std::memset(row + x, 0, static_cast<size_t>(width - x));
    }
    Release(&opened);
    return StatusDone;
}

#else

int32_t OpenMaskSse2(uint8_t*, int32_t, int32_t, int32_t) { return -1; }

#endif
