/*
 * Checks the drawing of polygon lines and the steps around it: the box a line covers, the box of a
 * label, the filling of labelled regions and the margins around a box. DrawLine is compared with
 * hand-listed pixels over a whole small image, while WidenByLine is compared with the pixels that
 * WalkLine visits, which needs no image memory and so allows very large sizes. The remaining tests
 * use small literal tables whose expected values mark the exact thresholds. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "corner/fit_corners.h"
#include "corner/polygon_mask.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

struct LineCase {
    const char* name;
    PixelPoint from;
    PixelPoint to;
    // Passed as 32 bits but stored as a byte: 0x1FF leaves 255 in the image.
    int32_t value;
    // 0 stands for Status::Done; another value stands for Status::Refused.
    int32_t result;
    std::vector<PixelPoint> pixels;  // nothing else may change
};

TEST(CornerPolygon, DrawLineCases) {
    const int32_t width = 12;
    const int32_t height = 9;
    // A line steps along its longer axis and rounds the other coordinate, with halves going to the
    // larger one. From (0,0) to (4,2) the exact rows 0, 0.5, 1, 1.5, 2 become 0, 1, 1, 2, 2;
    // falling from (0,4) to (4,2), row 3.5 becomes 4 and 2.5 becomes 3.
    const std::vector<LineCase> cases = {
        {"shallow, half-way rows round up", {0, 0}, {4, 2}, 1, 0,
         {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        // The single-precision slope 0.7 is just below 0.7, so the two
        // directions part at x = 5, where the exact row is 3.5.
        {"slope 0.7 drawn forwards", {0, 0}, {10, 7}, 1, 0,
         {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 5}, {8, 6}, {9, 6}, {10, 7}}},
        {"slope 0.7 drawn backwards", {10, 7}, {0, 0}, 1, 0,
         {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {8, 6}, {9, 6}, {10, 7}}},
        {"falling shallow line", {0, 4}, {4, 2}, 1, 0, {{0, 4}, {1, 4}, {2, 3}, {3, 3}, {4, 2}}},
        {"steep line", {2, 0}, {3, 5}, 1, 0, {{2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 4}, {3, 5}}},
        {"steep, half-way column rounds up", {0, 0}, {1, 2}, 1, 0, {{0, 0}, {1, 1}, {1, 2}}},
        {"45 degrees", {1, 1}, {4, 4}, 1, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"horizontal, right to left", {6, 2}, {2, 2}, 1, 0, {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}},
        {"vertical, upwards", {3, 5}, {3, 1}, 1, 0, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}},
        {"single pixel", {4, 4}, {4, 4}, 1, 0, {{4, 4}}},
        {"across the whole image", {0, 8}, {11, 0}, 1, 0,
         {{0, 8}, {1, 7}, {2, 7}, {3, 6}, {4, 5}, {5, 4}, {6, 4}, {7, 3}, {8, 2}, {9, 1}, {10, 1}, {11, 0}}},
        {"only the low 8 bits of the value", {1, 3}, {3, 3}, 0x1FF, 0, {{1, 3}, {2, 3}, {3, 3}}},
        {"end at x = width", {0, 0}, {12, 3}, 1, 1, {}},
        {"start at x = -1", {-1, 0}, {5, 3}, 1, 1, {}},
        {"start above the image", {2, -1}, {2, 3}, 1, 1, {}},
        {"end at y = height", {2, 2}, {5, 9}, 1, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(static_cast<size_t>(width) * height, 0);
        EXPECT_EQ(DrawLine(c.from.x, c.from.y, c.to.x, c.to.y, image.data(), width, height, c.value),
                  c.result == 0 ? Status::Done : Status::Refused);
        // Refused cases list no pixels, so this stays blank and demands that nothing was drawn,
        // even when one end of the line lies inside the image.
        std::vector<uint8_t> expected(image.size(), 0);
        for (const auto& p : c.pixels)
            expected[static_cast<size_t>(p.y) * width + p.x] = static_cast<uint8_t>(c.value);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                EXPECT_EQ(image[static_cast<size_t>(y) * width + x],
                          expected[static_cast<size_t>(y) * width + x])
                    << "(" << x << ", " << y << ")";
    }
}

// The box that WidenByLine gives without drawing is the box of the pixels
// the line draws: on small images, and on the largest ones with 32-bit byte
// counts, where the slope's rounding has the most rows to add up over.
TEST(CornerPolygon, WidenByLineGivesTheDrawnPixelsBox) {
    struct Size {
        int32_t width, height;
    };
    // 46340 squared is 2147395600, the largest square that fits a signed 32-bit count; 2^20 times
    // 2047 is 2146435072, also just below the limit.
    const Size sizes[] = {{1, 1}, {12, 9}, {301, 7}, {46340, 46340}, {1 << 20, 2047}, {2047, 1 << 20}};
    Rng rng(17);
    for (const Size size : sizes) {
        // Three of the six draws fall to the special cases and the other three to the default,
        // which reduces a random number to 0 to side - 1.
        auto at = [&](int32_t side) {
            // Ends on and next to the borders as well as anywhere, and now
            // and then outside.
            switch (rng.Range(0, 5)) {
                case 0: return 0;
                case 1: return side - 1;
                case 2: return rng.Range(0, 1) ? -1 : side;
                default: return static_cast<int32_t>(rng.Next() % static_cast<uint32_t>(side));
            }
        };
        for (int32_t k = 0; k < 60; ++k) {
            const int32_t x0 = at(size.width), y0 = at(size.height);
            const int32_t x1 = at(size.width), y1 = at(size.height);
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ": (" << x0
                                            << ", " << y0 << ") to (" << x1 << ", " << y1 << ")");
            // Starts inverted, so the first visited pixel sets all sides. If the walk visits
            // nothing, this value remains, and WidenByLine must then leave its own box unchanged
            // too.
            PixelBox drawn{size.width, size.height, -1, -1};
            (void)WalkLine(x0, y0, x1, y1, size.width, size.height, [&](int32_t x, int32_t y) {
                drawn = {std::min(drawn.minX, x), std::min(drawn.minY, y), std::max(drawn.maxX, x),
                         std::max(drawn.maxY, y)};
            });
            PixelBox box{size.width, size.height, -1, -1};
            WidenByLine(x0, y0, x1, y1, size.width, size.height, &box);
            EXPECT_EQ(box.minX, drawn.minX);
            EXPECT_EQ(box.minY, drawn.minY);
            EXPECT_EQ(box.maxX, drawn.maxX);
            EXPECT_EQ(box.maxY, drawn.maxY);
        }
    }
}

TEST(CornerPolygon, FindLabelBoxTakesEachSideFromItsOwnPixel) {
    // Label 3 forms an L whose extreme column and extreme row come from
    // different pixels; label 200 checks the unsigned comparison.
    const int32_t width = 6;
    const int32_t height = 5;
    const std::vector<uint8_t> labels = {
        0, 0, 0, 0, 3, 0,
        0, 200, 0, 0, 3, 0,
        0, 0, 0, 0, 3, 0,
        0, 3, 3, 3, 3, 200,
        0, 0, 255, 0, 0, 0,
    };
    struct BoxCase {
        int32_t label;
        PixelPoint topLeft;
        PixelPoint bottomRight;
    };
    // Corners are inclusive. For label 3, column 1 comes from row 3 and row 0 from column 4, so
    // the corner (1,0) is not itself labelled. Read as a signed byte, 200 would be -56 and would
    // match nothing. An absent label gives the same box as a lone pixel at the origin.
    const std::vector<BoxCase> cases = {
        {3, {1, 0}, {4, 3}},
        {200, {1, 1}, {5, 3}},
        {255, {2, 4}, {2, 4}},
        {7, {0, 0}, {0, 0}},  // absent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // -5 appears in no expected box, so a corner left unwritten shows up, also for the absent
        // label.
        PixelPoint topLeft{-5, -5};
        PixelPoint bottomRight{-5, -5};
        FindLabelBox(labels.data(), width, height, &topLeft, &bottomRight, c.label);
        EXPECT_EQ(topLeft.x, c.topLeft.x);
        EXPECT_EQ(topLeft.y, c.topLeft.y);
        EXPECT_EQ(bottomRight.x, c.bottomRight.x);
        EXPECT_EQ(bottomRight.y, c.bottomRight.y);
    }
}

TEST(CornerPolygon, FillLabelledRegionsSetsOnlyEmptyLabelledPixels) {
    // Labels 1..254 fill an empty pixel; 0 and the outside mark do not; a
    // pixel already set keeps its value.
    std::vector<uint8_t> mask = {0, 0, 0, 0, 0, 7, 9, 0};
    const std::vector<uint8_t> labels = {0, 1, 254, 255, 128, 5, 0, 200};
    // The fill value is 1, not the label: the pixel labelled 254 becomes 1. The 7 and 9 survive
    // whatever their label is.
    FillLabelledRegions(mask.data(), labels.data(), 4, 2);
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, 1, 1, 0, 1, 7, 9, 1}));
}

struct MarginCase {
    const char* name;
    PixelPoint topLeft;
    PixelPoint bottomRight;
    int32_t width;
    int32_t height;
    CornerMargins margins;
};

TEST(CornerPolygon, MarginTable) {
    // The margin depends on the distance to the border: 0 from 48 up, 16 from 32 to 47, and 32
    // below that. The distance is x0 on the left and width - x1 on the right, so with width 200,
    // x1 = 152 gives 48 and no margin, while 153 gives 47 and 16. In the last case, adding 48 to
    // x1 would overflow 32 bits.
    const std::vector<MarginCase> cases = {
        {"box far from every border", {48, 48}, {152, 102}, 200, 150, {0, 0, 0, 0}},
        {"x0 = 47", {47, 60}, {100, 100}, 200, 150, {16, 0, 0, 0}},
        {"x0 = 32", {32, 60}, {100, 100}, 200, 150, {16, 0, 0, 0}},
        {"x0 = 31", {31, 60}, {100, 100}, 200, 150, {32, 0, 0, 0}},
        {"y0 = 0", {60, 0}, {100, 100}, 200, 150, {0, 32, 0, 0}},
        {"y0 = 47", {60, 47}, {100, 100}, 200, 150, {0, 16, 0, 0}},
        // Right and bottom count the box's last column or row as free.
        {"x1 = width - 47", {60, 60}, {153, 100}, 200, 150, {0, 0, 16, 0}},
        {"width - x1 = 32", {60, 60}, {168, 100}, 200, 150, {0, 0, 16, 0}},
        {"width - x1 = 31", {60, 60}, {169, 100}, 200, 150, {0, 0, 32, 0}},
        {"x1 on the last column", {60, 60}, {199, 100}, 200, 150, {0, 0, 32, 0}},
        {"y1 = height - 48", {60, 60}, {100, 102}, 200, 150, {0, 0, 0, 0}},
        {"y1 = height - 47", {60, 60}, {100, 103}, 200, 150, {0, 0, 0, 16}},
        {"height - y1 = 31", {60, 60}, {100, 119}, 200, 150, {0, 0, 0, 32}},
        {"empty box in a large image", {0, 0}, {0, 0}, 200, 150, {32, 32, 0, 0}},
        {"empty box in a small image", {0, 0}, {0, 0}, 20, 40, {32, 32, 32, 16}},
        {"box at the far end of the coordinate range", {INT32_MAX - 2, INT32_MAX - 2},
         {INT32_MAX - 1, INT32_MAX - 1}, INT32_MAX, INT32_MAX, {0, 0, 32, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes at (0,0) to (0,0) are what FindLabelBox reports for an absent label, so they
        // must give usable margins as well.
        const CornerMargins m = ChooseCornerMargins(c.topLeft, c.bottomRight, c.width, c.height);
        EXPECT_EQ(m.left, c.margins.left);
        EXPECT_EQ(m.top, c.margins.top);
        EXPECT_EQ(m.right, c.margins.right);
        EXPECT_EQ(m.bottom, c.margins.bottom);
    }
}

}  // namespace
