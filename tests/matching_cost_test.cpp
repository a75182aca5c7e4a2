// Block costs: the bounded SAD between a block of the planes and a window of
// the phase images, on the per-pixel path and on the 8 x 8 tile path.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "api/select_kernels.h"
#include "matching/block_cost.h"
#include "support/kernels.h"
#include "support/level_image.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

// Three planes and twelve phase images with arbitrary contents: the cost only
// reads windows of them, so they need not be real reductions here.
struct CostFixture : LevelImage {
    using LevelImage::LevelImage;
    int32_t Cost(int32_t bx, int32_t by, int32_t bw, int32_t bh, int32_t px, int32_t py,
                 bool singlePlane, int32_t bound, SimdLevel level) const {
        return KernelsFor(level).blockCost(View(), {bx, by, bw, bh}, {px, py}, singlePlane, bound);
    }
    // The SAD written out from its definition, without any bound.
    int64_t Sad(int32_t bx, int32_t by, int32_t bw, int32_t bh, int32_t px, int32_t py,
                bool threePlanes) const {
        const int32_t phase = (px % 2 != 0 ? 1 : 0) + (py % 2 != 0 ? 2 : 0);
        const int32_t wq = width / 2;
        int64_t sum = 0;
        for (int32_t p = 0; p < (threePlanes ? 3 : 1); ++p) {
            for (int32_t r = 0; r < bh; ++r) {
                for (int32_t c = 0; c < bw; ++c) {
                    const int a = planes[p][static_cast<size_t>(by + r) * width + bx + c];
                    const int b = phases[4 * p + phase][static_cast<size_t>(py / 2 + r) * wq + px / 2 + c];
                    sum += std::abs(a - b);
                }
            }
        }
        return sum;
    }
    // Copies the block into the candidate's window of every plane's phase.
    void PlantCopy(int32_t bx, int32_t by, int32_t bw, int32_t bh, int32_t px, int32_t py) {
        const int32_t phase = (px % 2) + 2 * (py % 2);
        const int32_t wq = width / 2;
        for (int32_t p = 0; p < 3; ++p)
            for (int32_t r = 0; r < bh; ++r)
                for (int32_t c = 0; c < bw; ++c)
                    phases[4 * p + phase][static_cast<size_t>(py / 2 + r) * wq + px / 2 + c] =
                        planes[p][static_cast<size_t>(by + r) * width + bx + c];
    }
};

struct BlockShape {
    int32_t bw;
    int32_t bh;
};

}  // namespace

TEST(MatchingCost, IdenticalCandidateCostsZeroOnEveryLevel) {
    const BlockShape shapes[] = {{16, 16}, {8, 8}, {5, 3}, {16, 8}, {1, 1}};
    for (const auto shape : shapes) {
        for (int32_t px : {10, 11}) {
            for (int32_t py : {6, 7}) {
                SCOPED_TRACE(testing::Message() << shape.bw << "x" << shape.bh << " at " << px << "," << py);
                CostFixture f(64, 64);
                Rng rng(static_cast<uint64_t>(shape.bw * 131 + shape.bh * 7 + px * 3 + py));
                f.Randomize(rng, 0, 255);
                f.PlantCopy(20, 24, shape.bw, shape.bh, px, py);
                for (const SimdLevel level : EveryLevel())
                    for (const bool singlePlane : {false, true})
                        EXPECT_EQ(f.Cost(20, 24, shape.bw, shape.bh, px, py, singlePlane,
                                         NoMatchCost, level), 0);
            }
        }
    }
}

