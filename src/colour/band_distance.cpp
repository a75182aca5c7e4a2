#include "colour/band_distance.h"

#include <algorithm>

namespace zefo {

namespace {

// One row's pixels that have a 4-neighbour of the other label get 0, the
// rest limit.  Rows above and below the image count as the row itself.
void MarkEdges(const uint8_t* row, const uint8_t* above, const uint8_t* below, int32_t x0,
               int32_t count, int32_t width, uint16_t limit, uint16_t* out) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = x0 + i;
        const uint8_t inside = row[x] != 0;
        const uint8_t left = x > 0 ? row[x - 1] != 0 : inside;
        const uint8_t right = x < width - 1 ? row[x + 1] != 0 : inside;
        const uint8_t up = above[x] != 0;
        const uint8_t down = below[x] != 0;
        const bool edge = ((left ^ inside) | (right ^ inside) | (up ^ inside) | (down ^ inside)) != 0;
        out[i] = edge ? 0 : limit;
    }
}

// out = min(out, from the row before: straight + step, diagonal + diagonal);
// no dependence along the row, so it vectorises.
void RelaxFromRow(const uint16_t* before, int32_t w, uint16_t* out) {
    out[0] = std::min<uint16_t>(out[0], static_cast<uint16_t>(before[0] + DistanceStep));
    if (w > 1) {
        out[0] = std::min<uint16_t>(out[0], static_cast<uint16_t>(before[1] + DistanceDiagonal));
        out[w - 1] = std::min<uint16_t>(out[w - 1],
                                        static_cast<uint16_t>(before[w - 1] + DistanceStep));
        out[w - 1] = std::min<uint16_t>(out[w - 1],
                                        static_cast<uint16_t>(before[w - 2] + DistanceDiagonal));
    }
    for (int32_t x = 1; x < w - 1; ++x) {
        const uint16_t straight = static_cast<uint16_t>(before[x] + DistanceStep);
        const uint16_t diagonal = static_cast<uint16_t>(
            std::min(before[x - 1], before[x + 1]) + DistanceDiagonal);
        out[x] = std::min(out[x], std::min(straight, diagonal));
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
    for (int32_t y = 0; y < h; ++y) {
        uint16_t* out = distance + static_cast<int64_t>(y) * w;
        if (y > 0) RelaxFromRow(out - w, w, out);
        for (int32_t x = 1; x < w; ++x) {
            out[x] = std::min(out[x], static_cast<uint16_t>(out[x - 1] + DistanceStep));
        }
    }
    for (int32_t y = h - 1; y >= 0; --y) {
        uint16_t* out = distance + static_cast<int64_t>(y) * w;
        if (y < h - 1) RelaxFromRow(out + w, w, out);
        for (int32_t x = w - 2; x >= 0; --x) {
            out[x] = std::min(out[x], static_cast<uint16_t>(out[x + 1] + DistanceStep));
        }
    }
    for (int64_t i = 0; i < static_cast<int64_t>(w) * h; ++i) {
        if (distance[i] > cap) distance[i] = cap;
    }
}

}  // namespace zefo
