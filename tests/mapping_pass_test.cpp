#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "imaging/phase_images.h"
#include "mapping/fitting_pass.h"
#include "support/kernels.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"

using namespace zefo;

namespace {

// A matched block of the given geometry whose parent starts at full-level
// pixel (px, py).
BoundaryBlock Matched(int32_t width, int32_t x, int32_t y, int32_t w, int32_t h, int32_t px,
                      int32_t py) {
    const int32_t rx = px >> 1, ry = py >> 1;
    return {x, y, rx, ry, w, h, PhaseIndex(px, py), y * width + x, ry * (width / 2) + rx};
}

BoundaryBlock Unmatched(int32_t width, int32_t x, int32_t y, int32_t w, int32_t h) {
    return {x, y, -1, -1, w, h, -1, y * width + x, -1};
}

std::vector<uint8_t> Mapped(std::vector<uint8_t> mask, const std::vector<BoundaryBlock>& table,
                            int32_t width, int32_t height, int32_t iterations, int32_t evenOnly,
                            int32_t averaging, const KernelTable& kernels = PlainKernels(),
                            const MaskPhaseRoom* room = nullptr, int32_t blockSize = 0) {
    const PassSettings settings{blockSize, iterations, 0, 0, evenOnly != 0, averaging != 0};
    EXPECT_EQ(MapBlockMasks(kernels, table.data(), static_cast<int32_t>(table.size()),
                            mask.data(), width, height, settings, room),
              Status::Done);
    return mask;
}

uint8_t At(const std::vector<uint8_t>& m, int32_t width, int32_t x, int32_t y) {
    return m[static_cast<size_t>(y) * width + x];
}

TEST(MappingPass, OverlappingBlocksWithDisagreeingParents) {
    // 8 x 8 mask, subsampled phase 0: reduced pixel (x, y) is mask (2x, 2y).
    // Block A at (1, 1) reads reduced (0..1, 0..1); block B at (2, 1) reads
    // reduced (2..3, 0..1); they share column 2.
    const int32_t w = 8, h = 8;
    std::vector<uint8_t> mask(w * h, 0);
    mask[0 * w + 2] = 2;  // reduced (1, 0): A's value for (2, 1)
    mask[0 * w + 4] = 3;  // reduced (2, 0): B's value for (2, 1)
    mask[2 * w + 2] = 2;  // reduced (1, 1): A's value for (2, 2); B has 0 there
    mask[1 * w + 3] = 1;  // (3, 1), inside B, whose reduced (3, 0) is 0
    const BoundaryBlock a = Matched(w, 1, 1, 2, 2, 0, 0);
    const BoundaryBlock b = Matched(w, 2, 1, 2, 2, 4, 0);

    struct Case {
        const char* name;
        std::vector<BoundaryBlock> table;
        uint8_t shared;  // pixel (2, 1), where both parents are nonzero
    };
    const std::vector<Case> cases = {
        {"later block wins", {a, b}, 3},
        {"order reversed", {b, a}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = Mapped(mask, c.table, w, h, 1, 1, 0);
        EXPECT_EQ(At(out, w, 2, 1), c.shared);
        // Only one parent is nonzero: the pixel keeps that value whichever
        // block comes last.
        EXPECT_EQ(At(out, w, 2, 2), 2);
        // Every parent covering it is 0: cleared.
        EXPECT_EQ(At(out, w, 3, 1), 0);
        EXPECT_EQ(At(out, w, 1, 1), 0);  // A's reduced (0, 0)
        // Outside both blocks nothing moves.
        EXPECT_EQ(At(out, w, 2, 0), 2);
        EXPECT_EQ(At(out, w, 4, 0), 3);
    }
}

TEST(MappingPass, BlocksWithoutUsableParentAreLeftAlone) {
    const int32_t w = 12, h = 10;
    Rng rng(3);
    const auto mask = RandomBytes(rng, w * h, 0, 1);
    // A matched block whose parent is all object, beside the blocks under
    // test.
    std::vector<uint8_t> source = mask;
    for (int32_t y = 6; y < 10; ++y)
        for (int32_t x = 4; x < 8; ++x) source[static_cast<size_t>(y) * w + x] = 1;
    const BoundaryBlock fill = Matched(w, 0, 0, 2, 2, 4, 6);

    BoundaryBlock outside = Matched(w, 10, 0, 4, 2, 0, 0);  // crosses the right edge
    BoundaryBlock farParent = Matched(w, 6, 6, 2, 2, 0, 0);
    farParent.reducedOffset = (h / 2) * (w / 2);  // past the reduced images
    struct Case {
        const char* name;
        BoundaryBlock block;
        int32_t x, y, bw, bh;  // its rectangle
    };
    const std::vector<Case> cases = {
        {"no parent", Unmatched(w, 6, 2, 3, 3), 6, 2, 3, 3},
        {"block past the mask edge", outside, 10, 0, 2, 2},
        {"parent past the reduced images", farParent, 6, 6, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t averaging = 0; averaging <= 1; ++averaging) {
            const auto out = Mapped(source, {fill, c.block}, w, h, 2, 0, averaging);
            for (int32_t y = c.y; y < c.y + c.bh; ++y)
                for (int32_t x = c.x; x < std::min(w, c.x + c.bw); ++x)
                    EXPECT_EQ(At(out, w, x, y), At(source, w, x, y)) << x << "," << y;
            // The matched block still maps.
            EXPECT_EQ(At(out, w, 0, 0), 1);
            EXPECT_EQ(At(out, w, 1, 1), 1);
        }
    }
    // An unmatched block under a matched one follows the matched one.
    const auto out = Mapped(source, {Unmatched(w, 0, 0, 3, 3), fill}, w, h, 1, 0, 1);
    EXPECT_EQ(At(out, w, 1, 1), 1);
    EXPECT_EQ(At(out, w, 2, 2), At(source, w, 2, 2));
}

TEST(MappingPass, IterationsBelowOneChangeNothing) {
    const int32_t w = 16, h = 16;
    const auto mask = RectangleMask(w, h, 3, 3, 9, 11);
    const std::vector<BoundaryBlock> table = {Matched(w, 2, 2, 4, 4, 8, 8),
                                              Matched(w, 6, 6, 4, 4, 0, 0)};
    for (const int32_t iterations : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(iterations);
        EXPECT_EQ(Mapped(mask, table, w, h, iterations, 0, 1), mask);
    }
}

TEST(MappingPass, EveryIterationReadsTheMaskItLeft) {
    // A parent starting 8 columns left of its block pulls the edge halfway
    // towards column 16 on every iteration (8 -> 12 -> 14 -> 15 subsampled),
    // so n iterations at once equal n single iterations and differ from one.
    const int32_t w = 40, h = 16;
    const auto mask = RectangleMask(w, h, 0, 0, 8, h - 1);
    const std::vector<BoundaryBlock> table = {Matched(w, 8, 0, 16, 8, 0, 0)};
    for (int32_t averaging = 0; averaging <= 1; ++averaging) {
        SCOPED_TRACE(averaging);
        auto stepwise = mask;
        for (int32_t i = 0; i < 3; ++i) stepwise = Mapped(stepwise, table, w, h, 1, 0, averaging);
        const auto once = Mapped(mask, table, w, h, 1, 0, averaging);
        EXPECT_NE(once, stepwise);
        EXPECT_EQ(Mapped(mask, table, w, h, 3, 0, averaging), stepwise);
    }
}

TEST(MappingPass, OddParentUnderEvenOnlyReadsARealPhase) {
    // Even-aligned searches never match an odd parent; should a table hold
    // one anyway, wherever it stands, it maps as it would with all phases
    // built.  An odd parent that cannot map asks for no phase of its own.
    const int32_t w = 20, h = 14;
    Rng rng(11);
    const auto mask = RandomBytes(rng, w * h, 0, 1);
    const BoundaryBlock odd = Matched(w, 4, 2, 4, 4, 3, 1);
    const BoundaryBlock even = Matched(w, 10, 6, 4, 4, 8, 4);
    BoundaryBlock oddOutside = Matched(w, 12, 2, 4, 4, 5, 3);
    oddOutside.reducedOffset = (h / 2) * (w / 2);  // past the reduced images
    const struct {
        const char* name;
        std::vector<BoundaryBlock> table;
    } cases[] = {
        {"odd first", {odd, even}},
        {"odd after a mapped block", {even, odd}},
        {"odd after blocks that do not map", {Unmatched(w, 0, 0, 3, 3), oddOutside, even, odd}},
        {"odd that does not map", {oddOutside, even}},
    };
    for (const auto& c : cases) {
        for (int32_t averaging = 0; averaging <= 1; ++averaging) {
            SCOPED_TRACE(testing::Message() << c.name << " averaging " << averaging);
            EXPECT_EQ(Mapped(mask, c.table, w, h, 2, 1, averaging),
                      Mapped(mask, c.table, w, h, 2, 0, averaging));
        }
    }
}

// The mapping by its definition: every iteration reduces the whole mask in
// all four phases, clears every block and overlays every block's parent in
// table order.
std::vector<uint8_t> MappedFromWholePhases(std::vector<uint8_t> mask,
                                           const std::vector<BoundaryBlock>& table, int32_t width,
                                           int32_t height, int32_t iterations, bool averaging) {
    const int32_t wq = width / 2, hq = height / 2;
    const size_t quarter = static_cast<size_t>(wq) * hq;
    std::vector<uint8_t> store(4 * quarter);
    uint8_t* phases[4] = {&store[0], &store[quarter], &store[2 * quarter], &store[3 * quarter]};
    for (int32_t i = 0; i < iterations; ++i) {
        BuildMaskPhases(mask.data(), phases, width, height, averaging, false);
        for (const BoundaryBlock& b : table)
            ClearRows(&mask[b.blockOffset], width, b.blockWidth, b.blockHeight);
        for (const BoundaryBlock& b : table)
            OverlayRows(phases[b.phase] + b.reducedOffset, wq, &mask[b.blockOffset], width,
                        b.blockWidth, b.blockHeight);
    }
    return mask;
}

TEST(MappingPass, MatchesReducingTheWholeMask) {
    // Only the parents' windows are reduced, and with phase 0 alone, or
    // with all four for passes of blocks of at most 8, their union; the
    // blocks read the same bytes as from the whole reduction.  A
    // 70 x 46 mask: 35 x 23 phase images, whose width is no whole number of
    // the union's groups of columns.
    const int32_t w = 70, h = 46;
    Rng rng(17);
    std::vector<uint8_t> mask = RandomBytes(rng, w * h, 0, 1);
    for (size_t i = 0; i < mask.size(); i += 7) mask[i] = mask[i] != 0 ? 255 : 0;
    struct Case {
        const char* name;
        std::vector<BoundaryBlock> table;
    };
    const std::vector<Case> cases = {
        {"overlapping parents",
         {Matched(w, 10, 10, 8, 8, 4, 4), Matched(w, 18, 10, 8, 8, 12, 6),
          Matched(w, 12, 18, 8, 8, 8, 10)}},
        {"parents side by side and above each other",
         {Matched(w, 30, 2, 8, 8, 0, 0), Matched(w, 38, 2, 8, 8, 16, 0),
          Matched(w, 30, 10, 8, 8, 0, 16)}},
        {"nested parents", {Matched(w, 40, 20, 8, 8, 20, 20), Matched(w, 44, 30, 4, 4, 24, 24)}},
        {"parents at the edges of the phase image",
         {Matched(w, 0, 0, 8, 8, 0, 0), Matched(w, 62, 38, 8, 8, 54, 30),
          Matched(w, 20, 40, 6, 6, 58, 34), Matched(w, 1, 30, 5, 3, 0, 40)}},
        {"parents far apart on the same rows, one ending in the next group of columns",
         {Matched(w, 4, 20, 6, 6, 2, 20), Matched(w, 50, 22, 6, 6, 54, 22)}},
        {"parents in every phase",
         {Matched(w, 10, 10, 8, 8, 5, 4), Matched(w, 18, 10, 8, 8, 12, 7),
          Matched(w, 12, 18, 8, 8, 9, 11), Matched(w, 40, 20, 8, 8, 20, 20)}},
        // The blocks themselves meet as a pass lays them: squares of every
        // side overlapping by half a block, squares touching, one inside
        // another, the same block twice, and shapes of no whole step.
        {"square blocks overlapping by half",
         {Matched(w, 2, 2, 16, 16, 0, 0), Matched(w, 10, 2, 16, 16, 6, 4),
          Matched(w, 40, 4, 8, 8, 30, 2), Matched(w, 44, 8, 8, 8, 34, 8),
          Matched(w, 56, 30, 4, 4, 50, 28), Matched(w, 58, 30, 4, 4, 54, 30),
          Matched(w, 58, 32, 4, 4, 52, 32)}},
        {"square blocks touching",
         {Matched(w, 20, 20, 8, 8, 10, 10), Matched(w, 28, 20, 8, 8, 30, 12),
          Matched(w, 20, 28, 8, 8, 12, 30), Matched(w, 36, 20, 4, 4, 40, 20)}},
        {"a block inside another",
         {Matched(w, 30, 20, 16, 16, 20, 6), Matched(w, 34, 24, 4, 4, 0, 30),
          Matched(w, 36, 26, 8, 8, 44, 20)}},
        {"the same block twice",
         {Matched(w, 12, 12, 8, 8, 2, 2), Matched(w, 12, 12, 8, 8, 20, 24),
          Matched(w, 50, 10, 16, 16, 36, 12), Matched(w, 50, 10, 16, 16, 0, 14)}},
        {"blocks of odd sizes",
         {Matched(w, 3, 5, 7, 9, 2, 4), Matched(w, 7, 9, 17, 5, 8, 6),
          Matched(w, 40, 33, 13, 13, 30, 20), Matched(w, 45, 35, 1, 11, 12, 20)}},
    };
    for (const auto& c : cases) {
        for (int32_t averaging = 0; averaging <= 1; ++averaging) {
            const auto wanted = MappedFromWholePhases(mask, c.table, w, h, 3, averaging != 0);
            for (const SimdLevel level : EveryLevel()) {
                SCOPED_TRACE(testing::Message() << c.name << " averaging " << averaging
                                                << " level " << static_cast<int>(level));
                const KernelTable kernels = KernelsFor(level);
                EXPECT_EQ(Mapped(mask, c.table, w, h, 3, 1, averaging, kernels), wanted);
                // The pass's block size decides between the union of all
                // four phases' windows and each window alone.
                for (const int32_t blockSize : {8, 16}) {
                    SCOPED_TRACE(testing::Message() << "block size " << blockSize);
                    EXPECT_EQ(Mapped(mask, c.table, w, h, 3, 0, averaging, kernels, nullptr,
                                     blockSize),
                              wanted);
                }
            }
            // A caller's room holds the mask phases when it is large enough
            // (its stale bytes are never read), and one a byte short leaves
            // the pass to its own memory.
            for (const int32_t evenOnly : {0, 1}) {
                const size_t exact = MaskPhaseRoomBytes(w, h, evenOnly != 0);
                for (const size_t size : {exact, exact - 1, 4 * exact}) {
                    SCOPED_TRACE(testing::Message() << c.name << " averaging " << averaging
                                                    << " even only " << evenOnly << " room "
                                                    << size);
                    std::vector<uint8_t> bytes(size, 0xA5);
                    const MaskPhaseRoom room{bytes.data(), size};
                    EXPECT_EQ(Mapped(mask, c.table, w, h, 3, evenOnly, averaging,
                                     KernelsFor(EveryLevel().back()), &room),
                              wanted);
                }
            }
        }
    }
}

TEST(MappingPass, VotedMovesEndAsTheChosenBytes) {
    // Over phase images of 0 and 1 alone, or'ing every parent into the
    // cleared blocks gives what clearing them and overlaying each in list
    // order gives.  Lists as a pass lays them: runs of squares of one side,
    // overlapping and touching, broken by other shapes and by squares of
    // another side; the bytes beside the blocks stay.
    const int32_t stride = 61, rows = 48, phaseStride = 37, phaseRows = 20;
    Rng rng(29);
    const auto first = RandomBytes(rng, int64_t{phaseStride} * phaseRows, 0, 1);
    const auto second = RandomBytes(rng, int64_t{phaseStride} * phaseRows, 0, 1);
    const uint8_t* phases[4] = {first.data(), nullptr, second.data(), nullptr};
    const auto start = RandomBytes(rng, int64_t{stride} * rows, 0, 255);
    auto move = [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t px, int32_t py,
                    int32_t phase) {
        return BlockMove{y * stride + x, py * phaseStride + px, w, h, phase};
    };
    struct Case {
        const char* name;
        std::vector<BlockMove> moves;
    };
    const std::vector<Case> cases = {
        {"16-pixel squares overlapping by half",
         {move(0, 0, 16, 16, 0, 0, 0), move(8, 0, 16, 16, 3, 1, 2), move(16, 0, 16, 16, 20, 4, 0),
          move(8, 8, 16, 16, 1, 3, 2)}},
        {"runs of every side in turn",
         {move(2, 2, 8, 8, 0, 0, 0), move(6, 2, 8, 8, 9, 5, 2), move(6, 6, 4, 4, 30, 1, 0),
          move(8, 6, 4, 4, 2, 15, 2), move(10, 8, 4, 4, 33, 16, 0), move(4, 20, 16, 16, 12, 2, 2),
          move(10, 26, 8, 8, 25, 11, 0)}},
        {"squares broken by other shapes",
         {move(40, 30, 4, 4, 0, 0, 0), move(42, 30, 5, 4, 7, 3, 2), move(44, 32, 4, 4, 1, 16, 0),
          move(30, 30, 16, 8, 20, 9, 2), move(36, 28, 16, 16, 4, 4, 0), move(40, 31, 16, 5, 2, 4, 2),
          move(60, 47, 1, 1, 36, 19, 2), move(37, 29, 3, 17, 10, 0, 0)}},
        {"the same square twice and one inside it",
         {move(20, 10, 8, 8, 0, 0, 0), move(20, 10, 8, 8, 29, 12, 2), move(22, 12, 4, 4, 5, 5, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<int32_t>(c.moves.size());
        auto chosen = start;
        MoveBlocks(c.moves.data(), count, phases, phaseStride, chosen.data(), stride);
        auto voted = start;
        MoveVotedBlocks(c.moves.data(), count, phases, phaseStride, voted.data(), stride);
        EXPECT_EQ(voted, chosen);
    }
}

struct Planes {
    std::vector<uint8_t> p[3];
    std::vector<uint8_t> phaseStore;
    std::vector<uint8_t*> phases;
    Planes(int32_t w, int32_t h, uint64_t seed) {
        Rng rng(seed);
        for (auto& plane : p) plane = RandomBytes(rng, int64_t{w} * h);
        const size_t quarter = static_cast<size_t>(w / 2) * (h / 2);
        phaseStore.assign(12 * quarter, 0);
        for (size_t i = 0; i < 12; ++i) phases.push_back(phaseStore.data() + i * quarter);
        for (int32_t k = 0; k < 3; ++k) BuildPhaseImages(p[k].data(), &phases[4 * k], w, h, 1, 0);
    }
};

Status Pass(std::vector<uint8_t>& mask, const Planes& planes, int32_t w, int32_t h,
             PixelPoint lo, PixelPoint hi, int32_t blockSize, int32_t evenOnly) {
    const LevelView level{{planes.p[0].data(), planes.p[1].data(), planes.p[2].data()},
                          planes.phases.data(), w, h};
    const PassSettings settings{blockSize, 3, blockSize / 2, 0, evenOnly != 0, true};
    return RunFittingPass(PlainKernels(), mask.data(), level, lo, hi, settings);
}

TEST(MappingPass, PassWithoutBoundaryChangesNothing) {
    const int32_t w = 40, h = 32;
    const Planes planes(w, h, 6);
    struct Case {
        const char* name;
        std::vector<uint8_t> mask;
        PixelPoint lo, hi;
    };
    const std::vector<Case> cases = {
        {"all background", std::vector<uint8_t>(w * h, 0), {0, 0}, {w - 1, h - 1}},
        {"all object", std::vector<uint8_t>(w * h, 1), {0, 0}, {w - 1, h - 1}},
        {"boundary outside the box", RectangleMask(w, h, 24, 0, w - 1, h - 1), {2, 2}, {20, 28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int32_t b : {4, 8, 16}) {
            auto mask = c.mask;
            EXPECT_EQ(Pass(mask, planes, w, h, c.lo, c.hi, b, 0), Status::Done);
            EXPECT_EQ(mask, c.mask);
        }
    }
}

TEST(MappingPass, FailedAllocationLeavesTheMask) {
    const int32_t w = 48, h = 40;
    const Planes planes(w, h, 2);
    const auto start = EllipseMask(w, h, 24, 20, 14, 11);
    for (const int32_t evenOnly : {0, 1}) {
        SCOPED_TRACE(evenOnly);
        std::vector<uint8_t> mask;
        ForEachAllocationFailure(
            [&] {
                mask = start;
                return Pass(mask, planes, w, h, {0, 0}, {w - 1, h - 1}, 8, evenOnly);
            },
            [&](int64_t index, Status status) {
                SCOPED_TRACE(testing::Message() << "failing allocation " << index);
                EXPECT_EQ(status, Status::NoMemory);
                EXPECT_EQ(mask, start);
            });
        // The run without failures did move the boundary.
        mask = start;
        ASSERT_EQ(Pass(mask, planes, w, h, {0, 0}, {w - 1, h - 1}, 8, evenOnly), Status::Done);
        EXPECT_NE(mask, start);
    }
}

}  // namespace