TEST(MatchingCost, CostEqualToTheBoundIsNotBelowIt) {
    // Around the exact SAD the bound decides: one above returns the SAD, the
    // SAD itself comes back as the bound (per pixel) or not below it (tiles).
    Rng rng(5);
    CostFixture f(80, 80);
    f.Randomize(rng, 0, 255);
    for (const auto shape : {BlockShape{16, 16}, BlockShape{8, 16}, BlockShape{7, 9}}) {
        for (const bool singlePlane : {false, true}) {
            const int32_t sad = static_cast<int32_t>(f.Sad(12, 14, shape.bw, shape.bh, 21, 30, !singlePlane));
            for (const SimdLevel level : EveryLevel()) {
                SCOPED_TRACE(testing::Message() << shape.bw << "x" << shape.bh << " single " << singlePlane
                                                << " level " << static_cast<int>(level));
                EXPECT_EQ(f.Cost(12, 14, shape.bw, shape.bh, 21, 30, singlePlane, sad + 1, level), sad);
                EXPECT_GE(f.Cost(12, 14, shape.bw, shape.bh, 21, 30, singlePlane, sad, level), sad);
                if (shape.bw % 8 != 0 || shape.bh % 8 != 0) {
                    EXPECT_EQ(f.Cost(12, 14, shape.bw, shape.bh, 21, 30, singlePlane, sad, level), sad);
                }
                EXPECT_GE(f.Cost(12, 14, shape.bw, shape.bh, 21, 30, singlePlane, sad - 1, level), sad - 1);
            }
        }
    }
}

TEST(MatchingCost, EveryLevelAgreesWithTheDefinitionOnRandomBlocksAndBounds) {
    Rng rng(77);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t width = rng.Range(34, 90);
        const int32_t height = rng.Range(34, 90);
        CostFixture f(width, height);
        // Narrow value ranges give small costs, so bounds land on both sides.
        const int32_t spread = trial % 3 == 0 ? 3 : 255;
        f.Randomize(rng, 0, spread);
        // Tile-sized blocks, and blocks clipped to sizes that are not
        // multiples of 8.
        const int32_t sides[] = {8, 16, 24, 1, 3, 5, 9, 12, 15};
        const int32_t bw = sides[rng.Range(0, 8)];
        const int32_t bh = sides[rng.Range(0, 8)];
        if (bw > width / 2 || bh > height / 2) continue;
        const int32_t bx = rng.Range(0, width - bw);
        const int32_t by = rng.Range(0, height - bh);
        const int32_t px = rng.Range(0, 2 * (width / 2 - bw) + 1);
        const int32_t py = rng.Range(0, 2 * (height / 2 - bh) + 1);
        const bool singlePlane = rng.Range(0, 1) == 1;
        const int64_t sad = f.Sad(bx, by, bw, bh, px, py, !singlePlane);
        const int32_t bounds[] = {NoMatchCost, static_cast<int32_t>(sad), static_cast<int32_t>(sad) + 1,
                                  static_cast<int32_t>(sad) - 1, rng.Range(0, static_cast<int32_t>(sad) + 10), 0,
                                  INT32_MAX};
        for (const int32_t bound : bounds) {
            for (const SimdLevel level : EveryLevel()) {
                SCOPED_TRACE(testing::Message() << "trial " << trial << " block " << bw << "x" << bh
                                                << " bound " << bound << " level "
                                                << static_cast<int>(level));
                const int32_t cost = f.Cost(bx, by, bw, bh, px, py, singlePlane, bound, level);
                if (sad < bound) {
                    EXPECT_EQ(cost, sad);
                } else {
                    EXPECT_GE(cost, bound);
                }
            }
        }
    }
}

TEST(MatchingCost, ExtremeContrastOnThreePlanes) {
    CostFixture f(32, 32);
    for (auto& p : f.phases) p.assign(p.size(), 255);
    f.Refresh();
    for (const SimdLevel level : EveryLevel()) {
        EXPECT_EQ(f.Cost(8, 8, 8, 8, 2, 4, false, NoMatchCost, level), 3 * 64 * 255);
        EXPECT_EQ(f.Cost(0, 0, 16, 16, 0, 0, false, NoMatchCost, level), 3 * 256 * 255);
        EXPECT_EQ(f.Cost(8, 8, 8, 8, 2, 4, true, NoMatchCost, level), 64 * 255);
    }
}

