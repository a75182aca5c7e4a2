// Deterministic synthetic images for the tests: textured objects on textured
// backgrounds, rough masks, and the measures that compare masks.
#ifndef ZEFO_TESTS_SYNTHETIC_H
#define ZEFO_TESTS_SYNTHETIC_H

#include <cstdint>
#include <vector>

#include "zefo_obj.h"

struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    // Uniform in [lo, hi].
    int32_t Range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(Next() % static_cast<uint32_t>(hi - lo + 1));
    }
};

struct TestImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> truth;  // 0/1 true object mask
};

// The image's planes as the exports take them.
inline ImagePlanes PlanesOf(const TestImage& image) {
    return {image.planes[0].data(), image.planes[1].data(), image.planes[2].data()};
}

// BoundaryFitting of the mask, in place, on the image.
inline int FitBoundaryExport(std::vector<uint8_t>& mask, const TestImage& image,
                             const int32_t* topLeft, const int32_t* bottomRight, int32_t sizeCode,
                             int32_t mode) {
    const ImagePlanes planes = PlanesOf(image);
    return BoundaryFitting(mask.data(), &planes, image.width, image.height, topLeft, bottomRight,
                           sizeCode, mode);
}

std::vector<uint8_t> RandomBytes(Rng& rng, int64_t count, int32_t lo = 0, int32_t hi = 255);

// Object given by a 0/1 mask, rendered with its own texture and colour over a
// different background texture; noise adds +-noise to every sample.
TestImage RenderObject(const std::vector<uint8_t>& truth, int32_t width, int32_t height,
                       uint64_t seed, int32_t noise);

// Filled shapes as 0/1 masks.
std::vector<uint8_t> EllipseMask(int32_t width, int32_t height, double cx, double cy,
                                 double rx, double ry);
std::vector<uint8_t> PolygonMask(int32_t width, int32_t height,
                                 const std::vector<double>& xs, const std::vector<double>& ys);
std::vector<uint8_t> RectangleMask(int32_t width, int32_t height, int32_t x0, int32_t y0,
                                   int32_t x1, int32_t y1);

// Square dilation (radius > 0) or erosion (radius < 0) of a 0/1 mask, and a
// shift by (dx, dy) with background filling.
std::vector<uint8_t> Morph(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                           int32_t radius);
std::vector<uint8_t> Shift(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                           int32_t dx, int32_t dy);

// Edge-repeating copy with margin pixels on every side, pixel by pixel.
std::vector<uint8_t> ReferenceExtend(const std::vector<uint8_t>& image, int32_t width,
                                     int32_t height, int32_t margin);

double Iou(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// Mean distance from each boundary pixel of a to the nearest boundary pixel
// of b and back (symmetric mean).
double BoundaryDistance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                        int32_t width, int32_t height);

#endif
