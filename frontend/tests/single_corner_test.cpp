// One corner's refinement: the library's refinement on an edge-extended
// copy, with the answer kept inside the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "options.h"
#include "single_corner.h"
#include "support/synthetic.h"

namespace {

// Checks ExtendEdges against a small table written by hand and against ReferenceExtend, then
// checks RefineSingleCorner against the same answer assembled from separate calls. That assembly
// pads each plane, builds the phase images from the padded planes, runs GetCornerPosition in
// padded coordinates, then shifts back and clamps. The last test covers refused arguments and the
// smallest image.
TEST(FrontendSingleCorner, EdgeExtensionRepeatsTheNearestPixel) {
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5, 6};  // 3 x 2
    const std::vector<uint8_t> expected = {
        1, 1, 2, 3, 3,  //
        1, 1, 2, 3, 3,  //
        4, 4, 5, 6, 6,  //
        4, 4, 5, 6, 6,
    };
    EXPECT_EQ(zefo::ExtendEdges(image.data(), 3, 2, 1), expected);
    // A margin of 4 exceeds both sides of the 3 x 2 image, so each border pixel has to repeat
    // further than the image itself reaches.
    EXPECT_EQ(zefo::ExtendEdges(image.data(), 3, 2, 4), ReferenceExtend(image, 3, 2, 4));
}

TEST(FrontendSingleCorner, IsTheRefinementOnTheExtendedCopyKeptInsideTheImage) {
    constexpr int32_t kWidth = 70, kHeight = 50;
    // A quadrilateral whose corners reach the borders, so that many answers
    // fall on or beyond them.
    const std::vector<uint8_t> truth =
        PolygonMask(kWidth, kHeight, {-3, 60, 73, 8}, {4, -2, 47, 53});
    const TestImage image = RenderObject(truth, kWidth, kHeight, 9, 3);
    const ImagePlanes planes{image.planes[0].data(), image.planes[1].data(),
                             image.planes[2].data()};
    const int32_t m = zefo::kCornerRoom;
    const int32_t w = kWidth + 2 * m, h = kHeight + 2 * m;
    std::vector<uint8_t> padded[3];
    for (int p = 0; p < 3; ++p) padded[p] = ReferenceExtend(image.planes[p], kWidth, kHeight, m);
    const ImagePlanes paddedRecord{padded[0].data(), padded[1].data(), padded[2].data()};
    // One allocation holds all phase images back to back, each a quarter of the padded area. Both
    // padded sides are even whatever m is, so the halving drops no row or column.
    std::vector<uint8_t> phaseBytes(static_cast<size_t>(w / 2) * (h / 2) * ZEFO_PHASE_IMAGE_COUNT);
    unsigned char* phases[ZEFO_PHASE_IMAGE_COUNT];
    for (int k = 0; k < ZEFO_PHASE_IMAGE_COUNT; ++k)
        phases[k] = phaseBytes.data() + static_cast<size_t>(w / 2) * (h / 2) * k;
    ASSERT_EQ(BuildPhaseImageSet(&paddedRecord, w, h, phases), ZEFO_OK);

    Rng rng(17);
    int beyond = 0;
    for (int trial = 0; trial < 300; ++trial) {
        // Half of the points lie within two pixels of a border.
        int32_t x = rng.Range(0, kWidth - 1), y = rng.Range(0, kHeight - 1);
        if (trial % 2 == 0) x = rng.Range(0, 1) == 0 ? rng.Range(0, 2) : rng.Range(kWidth - 3, kWidth - 1);
        // Multiples of 4 are also even, so these trials have x near a side as well: trial 4 lands
        // near an image corner, trial 2 only near the left or right border.
        if (trial % 4 == 0) y = rng.Range(0, 1) == 0 ? rng.Range(0, 2) : rng.Range(kHeight - 3, kHeight - 1);
        const int32_t block = rng.Range(zefo::kMinCornerBlock, zefo::kMaxCornerBlock);
        SCOPED_TRACE(::testing::Message() << x << "," << y << " block " << block);
        int cx = x + m, cy = y + m;
        // The point goes in shifted by m, matching the padded planes; the final 0 and 1 are the
        // single-plane and SIMD flags.
        ASSERT_EQ(GetCornerPosition(&cx, &cy, padded[0].data(), padded[1].data(), padded[2].data(),
                                    phases, w, h, block, 0, 1),
                  ZEFO_OK);
        cx -= m;
        cy -= m;
        // Counted before clamping: a cx of -1 adds one here, while the expected rx below becomes
        // 0.
        beyond += cx < 0 || cy < 0 || cx >= kWidth || cy >= kHeight;
        int32_t rx = x, ry = y;
        ASSERT_EQ(zefo::RefineSingleCorner(planes, kWidth, kHeight, block, &rx, &ry), ZEFO_OK);
        EXPECT_EQ(rx, std::clamp(cx, 0, kWidth - 1));
        EXPECT_EQ(ry, std::clamp(cy, 0, kHeight - 1));
    }
    EXPECT_GT(beyond, 0) << "no answer fell beyond the border: the clamp went untested";
}

TEST(FrontendSingleCorner, RefusesPointsOutsideTheImageAndBlocksOutOfRange) {
    const std::vector<uint8_t> plane(40 * 30, 50);
    const ImagePlanes planes{plane.data(), plane.data(), plane.data()};
    struct Case {
        int32_t x, y, block;
    };
    // The first three cases step just outside the image, with 40 and 30 equal to the width and
    // height; the others keep a valid point and vary only the block.
    for (const Case& c : std::vector<Case>{{40, 0, 16}, {-1, 5, 16}, {0, 30, 16}, {5, 5, 3},
                                           {5, 5, 33}, {5, 5, 0}}) {
        int32_t x = c.x, y = c.y;
        EXPECT_EQ(zefo::RefineSingleCorner(planes, 40, 30, c.block, &x, &y), ZEFO_INVALID_ARGUMENT);
        // A refused call must leave the caller's point as it was.
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // A one-pixel image still answers, with its only pixel.
    int32_t x = 0, y = 0;
    EXPECT_EQ(zefo::RefineSingleCorner(planes, 1, 1, 16, &x, &y), ZEFO_OK);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

}  // namespace
