/*
 * Checks region labelling and the single moves of edge tracing against drawn and random masks. A
 * drawn mask goes through ParseMask into LabelRegions, and DrawLabels turns the label bytes back
 * into rows that are compared with the expected drawing. The tracing moves share one signature, so
 * a table can run each from a start pixel and compare the pixel and side it ends on. One test
 * fills an image with separate pixels up to and past the last label. Random masks are judged by
 * ExpectedLabels, which works out the answer independently with flood fills.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corner/label_regions.h"
#include "corner/trace_moves.h"
#include "support/kernels.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

// Masks are drawn as rows: '.' background, '#' object 1, '@' object 255.
// Label images: '.' 0, '*' outside mark, '1'..'9' labels.
std::vector<uint8_t> ParseMask(const std::vector<std::string>& rows) {
    // The rows are laid end to end without padding, so they must all be as long as the first one,
    // from which the tests take the width. Characters other than '#' and '@' give 0.
    std::vector<uint8_t> mask;
    for (const auto& row : rows)
        for (char c : row) mask.push_back(c == '#' ? 1 : (c == '@' ? 255 : 0));
    return mask;
}

// Each full row ends in a line feed, just as in Join, so the two strings compare directly and a
// mismatch prints as a picture. width is used as a divisor and must not be zero.
std::string DrawLabels(const std::vector<uint8_t>& labels, int32_t width) {
    std::string out;
    for (size_t i = 0; i < labels.size(); ++i) {
        const uint8_t v = labels[i];
        // 0 and OutsideMark are taken out before the digit test. Any other value of 10 or more
        // shows as '?', so a leftover byte cannot pass for a label.
        out += v == 0 ? '.' : (v == OutsideMark ? '*' : (v < 10 ? static_cast<char>('0' + v) : '?'));
        if ((i + 1) % width == 0) out += '\n';
    }
    return out;
}

std::string Join(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& row : rows) out += row + '\n';
    return out;
}

// mask and labels are drawings of the same size; result and count are what LabelRegions must
// return and store.
struct LabelCase {
    const char* name;
    std::vector<std::string> mask;
    std::vector<std::string> labels;
    Labelling result;
    int32_t count;
};

TEST(CornerLabel, FixedShapes) {
    // In the case where a later box holds an earlier region, the lone pixel at (0, 0) is met first
    // and gets 1. The region starting at (2, 0) gets 2, and although its box spans columns 0 to 2
    // and so covers that pixel, the pixel must keep its own label.
    const std::vector<LabelCase> cases = {
        {"empty mask", {"....", "...."}, {"....", "...."}, Labelling::NoObject, 0},
        {"single pixel", {".....", "..#..", "....."}, {".....", ".*1*.", "....."}, Labelling::AllLabelled, 1},
        {"ring of 3 x 3",
         {".....", ".###.", ".#.#.", ".###.", "....."},
         {".....", "*111*", "*111*", "*111*", "....."}, Labelling::AllLabelled, 1},
        {"ring around a separate pixel, any nonzero byte is object",
         {".......", ".#####.", ".#...#.", ".#.@.#.", ".#...#.", ".#####.", "......."},
         {".......", "*11111*", "*11111*", "*11111*", "*11111*", "*11111*", "......."}, Labelling::AllLabelled, 1},
        {"diagonal pair is one region", {"#..", ".#.", "..."}, {"1*.", "*1*", "..."}, Labelling::AllLabelled, 1},
        {"U open at the top",
         {".......", ".#...#.", ".#...#.", ".#####.", "......."},
         {".......", "*1*.*1*", "*1*.*1*", "*11111*", "......."}, Labelling::AllLabelled, 1},
        {"inverted V",
         {".......", "...#...", "..#.#..", ".#...#.", "......."},
         {".......", "..*1*..", ".*1*1*.", "*1*.*1*", "......."}, Labelling::AllLabelled, 1},
        {"region along the left, right and bottom borders",
         {"#..#", "#..#", "####"}, {"1**1", "1**1", "1111"}, Labelling::AllLabelled, 1},
        {"pixel in the top right corner", {"..#", "..."}, {".*1", "..."}, Labelling::AllLabelled, 1},
        {"pixel in the bottom left corner", {"...", "#.."}, {"...", "1*."}, Labelling::AllLabelled, 1},
        {"whole image is object", {"##", "##"}, {"11", "11"}, Labelling::AllLabelled, 1},
        {"box of a later region holds an earlier one",
         {"#.#", "..#", "###"}, {"1*2", ".*2", "222"}, Labelling::AllLabelled, 2},
        {"side by side, labelled by first pixel",
         {"....##.", ".#..##.", ".#....."}, {"...*11*", "*2**11*", "*2*...."}, Labelling::AllLabelled, 2},
        {"region in the hole of another takes its label",
         {"#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######"},
         {"1111111", "1111111", "1111111", "1111111", "1111111", "1111111", "1111111"}, Labelling::AllLabelled, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t width = static_cast<int32_t>(c.mask[0].size());
        const int32_t height = static_cast<int32_t>(c.mask.size());
        const std::vector<uint8_t> mask = ParseMask(c.mask);
        // Stale bytes must be cleared by the call.
        std::vector<uint8_t> labels(mask.size(), 0x77);
        // -1 is no possible count, so a call that stores nothing fails even for the empty mask,
        // where 0 is expected.
        int32_t count = -1;
        EXPECT_EQ(LabelRegions(PlainKernels(), mask.data(), labels.data(), width, height, &count), c.result);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(DrawLabels(labels, width), Join(c.labels));
    }
}

using Move = int32_t (*)(const uint8_t*, PixelPoint*, int32_t, int32_t);

// TraceStep takes the point first and needs the current side as well, so it does not fit Move.
// This wrapper and the next fix the side, 0 for left and 1 for right.
int32_t TraceLeftSide(const uint8_t* mask, PixelPoint* p, int32_t w, int32_t h) {
    return TraceStep(p, mask, w, h, 0);
}
int32_t TraceRightSide(const uint8_t* mask, PixelPoint* p, int32_t w, int32_t h) {
    return TraceStep(p, mask, w, h, 1);
}

// end is where the point must arrive, and side is the value the move must return, 0 for a left
// edge and 1 for a right edge. The lone pixel shows a turn: the step enters on side 0 and returns
// 1 without moving.
struct MoveCase {
    const char* name;
    Move move;
    std::vector<std::string> mask;
    PixelPoint start;
    PixelPoint end;
    int32_t side;
};

// Each mask is exactly its own size, so a scan past a border is caught by the
// address checks of the sanitizer build as well as by a wrong answer.
TEST(CornerLabel, TracerMoves) {
    // Worked example for stepping past the run's end: the run in row 0 covers columns 0 and 1 with
    // background below both, but (2, 1) touches it at a corner. Regions are joined through
    // corners, so the move goes from (0, 0) to (2, 1) and returns 0.
    const std::vector<MoveCase> cases = {
        {"descend left edge down the left border", DescendLeftEdge, {"#.", "##"}, {0, 0}, {0, 1}, 0},
        {"descend left edge stops at the run below", DescendLeftEdge, {"..#", ".##"}, {2, 0}, {1, 1}, 0},
        {"descend left edge joins the run on the left", DescendLeftEdge, {"#.#", "###"}, {2, 0}, {0, 0}, 1},
        {"descend along run in the last row", DescendAlongRun, {"..", "##"}, {0, 1}, {1, 1}, 1},
        {"descend along run finds the row below", DescendAlongRun, {"##", ".#"}, {0, 0}, {1, 1}, 0},
        {"descend along run steps past the run's end", DescendAlongRun, {"##.", "..#"}, {0, 0}, {2, 1}, 0},
        {"descend along run at the right border", DescendAlongRun, {".##", "#.."}, {1, 0}, {2, 0}, 1},
        {"ascend right edge up the right border", AscendRightEdge, {"##", "##"}, {1, 1}, {1, 0}, 1},
        {"ascend right edge stops at the run above", AscendRightEdge, {"##.", "#.."}, {0, 1}, {1, 0}, 1},
        {"ascend right edge joins the run on the right", AscendRightEdge, {"###", "#.#"}, {0, 1}, {2, 1}, 0},
        {"ascend along run in the top row", AscendAlongRun, {"##", ".."}, {1, 0}, {0, 0}, 0},
        {"ascend along run finds the row above", AscendAlongRun, {"#.", "##"}, {1, 1}, {0, 0}, 1},
        {"ascend along run steps past the run's start", AscendAlongRun, {"#..", ".##"}, {2, 1}, {0, 0}, 1},
        {"ascend along run at the left border", AscendAlongRun, {"..#", "##."}, {1, 1}, {0, 1}, 0},
        {"step from a lone pixel turns to the right side", TraceLeftSide, {"...", ".#.", "..."}, {1, 1}, {1, 1}, 1},
        {"step on the left side with object below-left", TraceLeftSide, {".#", "#."}, {1, 0}, {0, 1}, 0},
        {"step on the right side with object above-right", TraceRightSide, {".#", "#."}, {0, 1}, {1, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t width = static_cast<int32_t>(c.mask[0].size());
        const int32_t height = static_cast<int32_t>(c.mask.size());
        const std::vector<uint8_t> mask = ParseMask(c.mask);
        PixelPoint p = c.start;
        EXPECT_EQ(c.move(mask.data(), &p, width, height), c.side);
        EXPECT_EQ(p.x, c.end.x);
        EXPECT_EQ(p.y, c.end.y);
    }
}

TEST(CornerLabel, StopsAtTheLastLabel) {
    // Separate pixels on every other column of every other row, in raster
    // order; the run of labels ends at 254 whether or not more regions follow.
    const int32_t width = 30;
    // A step of 2 leaves background between the pixels, so none touch, even at a corner. It gives
    // 15 pixels in a row and 17 rows, and 15 * 17 = 255 is exactly the largest count tried.
    const int32_t height = 34;
    // The counts lie just below, at and just past the last label. With 254 pixels each one still
    // gets a label, yet the result must already be LabelsUsedUp.
    for (int32_t pixels : {253, 254, 255}) {
        SCOPED_TRACE(pixels);
        std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
        std::vector<size_t> order;
        for (int32_t y = 0; y < height && static_cast<int32_t>(order.size()) < pixels; y += 2)
            for (int32_t x = 0; x < width && static_cast<int32_t>(order.size()) < pixels; x += 2) {
                order.push_back(static_cast<size_t>(y) * width + x);
                mask[order.back()] = 1;
            }
        std::vector<uint8_t> labels(mask.size());
        int32_t count = -1;
        const Labelling result = LabelRegions(PlainKernels(), mask.data(), labels.data(), width, height, &count);
        EXPECT_EQ(result, pixels >= 254 ? Labelling::LabelsUsedUp : Labelling::AllLabelled);
        EXPECT_EQ(count, pixels >= 254 ? 254 : pixels);
        // order[k] is the offset of the pixel met at position k, which must carry label k + 1.
        // With 255 pixels the last one, k = 254, must stay 0.
        for (size_t k = 0; k < order.size(); ++k)
            EXPECT_EQ(static_cast<int32_t>(labels[order[k]]), k < 254 ? static_cast<int32_t>(k) + 1 : 0) << "pixel " << k;
    }
}

// The oracle: 8-connected regions by flood fill, each with its closure (the
// region plus every pixel that no 4-connected path of other pixels links to
// the outside of the image).  A region whose first pixel lies in an earlier
// closure takes that closure's label; the others are numbered in raster order
// of their first pixel.  Pixels outside every closure are 0 or marks, and no
// object pixel is ever a mark.
std::vector<int32_t> ExpectedLabels(const std::vector<uint8_t>& mask, int32_t width,
                                    int32_t height, int32_t* labelsHandedOut) {
    const int32_t area = width * height;
    std::vector<int32_t> region(area, 0);
    // Regions are numbered from 1 in raster order of their first pixel. The closure loop further
    // down relies on that order to treat earlier regions first.
    int32_t regions = 0;
    std::vector<int32_t> stack;
    for (int32_t i = 0; i < area; ++i) {
        if (mask[i] == 0 || region[i] != 0) continue;
        region[i] = ++regions;
        stack.assign(1, i);
        while (!stack.empty()) {
            const int32_t p = stack.back();
            stack.pop_back();
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t x = p % width + dx, y = p / width + dy;
                    // The bounds are tested before x and y are joined into an offset, because x =
                    // width would otherwise become the first pixel of the next row.
                    if (x < 0 || y < 0 || x >= width || y >= height) continue;
                    const int32_t q = y * width + x;
                    if (mask[q] != 0 && region[q] == 0) {
                        // Marking a pixel when it is pushed, not when it is popped, puts it on the
                        // stack only once. The centre of the 3 x 3 window is already marked and
                        // drops out by the same test.
                        region[q] = regions;
                        stack.push_back(q);
                    }
                }
        }
    }
    // 0 means that no closure has covered the pixel, a positive value is its label, and -1 records
    // a closure that came after the labels ran out.
    std::vector<int32_t> expected(area, 0);
    // next goes on counting past MaxRegionLabel, so next - 1 is the number of closures that asked
    // for a label, which can exceed the number that got one.
    int32_t next = 1;
    for (int32_t k = 1; k <= regions; ++k) {
        // The search needs no end test, since each number up to regions was given to at least one
        // pixel.
        int32_t first = 0;
        while (region[first] != k) ++first;
        // Testing the first pixel is enough for the whole region. Where two of its pixels touch at
        // a corner, the pixels beside them cannot belong to another region, so no other region's
        // outline can pass between them.
        if (expected[first] != 0) continue;  // inside an earlier closure
        const int32_t label = next <= MaxRegionLabel ? next : 0;
        ++next;
        // Whatever the fill cannot reach from the border belongs to the closure, region k
        // included. In a 3 x 3 image, (1, 0), (0, 1), (2, 1) and (1, 2) form one region through
        // their corners; the centre has only those as 4-neighbours, so it is never reached and
        // counts as enclosed.
        std::vector<char> outside(area, 0);
        stack.clear();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const int32_t q = y * width + x;
                const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
                if (border && region[q] != k) {
                    outside[q] = 1;
                    stack.push_back(q);
                }
            }
        while (!stack.empty()) {
            const int32_t p = stack.back();
            stack.pop_back();
            const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& s : steps) {
                const int32_t x = p % width + s[0], y = p / width + s[1];
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const int32_t q = y * width + x;
                // Only region k blocks the fill; pixels of other regions are crossed like
                // background.
                if (region[q] != k && !outside[q]) {
                    outside[q] = 1;
                    stack.push_back(q);
                }
            }
        }
        // Label 0 stands for "beyond the last label": those regions and their
        // closures stay unlabelled, which -1 records here.
        for (int32_t i = 0; i < area; ++i)
            if (!outside[i] && expected[i] == 0) expected[i] = label == 0 ? -1 : label;
    }
    *labelsHandedOut = next - 1;
    return expected;
}

TEST(CornerLabel, RandomMasksMatchFloodFillClosures) {
    Rng rng(20240611);
    for (int32_t trial = 0; trial < 1500; ++trial) {
        // Every fifth trial may be up to 80 pixels a side, which has room for more separate
        // regions than there are labels. The small trials often reach shapes a single pixel wide
        // or high.
        const bool large = trial % 5 == 0;
        const int32_t width = rng.Range(1, large ? 80 : 12);
        const int32_t height = rng.Range(1, large ? 80 : 12);
        const int32_t density = rng.Range(0, 99);
        std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
        // A density of 0 gives an empty mask, because no draw is below 0. Object pixels take
        // varied nonzero values, since the exact value must not matter.
        for (auto& v : mask) v = rng.Range(0, 99) < density ? static_cast<uint8_t>(rng.Range(1, 255)) : 0;

        int32_t handedOut = 0;
        const std::vector<int32_t> expected = ExpectedLabels(mask, width, height, &handedOut);
        std::vector<uint8_t> labels(mask.size());
        int32_t count = -1;
        const Labelling result = LabelRegions(PlainKernels(), mask.data(), labels.data(), width, height, &count);

        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << width << " x " << height);
        // Handing out exactly MaxRegionLabel labels already counts as used up, hence >= and not >.
        // handedOut can be larger still, so the expected count is capped.
        const Labelling expectedResult = handedOut == 0 ? Labelling::NoObject
                                         : handedOut >= MaxRegionLabel ? Labelling::LabelsUsedUp
                                                                       : Labelling::AllLabelled;
        ASSERT_EQ(result, expectedResult);
        ASSERT_EQ(count, handedOut < MaxRegionLabel ? handedOut : MaxRegionLabel);
        for (size_t i = 0; i < mask.size(); ++i) {
            const int32_t want = expected[i];
            // Values 0 and -1 share the two looser branches: an object pixel there had no label
            // left and must be 0, while background may be 0 or a mark. ASSERT ends the test at the
            // first wrong pixel instead of reporting thousands.
            if (want > 0) {
                ASSERT_EQ(labels[i], want) << "pixel " << i;
            } else if (mask[i] != 0) {
                ASSERT_EQ(labels[i], 0) << "object pixel " << i;
            } else {
                ASSERT_TRUE(labels[i] == 0 || labels[i] == OutsideMark) << "pixel " << i;
            }
        }
    }
}

}  // namespace
