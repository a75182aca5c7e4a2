// The parent-block search: stage schedule, scan order, ties, widening at the
// borders, early acceptance and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/select_kernels.h"
#include "matching/block_cost.h"
#include "matching/parent_search.h"
#include "support/kernels.h"
#include "support/level_image.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

// Planes and twelve phase images of free contents (the search only reads
// windows of them).
struct SearchImage : LevelImage {
    using LevelImage::LevelImage;
    // The low bits of px and py choose the phase image and the remaining bits the window's origin
    // in it: a candidate at (23, 16) reads plane 0 from phase image 1, starting at column 11 and
    // row 8. Neighbouring candidates of different parity therefore live in different images. It
    // returns a reference so that tests can write costs through it, and nothing checks the bounds.
    uint8_t& Reduced(int32_t plane, int32_t px, int32_t py, int32_t c, int32_t r) {
        const int32_t phase = (px & 1) + 2 * (py & 1);
        return phases[4 * plane + phase][static_cast<size_t>((py >> 1) + r) * (width / 2) + (px >> 1) + c];
    }
    uint8_t Pixel(int32_t plane, int32_t x, int32_t y) const {
        return planes[plane][static_cast<size_t>(y) * width + x];
    }
    // Makes the candidate at (px, py) a copy of the block, plus extra on the
    // first pixels of plane 0 (so that its cost is exactly extra).
    void Plant(int32_t bx, int32_t by, int32_t bw, int32_t bh, int32_t px, int32_t py, int32_t extra) {
        for (int32_t p = 0; p < 3; ++p)
            for (int32_t r = 0; r < bh; ++r)
                for (int32_t c = 0; c < bw; ++c) Reduced(p, px, py, c, r) = Pixel(p, bx + c, by + r);
        // Spreads extra over the pixels in row order. The window equals the block at this point,
        // so moving a pixel by step in one direction raises the SAD by exactly step. A pixel can
        // take at least 128, so 4095 needs 32 pixels at most; the block must have enough of them,
        // as i is not checked against its size.
        for (int32_t i = 0; extra > 0; ++i) {
            const int32_t c = i % bw, r = i / bw;
            uint8_t& v = Reduced(0, px, py, c, r);
            // Moves towards the farther end of the byte range: 100 can rise by 155, 200 can fall
            // by 200. The value never wraps, which would break the exact cost.
            const int32_t room = v < 128 ? 255 - v : v;
            const int32_t step = extra < room ? extra : room;
            v = static_cast<uint8_t>(v < 128 ? v + step : v - step);
            extra -= step;
        }
    }
    // Callers write their pixels first and call this last, since Refresh() runs here before the
    // view is taken. The fields not set here are zero, among them initialStep, so a test has to
    // give a positive step before a search can succeed.
    ParentSearchRequest Request(int32_t bx, int32_t by, int32_t bw, int32_t bh) {
        Refresh();
        ParentSearchRequest q{};
        q.level = View();
        q.block = {bx, by, bw, bh};
        q.singlePlane = false;
        // Tests that go through the other levels replace this pointer with one to their own table,
        // which has to live until the search returns.
        q.kernels = &PlainKernels();
        return q;
    }
    // Sums without a bound and in 64 bits, on the planes the request asks for, so it can check
    // that a cost reported by the search is a whole SAD and not a sum cut short.
    int64_t FullSad(const ParentSearchRequest& q, int32_t px, int32_t py) {
        int64_t sum = 0;
        for (int32_t p = 0; p < (q.singlePlane ? 1 : 3); ++p)
            for (int32_t r = 0; r < q.block.height; ++r)
                for (int32_t c = 0; c < q.block.width; ++c)
                    sum += std::abs(Pixel(p, q.block.x + c, q.block.y + r) - Reduced(p, px, py, c, r));
        return sum;
    }
};

// Differs both from any parent inside the image, which is not negative, and from the -1 that marks
// a refused cost, so a field that was not written can be told from one that was.
constexpr int32_t Untouched = -777;

struct Outcome {
    Status status = Status::Invalid;
    ParentSearchResult result;
};

// Fills every result field with the marker first, so that a refusal shows which fields the search
// wrote. The status starts as Invalid, which is neither of the two outcomes the tests expect.
Outcome Search(const ParentSearchRequest& q) {
    Outcome o{Status::Invalid, {Untouched, Untouched, Untouched}};
    o.status = FindParentBlock(&q, &o.result);
    return o;
}

