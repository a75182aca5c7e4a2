// Corner refinement: the corner moves to the fixed point of the matched 2:1
// contraction, is pulled to the border near it, and stays put when there is
// nothing to match.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "corner/refine_corner.h"
#include "imaging/phase_images.h"
#include "support/kernels.h"
#include "support/level_image.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

// The planes with their real phase images.
struct CornerImage : LevelImage {
    // The planes are copied before BuildPhases runs, because the phase images are computed from
    // them. Pixels changed afterwards would leave those images stale.
    explicit CornerImage(const TestImage& image) : LevelImage(image.width, image.height) {
        for (int p = 0; p < 3; ++p) planes[p] = image.planes[p];
        BuildPhases();
    }
    // Leaves the pixels to the caller, who must fill the planes and then call BuildPhases before
    // Refine, as Quadrant does.
    CornerImage(int32_t w, int32_t h) : LevelImage(w, h) {}
    // The start point is taken by value and refined in place through its address, so the caller's
    // point is unchanged and the result is the return value. On refusal the result is whatever
    // RefineCorner left in the copy, which lets the tests check that it did not move. A null
    // status means the caller does not want it.
    PixelPoint Refine(PixelPoint start, int32_t blockSize, int32_t smallest, Status* status = nullptr) const {
        const Status s = RefineCorner(PlainKernels(), &start, &imagePlanes, phasePointers.data(), width,
                                       height, blockSize, smallest, false);
        if (status != nullptr) *status = s;
        return start;
    }
};

// Solid colours, the object filling one quadrant around (cx, cy): the edges
// are the column cx and the row cy.
CornerImage Quadrant(int32_t width, int32_t height, int32_t cx, int32_t cy, bool objectRight,
                     bool objectBelow) {
    CornerImage image(width, height);
    // Object and background differ in every plane, by 180, -120 and 30, so each edge shows in all
    // three and the object is not simply the brighter side.
    const uint8_t object[3] = {200, 60, 120}, background[3] = {20, 180, 90};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Column cx and row cy belong to the right and lower sides. With cx = 40, an object on
            // the right starts at column 40 and one on the left ends at column 39, yet the
            // expected corner is 40 in both cases.
            const bool inside = ((x >= cx) == objectRight) && ((y >= cy) == objectBelow);
            for (int p = 0; p < 3; ++p)
                image.planes[p][static_cast<size_t>(y) * width + x] = inside ? object[p] : background[p];
        }
    image.BuildPhases();
    return image;
}

// The seed fixes both the ellipse and its texture. Centre and radii scale with the image: at 200
// pixels the centre lies between 50 and 150 and the radius between 35 and 100. The added 2 keeps
// the radii from vanishing in small images.
TestImage Textured(int32_t width, int32_t height, uint64_t seed) {
    Rng rng(seed);
    const auto truth = EllipseMask(width, height, rng.Range(width / 4, 3 * width / 4),
                                   rng.Range(height / 4, 3 * height / 4), rng.Range(width / 6 + 2, width / 2),
                                   rng.Range(height / 6 + 2, height / 2));
    return RenderObject(truth, width, height, seed, 6);
}

}  // namespace

TEST(CornerRefine, QuadrantCornerIsFoundFromNearbyStarts) {
    struct Case {
        bool objectRight, objectBelow;
        int32_t size, offsetX, offsetY;
    };
    // The block must see both edges: offsets from -(s/2 - 1) ... to s/2 - 1
    // for s = 16; size 10 (half size 5, parent offset 4) moves one pixel
    // less than its displacement.
    const Case cases[] = {
        {true, true, 16, 0, 0},   {true, true, 16, 5, -3},  {false, true, 16, -7, 7},
        {true, false, 16, 7, -7}, {false, false, 16, -2, 6}, {true, true, 10, 4, -4},
        {false, true, 10, -4, 3}, {true, false, 10, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " offset " << c.offsetX << "," << c.offsetY
                                        << " right " << c.objectRight << " below " << c.objectBelow);
        const CornerImage image = Quadrant(80, 80, 40, 40, c.objectRight, c.objectBelow);
        // Starting from Invalid shows that Done was really written by the call and is not left
        // over.
        Status status = Status::Invalid;
        // Block size and smallest size are equal, so one size runs and no smaller block can make
        // up for its error. The third case, for example, starts at (33, 47) and must reach (40,
        // 40) in that single step.
        const PixelPoint refined = image.Refine({40 + c.offsetX, 40 + c.offsetY}, c.size, c.size, &status);
        EXPECT_EQ(status, Status::Done);
        EXPECT_EQ(refined.x, 40);
        EXPECT_EQ(refined.y, 40);
    }
}

