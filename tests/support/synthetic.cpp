/*
 * Makes masks and images for the tests and measures how far two masks differ. A mask is a
 * row-major array of width * height bytes in which nonzero means object. The shape builders draw
 * masks, Morph and Shift derive new ones, and RenderObject paints one as a textured three-plane
 * image. Iou and BoundaryDistance then compare two masks, which must have the same size because
 * the indices are not checked.
 */
#include "support/synthetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Makes one draw per byte, in order. Bounds belong in 0 .. 255, since the cast keeps just the low
// eight bits.
std::vector<uint8_t> RandomBytes(Rng& rng, int64_t count, int32_t lo, int32_t hi) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (auto& b : bytes) b = static_cast<uint8_t>(rng.Range(lo, hi));
    return bytes;
}

namespace {
// Smooth value noise: a coarse random lattice bilinearly interpolated.
double LatticeNoise(const std::vector<double>& lattice, int32_t cells, double x, double y) {
    // Truncation equals rounding down only for coordinates of zero or more, which the lattice
    // lookup needs as well.
    const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int32_t cx, int32_t cy) {
        // Indices wrap, so with 64 cells the neighbour of column 63 is column 0 and the noise
        // repeats instead of reading past the table.
        return lattice[static_cast<size_t>((cy % cells) * cells + (cx % cells))];
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}
}  // namespace

TestImage RenderObject(const std::vector<uint8_t>& truth, int32_t width, int32_t height,
                       uint64_t seed, int32_t noise) {
    TestImage image;
    image.width = width;
    image.height = height;
    image.truth = truth;
    Rng rng(seed);
    const int32_t cells = 64;
    std::vector<double> lattice[2];
    for (auto& l : lattice) {
        l.resize(cells * cells);
        for (auto& v : l) v = rng.Range(0, 1000) / 1000.0;
    }
    // Index 0 is background and 1 is object, the brighter one. Braced initialisers run left to
    // right, so the draws keep a fixed order for a given seed.
    const int32_t base[2][3] = {{rng.Range(30, 90), rng.Range(60, 120), rng.Range(40, 100)},
                                {rng.Range(150, 220), rng.Range(120, 200), rng.Range(140, 210)}};
    // Pixels per lattice cell: a larger scale stretches the texture.
    const double scale[2] = {rng.Range(6, 14) * 1.0, rng.Range(4, 9) * 1.0};
    for (auto& p : image.planes) p.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            const int32_t k = truth[i] ? 1 : 0;
            const double t = LatticeNoise(lattice[k], cells, x / scale[k], y / scale[k]);
            for (int32_t p = 0; p < 3; ++p) {
                // The noise lies in 0 .. 1, so the swing around the base colour is at most 12, 25
                // and 37 for planes 0, 1 and 2.
                int32_t v = base[k][p] + static_cast<int32_t>((t - 0.5) * 50.0 * (p + 1) / 2.0);
                if (noise > 0) v += rng.Range(-noise, noise);
                // Clamping has to precede the cast: a sum of 267 would otherwise wrap to 11.
                image.planes[p][i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return image;
}

std::vector<uint8_t> EllipseMask(int32_t width, int32_t height, double cx, double cy,
                                 double rx, double ry) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double u = (x - cx) / rx, v = (y - cy) / ry;
            // Points on the outline count as inside: on the centre row, cx = 10 and rx = 3 set
            // columns 7 to 13. Both radii must be nonzero.
            mask[static_cast<size_t>(y) * width + x] = u * u + v * v <= 1.0;
        }
    return mask;
}

std::vector<uint8_t> PolygonMask(int32_t width, int32_t height, const std::vector<double>& xs,
                                 const std::vector<double>& ys) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
    const size_t n = xs.size();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            bool inside = false;
            // Even-odd rule: each edge crossed by a ray going right from the pixel centre flips
            // the state. Here j trails i and starts at the last vertex, which closes the polygon.
            for (size_t i = 0, j = n - 1; i < n; j = i++) {
                // The strict comparison on both ends counts a shared vertex once and skips
                // horizontal edges, so the division below never has a zero divisor.
                if ((ys[i] > py) != (ys[j] > py) &&
                    px < (xs[j] - xs[i]) * (py - ys[i]) / (ys[j] - ys[i]) + xs[i])
                    inside = !inside;
            }
            mask[static_cast<size_t>(y) * width + x] = inside;
        }
    return mask;
}

