/*
 * Checks how blocks are laid along the boundary of a mask and how each is matched to a parent in
 * the half-size phase images. Scene provides random planes with their phase images, and Extract
 * runs the extraction and returns copies of the blocks with the status. ReferenceBlocks repeats
 * the placement with a coverage map and asks FindParentBlock for the parents, which gives the
 * random comparison its expected values. Further tests fix corner classes, placement at the
 * borders, table growth, empty scans and failed allocations. The last one checks which block
 * fields MapsInside goes by.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/phase_images.h"
#include "mapping/boundary_blocks.h"
#include "matching/parent_search.h"
#include "support/kernels.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"

using namespace zefo;

namespace {

// Random planes of one size with all twelve phase images.
struct Scene {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> phaseStore;
    // Twelve pointers into phaseStore, four phases for each plane in turn: plane p, phase q is
    // entry 4 * p + q. They hold only while phaseStore keeps its buffer, so it must not be
    // resized, and a copied Scene would still point into the first one.
    std::vector<uint8_t*> phases;

    Scene(int32_t w, int32_t h, uint64_t seed) : width(w), height(h) {
        Rng rng(seed);
        for (auto& p : planes) p = RandomBytes(rng, int64_t{w} * h);
        const size_t quarter = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
        // The extra byte keeps the buffer from being empty when a side is below 2 and quarter is
        // 0.
        phaseStore.assign(12 * quarter + 1, 0);
        for (size_t i = 0; i < 12; ++i) phases.push_back(phaseStore.data() + i * quarter);
        // Each call gets the address of its plane's first pointer and uses the four from there.
        for (int32_t p = 0; p < 3; ++p) {
            BuildPhaseImages(planes[p].data(), &phases[4 * p], w, h, 1, 0);
        }
    }
};

struct Extracted {
    std::vector<BoundaryBlock> blocks;
    Status status;
};

Extracted Extract(const Scene& scene, const std::vector<uint8_t>& mask, int32_t blockSize,
                  PixelPoint boxMin, PixelPoint boxMax, int32_t evenOnly,
                  int32_t acceptFactor = 0) {
    // Starts zeroed: the extraction receives a table with no blocks to take over.
    BlockTable table{};
    const LevelView level{{scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()},
                          scene.phases.data(), scene.width, scene.height};
    const PassSettings settings{blockSize, 0, blockSize / 2, acceptFactor, evenOnly != 0, false};
    const Status status =
        ExtractBoundaryBlocks(PlainKernels(), &table, mask.data(), level, boxMin, boxMax, settings);
    // Copied before the release, because the result must outlive the table. This also runs after a
    // failure, so the extraction has to leave a count that fits its block pointer whatever status
    // it returns.
    std::vector<BoundaryBlock> blocks(table.blocks, table.blocks + table.count);
    ReleaseBlockTable(&table);
    return {blocks, status};
}

// Parent column of a matched block in the level's pixels.
int32_t ParentX(const BoundaryBlock& b) { return 2 * b.reducedX + (b.phase & 1); }
// The parent's position is stored as a half-size position plus a phase whose low bit is the odd
// column and whose next bit is the odd row. Parent (11, 8) is reducedX 5, reducedY 4, phase 1, and
// comes back as 2 * 5 + 1 and 2 * 4 + 0.
int32_t ParentY(const BoundaryBlock& b) { return 2 * b.reducedY + (b.phase >> 1); }

TEST(MappingBlocks, ClassifyCornersTable) {
    struct Case {
        const char* name;
        uint8_t tl, tr, bl, br;
        int32_t expected;
    };
    // A straight edge needs two equal pairs that differ from each other: equal corners along each
    // row give TopBottom, along each column LeftRight. Uniform, diagonal and three-to-one corners
    // are Other. Values are only compared for equality, so 5 against 2 is an edge just as 1
    // against 0 is.
    const std::vector<Case> cases = {
        {"all background", 0, 0, 0, 0, Other},
        {"all object", 1, 1, 1, 1, Other},
        {"object above", 1, 1, 0, 0, TopBottom},
        {"object below", 0, 0, 1, 1, TopBottom},
        {"object left", 1, 0, 1, 0, LeftRight},
        {"object right", 0, 1, 0, 1, LeftRight},
        {"diagonal", 1, 0, 0, 1, Other},
        {"anti-diagonal", 0, 1, 1, 0, Other},
        {"three against one", 1, 1, 1, 0, Other},
        {"one against three", 0, 0, 0, 1, Other},
        {"values compare as bytes", 5, 5, 2, 2, TopBottom},
    };
    // Corners at columns 1 and 4, rows 2 and 3 of a 6-wide mask; every other
    // byte holds a value none of the corners has, so a misplaced read shows.
    const int32_t width = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mask(static_cast<size_t>(width) * 5, 9);
        mask[2 * width + 1] = c.tl;
        mask[2 * width + 4] = c.tr;
        mask[3 * width + 1] = c.bl;
        mask[3 * width + 4] = c.br;
        // The corners are passed as left column, right column, top row, bottom row.
        EXPECT_EQ(ClassifyBlockCorners(mask.data(), 1, 4, 2, 3, width), c.expected);
    }
}

TEST(MappingBlocks, FirstBlockPlacement) {
    struct Case {
        const char* name;
        int32_t width, height;
        int32_t x0, y0, x1, y1;  // object rectangle
        int32_t blockSize;
        int32_t evenOnly;
        // The third, fourth, seventh and last values are parent fields. They are 0 here as fillers
        // and are not compared.
        BoundaryBlock expected;  // geometry only
    };
    // In the clipped case pixel (17, 13) puts the start at (13, 9); columns 13 to 19 and rows 9 to
    // 15 remain, so the block is 7 x 7. At the top-left the start moves from -3 to 0 and the block
    // keeps its full size of 8, so it is no longer centred on its pixel.
    const std::vector<Case> cases = {
        // Pixel (7, 5) starts the block: 7 - 2 = 5 and 5 - 2 = 3.
        {"centred on the pixel", 20, 16, 7, 5, 12, 9, 4, 0, {5, 3, 0, 0, 4, 4, 0, 3 * 20 + 5, 0}},
        {"even alignment rounds down", 20, 16, 7, 5, 12, 9, 4, 1, {4, 2, 0, 0, 4, 4, 0, 2 * 20 + 4, 0}},
        {"near the top-left corner starts at 0", 16, 16, 1, 1, 6, 6, 8, 0, {0, 0, 0, 0, 8, 8, 0, 0, 0}},
        {"clipped at the right and bottom edges", 20, 16, 17, 13, 19, 15, 8, 0,
         {13, 9, 0, 0, 7, 7, 0, 9 * 20 + 13, 0}},
        // Row 0 and column 0 start nothing: the first boundary pixel is
        // (4, 1), right of the object.
        {"top row and left column start no block", 12, 12, 0, 0, 3, 3, 4, 0,
         {2, 0, 0, 0, 4, 4, 0, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene(c.width, c.height, 5);
        const auto mask = RectangleMask(c.width, c.height, c.x0, c.y0, c.x1, c.y1);
        const auto out = Extract(scene, mask, c.blockSize, {0, 0}, {c.width - 1, c.height - 1},
                                 c.evenOnly);
        ASSERT_EQ(out.status, Status::Done);
        ASSERT_FALSE(out.blocks.empty());
        const BoundaryBlock& b = out.blocks[0];
        EXPECT_EQ(b.blockX, c.expected.blockX);
        EXPECT_EQ(b.blockY, c.expected.blockY);
        EXPECT_EQ(b.blockWidth, c.expected.blockWidth);
        EXPECT_EQ(b.blockHeight, c.expected.blockHeight);
        EXPECT_EQ(b.blockOffset, c.expected.blockOffset);
    }
}

// The blocks as a byte-per-pixel coverage map lays them, with each search
// request filled field by field.
std::vector<BoundaryBlock> ReferenceBlocks(const Scene& s, const std::vector<uint8_t>& mask,
                                           int32_t b, PixelPoint lo, PixelPoint hi,
                                           int32_t evenOnly) {
    const int32_t w = s.width, h = s.height;
    std::vector<uint8_t> covered(static_cast<size_t>(w) * h, 0);
    std::vector<BoundaryBlock> blocks;
    auto at = [&](int32_t x, int32_t y) { return mask[static_cast<size_t>(y) * w + x]; };
    // The box is widened by one pixel to the right and bottom, since the change behind an object's
    // last column or row is seen at the next background pixel. The sum is taken in 64 bits because
    // hi may be INT32_MAX.
    const int32_t xLast = static_cast<int32_t>(std::min<int64_t>(w - 1, int64_t{hi.x} + 1));
    const int32_t yLast = static_cast<int32_t>(std::min<int64_t>(h - 1, int64_t{hi.y} + 1));
    // Each pixel is compared with the one above and the one to the left, so row 0 and column 0
    // cannot be scanned.
    for (int32_t y = std::max(1, lo.y); y <= yLast; ++y) {
        for (int32_t x = std::max(1, lo.x); x <= xLast; ++x) {
            // A boundary pixel inside an earlier block starts none of its own. The result
            // therefore depends on the raster order of the scan.
            if (covered[static_cast<size_t>(y) * w + x]) continue;
            if (at(x, y) == at(x, y - 1) && at(x, y) == at(x - 1, y)) continue;
            int32_t x0 = std::max(0, x - b / 2), y0 = std::max(0, y - b / 2);
            if (evenOnly) {
                // Rounding down comes after the limit at 0, so the remainder is 0 or 1 and the
                // start cannot become negative: 5 becomes 4, and 0 stays 0.
                x0 -= x0 % 2;
                y0 -= y0 % 2;
            }
            // Only the right and bottom borders shorten a block. The limits are inclusive, hence
            // the + 1 in the widths below.
            const int32_t x1 = std::min(x0 + b - 1, w - 1), y1 = std::min(y0 + b - 1, h - 1);
            for (int32_t v = y0; v <= y1; ++v)
                for (int32_t u = x0; u <= x1; ++u) covered[static_cast<size_t>(v) * w + u] = 1;
            // The -1 values mean that no parent has been found; they stay if the search below has
            // no result.
            blocks.push_back({x0, y0, -1, -1, x1 - x0 + 1, y1 - y0 + 1, -1, y0 * w + x0, -1});
        }
    }
    // Parents are searched after all blocks are placed, as a match has no influence on the
    // placement.
    for (auto& block : blocks) {
        ParentSearchRequest q{};
        q.level = {{s.planes[0].data(), s.planes[1].data(), s.planes[2].data()}, s.phases.data(), w, h};
        q.block = {block.blockX, block.blockY, block.blockWidth, block.blockHeight};
        q.rangeX = q.rangeY = b / 2;
        // Blocks above 8 pixels look at their four corners. With a straight edge the search moves
        // only across it: an edge between top and bottom sets rangeX to 0, one between left and
        // right sets rangeY to 0.
        if (b > 8) {
            const uint8_t tl = at(block.blockX, block.blockY);
            const uint8_t tr = at(block.blockX + block.blockWidth - 1, block.blockY);
            const uint8_t bl = at(block.blockX, block.blockY + block.blockHeight - 1);
            const uint8_t br =
                at(block.blockX + block.blockWidth - 1, block.blockY + block.blockHeight - 1);
            if (tl == tr && bl == br && tl != bl) q.rangeX = 0;
            if (tl == bl && tr == br && tl != tr) q.rangeY = 0;
        }
        q.evenOnly = evenOnly;
        q.initialStep = b / 2;
        q.kernels = &PlainKernels();
        ParentSearchResult r{};
        // Any other status leaves the block with its -1 fields rather than dropping it.
        if (FindParentBlock(&q, &r) == Status::Done) {
            // For w = 40, parent (11, 8) gives reducedX 5, reducedY 4, phase 1 and offset 4 * 20 +
            // 5 = 85.
            block.reducedX = r.parentX / 2;
            block.reducedY = r.parentY / 2;
            block.phase = r.parentX % 2 + 2 * (r.parentY % 2);
            block.reducedOffset = block.reducedY * (w / 2) + block.reducedX;
        }
    }
    return blocks;
}

TEST(MappingBlocks, MatchesByteCoverageOnRandomMasks) {
    Rng rng(77);
    for (int32_t trial = 0; trial < 60; ++trial) {
        const int32_t w = rng.Range(20, 96), h = rng.Range(16, 80);
        // Gives block sizes 4, 8, 16 and 32, which covers both sides of the limit for the corner
        // test.
        const int32_t b = 4 << rng.Range(0, 3);
        const int32_t evenOnly = rng.Range(0, 1);
        const Scene scene(w, h, static_cast<uint64_t>(trial) + 100);
        // Blobs of object, so that boundaries are long but not everywhere.
        std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
        for (int32_t k = rng.Range(1, 4); k > 0; --k) {
            const auto blob = EllipseMask(w, h, rng.Range(0, w), rng.Range(0, h),
                                          rng.Range(3, w / 3), rng.Range(3, h / 3));
            // Overlapping blobs cancel out, which adds holes and inner boundaries to the mask.
            for (size_t i = 0; i < mask.size(); ++i) mask[i] ^= blob[i];
        }
        // The box may start before the image and end past it, so the limits at all four borders
        // are used.
        PixelPoint lo{rng.Range(-3, w / 3), rng.Range(-3, h / 3)};
        PixelPoint hi{rng.Range(lo.x + w / 3, w + 3), rng.Range(lo.y + h / 3, h + 3)};
        if (trial % 5 == 0) hi = {INT32_MAX, INT32_MAX};  // a host's far box
        SCOPED_TRACE(testing::Message() << "trial " << trial << " " << w << "x" << h << " b "
                                        << b << " even " << evenOnly);
        const auto expected = ReferenceBlocks(scene, mask, b, lo, hi, evenOnly);
        const auto out = Extract(scene, mask, b, lo, hi, evenOnly);
        ASSERT_EQ(out.status, Status::Done);
        // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
        ASSERT_EQ(out.blocks.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "block " << i);
            const BoundaryBlock& got = out.blocks[i];
            const BoundaryBlock& want = expected[i];
            EXPECT_EQ(got.blockX, want.blockX);
            EXPECT_EQ(got.blockY, want.blockY);
            EXPECT_EQ(got.blockWidth, want.blockWidth);
            EXPECT_EQ(got.blockHeight, want.blockHeight);
            EXPECT_EQ(got.blockOffset, want.blockOffset);
            EXPECT_EQ(got.reducedX, want.reducedX);
            EXPECT_EQ(got.reducedY, want.reducedY);
            EXPECT_EQ(got.phase, want.phase);
            EXPECT_EQ(got.reducedOffset, want.reducedOffset);
        }
    }
}

TEST(MappingBlocks, EveryBoundaryPixelGetsItsBlock) {
    // Isolated object pixels 4 apart: each starts one block of size 4 that
    // covers none of the others, 70 x 70 of them in raster order, more than
    // the table first holds and more than 4096.
    const int32_t side = 280;
    const Scene scene(side, side, 9);
    std::vector<uint8_t> mask(static_cast<size_t>(side) * side, 0);
    // The object pixel (4i + 2, 4j + 2) starts its block at (4i, 4j). The block reaches one pixel
    // further right and down, so it also covers the changes at column 4i + 3 and row 4j + 3, which
    // would otherwise start blocks of their own.
    for (int32_t j = 0; j < 70; ++j)
        for (int32_t i = 0; i < 70; ++i) mask[static_cast<size_t>(4 * j + 2) * side + 4 * i + 2] = 1;
    const auto out = Extract(scene, mask, 4, {0, 0}, {side - 1, side - 1}, 0, 16);
    ASSERT_EQ(out.status, Status::Done);
    ASSERT_EQ(out.blocks.size(), size_t{70 * 70});
    // Samples the first and last blocks and the indices on both sides of 256 and 4096. Block 4095
    // is row 58, column 35 of the grid, so it starts at (140, 232).
    for (int32_t n : {0, 255, 256, 4095, 4096, 70 * 70 - 1}) {
        SCOPED_TRACE(testing::Message() << "block " << n);
        const BoundaryBlock& block = out.blocks[static_cast<size_t>(n)];
        EXPECT_EQ(block.blockX, 4 * (n % 70));
        EXPECT_EQ(block.blockY, 4 * (n / 70));
        EXPECT_GE(block.reducedX, 0);
    }
}

TEST(MappingBlocks, CornerTestSearchesAcrossStraightEdges) {
    struct Case {
        const char* name;
        bool horizontalEdge;  // object above row 32; else left of column 48
        int32_t blockSize;
        bool oneAxis;  // every parent stays on the block's axis across the edge
    };
    const std::vector<Case> cases = {
        {"16-block on a horizontal edge moves only vertically", true, 16, true},
        {"16-block on a vertical edge moves only sideways", false, 16, true},
        {"8-block gets no corner test", true, 8, false},
    };
    // Large enough for the whole search around blocks of 16 pixels that lie near the middle.
    const int32_t w = 96, h = 96;
    const Scene scene(w, h, 21);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mask = c.horizontalEdge ? RectangleMask(w, h, 0, 0, w - 1, 47)
                                           : RectangleMask(w, h, 0, 0, 47, h - 1);
        // The box keeps every block far enough from the borders that no
        // search window is widened.
        const auto out = Extract(scene, mask, c.blockSize, {24, 24}, {70, 70}, 0);
        ASSERT_EQ(out.status, Status::Done);
        ASSERT_GE(out.blocks.size(), 4u);
        // A parent is twice as wide and high as its block. Centred on a block of 16 it starts 8
        // pixels further left and up.
        const int32_t offset = c.blockSize / 2;
        int32_t offAxis = 0;
        for (const auto& b : out.blocks) {
            ASSERT_GE(b.reducedX, 0);
            // The parent's shift from the centred position, measured along the edge. It is 0 if
            // the search moved only across the edge.
            const int32_t along = c.horizontalEdge ? ParentX(b) - (b.blockX - offset)
                                                   : ParentY(b) - (b.blockY - offset);
            offAxis += along != 0;
        }
        if (c.oneAxis) {
            EXPECT_EQ(offAxis, 0);
        } else {
            // Without the corner test both axes are searched, and on random planes at least one
            // parent is expected to lie off the axis. This shows that the zero count above comes
            // from the test and not from the planes.
            EXPECT_GT(offAxis, 0);
        }
    }
}

TEST(MappingBlocks, UnmatchedBlocksKeepParentFieldsEmpty) {
    // Phase images 3 pixels wide cannot hold a 4-pixel parent window.
    const Scene scene(6, 6, 3);
    const auto mask = RectangleMask(6, 6, 2, 2, 4, 4);
    const auto out = Extract(scene, mask, 4, {0, 0}, {5, 5}, 0);
    ASSERT_EQ(out.status, Status::Done);
    ASSERT_FALSE(out.blocks.empty());
    // A block without a parent is no error: the status is still Done and the block stays in the
    // list, marked by -1 in all four parent fields.
    for (const auto& b : out.blocks) {
        EXPECT_EQ(b.reducedX, -1);
        EXPECT_EQ(b.reducedY, -1);
        EXPECT_EQ(b.phase, -1);
        EXPECT_EQ(b.reducedOffset, -1);
    }
}

TEST(MappingBlocks, NothingToScan) {
    struct Case {
        const char* name;
        std::vector<uint8_t> mask;
        PixelPoint lo, hi;
    };
    const int32_t w = 32, h = 24;
    // The box that ends at column 10 is widened to 11, still short of the change at column 20. The
    // box left of the image ends at -2, widened to -1, so no column from 1 on is scanned. The box
    // below starts at row h, past the last row, and its far end must not overflow.
    const std::vector<Case> cases = {
        {"all background", std::vector<uint8_t>(w * h, 0), {0, 0}, {w - 1, h - 1}},
        {"all object", std::vector<uint8_t>(w * h, 1), {0, 0}, {w - 1, h - 1}},
        {"box away from the boundary", RectangleMask(w, h, 20, 0, 31, 23), {2, 2}, {10, 20}},
        {"box left of the image", RectangleMask(w, h, 8, 8, 20, 16), {-50, 0}, {-2, h - 1}},
        {"box below the image", RectangleMask(w, h, 8, 8, 20, 16), {0, h}, {w - 1, INT32_MAX}},
    };
    const Scene scene(w, h, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = Extract(scene, c.mask, 8, c.lo, c.hi, 0);
        EXPECT_EQ(out.status, Status::Done);
        EXPECT_TRUE(out.blocks.empty());
    }
}

TEST(MappingBlocks, FailedAllocationLeavesAnEmptyTable) {
    // Scene and mask are made once, outside the callback, so that each run repeats only the
    // extraction on the same input.
    const Scene scene(40, 30, 8);
    const auto mask = RectangleMask(40, 30, 10, 8, 30, 20);
    ForEachAllocationFailure(
        [&] { return Extract(scene, mask, 8, {0, 0}, {39, 29}, 0); },
        [&](int64_t index, const Extracted& out) {
            SCOPED_TRACE(testing::Message() << "failing allocation " << index);
            EXPECT_EQ(out.status, Status::NoMemory);
            // Extract copies as many blocks as the table counts, so an empty list shows that no
            // partly built table is handed back.
            EXPECT_TRUE(out.blocks.empty());
        });
}

}  // namespace

// The mapping trusts a block's offsets, not its column and row fields: a
// table whose fields disagree with its offsets is judged by the offsets.
TEST(MappingBlocks, MapsInsideReadsTheOffsets) {
    // A 40 x 30 mask, its reduced images 20 x 15; blocks 8 x 8.
    const int64_t w = 40, h = 30, rw = 20, rh = 15;
    // Takes column and row fields apart from the offsets, so that a case can make them disagree.
    // Size 8 x 8 and phase 0 are fixed here.
    auto block = [](int32_t x, int32_t y, int32_t offset, int32_t rx, int32_t ry,
                    int32_t reducedOffset) {
        return BoundaryBlock{x, y, rx, ry, 8, 8, 0, offset, reducedOffset};
    };
    // Works on a copy of the block and replaces only its size and phase.
    auto shaped = [](BoundaryBlock b, int32_t bw, int32_t bh, int32_t phase) {
        b.blockWidth = bw;
        b.blockHeight = bh;
        b.phase = phase;
        return b;
    };
    // Offsets are read back as row and column: 244 is 6 * 40 + 4, row 6, column 4, and 62 in the
    // reduced image is row 3, column 2. The last fitting place ends exactly at the borders, 32 + 8
    // = 40 and 22 + 8 = 30, and for the parent 12 + 8 = 20 and 7 + 8 = 15. One column further,
    // offset 33 reaches 41 and parent column 13 reaches 21, so both are refused. Blocks without
    // rows or columns and phases above 3 are refused too.
    const struct {
        const char* name;
        BoundaryBlock block;
        bool inside;
    } cases[] = {
        {"fields agree, inside", block(4, 6, 6 * 40 + 4, 2, 3, 3 * 20 + 2), true},
        {"fields agree, last fitting place", block(32, 22, 22 * 40 + 32, 12, 7, 7 * 20 + 12), true},
        {"fields agree, past the right edge", block(33, 0, 33, 2, 3, 3 * 20 + 2), false},
        {"fields say inside, offset past the bottom", block(4, 6, 25 * 40 + 4, 2, 3, 62), false},
        {"fields say outside, offset inside", block(39, 29, 6 * 40 + 4, 19, 14, 3 * 20 + 2), true},
        {"column field beyond the row", block(44, 5, 6 * 40 + 4, 2, 3, 3 * 20 + 2), true},
        {"parent fields inside, parent offset past the right", block(4, 6, 244, 2, 3, 3 * 20 + 13),
         false},
        {"parent fields outside, parent offset inside", block(4, 6, 244, 18, 14, 3 * 20 + 2), true},
        {"fields agree, past the bottom edge", block(4, 23, 23 * 40 + 4, 2, 3, 3 * 20 + 2), false},
        {"fields agree, parent past the right", block(4, 6, 244, 13, 3, 3 * 20 + 13), false},
        {"fields agree, parent past the bottom", block(4, 6, 244, 2, 8, 8 * 20 + 2), false},
        {"fields agree, no rows", shaped(block(4, 6, 244, 2, 3, 62), 8, 0, 0), false},
        {"fields agree, no columns", shaped(block(4, 6, 244, 2, 3, 62), 0, 8, 0), false},
        {"fields agree, phase past the four", shaped(block(4, 6, 244, 2, 3, 62), 8, 8, 4), false},
        {"fields agree, phase 3", shaped(block(4, 6, 244, 2, 3, 62), 8, 8, 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapsInside(c.block, w, h, rw, rh), c.inside) << c.name;
    }
}