// A one-pixel block of value 0 on plane 0: every candidate reads a single
// reduced pixel of its own, so the cost of each displacement can be set
// independently.  A one-pixel block has parent offset 0.
struct CostMapCase {
    std::string name;
    int32_t width, height, blockX, blockY;
    int32_t rangeX, rangeY, initialStep, evenOnly, acceptFactor;
    std::vector<std::array<int32_t, 3>> costs;  // dx, dy, cost; all others 200
    // A status of 0 stands for Done and anything else for Refused. In a refused case only the cost
    // is compared with the case, and dx and dy are ignored.
    int32_t status, dx, dy, cost;
};

}  // namespace

TEST(MatchingSearch, DefaultRulesPerBlockSize) {
    // The rows sit on both sides of the powers of two, where the two rules change at different
    // places. The ranges listed are half the largest power of two not above n, so 33 gives 32 / 2
    // = 16. The iterations are the base 2 logarithm rounded up and at least 2, so 32 gives 5 but
    // 33 gives 6.
    const std::array<int32_t, 3> rows[] = {
        // n, search range, mapping iterations
        {64, 32, 6}, {33, 16, 6}, {32, 16, 5}, {17, 8, 5}, {16, 8, 4}, {9, 4, 4},
        {8, 4, 3},   {5, 2, 3},   {4, 2, 2},   {1, 0, 2},  {0, 0, 2},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DefaultSearchRange(row[0]), row[1]) << row[0];
        EXPECT_EQ(DefaultMappingIterations(row[0]), row[2]) << row[0];
    }
}

