/*
 * Checks BoundaryDistance against a slow reference on 200 random rounds. Each round draws a mask,
 * a box inside it and a limit, lets BoundaryDistance fill a 16-bit buffer the size of the box, and
 * asks Relaxed for the same distances in 32 bits. The two must agree exactly, pixel by pixel. The
 * generator has a fixed seed, so the round number in a failure's trace is enough to find the case
 * again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "colour/band_distance.h"
#include "support/synthetic.h"

namespace {

using zefo::DistanceDiagonal;
using zefo::DistanceStep;

// The same distances by relaxing every pixel against its eight neighbours
// until nothing changes.
std::vector<int32_t> Relaxed(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                             const zefo::PixelBox& box, int32_t limit) {
    const int32_t w = zefo::BoxWidth(box), h = zefo::BoxHeight(box);
    // Starting every pixel at the limit is what saturates the result: a candidate is taken only
    // when smaller, so nothing ever ends above it.
    std::vector<int32_t> d(static_cast<size_t>(w) * h, limit);
    auto at = [&](int32_t x, int32_t y) { return mask[static_cast<size_t>(y) * width + x] != 0; };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t ix = box.x0 + x, iy = box.y0 + y;
            const bool inside = at(ix, iy);
            // Edges look at the whole image, not just the box: in a row 0 0 1 1 with the box
            // starting at column 2, that column is still an edge because column 1 differs. The
            // image border itself is no edge.
            const bool edge = (ix > 0 && at(ix - 1, iy) != inside) ||
                              (ix < width - 1 && at(ix + 1, iy) != inside) ||
                              (iy > 0 && at(ix, iy - 1) != inside) ||
                              (iy < height - 1 && at(ix, iy + 1) != inside);
            if (edge) d[static_cast<size_t>(y) * w + x] = 0;
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                int32_t& here = d[static_cast<size_t>(y) * w + x];
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t qx = x + dx, qy = y + dy;
                        // Paths stay inside the box, so an edge pixel outside it lends no distance
                        // to those within.
                        if ((dx == 0 && dy == 0) || qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                        const int32_t step = dx != 0 && dy != 0 ? DistanceDiagonal : DistanceStep;
                        const int32_t candidate = d[static_cast<size_t>(qy) * w + qx] + step;
                        if (candidate < here) {
                            here = candidate;
                            changed = true;
                        }
                    }
                }
            }
        }
    }
    return d;
}

// Random masks, sparse dots and boxes of every position, against relaxing
// to the end; the limit saturates.  Rows up to 80 wide let the passes along
// a row reach farther than one step.
TEST(BandDistance, MatchesRelaxingUntilNothingChanges) {
    Rng rng(9);
    for (int32_t round = 0; round < 200; ++round) {
        const int32_t width = rng.Range(1, 80), height = rng.Range(1, 30);
        const int32_t density = rng.Range(1, 12);
        std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
        // A density of 1 marks every pixel, which leaves no edge and expects the limit everywhere;
        // 12 marks about one in twelve.
        for (auto& v : mask) v = rng.Range(1, density) == 1 ? 1 : 0;
        zefo::PixelBox box{rng.Range(0, width - 1), rng.Range(0, height - 1), 0, 0};
        // Drawing the far corner from the near one onwards keeps the box at least one pixel wide
        // and high, both corners included.
        box.x1 = rng.Range(box.x0, width - 1);
        box.y1 = rng.Range(box.y0, height - 1);
        // Small and large limits, and one past the signed 16-bit range.
        const int32_t limits[] = {5 * DistanceStep, 1000, 40000};
        const int32_t limit = limits[rng.Range(0, 2)];
        std::vector<uint16_t> found(static_cast<size_t>(zefo::BoxWidth(box)) * zefo::BoxHeight(box));
        zefo::BoundaryDistance(mask.data(), width, height, box, limit, found.data());
        const std::vector<int32_t> expected = Relaxed(mask, width, height, box, limit);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << width << "x" << height);
        ASSERT_EQ(std::vector<int32_t>(found.begin(), found.end()), expected);
    }
}

}  // namespace