TEST(MatchingCost, TilePathRunsOnlyForWholeTiles) {
    // Every pixel of plane 0 differs by 1: a path that checks the bound after
    // each pixel stops just past it, one that checks after each tile stops at
    // a multiple of 64.  Every level abandons a candidate where the plain
    // routine does.
    struct Case {
        int32_t bw, bh, expected;
    };
    const Case cases[] = {
        {16, 16, 64}, {8, 8, 64}, {16, 24, 64}, {4, 4, 11}, {16, 12, 11}, {12, 16, 11}, {7, 8, 11},
    };
    CostFixture f(64, 64);
    for (auto& p : f.planes) p.assign(p.size(), 1);
    f.Refresh();
    for (const auto& c : cases) {
        for (const SimdLevel level : EveryLevel()) {
            SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << " level " << static_cast<int>(level));
            EXPECT_EQ(f.Cost(0, 0, c.bw, c.bh, 0, 0, true, 10, level), c.expected);
        }
    }
}

TEST(MatchingCost, SinglePlaneNeverReadsPlanesOneAndTwo) {
    Rng rng(9);
    CostFixture f(48, 48);
    f.Randomize(rng, 0, 255);
    const int64_t sad = f.Sad(4, 6, 16, 16, 3, 5, false);
    PlaneSet onlyFirst{f.planes[0].data(), nullptr, nullptr};
    std::array<const uint8_t*, 12> firstPhases{};
    for (int i = 0; i < 4; ++i) firstPhases[i] = f.phases[i].data();
    for (const SimdLevel level : EveryLevel()) {
        const LevelView view{onlyFirst, firstPhases.data(), f.width, f.height};
        EXPECT_EQ(KernelsFor(level).blockCost(view, {4, 6, 16, 16}, {3, 5}, /*singlePlane=*/true,
                                              NoMatchCost),
                  sad);
    }
}

TEST(MatchingCost, TileCostIsTheExactSadOfSixtyFourPixels) {
    Rng rng(21);
    for (int trial = 0; trial < 50; ++trial) {
        const int32_t width = rng.Range(16, 40);
        const int32_t wq = rng.Range(8, 30);
        const std::vector<uint8_t> plane = RandomBytes(rng, width * 20);
        const std::vector<uint8_t> reduced = RandomBytes(rng, wq * 12);
        const int32_t x = rng.Range(0, width - 8), y = rng.Range(0, 12);
        const int32_t column = rng.Range(0, wq - 8), row = rng.Range(0, 4);
        int32_t expected = 0;
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                expected += std::abs(plane[static_cast<size_t>(y + r) * width + x + c] -
                                     reduced[static_cast<size_t>(row + r) * wq + column + c]);
        EXPECT_EQ(TileCost(reduced.data(), wq, column, row, plane.data(), width, x, y), expected);
    }
    // The largest sum: every difference 255.
    const std::vector<uint8_t> zeros(64, 0), full(64, 255);
    EXPECT_EQ(TileCost(full.data(), 8, 0, 0, zeros.data(), 8, 0, 0), 16320);
    EXPECT_EQ(TileCost(zeros.data(), 8, 0, 0, full.data(), 8, 0, 0), 16320);
}

TEST(MatchingCost, SumsBeyondThirtyTwoBitsStayAboveTheBound) {
    // 1700 x 1700 pixels of contrast 255 on three planes sum to more than
    // INT32_MAX: the cost must not wrap to a small or negative value.
    const int32_t side = 1700;
    const int32_t width = 2 * side;
    // Only the block's rows of the planes and one window of the phase images
    // (stride width / 2) are read.
    std::vector<uint8_t> plane(static_cast<size_t>(width) * side, 0);
    std::vector<uint8_t> phase(static_cast<size_t>(side) * side, 255);
    const uint8_t* phases[12];
    for (auto& p : phases) p = phase.data();
    const PlaneSet planes{plane.data(), plane.data(), plane.data()};
    ASSERT_GT(int64_t{3} * 255 * side * side, int64_t{INT32_MAX});
    for (const SimdLevel level : EveryLevel()) {
        const LevelView view{planes, phases, width, side};
        EXPECT_EQ(KernelsFor(level).blockCost(view, {0, 0, side, side}, {0, 0}, false, INT32_MAX),
                  INT32_MAX);
    }
}
