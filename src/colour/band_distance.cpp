#include "colour/band_distance.h"

namespace zefo {

namespace {

inline void Relax(uint16_t& value, int32_t candidate) {
    if (candidate < value) value = static_cast<uint16_t>(candidate);
}

}  // namespace

void BoundaryDistance(const uint8_t* mask, int32_t width, int32_t height, const PixelBox& box,
                      int32_t limit, uint16_t* distance) {
    const int32_t w = BoxWidth(box);
    const int32_t h = BoxHeight(box);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t iy = box.y0 + y;
        const uint8_t* row = mask + static_cast<int64_t>(iy) * width;
        const uint8_t* above = iy > 0 ? row - width : row;
        const uint8_t* below = iy < height - 1 ? row + width : row;
        uint16_t* out = distance + static_cast<int64_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t ix = box.x0 + x;
            const bool inside = row[ix] != 0;
            const bool left = ix > 0 ? row[ix - 1] != 0 : inside;
            const bool right = ix < width - 1 ? row[ix + 1] != 0 : inside;
            const bool edge = left != inside || right != inside || (above[ix] != 0) != inside ||
                              (below[ix] != 0) != inside;
            out[x] = edge ? 0 : static_cast<uint16_t>(limit);
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        uint16_t* out = distance + static_cast<int64_t>(y) * w;
        const uint16_t* up = y > 0 ? out - w : out;
        for (int32_t x = 0; x < w; ++x) {
            if (x > 0) Relax(out[x], out[x - 1] + DistanceStep);
            if (y > 0) {
                Relax(out[x], up[x] + DistanceStep);
                if (x > 0) Relax(out[x], up[x - 1] + DistanceDiagonal);
                if (x < w - 1) Relax(out[x], up[x + 1] + DistanceDiagonal);
            }
        }
    }
    for (int32_t y = h - 1; y >= 0; --y) {
        uint16_t* out = distance + static_cast<int64_t>(y) * w;
        const uint16_t* down = y < h - 1 ? out + w : out;
        for (int32_t x = w - 1; x >= 0; --x) {
            if (x < w - 1) Relax(out[x], out[x + 1] + DistanceStep);
            if (y < h - 1) {
                Relax(out[x], down[x] + DistanceStep);
                if (x < w - 1) Relax(out[x], down[x + 1] + DistanceDiagonal);
                if (x > 0) Relax(out[x], down[x - 1] + DistanceDiagonal);
            }
        }
    }
}

}  // namespace zefo