std::vector<uint8_t> RectangleMask(int32_t width, int32_t height, int32_t x0, int32_t y0,
                                   int32_t x1, int32_t y1) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
    // Both corners are included and clipped to the image: x0 = -2 with x1 = 1 fills columns 0 and
    // 1. Reversed corners leave the mask empty.
    for (int32_t y = std::max(0, y0); y <= std::min(height - 1, y1); ++y)
        for (int32_t x = std::max(0, x0); x <= std::min(width - 1, x1); ++x)
            mask[static_cast<size_t>(y) * width + x] = 1;
    return mask;
}

std::vector<uint8_t> Morph(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                           int32_t radius) {
    // The window is a square of side 2 * r + 1. A positive radius dilates, a negative one erodes,
    // and zero copies the mask as 0 and 1.
    const int32_t r = std::abs(radius);
    const bool dilate = radius > 0;
    std::vector<uint8_t> out(mask.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            bool any = false, all = true;
            for (int32_t j = -r; j <= r; ++j)
                for (int32_t i = -r; i <= r; ++i) {
                    const int32_t u = x + i, v = y + j;
                    // Pixels outside the image count as off, so erosion also eats inwards from the
                    // image border.
                    const bool on = u >= 0 && v >= 0 && u < width && v < height &&
                                    mask[static_cast<size_t>(v) * width + u];
                    any |= on;
                    all &= on;
                }
            out[static_cast<size_t>(y) * width + x] = dilate ? any : all;
        }
    return out;
}

std::vector<uint8_t> Shift(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                           int32_t dx, int32_t dy) {
    std::vector<uint8_t> out(mask.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Each output pixel pulls from its source: with dx = 2, column 5 takes column 3.
            // Pixels whose source lies outside stay 0.
            const int32_t u = x - dx, v = y - dy;
            if (u >= 0 && v >= 0 && u < width && v < height)
                out[static_cast<size_t>(y) * width + x] = mask[static_cast<size_t>(v) * width + u];
        }
    return out;
}

double Iou(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int64_t both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += (a[i] != 0) && (b[i] != 0);
        either += (a[i] != 0) || (b[i] != 0);
    }
    // Two empty masks agree completely, and returning 1 for them avoids dividing by zero.
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

namespace {
std::vector<std::pair<int32_t, int32_t>> BoundaryPixels(const std::vector<uint8_t>& m, int32_t w,
                                                        int32_t h) {
    std::vector<std::pair<int32_t, int32_t>> pixels;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool on = m[static_cast<size_t>(y) * w + x] != 0;
            if (!on) continue;
            // The border tests come first and end the expression early, so the four neighbour
            // reads below stay inside the mask.
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1 ||
                              !m[static_cast<size_t>(y) * w + x - 1] ||
                              !m[static_cast<size_t>(y) * w + x + 1] ||
                              !m[static_cast<size_t>(y - 1) * w + x] ||
                              !m[static_cast<size_t>(y + 1) * w + x];
            if (edge) pixels.emplace_back(x, y);
        }
    return pixels;
}

// Distance transform by brute force over the boundary list, fine for tests.
double MeanDistance(const std::vector<std::pair<int32_t, int32_t>>& from,
                    const std::vector<std::pair<int32_t, int32_t>>& to) {
    // With an empty list there is no nearest pixel, so a huge distance is returned, also when both
    // lists are empty.
    if (from.empty() || to.empty()) return 1e9;
    double total = 0;
    for (const auto& [x, y] : from) {
        int64_t best = std::numeric_limits<int64_t>::max();
        for (const auto& [u, v] : to) {
            // Squared distances stay in 64-bit integers, so comparing them is exact and one root
            // per pixel is enough.
            const int64_t d = int64_t(x - u) * (x - u) + int64_t(y - v) * (y - v);
            best = std::min(best, d);
        }
        total += std::sqrt(static_cast<double>(best));
    }
    return total / static_cast<double>(from.size());
}
}  // namespace

double BoundaryDistance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                        int32_t height) {
    const auto pa = BoundaryPixels(a, width, height), pb = BoundaryPixels(b, width, height);
    // The mean depends on direction, so both are averaged. With a single pixel at (0, 0) against
    // pixels at (0, 0) and (4, 0), the means are 0 and 2, giving 1.
    return 0.5 * (MeanDistance(pa, pb) + MeanDistance(pb, pa));
}

std::vector<uint8_t> ReferenceExtend(const std::vector<uint8_t>& image, int32_t width,
                                     int32_t height, int32_t margin) {
    // The margin is added on each side and clamping repeats the nearest edge pixel: with width 5
    // and margin 2, output columns 0 to 2 read column 0 and columns 6 to 8 read column 4.
    const int32_t w = width + 2 * margin, h = height + 2 * margin;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] =
                image[static_cast<size_t>(std::clamp(y - margin, 0, height - 1)) * width +
                      std::clamp(x - margin, 0, width - 1)];
    return out;
}
