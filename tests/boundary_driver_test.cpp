/*
 * Drives the boundary fitting over synthetic scenes and checks both the fitted masks and the pass
 * log the driver fills. A scene starts from a true object mask; the image is rendered from it, and
 * the fit starts from a grown copy, so there is something to move back. Fit calls the internal
 * driver with settings built here, which reaches schedules the export does not offer; the export
 * is then held to the same results. The step from half to full level is tested on its own against
 * a per-pixel model. Further tests cover margins, boxes, refused arguments and failing
 * allocations, where the caller's mask must come back unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "boundary/expand_half_level.h"
#include "boundary/fit_boundary.h"
#include "imaging/canvas.h"
#include "imaging/half_level.h"
#include "smoothing/opening.h"
#include "support/kernels.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"
#include "zefo_obj.h"

using namespace zefo;

namespace {

// Passed for both corners to mean that no box is given: the region to fit then comes from the mask
// itself. One negative coordinate beside valid ones is a different case, pinned down in
// PartlyGivenBoxLimitsOnlyTheFullLevel.
constexpr int32_t kNoBox[2] = {-1, -1};

// Settings as the modes set them, with the block sizes given.
BoundarySettings Settings(int32_t blockSize, int32_t mode, int32_t minBlockSize = 4) {
    // Starts from zeroes, so a field not set below still has a fixed value. A mode other than 0 or
    // 1 falls through the comparisons to the values of mode 2: mode 5 gives accept factor 0,
    // averaging and smoothing on, and halving steps.
    BoundarySettings s{};
    s.blockSize = blockSize;
    s.minBlockSize = minBlockSize;
    s.acceptFactor = mode == 0 ? 16 : mode == 1 ? 8 : 0;
    s.evenOnly = mode == 0 || mode == 1;
    s.averaging = mode != 0;
    s.smoothBetweenLevels = mode != 0;
    // Decides how fast the block size falls. Measured in full-level pixels, a start of 32 gives
    // passes of 32, 8 and 4 with quarter steps, and 32, 16, 8 and 4 without. The step after 8 ends
    // at the smallest size 4 either way.
    s.quarterSteps = mode == 0 || mode == 1;
    return s;
}

// The image keeps the true mask it was rendered from; the rough mask is where the fit starts. The
// fit works in place, so tests copy the rough mask first and can compare with it afterwards.
struct Scene {
    TestImage image;
    std::vector<uint8_t> rough;
};

// A textured ellipse with a mask grown by 3 pixels.
Scene Ellipse(int32_t w, int32_t h, double cx, double cy, double rx, double ry,
              uint64_t seed = 1) {
    Scene s;
    // The image has to be made before the rough mask, which is grown from the truth stored in it.
    s.image = RenderObject(EllipseMask(w, h, cx, cy, rx, ry), w, h, seed, 8);
    s.rough = Morph(s.image.truth, w, h, 3);
    return s;
}

// Calls the driver below the export, so that any settings can be tried and the internal status is
// seen. The mask must hold width times height bytes of the image. The log may be null when a test
// needs only the mask.
Status Fit(std::vector<uint8_t>& mask, const TestImage& image, const int32_t* topLeft,
            const int32_t* bottomRight, const BoundarySettings& settings, PassLog* log) {
    return FitBoundary(CallKernels(), mask.data(), image.planes[0].data(), image.planes[1].data(),
                       image.planes[2].data(), image.width, image.height, topLeft, bottomRight,
                       &settings, log);
}

// The part of a pass record that the settings alone decide. The level's width and height also
// depend on the margins, so the schedule test derives them from the log instead.
struct PassShape {
    int32_t halfLevel;
    int32_t blockSize;
    int32_t searchRange;
    int32_t iterations;
    int32_t smoothed;
};

// Block size and search range are in pixels of the pass's own level: a 32-pixel block is listed as
// 16 on the half level. Sizes of 16 and more run on the half level, smaller ones on the full
// level. In the table the search range is half the listed block size, and the iterations are its
// base-2 logarithm: 16 gives 8 and 4, 4 gives 2 and 2.
TEST(BoundaryDriver, ScheduleOfEveryStartingSize) {
    struct Case {
        const char* name;
        BoundarySettings settings;
        std::vector<PassShape> passes;
    };
    // Differs from the plain mode 2 settings in this one field, so its expected passes match "32
    // halving" except for the last column. With smoothing on, that column is still 0 for the first
    // pass, as no earlier pass precedes it.
    auto noSmoothing = Settings(32, 2);
    noSmoothing.smoothBetweenLevels = 0;
    const std::vector<Case> cases = {
        {"32 in quarter steps", Settings(32, 1), {{1, 16, 8, 4, 0}, {0, 8, 4, 3, 1}, {0, 4, 2, 2, 1}}},
        {"32 halving", Settings(32, 2),
         {{1, 16, 8, 4, 0}, {1, 8, 4, 3, 1}, {0, 8, 4, 3, 1}, {0, 4, 2, 2, 1}}},
        {"16 in quarter steps", Settings(16, 1), {{1, 8, 4, 3, 0}, {0, 4, 2, 2, 1}}},
        {"16 halving", Settings(16, 2), {{1, 8, 4, 3, 0}, {0, 8, 4, 3, 1}, {0, 4, 2, 2, 1}}},
        {"8 in quarter steps", Settings(8, 0), {{0, 8, 4, 3, 0}, {0, 4, 2, 2, 0}}},
        {"8 halving", Settings(8, 2), {{0, 8, 4, 3, 0}, {0, 4, 2, 2, 1}}},
        {"4 in quarter steps", Settings(4, 1), {{0, 4, 2, 2, 0}}},
        {"4 halving", Settings(4, 2), {{0, 4, 2, 2, 0}}},
        {"32 halving without smoothing", noSmoothing,
         {{1, 16, 8, 4, 0}, {1, 8, 4, 3, 0}, {0, 8, 4, 3, 0}, {0, 4, 2, 2, 0}}},
        {"64 halving", Settings(64, 2),
         {{1, 32, 16, 5, 0}, {1, 16, 8, 4, 1}, {1, 8, 4, 3, 1}, {0, 8, 4, 3, 1}, {0, 4, 2, 2, 1}}},
        {"smallest size 16 ends on the half level", Settings(32, 2, 16),
         {{1, 16, 8, 4, 0}, {1, 8, 4, 3, 1}}},
        {"smallest size above the start runs nothing", Settings(4, 2, 8), {}},
    };
    const Scene scene = Ellipse(200, 160, 100, 80, 64, 50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = scene.rough;
        PassLog log{};
        ASSERT_EQ(Fit(mask, scene.image, kNoBox, kNoBox, c.settings, &log), Status::Done);
        ASSERT_EQ(log.count, static_cast<int32_t>(c.passes.size()));
        // The canvas is the image plus the margins the driver chose, and these vary with the
        // starting block size, so the expected level sizes are built from the log rather than
        // written in the table.
        const int32_t w = log.left + 200 + log.right, h = log.top + 160 + log.bottom;
        for (size_t i = 0; i < c.passes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "pass " << i);
            const PassRecord& got = log.passes[i];
            const PassShape& want = c.passes[i];
            EXPECT_EQ(got.halfLevel, want.halfLevel);
            EXPECT_EQ(got.blockSize, want.blockSize);
            EXPECT_EQ(got.searchRange, want.searchRange);
            EXPECT_EQ(got.iterations, want.iterations);
            EXPECT_EQ(got.smoothed, want.smoothed);
            EXPECT_EQ(got.width, want.halfLevel ? w / 2 : w);
            EXPECT_EQ(got.height, want.halfLevel ? h / 2 : h);
        }
    }
}

// A margin is what one and a half blocks beyond the object's box lack inside the image, rounded up
// to a multiple of 16. With blocks of 32 the reach is 48: an object from column 10 lacks 38 on the
// left and gets 48, while one ending at column 300 of 320 reaches 348, 29 past column 319, and
// gets 32.
TEST(BoundaryDriver, MarginsReachOneAndAHalfBlocksBeyondTheObject) {
    struct Case {
        const char* name;
        int32_t width, height;
        int32_t x0, y0, x1, y1;  // solid object rectangle
        int32_t blockSize;
        int32_t top, bottom, left, right;
    };
    // The empty mask acts like a box at the single pixel 0, 0: 48 are missing above and to the
    // left, nothing below or to the right. Block size 4 needs only 6 pixels, yet the rounding
    // still gives 16.
    const std::vector<Case> cases = {
        {"near three borders", 320, 240, 10, 200, 300, 239, 32, 0, 48, 48, 32},
        {"touching the left border, 32", 160, 120, 0, 40, 60, 80, 32, 16, 16, 48, 0},
        {"touching the left border, 16", 160, 120, 0, 40, 60, 80, 16, 0, 0, 32, 0},
        {"touching the left border, 8", 160, 120, 0, 40, 60, 80, 8, 0, 0, 16, 0},
        {"touching the left border, 4", 160, 120, 0, 40, 60, 80, 4, 0, 0, 16, 0},
        {"an exact multiple of 16 stays", 160, 120, 16, 16, 100, 80, 32, 32, 16, 32, 0},
        {"far from every border", 200, 160, 60, 60, 139, 99, 32, 0, 0, 0, 0},
        {"empty mask", 160, 120, 0, 0, -1, -1, 32, 48, 0, 48, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto truth = RectangleMask(c.width, c.height, c.x0, c.y0, c.x1, c.y1);
        const TestImage image = RenderObject(truth, c.width, c.height, 3, 4);
        // The mask is the exact rectangle, not a grown one, so the expected margins follow
        // directly from the coordinates in the table.
        auto mask = truth;
        PassLog log{};
        ASSERT_EQ(Fit(mask, image, kNoBox, kNoBox, Settings(c.blockSize, 2), &log), Status::Done);
        EXPECT_EQ(log.top, c.top);
        EXPECT_EQ(log.bottom, c.bottom);
        EXPECT_EQ(log.left, c.left);
        EXPECT_EQ(log.right, c.right);
        // The first pass works on the canvas, or on its half.
        if (log.count > 0) {
            const int32_t w = c.left + c.width + c.right, h = c.top + c.height + c.bottom;
            // Starting sizes of 16 and more begin on the half level. The empty mask logs margins
            // but no pass, which is why the count is tested before the first record is read.
            const bool half = c.blockSize >= 16;
            EXPECT_EQ(log.passes[0].width, half ? w / 2 : w);
            EXPECT_EQ(log.passes[0].height, half ? h / 2 : h);
        }
    }
}

// Compares the expansion with a plain per-pixel model. Box corners are inclusive, may cut through
// a half-level cell, and may lie beyond the image. In the wide case the box starts at column 5, so
// column 4 keeps its old byte although both come from half column 2.
TEST(BoundaryDriver, ExpansionRepeatsOddEdgesAndKeepsPixelsOutsideTheBox) {
    struct Case {
        const char* name;
        int32_t width, height;
        bool box;
        CanvasBox keep;
    };
    const std::vector<Case> cases = {
        {"even sizes", 10, 8, false, {}},
        {"odd width", 11, 8, false, {}},
        {"odd height", 10, 9, false, {}},
        {"both odd", 11, 9, false, {}},
        {"smallest odd", 3, 3, false, {}},
        {"odd width over vector steps", 67, 9, false, {}},
        {"box in a wide image", 66, 7, true, {5, 1, 50, 4}},
        {"box inside", 11, 9, true, {2, 1, 6, 5}},
        {"box over the whole image", 11, 9, true, {0, 0, 10, 8}},
        {"box past the far corner", 12, 9, true, {3, 2, 100, INT32_MAX}},
        {"one-pixel box", 10, 8, true, {4, 4, 4, 4}},
    };
    Rng rng(12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t hw = c.width / 2, hh = c.height / 2;
        // Bytes over the whole range, not just 0 and 1: the expansion must carry each value over
        // as it is. The old mask is random too, so a pixel written outside the box, or missed
        // inside it, shows up.
        const auto half = RandomBytes(rng, int64_t{hw} * hh, 0, 255);
        const auto before = RandomBytes(rng, int64_t{c.width} * c.height, 0, 255);
        for (const SimdLevel level : EveryLevel()) {
            SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
            // A fresh copy for each kernel level, so that no level can pass on the output of the
            // one before.
            auto mask = before;
            ASSERT_EQ(ExpandHalfLevel(KernelsFor(level), half.data(), mask.data(), c.width,
                                      c.height, c.box ? &c.keep : nullptr),
                      Status::Done);
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = 0; x < c.width; ++x) {
                    const bool outside = c.box && (x < c.keep.minX || x > c.keep.maxX ||
                                                   y < c.keep.minY || y > c.keep.maxY);
                    const size_t i = static_cast<size_t>(y) * c.width + x;
                    // The cell is half the coordinate, held to the last row and column. With a
                    // width of 11 the half level has 5 columns, so column 10 would ask for half
                    // column 5 and takes 4 instead; columns 8, 9 and 10 all repeat it.
                    const uint8_t want =
                        outside ? before[i]
                                : half[static_cast<size_t>(std::min(y / 2, hh - 1)) * hw +
                                       std::min(x / 2, hw - 1)];
                    ASSERT_EQ(mask[i], want) << "at " << x << ", " << y;
                }
            }
        }
    }
}

// Carrying back only the cells that can hold object pixels must give the
// whole expansion: with the rest of the mask background already, and with
// old bytes there that the carrying back clears, within a box it is given.
// Lines wider than the object, and reaching past the level, are allowed.
TEST(BoundaryDriver, ExpansionOfTheObjectLinesIsTheWholeExpansion) {
    // The lines are first row, end row, first column and end column, with the ends exclusive: {4,
    // 10, 6, 14} covers rows 4 to 9 and columns 6 to 13. Equal first and end lines, as in the
    // empty case, cover nothing.
    struct Case {
        const char* name;
        int32_t width, height;
        HalfLines object;  // half-level lines of the object pixels
    };
    const Case cases[] = {
        {"empty mask", 40, 30, {6, 6, 8, 8}},
        {"in the middle", 40, 30, {4, 10, 6, 14}},
        {"at the left edge", 41, 30, {3, 9, 0, 5}},
        {"at the right edge, odd width", 41, 30, {3, 9, 15, 20}},
        {"at the top edge", 40, 31, {0, 4, 5, 12}},
        {"at the bottom edge, odd height", 40, 31, {11, 15, 5, 12}},
        {"in the far corner, both odd", 41, 31, {10, 15, 14, 20}},
        {"in the near corner", 40, 30, {0, 3, 0, 3}},
        {"over the whole level, both odd", 41, 31, {0, 15, 0, 20}},
        {"across vector steps", 201, 12, {1, 5, 3, 90}},
    };
    Rng rng(29);
    for (const Case& c : cases) {
        const int32_t hw = c.width / 2, hh = c.height / 2;
        // The half-level cell of a full-level pixel: an odd last row or
        // column belongs to the last one.
        auto inObject = [&](int32_t x, int32_t y) {
            const int32_t cx = std::min(x / 2, hw - 1), cy = std::min(y / 2, hh - 1);
            return cy >= c.object.firstRow && cy < c.object.endRow && cx >= c.object.firstColumn &&
                   cx < c.object.endColumn;
        };
        // Passing lines has a precondition that this setup keeps: no object pixel of the half mask
        // lies outside them. Cells outside are not looked at for object pixels, so one there would
        // be lost.
        std::vector<uint8_t> half(static_cast<size_t>(hw) * hh, 0);
        for (int64_t y = c.object.firstRow; y < c.object.endRow; ++y) {
            for (int64_t x = c.object.firstColumn; x < c.object.endColumn; ++x) {
                // Zeros are mixed in between the lines, so the expansion must write background
                // there as well and not only set object pixels.
                half[static_cast<size_t>(y * hw + x)] = static_cast<uint8_t>(rng.Range(0, 1));
            }
        }
        std::vector<uint8_t> whole(static_cast<size_t>(c.width) * c.height, 0);
        // The reference is the expansion without lines or box, which writes the whole mask and is
        // itself checked against the per-pixel model in the test before.
        ASSERT_EQ(ExpandHalfLevel(PlainKernels(), half.data(), whole.data(), c.width, c.height,
                                  nullptr),
                  Status::Done);
        // Background outside the object's cells, old bytes inside them.
        std::vector<uint8_t> background(whole.size(), 0);
        // Two starting masks for the two uses of the lines: one is already background outside the
        // object's cells and needs no clearing, the other holds old bytes everywhere and depends
        // on the clear box.
        std::vector<uint8_t> old(whole.size());
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const size_t i = static_cast<size_t>(y) * c.width + x;
                old[i] = static_cast<uint8_t>(rng.Range(0, 255));
                if (inObject(x, y)) background[i] = old[i];
            }
        }
        // Widened lines take in extra cells that are background in the half mask, so the result
        // must not change. For an object at row 0, a slack of 1 starts the lines at row -1, which
        // the expansion has to cut back to the level.
        for (const int64_t slack : {0, 1, 3}) {
            const HalfLines lines{c.object.firstRow - slack, c.object.endRow + slack,
                                  c.object.firstColumn - slack, c.object.endColumn + slack};
            for (const SimdLevel level : EveryLevel()) {
                SCOPED_TRACE(testing::Message() << c.name << ", slack " << slack << ", level "
                                                << static_cast<int>(level));
                auto mask = background;
                ASSERT_EQ(ExpandHalfLevel(KernelsFor(level), half.data(), mask.data(), c.width,
                                          c.height, nullptr, &lines),
                          Status::Done);
                EXPECT_TRUE(mask == whole) << "on background";
                // Clearing the whole mask, or a box around the lines' cells
                // and beyond the level, outside which the old bytes stay.
                const CanvasBox everything{0, 0, c.width - 1, c.height - 1};
                // Reaches three pixels past the cells on each side. Lines {4, 10, 6, 14} fill
                // columns 12 to 27 and the box spans 9 to 30. At an odd right edge the extra
                // pixels also take in the repeated last column; in the corners the box passes the
                // level.
                const CanvasBox around{2 * lines.firstColumn - 3, 2 * lines.firstRow - 3,
                                       2 * lines.endColumn + 2, 2 * lines.endRow + 2};
                for (const CanvasBox& clear : {everything, around}) {
                    mask = old;
                    ASSERT_EQ(ExpandHalfLevel(KernelsFor(level), half.data(), mask.data(), c.width,
                                              c.height, nullptr, &lines, &clear),
                              Status::Done);
                    for (int32_t y = 0; y < c.height; ++y) {
                        for (int32_t x = 0; x < c.width; ++x) {
                            // Both clear boxes contain the cells of the object, so inside them the
                            // mask must equal the whole expansion, zeros included, and outside
                            // them no byte may change.
                            const bool inside = x >= clear.minX && x <= clear.maxX &&
                                                y >= clear.minY && y <= clear.maxY;
                            const size_t i = static_cast<size_t>(y) * c.width + x;
                            ASSERT_EQ(mask[i], inside ? whole[i] : old[i])
                                << "clearing " << clear.minX << ", " << clear.minY << " at " << x
                                << ", " << y;
                        }
                    }
                }
            }
        }
    }
}

// The first full-level pass without an opening takes the carried-back
// mask's box from the half mask's exact box: it must be the box the grid
// scan finds on the carried-back mask, and its exact box too.
TEST(BoundaryDriver, CarriedBackBoxIsTheGridBoxOfTheExpandedMask) {
    struct Pixel {
        int32_t x, y;
    };
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<Pixel> pixels;  // half-level object pixels
    };
    const std::vector<Case> cases = {
        {"empty", 12, 10, {}},
        {"one pixel", 12, 10, {{2, 3}}},
        {"one pixel, odd sizes", 13, 11, {{3, 2}}},
        {"touching the left and top edges", 12, 10, {{0, 0}, {3, 2}}},
        {"touching the right and bottom edges", 12, 10, {{5, 4}, {2, 1}}},
        {"touching the odd right and bottom edges", 13, 11, {{5, 4}, {2, 1}}},
        {"touching the odd right edge only", 13, 10, {{5, 1}, {1, 3}}},
        {"stray pixels far apart", 41, 27, {{19, 0}, {0, 12}, {7, 7}, {13, 3}}},
        {"smallest level", 2, 2, {{0, 0}}},
        {"odd smallest level", 3, 3, {{0, 0}}},
        {"over vector steps", 133, 9, {{65, 1}, {40, 3}, {1, 2}}},
    };
    // For each case the box is reached in two ways: by scanning the carried-back mask, and by
    // converting the exact box of the half mask without a scan at full resolution. Only if both
    // agree can the conversion stand in for the scan.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t hw = c.width / 2, hh = c.height / 2;
        std::vector<uint8_t> half(static_cast<size_t>(hw) * hh, 0);
        for (const Pixel& p : c.pixels) half[static_cast<size_t>(p.y) * hw + p.x] = 1;
        std::vector<uint8_t> full(static_cast<size_t>(c.width) * c.height, 0);
        ASSERT_EQ(ExpandHalfLevel(PlainKernels(), half.data(), full.data(), c.width, c.height,
                                  nullptr),
                  Status::Done);
        PixelPoint gridMin{}, gridMax{};
        FindMaskBox(full.data(), c.width, c.height, &gridMin, &gridMax, 2);
        PixelPoint halfMin{}, halfMax{};
        // An empty half mask has no exact box to convert, so CarriedBackBox is not called for it.
        // The grid box is then all zeros, and a caller has to treat this case separately.
        if (!FindObjectBox(half.data(), hw, hh, &halfMin, &halfMax)) {
            EXPECT_EQ(gridMin.x, 0);
            EXPECT_EQ(gridMin.y, 0);
            EXPECT_EQ(gridMax.x, 0);
            EXPECT_EQ(gridMax.y, 0);
            continue;
        }
        // The minimum doubles; the maximum covers the second pixel of its cell, and the repeated
        // line too at an odd edge. At 13 x 11 with half pixels (5, 4) and (2, 1), the box runs
        // from (4, 2) to (12, 10); at 12 x 10 the same pixels end at (11, 9).
        const CanvasBox box = CarriedBackBox(halfMin, halfMax, c.width, c.height);
        EXPECT_EQ(box.minX, gridMin.x);
        EXPECT_EQ(box.minY, gridMin.y);
        EXPECT_EQ(box.maxX, gridMax.x);
        EXPECT_EQ(box.maxY, gridMax.y);
        PixelPoint exactMin{}, exactMax{};
        ASSERT_TRUE(FindObjectBox(full.data(), c.width, c.height, &exactMin, &exactMax));
        EXPECT_EQ(box.minX, exactMin.x);
        EXPECT_EQ(box.minY, exactMin.y);
        EXPECT_EQ(box.maxX, exactMax.x);
        EXPECT_EQ(box.maxY, exactMax.y);
    }
}

// The smoothing after the half level leans on this: a half mask that is
// its own opening, carried back, is its own opening at full resolution too
// (each square becomes four), also where an odd last row or column repeats.
TEST(BoundaryDriver, OpenedHalfMaskCarriedBackStaysOpened) {
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{12, 10}, {13, 10}, {12, 11}, {25, 19}, {70, 33}, {131, 64}};
    // One generator with a fixed seed runs through all sizes and trials, so a failing trial can be
    // repeated, but adding or reordering sizes changes the masks of those that follow.
    Rng rng(13);
    for (const Size& size : sizes) {
        const int32_t hw = size.width / 2, hh = size.height / 2;
        for (int32_t trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message()
                         << size.width << " x " << size.height << ", trial " << trial);
            std::vector<uint8_t> half(static_cast<size_t>(hw) * hh, 0);
            // Centres may lie on the border and radii may be as large as the level, so objects cut
            // off by an edge are common. That is where an odd last row or column is repeated.
            for (int32_t i = 0; i < 4; ++i) {
                const std::vector<uint8_t> blob =
                    EllipseMask(hw, hh, rng.Range(0, hw - 1), rng.Range(0, hh - 1),
                                rng.Range(1, hw), rng.Range(1, hh));
                for (size_t j = 0; j < half.size(); ++j) half[j] |= blob[j];
            }
            // Flips about one pixel in twenty, which leaves stray pixels in the background and
            // holes in the object for the opening to act on.
            for (auto& b : half) b = rng.Range(0, 19) == 0 ? 1 - (b != 0) : b;
            // Opening a second time changes nothing, so after this call the half mask is its own
            // opening. The property holds only from such a start: a stray pixel of the half mask
            // would become a square of four that the full-level opening may treat differently.
            ASSERT_EQ(OpenMask(PlainKernels(), half.data(), hw, hh, 2), Status::Done);
            std::vector<uint8_t> full(static_cast<size_t>(size.width) * size.height, 0);
            ASSERT_EQ(ExpandHalfLevel(PlainKernels(), half.data(), full.data(), size.width,
                                      size.height, nullptr),
                      Status::Done);
            std::vector<uint8_t> opened = full;
            ASSERT_EQ(OpenMask(PlainKernels(), opened.data(), size.width, size.height, 2),
                      Status::Done);
            ASSERT_EQ(opened, full);
        }
    }
}

// The half mask is all ones and the old mask all zeros, so even one pixel written before the
// failure would show. The mask is reset at the start of each attempt, and the check afterwards
// sees only what that attempt did.
TEST(BoundaryDriver, ExpansionFailureLeavesTheMask) {
    const std::vector<uint8_t> half(5 * 4, 1);
    const std::vector<uint8_t> before(11 * 9, 0);
    const CanvasBox keep{2, 2, 6, 6};
    auto mask = before;
    ForEachAllocationFailure(
        [&] {
            mask = before;
            return ExpandHalfLevel(PlainKernels(), half.data(), mask.data(), 11, 9, &keep);
        },
        [&](int64_t, Status status) {
            EXPECT_EQ(status, Status::NoMemory);
            EXPECT_EQ(mask, before);
        });
}

TEST(BoundaryDriver, BoxedHalfLevelLeavesOutsidePixels) {
    // The schedule ends on the half level (smallest size 16), so the result
    // is the expansion itself: outside the box the mask is as it came.
    const Scene scene = Ellipse(120, 96, 40, 40, 30, 24);
    // The corners are chosen to fall on whole cells: margins are multiples of 16, so the near
    // corner stays even and the far corner odd after the shift. With a left margin of 16, columns
    // 20 to 75 become 36 to 91 and then half columns 18 to 45.
    const int32_t topLeft[2] = {20, 18}, bottomRight[2] = {75, 61};
    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        auto mask = scene.rough;
        PassLog log{};
        ASSERT_EQ(Fit(mask, scene.image, topLeft, bottomRight, Settings(32, mode, 16), &log),
                  Status::Done);
        ASSERT_GE(log.count, 1);
        // With a left margin of 0 a driver that forgot to shift the box would still pass the
        // checks below.
        ASSERT_GT(log.left, 0);
        EXPECT_EQ(log.passes[0].boxMin.x, (topLeft[0] + log.left) / 2);
        EXPECT_EQ(log.passes[0].boxMin.y, (topLeft[1] + log.top) / 2);
        EXPECT_EQ(log.passes[0].boxMax.x, (bottomRight[0] + log.left) / 2);
        EXPECT_EQ(log.passes[0].boxMax.y, (bottomRight[1] + log.top) / 2);
        // Counts changes within the box, so that a fit which did nothing cannot pass merely
        // because the outside is untouched.
        int32_t changedInside = 0;
        for (int32_t y = 0; y < 96; ++y) {
            for (int32_t x = 0; x < 120; ++x) {
                const size_t i = static_cast<size_t>(y) * 120 + x;
                const bool inside = x >= topLeft[0] && x <= bottomRight[0] && y >= topLeft[1] &&
                                    y <= bottomRight[1];
                if (inside) {
                    changedInside += mask[i] != scene.rough[i];
                } else {
                    ASSERT_EQ(mask[i], scene.rough[i]) << "at " << x << ", " << y;
                }
            }
        }
        EXPECT_GT(changedInside, 0);
    }
}

// A start of 8 keeps both passes, of 8 and of 4 pixels, on the full level. There the given corners
// are moved by the margins but not halved, and the second pass must use the same box as the first.
TEST(BoundaryDriver, FullLevelTakesTheBoxShifted) {
    const Scene scene = Ellipse(120, 96, 40, 40, 30, 24);
    const int32_t topLeft[2] = {20, 18}, bottomRight[2] = {75, 61};
    auto mask = scene.rough;
    PassLog log{};
    ASSERT_EQ(Fit(mask, scene.image, topLeft, bottomRight, Settings(8, 2), &log), Status::Done);
    ASSERT_EQ(log.count, 2);
    ASSERT_GT(log.left, 0);
    for (int32_t i = 0; i < log.count; ++i) {
        EXPECT_EQ(log.passes[i].boxMin.x, topLeft[0] + log.left);
        EXPECT_EQ(log.passes[i].boxMin.y, topLeft[1] + log.top);
        EXPECT_EQ(log.passes[i].boxMax.x, bottomRight[0] + log.left);
        EXPECT_EQ(log.passes[i].boxMax.y, bottomRight[1] + log.top);
    }
}

TEST(BoundaryDriver, BoxesNearThe32BitLimits) {
    // Moved into the canvas, a far corner passes the 32-bit range; it must
    // still act as "beyond the image", like any merely large corner.
    const Scene scene = Ellipse(100, 80, 30, 40, 22, 18);
    const int32_t topLeft[2] = {5, 6};
    const int32_t farCorner[2] = {INT32_MAX, INT32_MAX};
    // Also far beyond the 100 x 80 image, but still within 32 bits after any margin is added. It
    // gives the reference that the extreme corner has to match.
    const int32_t largeCorner[2] = {100000, 100000};
    // Size code 1 starts with blocks of 8 on the full level, code 3 with blocks of 32 on the half
    // level, so both ways of moving the box are tried.
    for (const int32_t sizeCode : {1, 3}) {
        for (const int32_t mode : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "size code " << sizeCode << ", mode " << mode);
            auto far = scene.rough;
            auto large = scene.rough;
            ASSERT_EQ(FitBoundaryExport(far, scene.image, topLeft, farCorner, sizeCode, mode), ZEFO_OK);
            ASSERT_EQ(FitBoundaryExport(large, scene.image, topLeft, largeCorner, sizeCode, mode), ZEFO_OK);
            EXPECT_EQ(far, large);
            // Without this, two fits that both left the mask alone would count as equal.
            EXPECT_NE(far, scene.rough);
            // A box wholly beyond the image has nothing to fit.
            const int32_t beyondCorner[2] = {INT32_MAX - 10, INT32_MAX - 10};
            auto beyond = scene.rough;
            ASSERT_EQ(FitBoundaryExport(beyond, scene.image, beyondCorner, farCorner, sizeCode, mode), ZEFO_OK);
            EXPECT_EQ(beyond, scene.rough);
        }
    }
}

// The box FindMaskBox gives for the first level of a call without a box.
CanvasBox FirstLevelBox(const std::vector<uint8_t>& mask, int32_t w, int32_t h,
                        const PassLog& log, bool half) {
    // Repeats the driver's first steps from the outside: add the margins found in the log, halve
    // if the first pass runs on the half level, then scan for the box. The result is in
    // coordinates of that level's canvas, not of the image, as the pass records are.
    const int32_t cw = log.left + w + log.right, ch = log.top + h + log.bottom;
    std::vector<uint8_t> canvas(static_cast<size_t>(cw) * ch);
    AddEdgeMargins(mask.data(), w, h, canvas.data(), log.top, log.bottom, log.left, log.right);
    int32_t lw = cw, lh = ch;
    if (half) {
        // The halved mask replaces the canvas, and the level sizes must follow it, since the scan
        // below reads its rows by that width.
        std::vector<uint8_t> halved(static_cast<size_t>(cw / 2) * (ch / 2));
        HalveMask(PlainKernels(), canvas.data(), halved.data(), cw, ch, 1);
        canvas = halved;
        lw = cw / 2;
        lh = ch / 2;
    }
    PixelPoint lo, hi;
    FindMaskBox(canvas.data(), lw, lh, &lo, &hi, 2);
    return {lo.x, lo.y, hi.x, hi.y};
}

// Pins down what a box with some negative coordinates does. The half level ignores it and uses the
// mask's own box. The full level looks at the left coordinate: at 20 the corners are taken as
// given, at -1 the mask's own box is used again. An inverted box stops the run at the first full
// pass, with the half passes already logged.
TEST(BoundaryDriver, PartlyGivenBoxLimitsOnlyTheFullLevel) {
    struct Case {
        const char* name;
        int32_t topLeft[2];
        int32_t bottomRight[2];
        int32_t blockSize;
        int32_t halfPasses;
        int32_t fullPasses;
        bool fullUsesGivenBox;  // unshifted; else the mask's own box
    };
    const std::vector<Case> cases = {
        {"negative top, half and full level", {20, -1}, {100, 80}, 32, 2, 2, true},
        {"inverted box ends at the first full pass", {20, 30}, {-1, -1}, 32, 2, 0, true},
        {"negative left: the mask's box", {-1, 5}, {100, 80}, 8, 0, 2, false},
    };
    const Scene scene = Ellipse(120, 96, 40, 40, 30, 24);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = scene.rough;
        PassLog log{};
        ASSERT_EQ(Fit(mask, scene.image, c.topLeft, c.bottomRight, Settings(c.blockSize, 2), &log),
                  Status::Done);
        // A margin above 0 is needed to tell the unshifted corners expected below from shifted
        // ones.
        ASSERT_GT(log.left, 0);
        ASSERT_EQ(log.count, c.halfPasses + c.fullPasses);
        if (c.halfPasses > 0) {
            // No box on the half level: the half mask's own box.
            const CanvasBox want = FirstLevelBox(scene.rough, 120, 96, log, true);
            EXPECT_EQ(log.passes[0].boxMin.x, want.minX);
            EXPECT_EQ(log.passes[0].boxMin.y, want.minY);
            EXPECT_EQ(log.passes[0].boxMax.x, want.maxX);
            EXPECT_EQ(log.passes[0].boxMax.y, want.maxY);
        }
        // With no full pass logged, the record at this index would lie past the end of the run.
        if (c.fullPasses == 0) continue;
        const PassRecord& full = log.passes[c.halfPasses];
        EXPECT_EQ(full.halfLevel, 0);
        CanvasBox want{c.topLeft[0], c.topLeft[1], c.bottomRight[0], c.bottomRight[1]};
        // This box is computed from the rough mask, so it fits only when the full pass is the
        // first of the run. The one case that uses it has no half passes before it.
        if (!c.fullUsesGivenBox) want = FirstLevelBox(scene.rough, 120, 96, log, false);
        EXPECT_EQ(full.boxMin.x, want.minX);
        EXPECT_EQ(full.boxMin.y, want.minY);
        EXPECT_EQ(full.boxMax.x, want.maxX);
        EXPECT_EQ(full.boxMax.y, want.maxY);
    }
}

// Without a box the region comes from the mask, and an empty mask or a line one pixel thick gives
// no passes. With a box the region is known beforehand, so passes run even over an empty mask, but
// they must not create object pixels.
TEST(BoundaryDriver, NothingToFit) {
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<uint8_t> mask;
        bool box;
        bool passesRun;
    };
    const std::vector<Case> cases = {
        {"all zero, no box", 120, 96, std::vector<uint8_t>(120 * 96, 0), false, false},
        {"all zero, box", 120, 96, std::vector<uint8_t>(120 * 96, 0), true, true},
        {"one pixel wide, even width", 120, 96, RectangleMask(120, 96, 40, 20, 40, 70), false, false},
        {"one pixel wide, odd width", 121, 96, RectangleMask(121, 96, 40, 20, 40, 70), false, false},
        {"one pixel high", 120, 97, RectangleMask(120, 97, 30, 50, 90, 50), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage image = RenderObject(c.mask, c.width, c.height, 5, 6);
        const int32_t topLeft[2] = {0, 0}, bottomRight[2] = {c.width - 1, c.height - 1};
        // Sizes 4 and 8 start on the full level and 32 on the half level, so the early end is
        // checked on both.
        for (const int32_t blockSize : {4, 8, 32}) {
            SCOPED_TRACE(blockSize);
            auto mask = c.mask;
            PassLog log{};
            ASSERT_EQ(Fit(mask, image, c.box ? topLeft : kNoBox, c.box ? bottomRight : kNoBox,
                          Settings(blockSize, 2), &log),
                      Status::Done);
            EXPECT_EQ(log.count > 0, c.passesRun);
            EXPECT_EQ(mask, c.mask);
        }
    }
}

TEST(BoundaryDriver, ExportDecodesSizeCodeAndMode) {
    const Scene scene = Ellipse(120, 96, 60, 50, 34, 26, 4);
    auto direct = [&](int32_t blockSize, int32_t mode) {
        auto mask = scene.rough;
        // EXPECT rather than ASSERT, because the lambda returns a mask and a fatal assertion can
        // only be used where nothing is returned.
        EXPECT_EQ(Fit(mask, scene.image, kNoBox, kNoBox, Settings(blockSize, mode), nullptr),
                  Status::Done);
        return mask;
    };
    auto exported = [&](int32_t sizeCode, int32_t mode) {
        auto mask = scene.rough;
        EXPECT_EQ(FitBoundaryExport(mask, scene.image, kNoBox, kNoBox, sizeCode, mode), ZEFO_OK);
        return mask;
    };
    struct Case {
        int32_t sizeCode;
        int32_t mode;
        int32_t blockSize;
        int32_t modeRow;  // 0, 1 or 2
    };
    // Size codes 0 to 3 stand for blocks of 4, 8, 16 and 32; the codes outside that range tried
    // here, 4, 99 and -1, fall back to 4. Modes 0 and 1 have their own settings, and the others
    // tried, down to INT32_MIN, act as mode 2.
    const std::vector<Case> cases = {
        {3, 2, 32, 2},  {2, 2, 16, 2},  {1, 2, 8, 2},  {0, 2, 4, 2},        {4, 2, 4, 2},
        {99, 2, 4, 2},  {-1, 2, 4, 2},  {3, 0, 32, 0}, {3, 1, 32, 1},       {3, 5, 32, 2},
        {3, -1, 32, 2}, {1, 0, 8, 0},   {1, 1, 8, 1},  {1, INT32_MIN, 8, 2}, {0, 1, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sizeCode " << c.sizeCode << " mode " << c.mode);
        EXPECT_EQ(exported(c.sizeCode, c.mode), direct(c.blockSize, c.modeRow));
    }
    // The fixture tells the settings apart, so the comparisons above mean
    // something.
    const std::vector<std::vector<uint8_t>> sizes = {direct(32, 2), direct(16, 2), direct(8, 2),
                                                     direct(4, 2)};
    for (size_t i = 0; i < sizes.size(); ++i)
        for (size_t j = i + 1; j < sizes.size(); ++j) EXPECT_NE(sizes[i], sizes[j]);
    EXPECT_NE(direct(32, 0), direct(32, 1));
    EXPECT_NE(direct(32, 1), direct(32, 2));
    EXPECT_NE(direct(32, 0), direct(32, 2));
}

TEST(BoundaryDriver, FailedAllocationLeavesTheHostMask) {
    struct Case {
        const char* name;
        Scene scene;
        bool canvas;
        bool box;
    };
    // A mask far from the borders needs no canvas; one near them does.
    const std::vector<Case> cases = {
        {"no canvas", Ellipse(136, 128, 68, 64, 16, 12), false, false},
        {"canvas", Ellipse(80, 64, 20, 30, 16, 14), true, false},
        {"canvas and box", Ellipse(80, 64, 20, 30, 16, 14), true, true},
    };
    for (const auto& c : cases) {
        // Object bytes of 255 and 1 side by side: a failure must not leave
        // even the 0/1 form behind.
        auto entry = c.scene.rough;
        // Object pixels at every third index become 255 while the rest stay 1; background stays 0
        // under the multiplication.
        for (size_t i = 0; i < entry.size(); i += 3) entry[i] *= 255;
        const int32_t topLeft[2] = {6, 8}, bottomRight[2] = {40, 50};
        for (const int32_t mode : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
            PassLog log{};
            auto probe = entry;
            // A first run with nothing failing, used only to learn from the log whether this scene
            // has margins.
            ASSERT_EQ(Fit(probe, c.scene.image, c.box ? topLeft : kNoBox,
                          c.box ? bottomRight : kNoBox, Settings(32, mode), &log),
                      Status::Done);
            // Guards the fixture. In the first scene the grown ellipse spans columns 49 to 87 of
            // 136, and 48 pixels more on each side give 1 to 135, just inside the image. A
            // slightly larger ellipse would need a margin and the case would no longer test what
            // it is named for.
            ASSERT_EQ(log.left + log.right + log.top + log.bottom > 0, c.canvas);
            std::vector<uint8_t> mask;
            ForEachAllocationFailure(
                [&] {
                    // Each attempt has to start from the mixed bytes again, because an attempt
                    // that succeeds leaves a fitted mask behind.
                    mask = entry;
                    return FitBoundaryExport(mask, c.scene.image, c.box ? topLeft : kNoBox,
                                  c.box ? bottomRight : kNoBox, 3, mode);
                },
                [&](int64_t index, int32_t status) {
                    SCOPED_TRACE(testing::Message() << "failing allocation " << index);
                    EXPECT_EQ(status, ZEFO_OUT_OF_MEMORY);
                    EXPECT_EQ(mask, entry);
                });
            // Each error path has to give back what was allocated before the failing request, and
            // the successful run has to free its buffers too.
            EXPECT_EQ(BytesInUse(), 0);
        }
    }
}

TEST(BoundaryDriver, InvalidArgumentsTouchNothing) {
    const Scene scene = Ellipse(40, 32, 20, 16, 10, 8);
    const TestImage& image = scene.image;
    const uint8_t* p0 = image.planes[0].data();
    const uint8_t* p1 = image.planes[1].data();
    const uint8_t* p2 = image.planes[2].data();
    struct Case {
        const char* name;
        bool nullMask;
        ImagePlanes planes;
        bool nullPlanes;
        bool nullTopLeft, nullBottomRight;
        int32_t width, height;
    };
    // Each row breaks one rule. Two negative sizes have a positive product, 1280, so testing the
    // area alone would let them through. 65536 x 65536 is 2 to the power 32, and as the buffers
    // hold only 40 x 32 pixels, the sizes must be refused before any pixel is read.
    const std::vector<Case> cases = {
        {"null mask", true, {p0, p1, p2}, false, false, false, 40, 32},
        {"null planes record", false, {p0, p1, p2}, true, false, false, 40, 32},
        {"null plane 0", false, {nullptr, p1, p2}, false, false, false, 40, 32},
        {"null plane 1", false, {p0, nullptr, p2}, false, false, false, 40, 32},
        {"null plane 2", false, {p0, p1, nullptr}, false, false, false, 40, 32},
        {"null top-left", false, {p0, p1, p2}, false, true, false, 40, 32},
        {"null bottom-right", false, {p0, p1, p2}, false, false, true, 40, 32},
        {"zero width", false, {p0, p1, p2}, false, false, false, 0, 32},
        {"zero height", false, {p0, p1, p2}, false, false, false, 40, 0},
        {"negative width", false, {p0, p1, p2}, false, false, false, -40, 32},
        {"negative sizes", false, {p0, p1, p2}, false, false, false, -40, -32},
        {"area past 32 bits", false, {p0, p1, p2}, false, false, false, 65536, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = scene.rough;
        EXPECT_EQ(BoundaryFitting(c.nullMask ? nullptr : mask.data(), c.nullPlanes ? nullptr : &c.planes,
                                  c.width, c.height, c.nullTopLeft ? nullptr : kNoBox,
                                  c.nullBottomRight ? nullptr : kNoBox, 3, 2),
                  ZEFO_INVALID_ARGUMENT);
        EXPECT_EQ(mask, scene.rough);
    }
    // Settings the exports never make: a schedule that would not end, and
    // margins too wide for 32-bit byte counts.
    struct SettingsCase {
        const char* name;
        BoundarySettings settings;
    };
    // Halving from 4 runs 2, 1, 0 and then stays at 0, which never drops below a smallest size of
    // 0 or less. For the last case, one and a half blocks of 2 to the power 29 are 805306368
    // pixels, so the canvas area is far beyond 32 bits.
    const std::vector<SettingsCase> settingsCases = {
        {"smallest size 0", Settings(4, 2, 0)},
        {"negative smallest size", Settings(16, 2, -4)},
        {"canvas past 32 bits", Settings(1 << 29, 2)},
    };
    for (const auto& c : settingsCases) {
        SCOPED_TRACE(c.name);
        auto mask = scene.rough;
        EXPECT_EQ(Fit(mask, image, kNoBox, kNoBox, c.settings, nullptr), Status::Invalid);
        EXPECT_EQ(mask, scene.rough);
    }
}

}  // namespace
