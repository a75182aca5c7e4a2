/*
 * Pins down how a mask is halved and doubled. HalveMask reduces each 2 x 2 cell to one byte,
 * copied from the top-left pixel or voted, and DoubleMask spreads each pixel over a 2 x 2 block.
 * Small hand-written cases fix the rules first; random masks are then held against the same rules
 * spelled out in the test, and a doubled mask is halved again to recover the original as 0 and 1.
 * The last test takes sizes that have no complete cell.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/half_level.h"
#include "support/kernels.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

TEST(ImagingHalfLevel, SubsamplingTakesTopLeftPixels) {
    // Numbered 1 to 25 in raster order, so each output byte tells which pixel it came from: pixel
    // (2, 2) holds 2 * 5 + 2 + 1 = 13. The fifth row and column fill no cell, which leaves a 2 x 2
    // result.
    std::vector<uint8_t> src(25);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> mask(4, 0);
    HalveMask(PlainKernels(), src.data(), mask.data(), 5, 5, 0);
    // Pixels (0, 0), (2, 0), (0, 2), (2, 2) of the 5 x 5 source.
    const std::vector<uint8_t> expected = {1, 3, 11, 13};
    EXPECT_EQ(mask, expected);

    // Without the vote the byte is copied as it is: 255 must not turn into 1.
    const std::vector<uint8_t> high = {255, 0, 0, 0};
    uint8_t kept = 0;
    HalveMask(PlainKernels(), high.data(), &kept, 2, 2, 0);
    EXPECT_EQ(kept, 255);
}

TEST(ImagingHalfLevel, HalveMaskVoteCountsNonzeroPixels) {
    struct Case {
        std::array<uint8_t, 4> cell;
        uint8_t expected;
    };
    // A cell is object from three nonzero pixels on, whatever their values. {0, 255, 255, 0} has
    // two and gives 0 although its sum is large, while {1, 1, 1, 0} gives 1.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},       {{0, 0, 255, 0}, 0},     {{1, 0, 0, 1}, 0},
        {{0, 255, 255, 0}, 0},   {{255, 255, 0, 255}, 1}, {{1, 1, 1, 0}, 1},
        {{7, 255, 1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.cell[0]} << "," << int{c.cell[1]} << "," << int{c.cell[2]} << ","
                                        << int{c.cell[3]});
        const std::vector<uint8_t> src = {c.cell[0], c.cell[1], c.cell[2], c.cell[3]};
        // Neither 0 nor 1, so a call that leaves the byte unwritten fails in each case.
        uint8_t out = 0xAA;
        HalveMask(PlainKernels(), src.data(), &out, 2, 2, 1);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ImagingHalfLevel, DoubleMaskReplicatesEachPixel) {
    const std::vector<uint8_t> single = {7};
    std::vector<uint8_t> block(4, 0);
    DoubleMask(single.data(), 1, block.data(), 2, 1, 1);
    EXPECT_EQ(block, std::vector<uint8_t>(4, 7));

    const std::vector<uint8_t> half = {1, 2, 3, 4, 5, 6};  // 3 x 2
    std::vector<uint8_t> full(6 * 4, 0);
    // Each buffer is followed by its row length in bytes, and the size at the end counts source
    // pixels: 3 x 2 pixels fill 6 x 4 bytes.
    DoubleMask(half.data(), 3, full.data(), 6, 3, 2);
    const std::vector<uint8_t> expected = {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3,
                                           4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6};
    EXPECT_EQ(full, expected);

    // A region of a larger mask into a region of another: the source's
    // third column and the bytes between the output rows are left alone.
    std::vector<uint8_t> region(5 * 4, 0xAA);
    // Two columns are taken from rows 3 bytes apart and written to rows 5 bytes apart, so four
    // bytes of each output row change and the fifth keeps 0xAA.
    DoubleMask(half.data(), 3, region.data(), 5, 2, 2);
    const uint8_t x = 0xAA;
    const std::vector<uint8_t> expectedRegion = {1, 1, 2, 2, x, 1, 1, 2, 2, x,
                                                 4, 4, 5, 5, x, 4, 4, 5, 5, x};
    EXPECT_EQ(region, expectedRegion);
}

// Every routine against its cell definition, on odd and even sizes.
TEST(ImagingHalfLevel, RoutinesMatchTheirDefinitionsOnRandomImages) {
    const std::array<std::array<int32_t, 2>, 6> sizes = {{{2, 2}, {3, 3}, {8, 6}, {9, 4}, {6, 11}, {17, 13}}};
    Rng rng(31);
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1], hw = w / 2, hh = h / 2;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // Values above 1 are allowed, so a vote result can be told from a copied byte.
        const auto mask = RandomBytes(rng, int64_t{w} * h, 0, 2);
        auto px = [&](const std::vector<uint8_t>& img, int32_t x, int32_t y) -> int32_t {
            return img[static_cast<size_t>(y) * w + x];
        };
        for (int32_t flag = 0; flag <= 1; ++flag) {
            std::vector<uint8_t> halfMask(static_cast<size_t>(hw) * hh);
            HalveMask(PlainKernels(), mask.data(), halfMask.data(), w, h, flag);
            for (int32_t r = 0; r < hh; ++r) {
                for (int32_t c = 0; c < hw; ++c) {
                    const int32_t votes = (px(mask, 2 * c, 2 * r) != 0) + (px(mask, 2 * c + 1, 2 * r) != 0) +
                                          (px(mask, 2 * c, 2 * r + 1) != 0) +
                                          (px(mask, 2 * c + 1, 2 * r + 1) != 0);
                    const size_t o = static_cast<size_t>(r) * hw + c;
                    // The vote gives 0 or 1, the other mode the raw top-left byte.
                    ASSERT_EQ(halfMask[o], flag ? (votes >= 3 ? 1 : 0) : px(mask, 2 * c, 2 * r))
                        << "mask (" << c << ", " << r << ")";
                }
            }
        }
        std::vector<uint8_t> doubled(static_cast<size_t>(4) * w * h);
        DoubleMask(mask.data(), w, doubled.data(), 2 * w, w, h);
        for (int32_t y = 0; y < 2 * h; ++y)
            for (int32_t x = 0; x < 2 * w; ++x)
                ASSERT_EQ(doubled[static_cast<size_t>(y) * 2 * w + x], px(mask, x / 2, y / 2))
                    << "doubled (" << x << ", " << y << ")";
        // Halving with the vote gives back what was doubled, as 0 and 1.
        std::vector<uint8_t> back(mask.size());
        // Each cell of the doubled mask holds four equal pixels, so the vote counts 4 or 0 and
        // never meets a tie.
        HalveMask(PlainKernels(), doubled.data(), back.data(), 2 * w, 2 * h, 1);
        for (size_t i = 0; i < mask.size(); ++i) ASSERT_EQ(back[i], mask[i] != 0 ? 1 : 0) << "pixel " << i;
    }
}

TEST(ImagingHalfLevel, SizesWithoutCellsWriteNothing) {
    // Halved, 6 x 1 is 3 x 0 and -2 x 4 is -1 x 2, so DoubleMask gets zero and negative sizes as
    // well.
    const std::array<std::array<int32_t, 2>, 4> sizes = {{{6, 1}, {1, 6}, {0, 0}, {-2, 4}}};
    const std::vector<uint8_t> src(8, 1);
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        std::vector<uint8_t> out(8, 0xAA);
        HalveMask(PlainKernels(), src.data(), out.data(), size[0], size[1], 1);
        DoubleMask(src.data(), 1, out.data(), 2, size[0] / 2, size[1] / 2);
        EXPECT_EQ(out, std::vector<uint8_t>(8, 0xAA));
    }
}

}  // namespace