TEST(MatchingSearch, StagesScanOrderTiesAndAcceptanceOnACostMap) {
    // The first case shows how to read a row. Step 8 samples -8, 0 and 8 on each axis and picks
    // (8, 0) at 100. Step 4 looks around it, clipped to the range, and finds (4, -4) at 50; step 2
    // then finds (6, -2) at 10. With evenOnly there is no stage of step 1, so (7, -1) at 5 is not
    // met. The second case differs only in evenOnly and does reach it.
    const CostMapCase cases[] = {
        {"three even stages follow the best", 64, 64, 32, 32, 8, 8, 8, 1, 0,
         {{8, 0, 100}, {4, -4, 50}, {6, -2, 10}, {7, -1, 5}}, 0, 6, -2, 10},
        {"a final stage of step 1 without evenOnly", 64, 64, 32, 32, 8, 8, 8, 0, 0,
         {{8, 0, 100}, {4, -4, 50}, {6, -2, 10}, {7, -1, 5}}, 0, 7, -1, 5},
        {"later stages stay inside the range", 64, 64, 32, 32, 8, 8, 8, 0, 0,
         {{8, 0, 100}, {9, 0, 0}, {10, 0, 0}}, 0, 8, 0, 100},
        {"a range that is not a multiple of the step is sampled from its lower end", 64, 64, 32, 32,
         7, 7, 4, 0, 0, {{5, -7, 20}, {4, 0, 0}, {0, 4, 0}}, 0, 5, -7, 20},
        {"range 0 on x searches vertically only", 64, 64, 32, 32, 0, 4, 4, 0, 0,
         {{2, 0, 0}, {1, 4, 0}, {0, 4, 50}}, 0, 0, 4, 50},
        {"ties in a stage go to the upper row, then the left", 64, 64, 32, 32, 3, 3, 1, 0, 0,
         {{2, -1, 7}, {-3, 1, 7}, {-2, -1, 7}, {3, -1, 7}}, 0, -2, -1, 7},
        {"ties across stages keep the earlier winner", 64, 64, 32, 32, 4, 4, 4, 0, 0,
         {{4, 0, 7}, {2, 0, 7}, {3, 0, 7}}, 0, 4, 0, 7},
        {"a cost below the acceptance threshold ends the search", 64, 64, 32, 32, 4, 4, 4, 0, 10,
         {{-4, -4, 9}, {4, 4, 0}}, 0, -4, -4, 9},
        {"a cost equal to the threshold does not end it", 64, 64, 32, 32, 4, 4, 4, 0, 9,
         {{-4, -4, 9}, {4, 4, 0}}, 0, 4, 4, 0},
        {"evenOnly with initial step 2 runs one stage", 64, 64, 32, 32, 2, 2, 2, 1, 0,
         {{1, 0, 0}, {0, 0, 50}, {2, 2, 60}}, 0, 0, 0, 50},
        {"initial step 2 without evenOnly adds a stage of step 1", 64, 64, 32, 32, 2, 2, 2, 0, 0,
         {{1, 0, 0}, {0, 0, 50}, {2, 2, 60}}, 0, 1, 0, 0},
        {"evenOnly rounds an odd range down", 64, 64, 32, 32, 5, 0, 4, 1, 0,
         {{-5, 0, 0}, {4, 0, 30}}, 0, 4, 0, 30},
        {"the same odd range without evenOnly", 64, 64, 32, 32, 5, 0, 4, 0, 0,
         {{-5, 0, 0}, {4, 0, 30}}, 0, -5, 0, 0},
        {"a block at column 0 with range 0 widens to 1", 64, 64, 0, 32, 0, 0, 1, 0, 0,
         {{1, 0, 0}}, 0, 1, 0, 0},
        {"a block at the right edge widens towards the inside", 64, 64, 63, 32, 1, 0, 1, 0, 0,
         {{-2, 0, 0}}, 0, -2, 0, 0},
        {"a block at the bottom edge widens towards the inside", 64, 64, 32, 63, 0, 1, 1, 0, 0,
         {{0, -2, 0}}, 0, 0, -2, 0},
        // 13 x 13 candidates in one stage go to the kernel in lists of 64:
        // (5, -2) ends the first list, (6, -2) starts the second, (4, 3)
        // ends it and (5, 3) starts the third.
        {"a tie across two lists goes to the earlier one", 64, 64, 32, 32, 6, 6, 1, 0, 0,
         {{5, -2, 7}, {6, -2, 7}}, 0, 5, -2, 7},
        {"a tie at the second list's end goes to the second", 64, 64, 32, 32, 6, 6, 1, 0, 0,
         {{4, 3, 7}, {5, 3, 7}}, 0, 4, 3, 7},
        {"a later list's cheaper candidate wins", 64, 64, 32, 32, 6, 6, 1, 0, 0,
         {{5, -2, 7}, {5, 3, 3}}, 0, 5, 3, 3},
        {"an acceptable cost in the second list ends the search", 64, 64, 32, 32, 6, 6, 1, 0, 10,
         {{6, -2, 9}, {5, 3, 0}}, 0, 6, -2, 9},
        {"an initial step of 0 runs no stage", 64, 64, 32, 32, 4, 4, 0, 0, 0, {{0, 0, 0}}, 1, 0, 0, -1},
        {"a negative initial step runs no stage", 64, 64, 32, 32, 4, 4, -2, 0, 0, {{0, 0, 0}}, 1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The planes are 0 and the phase images 200, so a candidate without an entry of its own
        // costs 200 and loses to every listed one.
        SearchImage image(c.width, c.height, 0, 200);
        for (const auto& cost : c.costs) {
            // Each displacement has a pixel to itself: for the block at (32, 32), displacement (5,
            // -2) is candidate (37, 30), which is column 18, row 15 of phase image 1. Setting one
            // cost leaves the others alone.
            image.Reduced(0, c.blockX + cost[0], c.blockY + cost[1], 0, 0) = static_cast<uint8_t>(cost[2]);
        }
        ParentSearchRequest q = image.Request(c.blockX, c.blockY, 1, 1);
        // These are the ranges before widening. For the block at column 63 of a 64 wide image,
        // range 1 ends at column 62, and the expected winner at -2 is column 61, which the search
        // reaches only by widening to 2.
        q.rangeX = c.rangeX;
        q.rangeY = c.rangeY;
        q.initialStep = c.initialStep;
        q.evenOnly = c.evenOnly;
        q.acceptFactor = c.acceptFactor;
        // The costs are written for plane 0 only; the phase images of the other planes would add
        // their own differences to each candidate.
        q.singlePlane = true;
        for (const SimdLevel level : EveryLevel()) {
            const KernelTable kernels = KernelsFor(level);
            q.kernels = &kernels;
            const Outcome o = Search(q);
            EXPECT_EQ(o.status, c.status == 0 ? Status::Done : Status::Refused);
            EXPECT_EQ(o.result.cost, c.cost);
            if (c.status == 0) {
                EXPECT_EQ(o.result.parentX, c.blockX + c.dx);
                EXPECT_EQ(o.result.parentY, c.blockY + c.dy);
            } else {
                // A refused search reports its cost as -1 but leaves the parent fields as the
                // caller set them.
                EXPECT_EQ(o.result.parentX, Untouched);
                EXPECT_EQ(o.result.parentY, Untouched);
            }
        }
    }
}

// The search as its stages define it, for a one-pixel block whose range
// needs no widening: each stage's window, row by row and left to right,
// every candidate inside the phase images compared with the best so far.
Outcome DefinedSearch(SearchImage& image, const ParentSearchRequest& q) {
    // Integer division rounds an odd range down to an even one, 5 to 4, so that the first stage
    // starts at an even displacement.
    const int64_t rangeX = q.evenOnly ? q.rangeX / 2 * 2 : q.rangeX;
    const int64_t rangeY = q.evenOnly ? q.rangeY / 2 * 2 : q.rangeY;
    // The threshold is acceptFactor times the number of pixels, which is 1 here. With a factor of
    // 0 no cost lies below it and the search runs to its end.
    const int64_t acceptBelow = int64_t{q.acceptFactor};
    int32_t bestCost = NoMatchCost;
    int64_t bestX = 0, bestY = 0;
    bool accepted = false;
    bool first = true;
    // The step is halved with rounding down, so an initial step of 7 gives stages of 7, 3 and 1. A
    // step of 0 or less runs no stage.
    for (int64_t step = q.initialStep; step >= 1 && !accepted; step /= 2, first = false) {
        // With evenOnly a step of 1 is left out only as a later stage; an initial step of 1 still
        // runs.
        if (!first && q.evenOnly && step == 1) break;
        // The centre is fixed for the whole stage. bestX and bestY move while the stage runs, and
        // a window or a skipped centre that followed them would change which candidates are met.
        const int64_t centreX = bestX, centreY = bestY;
        // The first stage covers the whole range from its lower end. Later ones reach one step to
        // each side and are cut at the range: centre 8 with step 4 and range 8 samples 4 and 8 but
        // not 12.
        const int64_t x0 = first ? -rangeX : std::max(centreX - step, -rangeX);
        const int64_t x1 = first ? rangeX : std::min(centreX + step, rangeX);
        const int64_t y0 = first ? -rangeY : std::max(centreY - step, -rangeY);
        const int64_t y1 = first ? rangeY : std::min(centreY + step, rangeY);
        for (int64_t dy = y0; dy <= y1 && !accepted; dy += step) {
            for (int64_t dx = x0; dx <= x1 && !accepted; dx += step) {
                // The centre's cost is already the best, so comparing it again could change
                // nothing. If no candidate has been met yet, the centre is still (0, 0) and is
                // passed over without having been compared.
                if (!first && dx == centreX && dy == centreY) continue;
                const int64_t px = q.block.x + dx, py = q.block.y + dy;
                // An odd last column or row belongs to no phase image: at width 9 they are 4 wide,
                // so candidates end at column 7.
                if (px < 0 || py < 0 || px >= 2 * (image.width / 2) || py >= 2 * (image.height / 2)) {
                    continue;
                }
                const int32_t cost =
                    image.Reduced(0, static_cast<int32_t>(px), static_cast<int32_t>(py), 0, 0);
                // The strict comparison makes the first candidate met win a tie: the upper row,
                // then the left column, and an earlier stage over a later one.
                if (cost < bestCost) {
                    bestCost = cost;
                    bestX = dx;
                    bestY = dy;
                    // Acceptance is tested only on a new best and ends the row, the stage and the
                    // remaining stages at once.
                    accepted = cost < acceptBelow;
                }
            }
        }
    }
    Outcome o{Status::Done, {static_cast<int32_t>(q.block.x + bestX),
                             static_cast<int32_t>(q.block.y + bestY), bestCost}};
    return o;
}

TEST(MatchingSearch, FollowsTheStageDefinitionOnRandomCostMaps) {
    // Few distinct costs make ties everywhere, so the order in which the
    // candidates are met decides; blocks near the borders have their
    // windows clipped, wide first stages go to the kernel in several lists
    // and later stages skip their centres.
    Rng rng(77);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t width = rng.Range(8, 70), height = rng.Range(8, 70);
        SearchImage image(width, height, 0, 0);
        for (auto& phase : image.phases) {
            // The block's pixel is 0, so each value is itself the cost of one candidate. Six
            // distinct values over the whole window make equal costs frequent.
            for (auto& v : phase) v = static_cast<uint8_t>(rng.Range(0, 5));
        }
        ParentSearchRequest q = image.Request(rng.Range(0, width - 1), rng.Range(0, height - 1), 1, 1);
        // Ranges of 3 and more are never widened for a one-pixel block.
        q.rangeX = rng.Range(3, 14);
        q.rangeY = rng.Range(0, 3) == 0 ? q.rangeX : rng.Range(3, 14);
        const int32_t longest = std::max(q.rangeX, q.rangeY);
        // The step may exceed the shorter range. With range 3 and step 14 that axis is sampled
        // only at -3, because the next position, 11, lies outside.
        const int32_t steps[] = {1, 2, 3, longest, rng.Range(1, longest)};
        q.initialStep = steps[rng.Range(0, 4)];
        q.evenOnly = rng.Range(0, 1);
        // A factor of 2 accepts costs 0 and 1, while 0 turns acceptance off, so both early and
        // complete searches occur.
        q.acceptFactor = rng.Range(0, 2);
        q.singlePlane = true;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": block (" << q.block.x << ", "
                                        << q.block.y << ") of " << width << " x " << height
                                        << ", ranges " << q.rangeX << " " << q.rangeY << ", step "
                                        << q.initialStep << ", evenOnly " << q.evenOnly);
        // The definition does not use the kernel table, so one result serves as the reference for
        // every level.
        const Outcome defined = DefinedSearch(image, q);
        for (const SimdLevel level : EveryLevel()) {
            const KernelTable kernels = KernelsFor(level);
            q.kernels = &kernels;
            const Outcome o = Search(q);
            EXPECT_EQ(o.status, Status::Done);
            EXPECT_EQ(o.result.parentX, defined.result.parentX);
            EXPECT_EQ(o.result.parentY, defined.result.parentY);
            EXPECT_EQ(o.result.cost, defined.result.cost);
        }
    }
}

