#include "colour/band_distance.h"

#include <algorithm>
#include <cstdint>

namespace zefo {

namespace {

// One row's pixels that have a 4-neighbour of the other label get 0, the
// rest limit.  Rows above and below the image count as the row itself.
void MarkEdges(const uint8_t* row, const uint8_t* above, const uint8_t* below, int32_t x0,
               int32_t count, int32_t width, uint16_t limit, uint16_t* out) {
    // The image's first and last columns have no neighbour beyond them.
    auto mark = [&](int32_t x) {
        const bool inside = row[x] != 0;
        const bool edge = (x > 0 && (row[x - 1] != 0) != inside) ||
                          (x < width - 1 && (row[x + 1] != 0) != inside) ||
                          (above[x] != 0) != inside || (below[x] != 0) != inside;
        out[x - x0] = edge ? 0 : limit;
    };
    const int32_t first = std::max(x0, 1);
    const int32_t last = std::min(x0 + count - 1, width - 2);
    for (int32_t x = x0; x < first && x < x0 + count; ++x) mark(x);
    for (int32_t x = first; x <= last; ++x) {
        const uint8_t inside = row[x] != 0;
        const uint8_t differs = static_cast<uint8_t>(
            ((row[x - 1] != 0) ^ inside) | ((row[x + 1] != 0) ^ inside) |
            ((above[x] != 0) ^ inside) | ((below[x] != 0) ^ inside));
        out[x - x0] = differs ? 0 : limit;
    }
    for (int32_t x = std::max(last + 1, first); x < x0 + count; ++x) mark(x);
}

// out = min(out, from the row before: straight + step, diagonal + diagonal);
// no dependence along the row, so it vectorises.  T is uint16_t, or int16_t
// over the same bytes when every value stays below 32768: the 16-bit lanes
// every x86-64 processor has compare signed values only.
template <typename T>
void RelaxFromRow(const T* before, int32_t w, T* out) {
    out[0] = std::min<T>(out[0], static_cast<T>(before[0] + DistanceStep));
    if (w > 1) {
        out[0] = std::min<T>(out[0], static_cast<T>(before[1] + DistanceDiagonal));
        out[w - 1] = std::min<T>(out[w - 1], static_cast<T>(before[w - 1] + DistanceStep));
        out[w - 1] = std::min<T>(out[w - 1], static_cast<T>(before[w - 2] + DistanceDiagonal));
    }
    for (int32_t x = 1; x < w - 1; ++x) {
        const T straight = static_cast<T>(before[x] + DistanceStep);
        const T diagonal = static_cast<T>(std::min(before[x - 1], before[x + 1]) + DistanceDiagonal);
        out[x] = std::min(out[x], std::min(straight, diagonal));
    }
}

// out[x] = min over j <= x of out[j] + step * (x - j) (ahead < 0), or over
// j >= x of out[j] + step * (j - x) (ahead > 0), for values at most cap: the
// left-to-right (right-to-left) recurrence, but in passes of doubling reach
// with no dependence along the row, so that they vectorise.  A reach of
// cap / step or more cannot lower anything.
template <typename T>
void SpreadAlongRow(T* out, int32_t w, int32_t cap, int32_t ahead) {
    for (int32_t s = 1; s < w && DistanceStep * s < cap; s *= 2) {
        const int32_t add = DistanceStep * s;
        // Clamping first keeps the sum within cap: a larger one lowers
        // nothing anyway.
        const T top = static_cast<T>(cap - add);
        const T step = static_cast<T>(add);
        if (ahead < 0) {
            // Downwards, so that out[x - s] is still the last pass's.
#pragma GCC ivdep
            for (int32_t x = w - 1; x >= s; --x) {
                out[x] = std::min(out[x], static_cast<T>(std::min(out[x - s], top) + step));
            }
        } else {
#pragma GCC ivdep
            for (int32_t x = 0; x < w - s; ++x) {
                out[x] = std::min(out[x], static_cast<T>(std::min(out[x + s], top) + step));
            }
        }
    }
}

// The two passes over the marked box, in T (see RelaxFromRow).
template <typename T>
void SpreadDistances(T* distance, int32_t w, int32_t h, int32_t cap) {
    for (int32_t y = 0; y < h; ++y) {
        T* out = distance + static_cast<int64_t>(y) * w;
        if (y > 0) RelaxFromRow(out - w, w, out);
        SpreadAlongRow(out, w, cap, -1);
    }
    for (int32_t y = h - 1; y >= 0; --y) {
        T* out = distance + static_cast<int64_t>(y) * w;
        if (y < h - 1) RelaxFromRow(out + w, w, out);
        SpreadAlongRow(out, w, cap, 1);
    }
}

}  // namespace

void BoundaryDistance(const uint8_t* mask, int32_t width, int32_t height, const PixelBox& box,
                      int32_t limit, uint16_t* distance) {
    const int32_t w = BoxWidth(box);
    const int32_t h = BoxHeight(box);
    // Saturating at limit keeps every sum below 65535 + DistanceDiagonal
    // out of the comparisons: values above limit are never stored.
    const uint16_t cap = static_cast<uint16_t>(std::min(limit, 65535 - DistanceDiagonal));
    for (int32_t y = 0; y < h; ++y) {
        const int32_t iy = box.y0 + y;
        const uint8_t* row = mask + static_cast<int64_t>(iy) * width;
        const uint8_t* above = iy > 0 ? row - width : row;
        const uint8_t* below = iy < height - 1 ? row + width : row;
        MarkEdges(row, above, below, box.x0, w, width, cap,
                  distance + static_cast<int64_t>(y) * w);
    }
    if (cap <= INT16_MAX - DistanceDiagonal) {
        // A signed 16-bit type may name the unsigned one's bytes.
        SpreadDistances(reinterpret_cast<int16_t*>(distance), w, h, cap);
    } else {
        SpreadDistances(distance, w, h, cap);
    }
}

}  // namespace zefo
