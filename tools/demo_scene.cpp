// Procedural textures and the star-shaped object of the demo scene.  Every
// value comes from a hash of its position and the seed, so a scene is the
// same on every machine and every run.
#include "demo_scene.h"

#include <algorithm>
#include <cmath>

namespace {

uint64_t Mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// A value in [0, 1) fixed by the lattice point and the seed.
double LatticeValue(int64_t x, int64_t y, uint64_t seed) {
    const uint64_t h = Mix(seed ^ Mix(static_cast<uint64_t>(x) * 0x100000001B3ull ^
                                      Mix(static_cast<uint64_t>(y))));
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

// Smooth value noise in [0, 1) with features about `scale` pixels wide.
double ValueNoise(double x, double y, double scale, uint64_t seed) {
    const double fx = x / scale, fy = y / scale;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double tx = fx - x0, ty = fy - y0;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const auto ix = static_cast<int64_t>(x0), iy = static_cast<int64_t>(y0);
    const double a = LatticeValue(ix, iy, seed), b = LatticeValue(ix + 1, iy, seed);
    const double c = LatticeValue(ix, iy + 1, seed), d = LatticeValue(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// Grain of +-1 that changes from pixel to pixel.
double Grain(int32_t x, int32_t y, uint64_t seed) {
    return 2.0 * LatticeValue(x, y, seed ^ 0x5151) - 1.0;
}

struct Rgb {
    double r, g, b;
};

// Blue-green stone: two octaves of noise and fine grain.
Rgb Background(int32_t x, int32_t y, uint64_t seed) {
    const double n = 0.65 * ValueNoise(x, y, 14.0, seed) + 0.35 * ValueNoise(x, y, 5.0, seed + 7);
    const double grain = 9.0 * Grain(x, y, seed);
    return {40 + 70 * n + grain, 90 + 80 * n + grain, 120 + 70 * n + grain};
}

// Warm orange with wavy stripes and its own noise, clearly unlike the
// background in colour but with texture at the same scales.
Rgb ObjectColour(int32_t x, int32_t y, uint64_t seed) {
    const double n = ValueNoise(x, y, 9.0, seed + 101);
    const double stripes = 0.5 + 0.5 * std::sin((x + 0.6 * y) / 4.0 + 3.0 * n);
    const double grain = 9.0 * Grain(x, y, seed + 3);
    return {170 + 60 * stripes + grain, 90 + 50 * n + 25 * stripes + grain, 30 + 40 * n + grain};
}

// Even-odd rule over the polygon's edges.
bool InsidePolygon(double x, double y, const std::vector<double>& xs,
                   const std::vector<double>& ys) {
    bool inside = false;
    const size_t n = std::min(xs.size(), ys.size());
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        if ((ys[i] > y) != (ys[j] > y) &&
            x < xs[j] + (xs[i] - xs[j]) * (y - ys[j]) / (ys[i] - ys[j]))
            inside = !inside;
    }
    return inside;
}

// The object: the polygon when one is given, else a five-pointed star with
// a slow wobble.
bool InsideObject(double x, double y, const SceneOptions& options) {
    if (options.polygonX.size() >= 3 && options.polygonY.size() >= 3)
        return InsidePolygon(x, y, options.polygonX, options.polygonY);
    const double dx = x - options.centreX, dy = y - options.centreY;
    const double distance = std::sqrt(dx * dx + dy * dy);
    const double angle = std::atan2(dy, dx) - options.rotation;
    const double outline =
        options.radius * (1.0 + 0.22 * std::cos(5.0 * angle) + 0.06 * std::sin(2.0 * angle + 1.1));
    return distance <= outline;
}

uint8_t ToByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

}  // namespace

Scene MakeScene(const SceneOptions& options) {
    Scene scene;
    scene.width = options.width;
    scene.height = options.height;
    const size_t count = static_cast<size_t>(options.width) * static_cast<size_t>(options.height);
    scene.rgb.assign(3 * count, 0);
    scene.truth.assign(count, 0);
    for (int32_t y = 0; y < options.height; ++y) {
        for (int32_t x = 0; x < options.width; ++x) {
            const size_t i = static_cast<size_t>(y) * options.width + x;
            scene.truth[i] = InsideObject(x, y, options) ? 1 : 0;
            // Four samples per pixel give the edge the soft step of a lens.
            int32_t inside = 0;
            for (int s = 0; s < 4; ++s)
                inside += InsideObject(x - 0.25 + 0.5 * (s & 1), y - 0.25 + 0.5 * (s >> 1), options);
            const double cover = inside / 4.0;
            const Rgb back = Background(x, y, options.seed);
            const Rgb front = ObjectColour(x, y, options.seed);
            scene.rgb[3 * i] = ToByte(back.r + (front.r - back.r) * cover);
            scene.rgb[3 * i + 1] = ToByte(back.g + (front.g - back.g) * cover);
            scene.rgb[3 * i + 2] = ToByte(back.b + (front.b - back.b) * cover);
        }
    }
    return scene;
}

std::vector<uint8_t> MakeRoughMask(const std::vector<uint8_t>& truth, int32_t width,
                                   int32_t height, int32_t grow, int32_t dx, int32_t dy) {
    // Square dilation (or erosion) as two one-dimensional passes.
    const int32_t reach = std::abs(grow);
    const uint8_t keep = grow >= 0 ? 1 : 0;  // the value that spreads
    std::vector<uint8_t> rows(truth.size()), grown(truth.size());
    auto at = [&](const std::vector<uint8_t>& m, int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return static_cast<uint8_t>(0);
        return static_cast<uint8_t>(m[static_cast<size_t>(y) * width + x] != 0 ? 1 : 0);
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t value = 1 - keep;
            for (int32_t k = -reach; k <= reach && value != keep; ++k)
                if (x + k >= 0 && x + k < width && at(truth, x + k, y) == keep) value = keep;
            rows[static_cast<size_t>(y) * width + x] = value;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t value = 1 - keep;
            for (int32_t k = -reach; k <= reach && value != keep; ++k)
                if (y + k >= 0 && y + k < height && at(rows, x, y + k) == keep) value = keep;
            grown[static_cast<size_t>(y) * width + x] = value;
        }
    }
    std::vector<uint8_t> shifted(truth.size(), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            shifted[static_cast<size_t>(y) * width + x] = at(grown, x - dx, y - dy);
    return shifted;
}

double MaskIou(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t both = 0, either = 0;
    const size_t count = std::min(a.size(), b.size());
    for (size_t i = 0; i < count; ++i) {
        const bool inA = a[i] != 0, inB = b[i] != 0;
        both += inA && inB;
        either += inA || inB;
    }
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}
