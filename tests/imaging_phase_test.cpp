/*
 * Checks the four half-size phase images built from a plane or a mask, where phase q shifts the 2
 * x 2 cells by q % 2 columns and q / 2 rows. Phases provides buffers of the exact size with a
 * known fill, Build picks the builder for a Kind, and Expected works out single pixels
 * independently from the source. The tests compare whole builds with Expected and row spans with
 * whole builds. Hand-worked cases cover rounding, edge cells, votes, odd widths, phase zero alone
 * and sizes without cells.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "base/simd_select.h"
#include "imaging/phase_images.h"
#include "support/kernels.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

// Four phase images of exactly floor(w/2) x floor(h/2) bytes, prefilled.
struct Phases {
    // Size of each phase image. The constructor raises negative halves to 0, so a width of -4
    // gives 0 and the size passed to assign stays valid.
    int32_t wq, hq;
    std::array<std::vector<uint8_t>, 4> images;
    // These point into the vectors of the same object. Copying a Phases would leave the copy's
    // pointers on the first object's bytes, so it is passed by reference.
    std::array<uint8_t*, 4> pointers{};
    Phases(int32_t width, int32_t height, uint8_t fill = 0xAA)
        : wq(width / 2 > 0 ? width / 2 : 0), hq(height / 2 > 0 ? height / 2 : 0) {
        for (int32_t q = 0; q < 4; ++q) {
            // One byte even for an empty image, so that every pointer is valid.
            images[q].assign(static_cast<size_t>(wq) * hq + (wq * hq == 0 ? 1 : 0), fill);
            pointers[q] = images[q].data();
        }
    }
    // Unchecked: x must be below wq and y below hq.
    uint8_t At(int32_t q, int32_t x, int32_t y) const {
        return images[q][static_cast<size_t>(y) * wq + x];
    }
};

// The first two kinds go through BuildPhaseImages, the other two through BuildMaskPhases. Within
// each pair the first combines the pixels of a cell and the second copies one of them.
enum class Kind { PlaneMean, PlaneSubsample, MaskVote, MaskSubsample };

// The reductions written out cell by cell as the phase table lists them.
// Reads are checked to stay in the even part of the source.
uint8_t Expected(const std::vector<uint8_t>& src, int32_t w, int32_t h, Kind kind, int32_t q,
                 int32_t x, int32_t y) {
    const int32_t wq = w / 2, hq = h / 2;
    // These checks record a failure but do not stop the read. For w = 9, wq is 4, so a read of
    // column 8 is reported although it still lies inside the buffer.
    auto s = [&](int32_t r, int32_t c) -> int32_t {
        EXPECT_LT(r, 2 * hq);
        EXPECT_LT(c, 2 * wq);
        return src[static_cast<size_t>(r) * w + c];
    };
    // Subsampling takes the top-left pixel of the shifted cell: phase 2 reads row 2y + 1, column
    // 2x. That pixel lies in the even part of the source for each phase, so no edge case is
    // needed.
    if (kind == Kind::PlaneSubsample || kind == Kind::MaskSubsample)
        return static_cast<uint8_t>(s(2 * y + q / 2, 2 * x + q % 2));
    const bool mask = kind == Kind::MaskVote;
    auto avg4 = [&](int32_t a, int32_t b, int32_t c, int32_t d) -> uint8_t {
        if (mask) return ((a != 0) + (b != 0) + (c != 0) + (d != 0)) >= 3 ? 1 : 0;
        // Adding 2 before the shift rounds halves up: a sum of 66 gives 68 >> 2 = 17, where the
        // exact mean is 16.5.
        return static_cast<uint8_t>((a + b + c + d + 2) >> 2);
    };
    // Cells cut to two pixels by the image edge. In a mask both must be nonzero, since one of two
    // is no clear majority.
    auto avg2 = [&](int32_t a, int32_t b) -> uint8_t {
        if (mask) return (a != 0 && b != 0) ? 1 : 0;
        return static_cast<uint8_t>((a + b + 1) >> 1);
    };
    switch (q) {
        case 0:
            return avg4(s(2 * y, 2 * x), s(2 * y, 2 * x + 1), s(2 * y + 1, 2 * x), s(2 * y + 1, 2 * x + 1));
        case 1:
            // The last cell of a shifted row would need column 2 * wq, which is outside the even
            // part. Only column 2 * wq - 1 is left there, so its two pixels are combined.
            if (x < wq - 1)
                return avg4(s(2 * y, 2 * x + 1), s(2 * y, 2 * x + 2), s(2 * y + 1, 2 * x + 1),
                            s(2 * y + 1, 2 * x + 2));
            return avg2(s(2 * y, 2 * wq - 1), s(2 * y + 1, 2 * wq - 1));
        case 2:
            // The same cut at the bottom: row 2 * hq is outside the even part, so the last row of
            // cells uses the two pixels of row 2 * hq - 1.
            if (y < hq - 1)
                return avg4(s(2 * y + 1, 2 * x), s(2 * y + 1, 2 * x + 1), s(2 * y + 2, 2 * x),
                            s(2 * y + 2, 2 * x + 1));
            return avg2(s(2 * hq - 1, 2 * x), s(2 * hq - 1, 2 * x + 1));
        default:
            // Phase 3 is shifted both ways and so has four shapes: full cells, a right edge, a
            // bottom edge and one corner.
            if (x < wq - 1 && y < hq - 1)
                return avg4(s(2 * y + 1, 2 * x + 1), s(2 * y + 1, 2 * x + 2), s(2 * y + 2, 2 * x + 1),
                            s(2 * y + 2, 2 * x + 2));
            if (x == wq - 1 && y < hq - 1) return avg2(s(2 * y + 1, 2 * wq - 1), s(2 * y + 2, 2 * wq - 1));
            if (x < wq - 1 && y == hq - 1) return avg2(s(2 * hq - 1, 2 * x + 1), s(2 * hq - 1, 2 * x + 2));
            // The corner cell has a single pixel, which is copied. For a voted mask this means the
            // raw byte, so a 3 stays 3 and is not reduced to 1.
            return static_cast<uint8_t>(s(2 * hq - 1, 2 * wq - 1));
    }
}

void Build(Kind kind, const std::vector<uint8_t>& src, Phases& out, int32_t w, int32_t h,
           int32_t phaseZeroOnly) {
    const bool averaging = kind == Kind::PlaneMean || kind == Kind::MaskVote;
    if (kind == Kind::PlaneMean || kind == Kind::PlaneSubsample)
        BuildPhaseImages(src.data(), out.pointers.data(), w, h, averaging ? 1 : 0, phaseZeroOnly);
    else
        BuildMaskPhases(src.data(), out.pointers.data(), w, h, averaging ? 1 : 0, phaseZeroOnly);
}

TEST(ImagingPhase, EveryBuilderMatchesTheCellTableOnRandomImages) {
    // In 2 x 2, 3 x 2 and 2 x 3 sources each phase image is one pixel, so phases 1 to 3 consist of
    // edge and corner cells alone. The larger sizes mix them with full cells.
    const std::array<std::array<int32_t, 2>, 9> sizes = {
        {{2, 2}, {3, 2}, {2, 3}, {4, 4}, {9, 7}, {16, 6}, {17, 17}, {8, 3}, {24, 10}}};
    struct Source {
        Kind kind;
        int32_t lo, hi;  // value range of the random source
    };
    const Source sources[] = {
        {Kind::PlaneMean, 0, 255},
        {Kind::PlaneSubsample, 0, 255},
        {Kind::MaskVote, 0, 1},
        {Kind::MaskVote, 0, 3},  // nonzero bytes other than 1 vote as object
        {Kind::MaskSubsample, 0, 3},
    };
    Rng rng(21);
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1];
        for (const auto& source : sources) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " kind " << static_cast<int>(source.kind)
                                            << " values " << source.lo << ".." << source.hi);
            const auto src = RandomBytes(rng, int64_t{w} * h, source.lo, source.hi);
            Phases out(w, h);
            Build(source.kind, src, out, w, h, 0);
            for (int32_t q = 0; q < 4; ++q)
                for (int32_t y = 0; y < out.hq; ++y)
                    for (int32_t x = 0; x < out.wq; ++x)
                        ASSERT_EQ(out.At(q, x, y), Expected(src, w, h, source.kind, q, x, y))
                            << "phase " << q << " (" << x << ", " << y << ")";
        }
    }
}

TEST(ImagingPhase, RowSpansGiveTheRowsOfTheWholeBuildAndNothingElse) {
    // Spans anywhere, empty, reaching past either end, and the last row
    // (whose odd phases have the edge cells), on every path.
    Rng rng(22);
    for (int32_t trial = 0; trial < 200; ++trial) {
        const int32_t w = rng.Range(2, 70), h = rng.Range(2, 40);
        const bool averaging = rng.Range(0, 1) == 1, phaseZeroOnly = rng.Range(0, 1) == 1;
        const int32_t hq = h / 2;
        // The end may lie one before the start, and both may fall outside the image. With hq = 5,
        // a span of -3 to 2 must build rows 0 and 1.
        const int32_t first = rng.Range(-3, hq + 1), end = rng.Range(first - 1, hq + 3);
        const auto src = RandomBytes(rng, int64_t{w} * h);
        Phases whole(w, h);
        // The whole build serves as the reference here; the test above ties it to the cell table.
        BuildPhaseImages(src.data(), whole.pointers.data(), w, h, averaging, phaseZeroOnly);
        for (const SimdLevel level : EveryLevel()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " rows " << first << ".." << end << " averaging "
                                            << averaging << " phase zero only " << phaseZeroOnly << " level "
                                            << static_cast<int>(level));
            // A fill other than the whole build's 0xAA, so bytes outside the span are recognised
            // by a value of their own.
            Phases rows(w, h, 0x3C);
            KernelsFor(level).buildPhaseImageRows(src.data(), rows.pointers.data(), w, h, averaging,
                                                  phaseZeroOnly, first, end);
            for (int32_t q = 0; q < 4; ++q)
                for (int32_t y = 0; y < rows.hq; ++y)
                    for (int32_t x = 0; x < rows.wq; ++x) {
                        // The span is half open, and with phaseZeroOnly the other three images
                        // keep their fill in the built rows too.
                        const bool built = y >= first && y < end && (q == 0 || !phaseZeroOnly);
                        ASSERT_EQ(rows.At(q, x, y), built ? whole.At(q, x, y) : 0x3C)
                            << "phase " << q << " (" << x << ", " << y << ")";
                    }
        }
    }
}

TEST(ImagingPhase, FourByFourPhaseThreeHasAllFourCellShapes) {
    std::vector<uint8_t> src(16);
    // Each value spells its row and column, so 21 is row 2, column 1.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) src[static_cast<size_t>(r) * 4 + c] = static_cast<uint8_t>(10 * r + c);
    Phases out(4, 4);
    BuildPhaseImages(src.data(), out.pointers.data(), 4, 4, 1, 0);
    // (11+12+21+22+2)>>2, (13+23+1)>>1, (31+32+1)>>1, and the corner s(3, 3).
    EXPECT_EQ(out.images[3], (std::vector<uint8_t>{17, 18, 32, 33}));
}

TEST(ImagingPhase, TwoPixelCellsRoundHalfUp) {
    // Last row of a 4 x 4 plane: 0 10 11 10.
    std::vector<uint8_t> src(16, 0);
    src[13] = 10;
    src[14] = 11;
    src[15] = 10;
    Phases out(4, 4);
    BuildPhaseImages(src.data(), out.pointers.data(), 4, 4, 1, 0);
    // (10 + 11 + 1) >> 1 = 11; without the added 1 the result would be 10.
    EXPECT_EQ(out.At(3, 0, 1), 11);  // columns 1, 2 of the last row
    EXPECT_EQ(out.At(2, 1, 1), 11);  // columns 2, 3 of the last row
    EXPECT_EQ(out.At(2, 0, 1), 5);   // (0 + 10 + 1) >> 1
}

TEST(ImagingPhase, OddWidthNeverReadsItsLastColumn) {
    Rng rng(4);
    auto src = RandomBytes(rng, 9 * 4);
    Phases first(9, 4);
    BuildPhaseImages(src.data(), first.pointers.data(), 9, 4, 1, 0);
    ASSERT_EQ(first.wq, 4);
    for (int32_t y = 0; y < 2; ++y) {
        // Column 7 is 2 * wq - 1, the last column of the even part. The last cell of phase 1 must
        // average it alone, without column 8.
        const int32_t top = src[static_cast<size_t>(2 * y) * 9 + 7];
        const int32_t bottom = src[static_cast<size_t>(2 * y + 1) * 9 + 7];
        EXPECT_EQ(first.At(1, 3, y), (top + bottom + 1) >> 1) << "phase 1 row " << y;
    }
    // Flipping all bits changes each byte of column 8, so a read of that column would be likely to
    // show in the second build.
    for (int32_t y = 0; y < 4; ++y) src[static_cast<size_t>(y) * 9 + 8] ^= 0xFF;
    Phases second(9, 4);
    BuildPhaseImages(src.data(), second.pointers.data(), 9, 4, 1, 0);
    EXPECT_EQ(first.images, second.images);
}

TEST(ImagingPhase, MaskCellVotes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> mask;  // 4 x 4
        int32_t phase, x, y;
        uint8_t expected;
    };
    // The numbers after each mask are phase, x, y and the expected byte. Phase 1 at (1, 0) is a
    // right-edge cell made of column 3 in rows 0 and 1, so one object pixel there gives 0 and two
    // give 1.
    const std::vector<Case> cases = {
        {"two of four", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
        {"three of four", {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 1},
        {"four of four", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}, 0, 1, 1, 1},
        {"edge cell with one", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1, 0, 0},
        {"edge cell with two", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1, 0, 1},
        {"corner cell copied", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Phases out(4, 4);
        BuildMaskPhases(c.mask.data(), out.pointers.data(), 4, 4, 1, 0);
        EXPECT_EQ(out.At(c.phase, c.x, c.y), c.expected);
    }
}

TEST(ImagingPhase, PhaseZeroOnlyLeavesTheOtherImagesAlone) {
    Rng rng(8);
    const auto src = RandomBytes(rng, 10 * 6);
    for (const Kind kind : {Kind::PlaneMean, Kind::PlaneSubsample, Kind::MaskVote, Kind::MaskSubsample}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Phases out(10, 6, 0x5C);
        Build(kind, src, out, 10, 6, 1);
        for (int32_t y = 0; y < out.hq; ++y)
            for (int32_t x = 0; x < out.wq; ++x)
                ASSERT_EQ(out.At(0, x, y), Expected(src, 10, 6, kind, 0, x, y));
        // A 10 x 6 source has phase images of 5 x 3 = 15 bytes.
        for (int32_t q = 1; q < 4; ++q) EXPECT_EQ(out.images[q], std::vector<uint8_t>(15, 0x5C));

        // The unused images need not exist.
        Phases single(10, 6);
        // With phase zero only, the builders must not touch the other three pointers, not even to
        // write an empty row.
        uint8_t* onlyFirst[4] = {single.pointers[0], nullptr, nullptr, nullptr};
        const bool averaging = kind == Kind::PlaneMean || kind == Kind::MaskVote;
        if (kind == Kind::PlaneMean || kind == Kind::PlaneSubsample)
            BuildPhaseImages(src.data(), onlyFirst, 10, 6, averaging, true);
        else
            BuildMaskPhases(src.data(), onlyFirst, 10, 6, averaging, true);
        EXPECT_EQ(single.images[0], out.images[0]);
    }
}

TEST(ImagingPhase, ImagesWithoutCellsWriteNothing) {
    // Each size halves to zero or less in at least one direction, so there is no cell to build.
    const std::array<std::array<int32_t, 2>, 5> sizes = {{{1, 8}, {8, 1}, {1, 1}, {0, 0}, {-4, 6}}};
    const std::vector<uint8_t> src(16, 1);
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        for (const Kind kind : {Kind::PlaneMean, Kind::MaskVote}) {
            std::vector<uint8_t> guard(4, 0xAA);
            // Each target is a single byte, so even one written pixel shows up in the guard.
            uint8_t* targets[4] = {&guard[0], &guard[1], &guard[2], &guard[3]};
            if (kind == Kind::PlaneMean)
                BuildPhaseImages(src.data(), targets, size[0], size[1], 1, 0);
            else
                BuildMaskPhases(src.data(), targets, size[0], size[1], 1, 0);
            EXPECT_EQ(guard, std::vector<uint8_t>(4, 0xAA));
        }
    }
}

}  // namespace
