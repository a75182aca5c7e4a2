// Frame generation for the benchmarks, on the tests' deterministic texture
// and shape generators.
#include "frames.h"

#include <cmath>
#include <map>
#include <utility>

#include "support/synthetic.h"

namespace {

using SizeKey = std::pair<int32_t, int32_t>;
using SceneKey = std::pair<SizeKey, SizeKey>;

// The result's rough mask stays empty: each caller fills it afterwards, since the object and
// corner scenes build it differently.
Frame Render(const std::vector<uint8_t>& truth, int32_t width, int32_t height, uint64_t seed) {
    const TestImage image = RenderObject(truth, width, height, seed, 6);
    Frame frame;
    frame.width = width;
    frame.height = height;
    for (int32_t p = 0; p < 3; ++p) frame.planes[p] = image.planes[p];
    frame.truth = truth;
    return frame;
}

}  // namespace

// The object's size is part of the key, so a small and a full-size object in the same frame are
// cached apart. The returned reference stays valid as further sizes are added, because std::map
// never moves its nodes.
const Frame& ObjectFrame(int32_t width, int32_t height, int32_t objectWidth, int32_t objectHeight) {
    static std::map<SceneKey, Frame> frames;
    const SceneKey key{{width, height}, {objectWidth, objectHeight}};
    auto found = frames.find(key);
    if (found != frames.end()) return found->second;

    // An ellipse of radii 0.326 W and 0.326 H has a third of the frame's
    // area; the waves add and take away about as much as each other.
    const double cx = width / 2.0, cy = height / 2.0;
    const double rx = 0.326 * objectWidth, ry = 0.326 * objectHeight;
    std::vector<double> xs, ys;
    const int32_t vertices = 96;
    for (int32_t i = 0; i < vertices; ++i) {
        const double t = 2.0 * M_PI * i / vertices;
        // Whole-number frequencies make the outline close on itself after a full turn. The factor
        // stays within 1 ± 0.19, so a 640 wide object reaches at most 208.64 * 1.19, about 248
        // pixels, from the centre, short of the 320 to the border.
        const double wave = 1.0 + 0.10 * std::sin(3 * t) + 0.06 * std::cos(5 * t) + 0.03 * std::sin(11 * t);
        xs.push_back(cx + rx * wave * std::cos(t));
        ys.push_back(cy + ry * wave * std::sin(t));
    }
    Frame frame = Render(PolygonMask(width, height, xs, ys), width, height, 17);
    frame.rough = Morph(Shift(frame.truth, width, height, 3, -2), width, height, 2);
    return frames.emplace(key, std::move(frame)).first->second;
}

const CornerFrame& QuadFrame(int32_t width, int32_t height) {
    static std::map<SizeKey, CornerFrame> frames;
    auto found = frames.find({width, height});
    if (found != frames.end()) return found->second;

    // The corners run around the outline from the top left through the top right, as PolygonMask
    // gets them; the offsets below use the same order.
    const double fx[4] = {0.20, 0.78, 0.74, 0.24}, fy[4] = {0.18, 0.24, 0.80, 0.76};
    std::vector<double> xs, ys;
    for (int32_t i = 0; i < 4; ++i) {
        xs.push_back(fx[i] * width + 0.5);
        ys.push_back(fy[i] * height + 0.5);
    }
    CornerFrame corner;
    corner.frame = Render(PolygonMask(width, height, xs, ys), width, height, 23);
    // Render left this vector empty, so it must get its full size before the marks are written by
    // index.
    corner.frame.rough.assign(static_cast<size_t>(width) * height, 0);
    const int32_t offX[4] = {3, -4, 2, -3}, offY[4] = {-2, 3, 4, -3};
    for (int32_t i = 0; i < 4; ++i) {
        // For 640 x 480 the first corner is (128.5, 86.9), cut to (128, 86); the mark then covers
        // columns 129 to 133 and rows 82 to 86, with its centre at (131, 84). Nothing clips a
        // mark, so the frame must be large enough to hold it.
        const int32_t x0 = static_cast<int32_t>(xs[i]) + offX[i] - 2;
        const int32_t y0 = static_cast<int32_t>(ys[i]) + offY[i] - 2;
        for (int32_t y = y0; y < y0 + 5; ++y)
            for (int32_t x = x0; x < x0 + 5; ++x) corner.frame.rough[static_cast<size_t>(y) * width + x] = 1;
        corner.starts[i] = {x0 + 2, y0 + 2};
    }
    return frames.emplace(SizeKey{width, height}, std::move(corner)).first->second;
}

const std::vector<uint8_t>& BlobMask(int32_t width, int32_t height) {
    static std::map<SizeKey, std::vector<uint8_t>> masks;
    auto found = masks.find({width, height});
    if (found != masks.end()) return found->second;

    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    Rng rng(31);
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t rx = rng.Range(3, width / 40 + 4), ry = rng.Range(3, height / 40 + 4);
        // The centre's bounds depend on the radii just drawn and keep the whole ellipse inside the
        // frame, so the writes below need no border test.
        const int32_t cx = rng.Range(rx, width - 1 - rx), cy = rng.Range(ry, height - 1 - ry);
        for (int32_t y = cy - ry; y <= cy + ry; ++y)
            for (int32_t x = cx - rx; x <= cx + rx; ++x) {
                const double u = double(x - cx) / rx, v = double(y - cy) / ry;
                // Overlapping ellipses merge into one region, so the mask can hold fewer than 200.
                if (u * u + v * v <= 1.0) mask[static_cast<size_t>(y) * width + x] = 1;
            }
    }
    return masks.emplace(SizeKey{width, height}, std::move(mask)).first->second;
}