TEST(MatchingSearch, BatchGivesEveryBlockItsOwnSearchOnEveryLevel) {
    // Blocks of the sizes a pass lays, clipped ones at the right and bottom,
    // and ones that have no parent, in an order that changes the size from
    // block to block; narrow values make ties common.  Every result must be
    // that of the block's own search, a refused block's parent untouched.
    Rng rng(91);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t width = rng.Range(40, 120), height = rng.Range(40, 120);
        SearchImage image(width, height, 0, 0);
        image.Randomize(rng, 0, trial % 2 == 0 ? 3 : 255);
        image.Refresh();
        const int32_t side = std::array<int32_t, 3>{4, 8, 16}[rng.Range(0, 2)];
        ParentSearchPass pass{};
        pass.level = image.View();
        pass.acceptFactor = rng.Range(0, 2);
        pass.singlePlane = rng.Range(0, 1) == 1;
        pass.evenOnly = rng.Range(0, 1) == 1;
        // For sides 4, 8 and 16 this equals the default range, so an axis that is not widened is
        // first sampled at -range, 0 and range.
        pass.initialStep = side / 2;
        std::vector<ParentSearchBlock> blocks;
        for (int32_t n = 0; n < 60; ++n) {
            BlockRect b{};
            switch (rng.Range(0, 5)) {
                // The start lies 1 to side columns before the edge and the width is then set to
                // what is left, so the block has at least one pixel and ends exactly at the edge.
                case 0:  // clipped at the right edge
                    b = {width - rng.Range(1, side), rng.Range(0, height - side), 0, side};
                    b.width = width - b.x;
                    break;
                case 1:  // clipped at the bottom edge
                    b = {rng.Range(0, width - side), height - rng.Range(1, side), side, 0};
                    b.height = height - b.y;
                    break;
                case 2:  // near the top left corner
                    b = {rng.Range(0, 3), rng.Range(0, 3), side, side};
                    break;
                case 3:  // without pixels, or reaching out of the image
                    b = {rng.Range(0, width - 1), rng.Range(0, height - 1),
                         rng.Range(0, 1) * side, side};
                    // Half of the block lies past the right edge, so it must be refused. When the
                    // width drawn is 0, the block stays where it is and is refused for having no
                    // pixels.
                    if (b.width > 0) b.x = width - side / 2;
                    break;
                default:
                    b = {rng.Range(0, width - side), rng.Range(0, height - side), side, side};
                    break;
            }
            // Clearing the low bit moves a block by at most one pixel to the left or up, so one
            // that was inside the image stays inside.
            if (pass.evenOnly && b.x >= 0 && b.y >= 0) {
                b.x &= ~1;
                b.y &= ~1;
            }
            const int32_t range = DefaultSearchRange(side);
            // Of the four values, 0 closes the horizontal range, 1 the vertical one, and 2 and 3
            // leave both open.
            const int32_t closed = rng.Range(0, 3);
            blocks.push_back({b, closed == 0 ? 0 : range, closed == 1 ? 0 : range});
        }
        for (const SimdLevel level : EveryLevel()) {
            const KernelTable kernels = KernelsFor(level);
            pass.kernels = &kernels;
            // Filled anew for each level, so that results of the previous level cannot pass for
            // results of this one.
            std::vector<ParentSearchResult> results(blocks.size(),
                                                    {Untouched, Untouched, Untouched});
            FindParentBlocks(pass, blocks.data(), static_cast<int32_t>(blocks.size()),
                             results.data());
            for (size_t i = 0; i < blocks.size(); ++i) {
                ParentSearchRequest q{};
                q.level = pass.level;
                q.block = blocks[i].block;
                q.rangeX = blocks[i].rangeX;
                q.rangeY = blocks[i].rangeY;
                q.acceptFactor = pass.acceptFactor;
                q.singlePlane = pass.singlePlane;
                q.evenOnly = pass.evenOnly;
                q.initialStep = pass.initialStep;
                q.kernels = &kernels;
                // The same kernel table serves the batch and the single search, so a difference
                // can only come from how the batch treats its blocks.
                const Outcome own = Search(q);
                SCOPED_TRACE(testing::Message()
                             << "trial " << trial << " block " << i << " (" << q.block.x << ", "
                             << q.block.y << ", " << q.block.width << " x " << q.block.height
                             << ") of " << width << " x " << height);
                // The batch returns no status; a cost of -1 is how it marks a refused block. The
                // parents can be compared directly, since both sides keep the marker on a refusal.
                EXPECT_EQ(results[i].cost, own.status == Status::Done ? own.result.cost : -1);
                EXPECT_EQ(results[i].parentX, own.result.parentX);
                EXPECT_EQ(results[i].parentY, own.result.parentY);
            }
        }
    }
}

