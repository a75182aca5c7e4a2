/*
 * Runs FitBoundaryExport on rendered images whose true object mask is known, so the result can be
 * measured instead of compared with stored output. The first test spoils the true mask in a chosen
 * way, fits it back and demands a minimum gain in overlap and in boundary distance. The second
 * fits the same rough mask written with two sets of byte values and demands identical results. The
 * fit overwrites the mask it is given, so every call starts from its own copy of the rough one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/synthetic.h"
#include "zefo_obj.h"

namespace {

// Passed for both corners when the host gives no box.
constexpr int32_t kNoBox[2] = {-1, -1};

enum class Rough { Grown, Shrunk, Shifted, ShiftedDown, ShiftedUp };

struct Case {
    const char* name;
    int32_t width, height;
    // Takes the frame size, so one shape serves both the even 144x112 and the odd 161x121 frames.
    std::function<std::vector<uint8_t>(int32_t, int32_t)> shape;
    uint64_t seed;
    int32_t noise;
    Rough rough;
};

std::vector<uint8_t> Ellipse(int32_t w, int32_t h) {
    // In a 144x112 frame the centre is (72, 56) and the radii are about 40 and 30, which leaves
    // over 25 pixels to each border for growing or shifting by 3.
    return EllipseMask(w, h, w * 0.5, h * 0.5, w * 0.28, h * 0.27);
}
std::vector<uint8_t> Rectangle(int32_t w, int32_t h) {
    return RectangleMask(w, h, 30, 25, w - 35, h - 30);
}
std::vector<uint8_t> Quadrilateral(int32_t w, int32_t h) {
    // The first list holds x and the second y, paired by index: at 144x112 the corners are (30,
    // 20), (114, 30), (94, 92) and (40, 87).
    return PolygonMask(w, h, {30.0, w - 30.0, w - 50.0, 40.0}, {20.0, 30.0, h - 20.0, h - 25.0});
}
// Cut by the left border, so the fit runs on a canvas with margins.
std::vector<uint8_t> AtTheBorder(int32_t w, int32_t h) {
    // At width 144 the ellipse spans x from about -40 to 60, so the frame cuts off its left part.
    return EllipseMask(w, h, 10, h * 0.5, w * 0.35, h * 0.33);
}

std::vector<uint8_t> RoughMask(const std::vector<uint8_t>& truth, int32_t w, int32_t h,
                               Rough rough) {
    switch (rough) {
        case Rough::Grown: return Morph(truth, w, h, 3);
        case Rough::Shrunk: return Morph(truth, w, h, -3);
        case Rough::Shifted: return Shift(truth, w, h, 3, -2);
        case Rough::ShiftedDown: return Shift(truth, w, h, 0, 3);
        case Rough::ShiftedUp: return Shift(truth, w, h, 0, -3);
    }
    // Each enumerator returns above; this covers a value outside the enumeration.
    return truth;
}

TEST(BoundaryEndToEnd, RoughMasksMoveOntoTheObject) {
    // Objects cut by a border are grown or moved along the border only: a
    // mask shrunk away from the border leaves a band that no image edge
    // explains.
    const std::vector<Case> cases = {
        {"ellipse grown", 144, 112, Ellipse, 1, 0, Rough::Grown},
        {"ellipse shrunk, odd size", 161, 121, Ellipse, 2, 12, Rough::Shrunk},
        {"ellipse shifted, heavy noise", 144, 112, Ellipse, 3, 30, Rough::Shifted},
        {"rectangle grown", 144, 112, Rectangle, 1, 12, Rough::Grown},
        {"rectangle shifted, odd size", 161, 121, Rectangle, 2, 0, Rough::Shifted},
        {"rectangle shrunk, heavy noise", 144, 112, Rectangle, 3, 30, Rough::Shrunk},
        {"quadrilateral grown, heavy noise", 144, 112, Quadrilateral, 2, 30, Rough::Grown},
        {"quadrilateral shrunk, odd size", 161, 121, Quadrilateral, 1, 12, Rough::Shrunk},
        {"quadrilateral shifted", 144, 112, Quadrilateral, 3, 0, Rough::Shifted},
        {"border object grown", 144, 112, AtTheBorder, 1, 12, Rough::Grown},
        {"border object shifted down, odd size", 161, 121, AtTheBorder, 2, 30, Rough::ShiftedDown},
        {"border object shifted up", 144, 112, AtTheBorder, 3, 0, Rough::ShiftedUp},
    };
    for (const auto& c : cases) {
        const auto truth = c.shape(c.width, c.height);
        const TestImage image = RenderObject(truth, c.width, c.height, c.seed, c.noise);
        const auto rough = RoughMask(truth, c.width, c.height, c.rough);
        const double iouBefore = Iou(rough, truth);
        const double distanceBefore = BoundaryDistance(rough, truth, c.width, c.height);
        // Also keeps the divisor of the gain below above 0.08.
        ASSERT_LT(iouBefore, 0.92) << c.name;  // there is something to gain
        for (int32_t sizeCode = 1; sizeCode <= 3; ++sizeCode) {
            for (int32_t mode = 0; mode <= 2; ++mode) {
                SCOPED_TRACE(testing::Message() << c.name << ", size code " << sizeCode
                                                << ", mode " << mode);
                // Without a fresh copy, later modes would start from an already fitted mask and
                // the figures taken before the loop would not apply.
                auto mask = rough;
                ASSERT_EQ(FitBoundaryExport(mask, image, kNoBox, kNoBox, sizeCode, mode), ZEFO_OK);
                // Gain is relative to what was missing: from an overlap of 0.80 the fit must reach
                // at least 0.88, and from a distance of 3 pixels it must come down to 1.8.
                const double iou = Iou(mask, truth);
                const double distance = BoundaryDistance(mask, truth, c.width, c.height);
                // A clear share of what there was to gain, and the boundary
                // clearly closer.
                EXPECT_GE((iou - iouBefore) / (1.0 - iouBefore), 0.4)
                    << "IoU " << iouBefore << " -> " << iou;
                EXPECT_LE(distance, 0.6 * distanceBefore)
                    << "distance " << distanceBefore << " -> " << distance;
            }
        }
    }
}

TEST(BoundaryEndToEnd, AnyNonzeroByteIsObject) {
    const int32_t w = 150, h = 118;
    const auto truth = AtTheBorder(w, h);
    const TestImage image = RenderObject(truth, w, h, 6, 10);
    const auto rough = Morph(truth, w, h, 2);
    auto bytes = rough;
    Rng rng(5);
    // Background stays 0 while object pixels get mixed nonzero values, so code that looked for one
    // particular value would see holes in the object.
    for (auto& b : bytes) b = b != 0 ? static_cast<uint8_t>(rng.Range(1, 255)) : 0;
    // The box encloses the true object, which spans about y 20 to 98 and x up to 62.
    const int32_t topLeft[2] = {0, 10}, bottomRight[2] = {120, 100};
    for (const bool box : {false, true}) {
        // Size code 0 is included here, unlike in the test above.
        for (const int32_t sizeCode : {0, 1, 2, 3}) {
            for (const int32_t mode : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << "box " << box << ", size code " << sizeCode
                                                << ", mode " << mode);
                auto plain = rough;
                auto any = bytes;
                ASSERT_EQ(FitBoundaryExport(plain, image, box ? topLeft : kNoBox, box ? bottomRight : kNoBox,
                              sizeCode, mode),
                          ZEFO_OK);
                ASSERT_EQ(FitBoundaryExport(any, image, box ? topLeft : kNoBox, box ? bottomRight : kNoBox,
                              sizeCode, mode),
                          ZEFO_OK);
                EXPECT_EQ(any, plain);
                // Equality alone would also pass if both masks came back with the same other
                // bytes; this pins the output to 0 and 1.
                EXPECT_TRUE(std::all_of(any.begin(), any.end(), [](uint8_t v) { return v <= 1; }));
            }
        }
    }
}

}  // namespace
