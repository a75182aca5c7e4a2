// A corner's refinement on a crop around it must give the corner that the
// same refinement gives on the phase images of the whole canvas, wherever
// the corner lies (on and near the borders, in the margins, on small images
// the crop cannot fit inside) and whatever the costs (ties included), with
// every kernel level.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "corner/corner_crop.h"
#include "corner/fit_corners.h"
#include "imaging/canvas.h"
#include "corner/refine_corner.h"
#include "support/kernels.h"
#include "support/level_image.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

// Corners to start from: the image's corners, pixels next to its borders,
// and random ones.
std::vector<PixelPoint> Starts(int32_t w, int32_t h, Rng& rng) {
    std::vector<PixelPoint> starts;
    const int32_t xs[] = {0, 1, 2, w / 2, w - 3, w - 2, w - 1};
    const int32_t ys[] = {0, 1, h / 3, h - 2, h - 1};
    for (const int32_t x : xs)
        for (const int32_t y : ys)
            if (x >= 0 && y >= 0 && x < w && y < h) starts.push_back({x, y});
    for (int32_t k = 0; k < 12; ++k) starts.push_back({rng.Range(0, w - 1), rng.Range(0, h - 1)});
    return starts;
}

}  // namespace

// The crop is cut from the canvas with margins without building it; the
// expected corner comes from the canvas built in full.
TEST(CornerCrop, GivesTheWholeCanvasRefinement) {
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {2, 3}, {17, 17}, {40, 33}, {61, 90}, {150, 47}, {203, 181}};
    const CornerMargins margins[] = {{0, 0, 0, 0}, {16, 0, 32, 16}, {32, 32, 0, 0}};
    // Full-range noise, nearly flat noise (many equal costs) and one value
    // (every cost equal: the first candidate wins).
    struct Values {
        int32_t lo, hi;
    };
    const Values values[] = {{0, 255}, {100, 102}, {7, 7}};
    const int32_t blockSizes[] = {1, 2, 3, 4, 6, 8, 15, 16, 17, 32};
    uint64_t seed = 1;
    for (const Size size : sizes) {
        for (const CornerMargins m : margins) {
            for (const Values v : values) {
                Rng rng(seed++);
                LevelImage host(size.w, size.h);
                host.Randomize(rng, v.lo, v.hi);
                const CanvasShape shape{size.w, size.h, m.left, m.top, m.right, m.bottom};
                const int32_t wc = CanvasWidth(shape), hc = CanvasHeight(shape);
                LevelImage canvas(wc, hc);
                for (int p = 0; p < 3; ++p) {
                    AddEdgeMargins(host.planes[p].data(), size.w, size.h, canvas.planes[p].data(),
                                   m.top, m.bottom, m.left, m.right);
                }
                canvas.BuildPhases();
                const std::vector<PixelPoint> starts = Starts(wc, hc, rng);
                for (const int32_t s : blockSizes) {
                    // Exactly the room asked for, so that a write past it is caught.
                    std::vector<uint8_t> room(static_cast<size_t>(CornerCropBytes(s)), 0xA5);
                    for (const bool singlePlane : {false, true}) {
                        for (const PixelPoint start : starts) {
                            PixelPoint expected = start;
                            ASSERT_EQ(RefineCornerAtSize(PlainKernels(), &expected,
                                                         &canvas.imagePlanes,
                                                         canvas.phasePointers.data(), wc, hc, s,
                                                         singlePlane),
                                      Status::Done);
                            for (const SimdLevel level : EveryLevel()) {
                                SCOPED_TRACE(testing::Message()
                                             << size.w << " x " << size.h << ", margins "
                                             << m.left << " " << m.top << " " << m.right << " "
                                             << m.bottom << ", values " << v.lo << ".." << v.hi
                                             << ", s " << s << ", single " << singlePlane
                                             << ", start " << start.x << "," << start.y
                                             << ", level " << static_cast<int>(level));
                                PixelPoint corner = start;
                                ASSERT_TRUE(RefineCornerInCrop(KernelsFor(level), &corner,
                                                               host.imagePlanes, shape, s,
                                                               singlePlane, room.data()));
                                EXPECT_EQ(corner.x, expected.x);
                                EXPECT_EQ(corner.y, expected.y);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(CornerCrop, RefusesWhatItCannotServe) {
    LevelImage image(40, 30, 9, 9);
    std::vector<uint8_t> room(static_cast<size_t>(CornerCropBytes(16)));
    struct Case {
        PixelPoint corner;
        int32_t s;
    };
    // Sizes below 1 or beyond the crops' largest block; corners outside.
    const Case cases[] = {{{5, 5}, 0},   {{5, 5}, -3},  {{5, 5}, 1 << 20}, {{-1, 5}, 16},
                          {{5, -1}, 16}, {{40, 5}, 16}, {{5, 30}, 16}};
    for (const Case& c : cases) {
        PixelPoint corner = c.corner;
        EXPECT_FALSE(RefineCornerInCrop(PlainKernels(), &corner, image.imagePlanes,
                                        {40, 30, 0, 0, 0, 0}, c.s, false, room.data()));
        EXPECT_EQ(corner.x, c.corner.x);
        EXPECT_EQ(corner.y, c.corner.y);
    }
    EXPECT_EQ(CornerCropBytes(0), -1);
    EXPECT_EQ(CornerCropBytes(1 << 20), -1);
}

// Windows of the canvas copied without building it: inside the image,
// across each margin, wholly inside a margin or a corner of margins, and
// the whole canvas.
TEST(CanvasWindow, CopiesWhatTheBuiltCanvasHolds) {
    Rng rng(5);
    const int32_t w = 23, h = 11;
    const std::vector<uint8_t> image = RandomBytes(rng, int64_t{w} * h);
    const CanvasShape shape{w, h, 16, 32, 0, 16};
    const int32_t wc = CanvasWidth(shape), hc = CanvasHeight(shape);
    std::vector<uint8_t> built(static_cast<size_t>(wc) * hc);
    AddEdgeMargins(image.data(), w, h, built.data(), shape.top, shape.bottom, shape.left,
                   shape.right);
    struct Window {
        int32_t x, y, w, h;
    };
    const Window windows[] = {{18, 35, 5, 4},  {10, 30, 12, 6}, {0, 0, 7, 9},  {2, 40, 3, 19},
                              {30, 50, 9, 9},  {0, 0, wc, hc},  {38, 0, 1, 1}, {15, 31, 24, 13}};
    for (const Window& win : windows) {
        SCOPED_TRACE(testing::Message() << win.x << "," << win.y << " " << win.w << "x" << win.h);
        std::vector<uint8_t> expected(static_cast<size_t>(win.w) * win.h);
        CropMargins(built.data(), wc, hc, expected.data(), win.x, win.y, win.w, win.h);
        std::vector<uint8_t> copied(expected.size(), 0xEE);
        CopyCanvasWindow(image.data(), shape, win.x, win.y, win.w, win.h, copied.data());
        EXPECT_EQ(copied, expected);
    }
    // A window reaching past the canvas copies nothing.
    std::vector<uint8_t> untouched(16, 0xEE);
    CopyCanvasWindow(image.data(), shape, wc - 2, 0, 4, 4, untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));
}