TEST(MatchingSearch, BatchOfAnUnusableLevelRefusesEveryBlock) {
    SearchImage image(64, 64, 0, 0);
    image.Refresh();
    const KernelTable& kernels = PlainKernels();
    ParentSearchPass pass{image.View(), 0, false, false, 4, &kernels};
    const ParentSearchBlock blocks[2] = {{{8, 8, 8, 8}, 4, 4}, {{20, 20, 8, 8}, 4, 4}};
    struct Case {
        std::string name;
        bool noPhases;
        int32_t initialStep;
    };
    const Case cases[] = {{"no phase images", true, 4}, {"a first step of 0", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the phase images that the previous case took away, so each case has one fault
        // only.
        pass.level = image.View();
        if (c.noPhases) pass.level.phaseImages = nullptr;
        pass.initialStep = c.initialStep;
        ParentSearchResult results[2] = {{Untouched, Untouched, Untouched},
                                         {Untouched, Untouched, Untouched}};
        FindParentBlocks(pass, blocks, 2, results);
        for (const auto& r : results) {
            EXPECT_EQ(r.cost, -1);
            EXPECT_EQ(r.parentX, Untouched);
            EXPECT_EQ(r.parentY, Untouched);
        }
    }
}

TEST(MatchingSearch, EightWideBlockAtColumnZero) {
    // blockX - 4 + 4 = 0 widens the range to 5: without evenOnly every
    // candidate starts left of column 0; with evenOnly the range is 4 again
    // and the candidate at column 0 is found.
    Rng rng(3);
    SearchImage image(64, 64, 0, 0);
    image.Randomize(rng);
    ParentSearchRequest q = image.Request(0, 20, 8, 8);
    q.rangeX = 4;
    q.rangeY = 0;
    // The parent offset is -4. With range 5 the first stage samples displacements -9, -5 and -1,
    // all left of column 0, and the later stages move at most 2 from displacement 0, which still
    // ends at column -2. With range 4 it samples -8, -4 and 0 after rounding, plus the offset
    // correction, and the last one is column 0.
    q.initialStep = 4;
    for (const SimdLevel level : EveryLevel()) {
        const KernelTable kernels = KernelsFor(level);
        q.kernels = &kernels;
        q.evenOnly = 0;
        Outcome o = Search(q);
        EXPECT_EQ(o.status, Status::Refused);
        EXPECT_EQ(o.result.cost, -1);
        EXPECT_EQ(o.result.parentX, Untouched);
        EXPECT_EQ(o.result.parentY, Untouched);
        q.evenOnly = 1;
        o = Search(q);
        EXPECT_EQ(o.status, Status::Done);
        EXPECT_EQ(o.result.parentX, 0);
        // The vertical range is 0, so the row is the block's own less half its height: 20 - 4.
        EXPECT_EQ(o.result.parentY, 16);
        EXPECT_EQ(o.result.cost, image.FullSad(q, 0, 16));
    }
}

TEST(MatchingSearch, EightWideBlockAtTheRightEdge) {
    // Width 40 (phase images 20 wide), block at column 32: the leftmost
    // candidate of range 4 would start at column 24, too far right; widening
    // moves it to 2 * 20 - 2 * 8 - 1 = 23, where the copy is.
    Rng rng(4);
    SearchImage image(40, 64, 0, 0);
    image.Randomize(rng);
    image.Plant(32, 20, 8, 8, 23, 16, 0);
    ParentSearchRequest q = image.Request(32, 20, 8, 8);
    q.rangeX = 4;
    q.rangeY = 0;
    // The unshifted parent starts at 32 - 4 = 28, so column 23 is displacement -5. A step of 1
    // tries every displacement in the first stage, the odd ones included.
    q.initialStep = 1;
    const Outcome o = Search(q);
    EXPECT_EQ(o.status, Status::Done);
    EXPECT_EQ(o.result.parentX, 23);
    EXPECT_EQ(o.result.parentY, 16);
    EXPECT_EQ(o.result.cost, 0);
}

TEST(MatchingSearch, AcceptanceThresholdOfASixteenBlock) {
    // acceptFactor 16 on 16 x 16 pixels: the first candidate below 4096 ends
    // the search even when a later one is exact.  The two planted candidates
    // lie in different phase images, so neither overwrites the other.
    struct Case {
        int32_t firstCost, acceptFactor, expectDx, expectDy, expectCost;
    };
    // The threshold is 16 * 256 = 4096. A first cost of 4095 lies below it and is accepted; 4096
    // does not, so the search goes on to the exact copy. In the last row a factor of 0 turns
    // acceptance off for the same 4095.
    const Case cases[] = {{4095, 16, -9, -9, 4095}, {4096, 16, 0, 9, 0}, {4095, 0, 0, 9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstCost << " factor " << c.acceptFactor);
        Rng rng(11);
        SearchImage image(96, 96, 0, 0);
        image.Randomize(rng);
        // Displacements count from the block's position less half its side.
        const int32_t origin = 40 - 8;
        image.Plant(40, 40, 16, 16, origin - 9, origin - 9, c.firstCost);
        image.Plant(40, 40, 16, 16, origin, origin + 9, 0);
        ParentSearchRequest q = image.Request(40, 40, 16, 16);
        q.rangeX = q.rangeY = 9;
        // Range and step are equal, so the first stage samples -9, 0 and 9 on each axis. (-9, -9)
        // is the very first candidate and (0, 9) comes in the last row.
        q.initialStep = 9;
        q.acceptFactor = c.acceptFactor;
        for (const SimdLevel level : EveryLevel()) {
            const KernelTable kernels = KernelsFor(level);
            q.kernels = &kernels;
            const Outcome o = Search(q);
            EXPECT_EQ(o.status, Status::Done);
            EXPECT_EQ(o.result.parentX, origin + c.expectDx);
            EXPECT_EQ(o.result.parentY, origin + c.expectDy);
            EXPECT_EQ(o.result.cost, c.expectCost);
        }
    }
}

TEST(MatchingSearch, FailuresLeaveTheParentUntouched) {
    struct Case {
        std::string name;
        int32_t width, height, bx, by, bw, bh;
        uint8_t planeValue, phaseValue;
    };
    // The first two images have phase images 10 pixels wide or high, too small for a side of 16.
    // The third has room, but each candidate costs 3 * 38 * 38 * 255 = 1104660, which no longer
    // counts as a match. The other blocks have no usable pixels or leave the image.
    const Case cases[] = {
        {"phase images narrower than the block", 20, 64, 2, 20, 16, 16, 0, 0},
        {"phase images lower than the block", 64, 20, 20, 2, 16, 16, 0, 0},
        {"every candidate costs NoMatchCost or more", 160, 160, 60, 60, 38, 38, 0, 255},
        {"a block without pixels", 64, 64, 20, 20, 0, 8, 0, 0},
        {"a block of negative height", 64, 64, 20, 20, 8, -8, 0, 0},
        {"a block reaching past the right edge", 64, 64, 60, 20, 8, 8, 0, 0},
        {"a block above the image", 64, 64, 20, -1, 8, 8, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchImage image(c.width, c.height, c.planeValue, c.phaseValue);
        ParentSearchRequest q = image.Request(c.bx, c.by, c.bw, c.bh);
        q.rangeX = q.rangeY = 8;
        q.initialStep = 1;
        for (const SimdLevel level : EveryLevel()) {
            const KernelTable kernels = KernelsFor(level);
            q.kernels = &kernels;
            const Outcome o = Search(q);
            EXPECT_EQ(o.status, Status::Refused);
            EXPECT_EQ(o.result.cost, -1);
            EXPECT_EQ(o.result.parentX, Untouched);
            EXPECT_EQ(o.result.parentY, Untouched);
        }
    }
    // A null request is refused before anything is written, so a null result is accepted along
    // with it.
    EXPECT_EQ(FindParentBlock(nullptr, nullptr), Status::Refused);
}

TEST(MatchingSearch, HugeRangesSearchOnlyTheImage) {
    // A window far larger than the image meets the same candidates as one
    // that just covers it; the search neither overflows nor walks the empty
    // part of the window.
    Rng rng(8);
    SearchImage image(60, 50, 0, 0);
    image.Randomize(rng);
    ParentSearchRequest q = image.Request(20, 18, 8, 8);
    q.initialStep = 1;
    // From the unshifted parent at (16, 14), 64 pixels to each side reach past every border of the
    // 60 x 50 image.
    q.rangeX = q.rangeY = 64;
    const Outcome covering = Search(q);
    ASSERT_EQ(covering.status, Status::Done);
    // Adding the block's position to such a range, or doubling it, does not fit in 32 bits.
    for (int32_t range : {1 << 30, INT32_MAX}) {
        q.rangeX = q.rangeY = range;
        const Outcome o = Search(q);
        EXPECT_EQ(o.status, Status::Done);
        EXPECT_EQ(o.result.parentX, covering.result.parentX);
        EXPECT_EQ(o.result.parentY, covering.result.parentY);
        EXPECT_EQ(o.result.cost, covering.result.cost);
    }
}

TEST(MatchingSearch, ResultIsTheSameOnBothCostPathsAndItsCostIsComplete) {
    Rng rng(2024);
    for (int trial = 0; trial < 120; ++trial) {
        const int32_t width = rng.Range(40, 100), height = rng.Range(40, 100);
        const auto truth = EllipseMask(width, height, rng.Range(10, width - 10), rng.Range(10, height - 10),
                                       rng.Range(6, 30), rng.Range(6, 30));
        const TestImage rendered = RenderObject(truth, width, height, static_cast<uint64_t>(trial), 4);
        SearchImage image(width, height, 0, 0);
        for (int p = 0; p < 3; ++p) image.planes[p] = rendered.planes[p];
        // Reduced windows taken from the image itself, as the library does.
        for (int32_t p = 0; p < 3; ++p)
            for (int32_t q = 0; q < 4; ++q)
                for (int32_t y = 0; y + 1 < height / 2; ++y)
                    for (int32_t x = 0; x + 1 < width / 2; ++x) {
                        // Bit 0 of q shifts the grid right and bit 1 shifts it down, the same
                        // numbering Reduced() uses to find a candidate's phase.
                        const int32_t sx = 2 * x + (q & 1), sy = 2 * y + (q >> 1);
                        const int32_t sum = image.Pixel(p, sx, sy) + image.Pixel(p, sx + 1, sy) +
                                            image.Pixel(p, sx, sy + 1) + image.Pixel(p, sx + 1, sy + 1);
                        // The mean of four pixels rounded to nearest, halves upwards: 10, 11, 12
                        // and 13 sum to 46, and 48 >> 2 gives 12.
                        image.phases[4 * p + q][static_cast<size_t>(y) * (width / 2) + x] =
                            static_cast<uint8_t>((sum + 2) >> 2);
                    }
        // Half of the trials use 8 x 8 or 16 x 16 blocks, which go through whole tiles; the others
        // draw any size up to 16, so most of them take the per-pixel path.
        const int32_t bw = (trial % 4 == 0) ? 8 : (trial % 4 == 1) ? 16 : rng.Range(1, 16);
        const int32_t bh = (trial % 4 == 0) ? 8 : (trial % 4 == 1) ? 16 : rng.Range(1, 16);
        ParentSearchRequest q = image.Request(rng.Range(0, width - bw), rng.Range(0, height - bh), bw, bh);
        const int32_t range = rng.Range(0, 9);
        q.rangeX = range;
        q.rangeY = rng.Range(0, 1) ? range : 0;
        // A range of 0 still needs a step of 1, since a step of 0 would run no stage.
        q.initialStep = rng.Range(0, 2) == 0 ? 1 : (range > 0 ? range : 1);
        q.evenOnly = rng.Range(0, 1);
        q.acceptFactor = rng.Range(0, 2) * 8;
        q.singlePlane = rng.Range(0, 1) == 1;
        // Request() has set the plain kernels, so this result is the reference for the other
        // levels.
        const Outcome plain = Search(q);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        for (const SimdLevel level : SimdLevels()) {
            const KernelTable kernels = KernelsFor(level);
            q.kernels = &kernels;
            const Outcome simd = Search(q);
            EXPECT_EQ(plain.status, simd.status);
            EXPECT_EQ(plain.result.parentX, simd.result.parentX);
            EXPECT_EQ(plain.result.parentY, simd.result.parentY);
            EXPECT_EQ(plain.result.cost, simd.result.cost);
        }
        if (plain.status == Status::Done) {
            // Bounded costs may stop early for losing candidates, but the winner's has to be the
            // full SAD at the reported parent.
            EXPECT_EQ(plain.result.cost, image.FullSad(q, plain.result.parentX, plain.result.parentY));
        }
    }
}