TEST(CornerRefine, CornersNearTheBorderArePulledToIt) {
    // In a 200 x 200 image with 16-pixel blocks only the parents inside the
    // image are candidates: near the left or top border the corner ends on
    // pixel 0 or -1, near the right or bottom border on 199, 200 or 201.
    struct Case {
        PixelPoint start;
        std::vector<int32_t> allowedX, allowedY;
    };
    // The coordinate along the border is not pulled, but it may still follow the texture, by up to
    // half a block: 100 - 8 to 100 + 8.
    const std::vector<int32_t> middle = {92, 93, 94, 95, 96, 97, 98, 99, 100,
                                         101, 102, 103, 104, 105, 106, 107, 108};
    const Case cases[] = {
        {{3, 100}, {0, -1}, middle},
        {{197, 100}, {199, 200, 201}, middle},
        {{100, 3}, middle, {0, -1}},
        {{100, 197}, middle, {199, 200, 201}},
    };
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        const CornerImage image(Textured(200, 200, seed));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " start " << c.start.x << "," << c.start.y);
            const PixelPoint refined = image.Refine(c.start, 16, 16);
            // The find calls test membership: reaching end() means the coordinate is not among the
            // allowed ones.
            EXPECT_NE(std::find(c.allowedX.begin(), c.allowedX.end(), refined.x), c.allowedX.end())
                << refined.x;
            EXPECT_NE(std::find(c.allowedY.begin(), c.allowedY.end(), refined.y), c.allowedY.end())
                << refined.y;
        }
    }
}

TEST(CornerRefine, SizesRunFromLargestDownToSmallest) {
    struct Case {
        int32_t blockSize, smallest;
        std::vector<int32_t> sizes;
    };
    // Sizes halve with integer division and stop before falling below the smallest: 24, 12, 6 ends
    // there because 3 is less than 5, and 7 goes to 3, then 1. With 8 down to 9 no size runs,
    // which still counts as Done and leaves the corner at its start.
    const Case cases[] = {
        {32, 8, {32, 16, 8}}, {16, 16, {16}}, {24, 5, {24, 12, 6}}, {7, 1, {7, 3, 1}}, {8, 9, {}},
    };
    const CornerImage image(Textured(120, 100, 7));
    const PixelPoint starts[] = {{60, 50}, {2, 97}, {118, 1}, {33, 71}};
    for (const auto& c : cases) {
        for (const auto start : starts) {
            SCOPED_TRACE(testing::Message() << c.blockSize << " down to " << c.smallest << " from " << start.x
                                            << "," << start.y);
            // Each size continues from the corner the previous one left, so this point is carried
            // through the loop and not reset. The single call below must give exactly the same
            // result.
            PixelPoint chained = start;
            for (const int32_t s : c.sizes) {
                EXPECT_EQ(RefineCornerAtSize(PlainKernels(), &chained, &image.imagePlanes,
                                             image.phasePointers.data(), image.width,
                                             image.height, s, false),
                          Status::Done);
            }
            Status status = Status::Invalid;
            const PixelPoint refined = image.Refine(start, c.blockSize, c.smallest, &status);
            EXPECT_EQ(status, Status::Done);
            EXPECT_EQ(refined.x, chained.x);
            EXPECT_EQ(refined.y, chained.y);
        }
    }
}

TEST(CornerRefine, SizesBelowOneAreRefused) {
    struct Case {
        int32_t blockSize, smallest;
    };
    // Both numbers must be at least 1, even where no size would run: 0 down to 1 is refused,
    // unlike 8 down to 9 above. For 16 down to 0 the refusal has to come before the first size, or
    // the corner could already have moved.
    const Case cases[] = {{0, 0}, {0, 1}, {-3, 1}, {16, 0}, {16, -1}, {INT32_MIN, INT32_MIN}};
    const CornerImage image(Textured(64, 64, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " down to " << c.smallest);
        Status status = Status::Invalid;
        const PixelPoint refined = image.Refine({30, 31}, c.blockSize, c.smallest, &status);
        EXPECT_EQ(status, Status::Refused);
        EXPECT_EQ(refined.x, 30);
        EXPECT_EQ(refined.y, 31);
    }
    // The single-size function is called directly here, so it must refuse these sizes by itself
    // and leave the corner alone.
    for (const int32_t s : {0, -1, INT32_MIN}) {
        PixelPoint corner{30, 31};
        EXPECT_EQ(RefineCornerAtSize(PlainKernels(), &corner, &image.imagePlanes,
                                     image.phasePointers.data(), image.width, image.height, s,
                                     false),
                  Status::Refused);
        EXPECT_EQ(corner.x, 30);
        EXPECT_EQ(corner.y, 31);
    }
}

TEST(CornerRefine, CornerStaysWhenThereIsNothingToMatch) {
    struct Case {
        std::string name;
        int32_t width, height, size;
        PixelPoint start;
    };
    // These sizes are valid, so the answer is Done and not Refused, although nothing moves. In the
    // last two cases the start minus half a block is still 64 and 68, past the last index, 63.
    const Case cases[] = {
        {"phase images smaller than the block", 20, 20, 16, {10, 10}},
        {"a corner left beyond the right border", 64, 64, 2, {65, 30}},
        {"a corner left beyond the bottom border", 64, 64, 4, {30, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CornerImage image(Textured(c.width, c.height, 5));
        Status status = Status::Invalid;
        const PixelPoint refined = image.Refine(c.start, c.size, c.size, &status);
        EXPECT_EQ(status, Status::Done);
        EXPECT_EQ(refined.x, c.start.x);
        EXPECT_EQ(refined.y, c.start.y);
    }
}
