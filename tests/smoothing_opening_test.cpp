/*
 * Tests the run-length steps of a square opening and the openings of whole byte masks, mostly
 * against slow pixel-by-pixel references. A row is stored as alternating run lengths, background
 * first, so an object at the left edge begins with an empty run. Hand-written rows pin exact
 * encodings, while seeded random images are expanded to pixels, where different encodings of one
 * picture compare equal. The later tests open byte masks in place, either whole, inside the
 * object's box or in flagged tiles, and check results, refused calls and failing allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/select_kernels.h"
#include "base/status.h"
#include "smoothing/opening.h"
#include "smoothing/run_length.h"
#include "smoothing/run_length_ops.h"
#include "support/kernels.h"
#include "support/owned_runs.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"

using namespace zefo;

namespace {

// A run-length image held in vectors, for inputs the test builds itself.
struct Rows {
    // Offsets into runs, one more than there are rows: row y spans rowStart[y] up to but not
    // including rowStart[y + 1]. The leading 0 is the start of row 0.
    std::vector<int32_t> rowStart{0};
    std::vector<int32_t> runs;
    // Appends one row and records its end as the start of the next. Adding {1, 2, 1} and then {0,
    // 4} leaves rowStart at {0, 3, 5}.
    void Add(const std::vector<int32_t>& row) {
        runs.insert(runs.end(), row.begin(), row.end());
        rowStart.push_back(static_cast<int32_t>(runs.size()));
    }
    // Points into the vectors without copying, so a later Add may reallocate them and leave the
    // view dangling. Take the view after the last row is added and keep this object alive while it
    // is used.
    RunLengthImage View() { return RunLengthImage{rowStart.data(), runs.data()}; }
};

// Copies the runs so that a whole row can be compared with ==. Empty runs count in that
// comparison: {7, 0} and {7} differ though they show the same pixels.
std::vector<int32_t> RowRuns(const RunLengthImage& image, int32_t y) {
    return std::vector<int32_t>(image.runs + image.rowStart[y], image.runs + image.rowStart[y + 1]);
}

// Pixels of a run-length image, checking the row invariants on the way:
// at least one run per row, no negative run, lengths summing to the width.
std::vector<uint8_t> ToPixels(const RunLengthImage& image, int32_t width, int32_t height) {
    // Only the EXPECT_ macros can be used here, as ASSERT_ needs a void function. A bad row is
    // therefore reported and the expansion goes on.
    std::vector<uint8_t> pixels;
    EXPECT_EQ(image.rowStart[0], 0);
    for (int32_t y = 0; y < height; ++y) {
        const std::vector<int32_t> row = RowRuns(image, y);
        EXPECT_FALSE(row.empty()) << "row " << y;
        int64_t sum = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            EXPECT_GE(row[i], 0) << "row " << y;
            sum += row[i];
            // A negative length, already reported above, is inserted as 0, since converting it to
            // a size would ask for an enormous count. Odd positions give object pixels, so {2, 3,
            // 2} becomes 0 0 1 1 1 0 0.
            pixels.insert(pixels.end(), std::max(row[i], 0), static_cast<uint8_t>(i % 2));
        }
        EXPECT_EQ(sum, width) << "row " << y;
        // Pads or cuts to the exact end of row y, so that a row of wrong length cannot displace
        // the rows after it.
        pixels.resize(static_cast<size_t>(width) * (y + 1), 0);
    }
    return pixels;
}

// A random row with empty runs anywhere, the first and the last included.
std::vector<int32_t> RandomRow(Rng& rng, int32_t width) {
    std::vector<int32_t> row;
    int32_t left = width;
    while (left > 0) {
        // An empty run leaves the remaining width unchanged and only flips the kind of the next
        // run. The bound min(left, 4) keeps the total from passing the width, so the loop ends at
        // exactly 0.
        const int32_t length = rng.Range(0, 3) == 0 ? 0 : rng.Range(1, std::min(left, 4));
        row.push_back(length);
        left -= length;
    }
    // One extra empty run changes the kind of the row's last run, two keep it. That matters for
    // the shift by dx = +1, whose result depends on that kind even when the last run is empty.
    const int32_t trailing = rng.Range(0, 2) == 0 ? rng.Range(1, 2) : 0;
    row.insert(row.end(), trailing, 0);
    return row;
}

Rows RandomImage(Rng& rng, int32_t width, int32_t height) {
    Rows rows;
    for (int32_t y = 0; y < height; ++y) rows.Add(RandomRow(rng, width));
    return rows;
}

// Each side is reported on its own: a corner pixel sets two flags, and in an image one row high
// the object is at the top and the bottom at once, as in the 6 x 1 case.
TEST(SmoothingOpeningBorder, FlagsTheSidesTheObjectTouches) {
    struct Case {
        int32_t width;
        int32_t height;
        std::vector<std::pair<int32_t, int32_t>> pixels;
        int32_t top, bottom, left, right;
    };
    const Case cases[] = {
        {5, 4, {}, 0, 0, 0, 0},       {5, 4, {{2, 1}, {3, 2}}, 0, 0, 0, 0},
        {5, 4, {{2, 0}}, 1, 0, 0, 0}, {5, 4, {{1, 3}}, 0, 1, 0, 0},
        {5, 4, {{0, 2}}, 0, 0, 1, 0}, {5, 4, {{4, 1}}, 0, 0, 0, 1},
        {5, 4, {{0, 0}}, 1, 0, 1, 0}, {5, 4, {{4, 3}}, 0, 1, 0, 1},
        {1, 1, {{0, 0}}, 1, 1, 1, 1}, {6, 1, {{3, 0}}, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> mask(static_cast<size_t>(c.width) * c.height, 0);
        // A value other than 1 still counts as object.
        for (const auto& [x, y] : c.pixels) mask[static_cast<size_t>(y) * c.width + x] = 9;
        // Starting from -1 shows that all four results are written, zeros included; an output left
        // alone would fail the comparison.
        int32_t top = -1, bottom = -1, left = -1, right = -1;
        FindBorderContact(mask.data(), c.width, c.height, &top, &bottom, &left, &right);
        EXPECT_EQ((std::vector<int32_t>{top, bottom, left, right}),
                  (std::vector<int32_t>{c.top, c.bottom, c.left, c.right}))
            << c.width << " x " << c.height << ", " << c.pixels.size() << " pixels";
    }
}

// Output pixel x takes source pixel x + dx, so dx = -1 moves the picture right and lets in
// background at the left: {2, 3, 2} becomes {3, 3, 1}. The exact runs are pinned too: {0, 1, 1, 5}
// with dx = 1 gives {1, 6}, without an empty first run, while {6, 1} with dx = -1 gives {7, 0},
// with an empty last one.
TEST(SmoothingOpeningShift, RowsShiftByOnePixel) {
    struct Case {
        int32_t width;
        std::vector<int32_t> row;
        int32_t dx;
        std::vector<int32_t> shifted;
    };
    const Case cases[] = {
        {7, {0, 7}, -1, {1, 6}},
        {7, {0, 7}, 1, {0, 7}},
        {7, {6, 1}, -1, {7, 0}},
        {7, {7}, -1, {7}},
        {7, {7}, 1, {7}},
        {7, {2, 3, 2}, -1, {3, 3, 1}},
        {7, {2, 3, 2}, 1, {1, 3, 3}},
        {7, {2, 5}, -1, {3, 4}},
        {7, {0, 1, 6}, 1, {7}},
        {7, {1, 1, 5}, 1, {0, 1, 6}},
        {7, {0, 1, 1, 5}, 1, {1, 6}},
        {7, {3, 4, 0}, -1, {4, 3}},
        // The last pixel takes the kind of the row's last run.
        {7, {2, 5, 0}, 1, {1, 5, 1}},
        {1, {0, 1}, 1, {0, 1}},
        {1, {0, 1}, -1, {1, 0}},
        {100000, {40000, 60000}, -1, {40001, 59999}},
        {100000, {40000, 60000}, 1, {39999, 60001}},
    };
    for (const Case& c : cases) {
        Rows rows;
        rows.Add(c.row);
        const RunLengthImage source = rows.View();
        OwnedRuns out;
        ASSERT_EQ(ShiftRunLength(&out.image, &source, c.width, 1, c.dx, 0), Status::Done);
        EXPECT_EQ(RowRuns(out.image, 0), c.shifted)
            << "width " << c.width << ", dx " << c.dx << ", first run " << c.row[0];
    }
}

// Output row y is source row y + dy with its runs unchanged. The row that has no source becomes
// one background run of the full width, {4}: row 0 for dy = -1, row 2 for dy = 1.
TEST(SmoothingOpeningShift, VerticalShiftsMoveWholeRows) {
    Rows rows;
    rows.Add({1, 2, 1});
    rows.Add({0, 4});
    rows.Add({3, 1});
    const RunLengthImage source = rows.View();
    struct Case {
        int32_t dy;
        std::vector<std::vector<int32_t>> shifted;
    };
    const Case cases[] = {
        {-1, {{4}, {1, 2, 1}, {0, 4}}},
        {1, {{0, 4}, {3, 1}, {4}}},
    };
    for (const Case& c : cases) {
        OwnedRuns out;
        ASSERT_EQ(ShiftRunLength(&out.image, &source, 4, 3, 0, c.dy), Status::Done);
        for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(RowRuns(out.image, y), c.shifted[y]) << c.dy;
    }
}

// Random rows with empty runs anywhere against the pixel rule; for dx = +1
// the last pixel takes the kind of the row's last run.
TEST(SmoothingOpeningShift, MatchesPixelShift) {
    Rng rng(21);
    const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t width = rng.Range(1, 13);
        const int32_t height = rng.Range(1, 6);
        Rows rows = RandomImage(rng, width, height);
        const RunLengthImage source = rows.View();
        const std::vector<uint8_t> pixels = ToPixels(source, width, height);
        for (const auto& step : steps) {
            const int32_t dx = step[0];
            const int32_t dy = step[1];
            OwnedRuns out;
            ASSERT_EQ(ShiftRunLength(&out.image, &source, width, height, dx, dy), Status::Done);
            // The output may not hold more runs than the source. A vertical shift can keep to this
            // because the blank row it brings in has one run and the row it pushes out has at
            // least one.
            ASSERT_LE(out.image.rowStart[height], source.rowStart[height]);
            const std::vector<uint8_t> shifted = ToPixels(out.image, width, height);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    uint8_t expected = 0;
                    const int32_t sx = x + dx;
                    const int32_t sy = y + dy;
                    // This case must come before the general one: the source column lies outside
                    // the image, yet the result is not plain background. The index of the last
                    // run, the count less one, gives the kind: {2, 5, 0} has last index 2, hence
                    // 0, although its last pixel is object.
                    if (dx == 1 && x == width - 1) {
                        expected =
                            static_cast<uint8_t>((rows.rowStart[y + 1] - rows.rowStart[y] - 1) % 2);
                    } else if (sx >= 0 && sx < width && sy >= 0 && sy < height) {
                        expected = pixels[static_cast<size_t>(sy) * width + sx];
                    }
                    ASSERT_EQ(shifted[static_cast<size_t>(y) * width + x], expected)
                        << "trial " << trial << ", (" << dx << ", " << dy << ") at (" << x << ", "
                        << y << ")";
                }
            }
        }
    }
}

// The shift takes a single step along one axis. No step, a diagonal and a step of two are refused,
// with nothing handed out.
TEST(SmoothingOpeningShift, RefusesOtherDirections) {
    Rows rows;
    rows.Add({1, 2, 1});
    const RunLengthImage source = rows.View();
    const int32_t steps[][2] = {{0, 0}, {1, 1}, {2, 0}, {0, -2}, {-1, 1}};
    const int64_t startBytes = BytesInUse();
    for (const auto& step : steps) {
        // The pointers start as null and must stay so. The byte count after the loop also catches
        // memory that was allocated but cannot be reached through them.
        RunLengthImage out{nullptr, nullptr};
        EXPECT_EQ(ShiftRunLength(&out, &source, 4, 1, step[0], step[1]), Status::Refused);
        EXPECT_EQ(out.rowStart, nullptr);
        EXPECT_EQ(out.runs, nullptr);
    }
    EXPECT_EQ(BytesInUse(), startBytes);
}

// For {2, 3, 1} and {0, 4, 2} the objects cover pixels 2 to 4 and 0 to 3, so the intersection is
// pixels 2 to 3, {2, 2, 2}, and the union pixels 0 to 4, {0, 5, 1}.
TEST(SmoothingOpeningCombine, RowsCombineByEvents) {
    struct Case {
        int32_t width;
        std::vector<int32_t> a;
        std::vector<int32_t> b;
        std::vector<int32_t> intersection;
        std::vector<int32_t> both;
    };
    // Touching pieces must merge: the two complementary rows of single pixels unite to {0, 6}.
    // Empty runs are not always removed: {2, 0, 4} with {6, 0} intersects to {6} but unites to {2,
    // 0, 4}.
    const Case cases[] = {
        {6, {2, 3, 1}, {0, 4, 2}, {2, 2, 2}, {0, 5, 1}},
        {6, {6}, {0, 6}, {6}, {0, 6}},
        {6, {6}, {6}, {6}, {6}},
        {6, {0, 6}, {0, 6}, {0, 6}, {0, 6}},
        {6, {1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1}, {6}, {0, 6}},
        {6, {2, 0, 4}, {6, 0}, {6}, {2, 0, 4}},
    };
    for (const Case& c : cases) {
        Rows a;
        a.Add(c.a);
        Rows b;
        b.Add(c.b);
        const RunLengthImage viewA = a.View();
        const RunLengthImage viewB = b.View();
        OwnedRuns intersection;
        EXPECT_EQ(RunLengthAnd(&intersection.image, &viewA, &viewB, c.width, 1), Status::Done);
        EXPECT_EQ(intersection.image.rowStart[1], static_cast<int32_t>(c.intersection.size()));
        EXPECT_EQ(RowRuns(intersection.image, 0), c.intersection);
        OwnedRuns both;
        EXPECT_EQ(RunLengthOr(&both.image, &viewA, &viewB, c.width, 1), Status::Done);
        EXPECT_EQ(both.image.rowStart[1], static_cast<int32_t>(c.both.size()));
        EXPECT_EQ(RowRuns(both.image, 0), c.both);
    }
}

TEST(SmoothingOpeningCombine, MatchesPixelAndOr) {
    Rng rng(33);
    for (int32_t trial = 0; trial < 400; ++trial) {
        const int32_t width = rng.Range(1, 14);
        const int32_t height = rng.Range(1, 5);
        Rows a = RandomImage(rng, width, height);
        Rows b = RandomImage(rng, width, height);
        const RunLengthImage viewA = a.View();
        const RunLengthImage viewB = b.View();
        const std::vector<uint8_t> pixelsA = ToPixels(viewA, width, height);
        const std::vector<uint8_t> pixelsB = ToPixels(viewB, width, height);
        for (const bool useUnion : {false, true}) {
            OwnedRuns out;
            const Status status = useUnion
                                      ? RunLengthOr(&out.image, &viewA, &viewB, width, height)
                                      : RunLengthAnd(&out.image, &viewA, &viewB, width, height);
            ASSERT_EQ(status, Status::Done);
            // Compared as pixels, so the exact runs are left open here, though ToPixels still
            // checks that each row adds up to the width. It gives only 0 and 1, so the bitwise
            // operators below yield the expected pixel directly.
            const std::vector<uint8_t> combined = ToPixels(out.image, width, height);
            for (size_t i = 0; i < combined.size(); ++i) {
                const uint8_t expected =
                    useUnion ? (pixelsA[i] | pixelsB[i]) : (pixelsA[i] & pixelsB[i]);
                ASSERT_EQ(combined[i], expected) << (useUnion ? "union" : "intersection")
                                                 << ", trial " << trial << ", pixel " << i;
            }
        }
    }
}

// Brute force of the erosion and dilation outcomes: the square around each
// pixel, with background beyond the left, top and bottom edges and nothing
// looked at right of the image for the erosion.
std::vector<uint8_t> SquareOracle(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                                  int32_t r, bool dilate) {
    std::vector<uint8_t> out(pixels.size(), 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The loop below skips pixels outside the image, which for the erosion would count as
            // object, so the left, top and bottom limits are set here. The right one is left out:
            // with r = 1 a solid 5 x 5 image keeps rows 1 to 3 and columns 1 to 4.
            bool all = x >= r && y >= r && y <= height - 1 - r;
            bool any = false;
            for (int32_t j = -r; j <= r; ++j) {
                for (int32_t i = -r; i <= r; ++i) {
                    const int32_t sx = x + i;
                    const int32_t sy = y + j;
                    if (sx >= width || sx < 0 || sy < 0 || sy >= height) continue;
                    const bool object = pixels[static_cast<size_t>(sy) * width + sx] != 0;
                    all = all && object;
                    any = any || object;
                }
            }
            out[static_cast<size_t>(y) * width + x] = (dilate ? any : all) ? 1 : 0;
        }
    }
    return out;
}

// The image may be smaller than the square, and r = 0 must give the source back. Both operations
// start from the same encoded mask, so this checks the two steps singly and not the opening they
// make together.
TEST(SmoothingOpeningSquare, ErodeAndDilateMatchTheirSquares) {
    Rng rng(45);
    for (int32_t trial = 0; trial < 120; ++trial) {
        const int32_t width = rng.Range(1, 16);
        const int32_t height = rng.Range(1, 12);
        const int32_t r = rng.Range(0, 3);
        // Noise of varying density, so that erosion leaves something.
        const int32_t density = rng.Range(1, 9);
        std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
        for (auto& byte : mask) byte = rng.Range(0, 9) < density ? 1 : 0;
        OwnedRuns source;
        ASSERT_EQ(EncodeRunLength(mask.data(), &source.image, width, height), Status::Done);
        for (const bool dilate : {false, true}) {
            OwnedRuns out;
            const Status status =
                dilate ? DilateRunLength(&out.image, &source.image, width, height, r)
                       : ErodeRunLength(&out.image, &source.image, width, height, r);
            ASSERT_EQ(status, Status::Done);
            EXPECT_EQ(ToPixels(out.image, width, height),
                      SquareOracle(mask, width, height, r, dilate))
                << (dilate ? "dilate" : "erode") << ", " << width << " x " << height << ", r " << r
                << ", trial " << trial;
        }
    }
}

// The opening by its definition: a pixel is object exactly when some
// (2r+1) square of object pixels lying wholly inside the image covers it.
std::vector<uint8_t> OpeningOracle(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                                   int32_t r) {
    // A square too large for the image has no position at all, so the result is empty: with r = 2
    // the side is 5, and a mask 4 pixels wide opens to nothing. A 5 x 5 mask has the single
    // position 0, 0.
    const int32_t side = 2 * r + 1;
    std::vector<uint8_t> out(mask.size(), 0);
    for (int32_t sy = 0; sy + side <= height; ++sy) {
        for (int32_t sx = 0; sx + side <= width; ++sx) {
            bool full = true;
            for (int32_t y = sy; y < sy + side && full; ++y) {
                for (int32_t x = sx; x < sx + side && full; ++x) {
                    full = mask[static_cast<size_t>(y) * width + x] != 0;
                }
            }
            if (!full) continue;
            for (int32_t y = sy; y < sy + side; ++y) {
                // Squares may overlap, and writing 1 again does no harm. Squares are looked for in
                // mask but written to out, so earlier ones cannot influence later positions. The
                // output holds only 0 and 1, whatever bytes the input had.
                std::fill_n(out.begin() + static_cast<ptrdiff_t>(y) * width + sx, side, 1);
            }
        }
    }
    return out;
}

enum class Fill { Blobs, Noise, Solid, Empty };

// Masks whose object reaches every border: random ellipses placed anywhere,
// partly outside the image, or noise.  Object bytes are not always 1.
std::vector<uint8_t> RandomMask(Rng& rng, int32_t width, int32_t height, Fill fill) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    if (fill == Fill::Solid) {
        std::fill(mask.begin(), mask.end(), 1);
    } else if (fill == Fill::Noise) {
        const int32_t density = rng.Range(5, 9);
        for (auto& byte : mask)
            byte = rng.Range(0, 9) < density ? static_cast<uint8_t>(rng.Range(1, 3)) : 0;
    } else if (fill == Fill::Blobs) {
        const int32_t count = rng.Range(2, 7);
        for (int32_t i = 0; i < count; ++i) {
            const double cx = rng.Range(-3, width + 2);
            const double cy = rng.Range(-3, height + 2);
            // The lower limit of 2 keeps the range valid in narrow masks, where half the width
            // would be 0 or 1. Centres may lie up to 3 pixels before the first column or row, so
            // ellipses get cut off by the borders.
            const double rx = rng.Range(1, std::max(2, width / 2));
            const double ry = rng.Range(1, std::max(2, height / 2));
            const std::vector<uint8_t> blob = EllipseMask(width, height, cx, cy, rx, ry);
            for (size_t p = 0; p < mask.size(); ++p) {
                if (blob[p] != 0) mask[p] = static_cast<uint8_t>(rng.Range(1, 2));
            }
        }
        // Thin lines and dots that the opening must take away.
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t y = rng.Range(0, height - 1);
            // Steps of 1 or 2 leave gaps of at most one pixel, which breaks the line into short
            // pieces and dots.
            for (int32_t x = rng.Range(0, width - 1); x < width; x += rng.Range(1, 2)) {
                mask[static_cast<size_t>(y) * width + x] = 1;
            }
        }
    }
    return mask;
}

// Some masks are too small for some of the squares and some just fit one. With r = 3 the side is
// 7, so 6 x 5 opens to nothing and 7 x 7 has one position.
TEST(SmoothingOpeningMask, MatchesItsDefinition) {
    struct Size {
        int32_t width;
        int32_t height;
    };
    const Size sizes[] = {{1, 1},   {2, 2},   {4, 9},  {9, 4},  {5, 5},   {6, 5},
                          {5, 6},   {7, 7},   {8, 8},  {11, 6}, {13, 17}, {16, 15},
                          {31, 32}, {40, 27}, {64, 9}, {3, 50}};
    const Fill fills[] = {Fill::Blobs, Fill::Noise, Fill::Solid, Fill::Empty};
    Rng rng(57);
    for (const Size& size : sizes) {
        for (const Fill fill : fills) {
            // Solid and Empty use no random numbers, so one trial is enough for them.
            const int32_t trials = (fill == Fill::Blobs || fill == Fill::Noise) ? 8 : 1;
            for (int32_t trial = 0; trial < trials; ++trial) {
                const std::vector<uint8_t> input = RandomMask(rng, size.width, size.height, fill);
                // OpenMask works in place, so each radius starts from a fresh copy. With r = 0 the
                // shape stays, but the reference holds only 0 and 1, so input bytes of 2 or 3 must
                // still come out as 1.
                for (const int32_t r : {2, 1, 3, 0}) {
                    std::vector<uint8_t> mask = input;
                    ASSERT_EQ(OpenMask(PlainKernels(), mask.data(), size.width, size.height, r), Status::Done);
                    ASSERT_EQ(mask, OpeningOracle(input, size.width, size.height, r))
                        << size.width << " x " << size.height << ", fill " << static_cast<int>(fill)
                        << ", trial " << trial << ", r " << r;
                }
            }
        }
    }
}

// The opening inside the object's box: objects anywhere in a larger frame,
// near or at its borders, of every fill, on the plain and the fast path.
TEST(SmoothingOpeningMask, OpeningInTheObjectBoxMatchesTheDefinition) {
    const Fill fills[] = {Fill::Blobs, Fill::Noise, Fill::Solid, Fill::Empty};
    Rng rng(58);
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t width = rng.Range(1, 90), height = rng.Range(1, 70);
        // The frame is chosen first and then an area that fits in it, so x0 + w never passes the
        // width and the row copies below stay inside. The fills take turns, so every fourth frame
        // holds no object at all.
        const int32_t w = rng.Range(1, width), h = rng.Range(1, height);
        const int32_t x0 = rng.Range(0, width - w), y0 = rng.Range(0, height - h);
        const Fill fill = fills[trial % 4];
        const std::vector<uint8_t> inner = RandomMask(rng, w, h, fill);
        std::vector<uint8_t> input(static_cast<size_t>(width) * height, 0);
        for (int32_t y = 0; y < h; ++y) {
            std::copy_n(inner.begin() + static_cast<ptrdiff_t>(y) * w, w,
                        input.begin() + static_cast<ptrdiff_t>(y0 + y) * width + x0);
        }
        // The reference opens the whole frame and knows nothing of the box. One result serves all
        // levels, as they must agree byte for byte.
        const std::vector<uint8_t> expected = OpeningOracle(input, width, height, 2);
        for (const SimdLevel level : EveryLevel()) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << width << " x " << height << ", object "
                                            << w << " x " << h << " at " << x0 << ", " << y0 << ", level "
                                            << static_cast<int>(level));
            std::vector<uint8_t> mask = input;
            ASSERT_EQ(OpenMaskInObjectBox(KernelsFor(level), mask.data(), width, height, 2), Status::Done);
            ASSERT_EQ(mask, expected);
        }
    }
}

TEST(SmoothingOpeningMask, KeepsHolesAndSquaresDropsSpursAndBridges) {
    const int32_t width = 30;
    const int32_t height = 20;
    auto draw = [&](std::vector<uint8_t>& mask, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    uint8_t value) {
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x) mask[y * width + x] = value;
        }
    };
    // A 9 x 9 square in the corner with a spur, joined by a one-pixel bridge
    // to an 11 x 11 square with a hole 5 pixels inside each of its edges.
    std::vector<uint8_t> expected(width * height, 0);
    draw(expected, 0, 0, 8, 8, 1);
    draw(expected, 18, 3, 28, 13, 1);
    // The hole survives unchanged because squares of side 5 fit exactly on every side of it:
    // columns 18 to 22 and 24 to 28, rows 3 to 7 and 9 to 13. Moved closer to an edge, it would
    // make the opening take away object pixels beside it.
    draw(expected, 23, 8, 23, 8, 0);
    std::vector<uint8_t> mask = expected;
    // Bridge and spur are one pixel wide, so no square of side 5 covers any of their pixels, even
    // with the help of the large squares they touch. The result must be the picture from before
    // they were drawn.
    draw(mask, 9, 7, 17, 7, 1);
    draw(mask, 4, 9, 4, 12, 1);
    ASSERT_EQ(OpenMask(PlainKernels(), mask.data(), width, height, 2), Status::Done);
    EXPECT_EQ(mask, expected);
}

// Lengths above the 16-bit range, with the object touching the right border.
TEST(SmoothingOpeningMask, WideMaskMatchesItsDefinition) {
    const int32_t width = 40000;
    const int32_t height = 8;
    Rng rng(69);
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        // Column 0 stays background. Before any pixel is flipped, the first object run covers
        // columns 1 to 35000, longer than the largest signed 16-bit value, 32767; the second
        // starts at 36000 and ends in the last column, 39999.
        std::memset(mask.data() + static_cast<size_t>(y) * width + 1, 1, 35000);
        std::memset(mask.data() + static_cast<size_t>(y) * width + 36000, 1, width - 36000);
    }
    for (int32_t i = 0; i < 400; ++i) mask[rng.Next() % mask.size()] ^= 1;
    const std::vector<uint8_t> expected = OpeningOracle(mask, width, height, 2);
    ASSERT_EQ(OpenMask(PlainKernels(), mask.data(), width, height, 2), Status::Done);
    EXPECT_EQ(mask, expected);
}

TEST(SmoothingOpeningMask, RefusesAMaskItCannotAddress) {
    EXPECT_EQ(OpenMask(PlainKernels(), nullptr, 8, 8, 2), Status::Refused);
    uint8_t byte = 1;
    // 65536 x 65536 is 4294967296 pixels, more than a 32-bit count holds. The buffer here is a
    // single byte, so the refusal has to come before the pixels are touched. A width of 0 is no
    // error: there is nothing to open and the call is done.
    EXPECT_EQ(OpenMask(PlainKernels(), &byte, 65536, 65536, 2), Status::Refused);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(OpenMask(PlainKernels(), &byte, 0, 5, 2), Status::Done);
    EXPECT_EQ(byte, 1);
}

// A mask opened, then rewritten in a few rectangles as a pass rewrites its
// blocks (with bytes other than 1 among the object's), opens again in the
// tiles within the opening's reach of the rectangles as the whole mask
// does: at the borders, in partial last tiles, along runs of flagged tiles
// longer than one window, and in masks too small for a square.
TEST(SmoothingOpeningReopen, FlaggedTilesOpenAsTheWholeMask) {
    struct Case {
        const char* name;
        int32_t width, height;
        int32_t changes;  // rectangles rewritten
        int32_t side;     // their largest side
    };
    const Case cases[] = {
        {"one tile", 20, 20, 2, 6},
        {"partial last tiles", 70, 45, 5, 9},
        {"changes over tile corners", 128, 96, 12, 12},
        {"runs longer than a window", 1100, 70, 3, 900},
        {"narrower than a square", 4, 80, 3, 3},
        {"a row of tiles", 300, 9, 4, 20},
    };
    Rng rng(91);
    for (const Case& c : cases) {
        for (const int32_t r : {1, 2, 3}) {
            for (int32_t trial = 0; trial < 6; ++trial) {
                std::vector<uint8_t> mask = RandomMask(rng, c.width, c.height, Fill::Blobs);
                // Opened first because the tile version leaves unflagged tiles as they are, so
                // they must already equal their opening. Opening an opened mask changes nothing,
                // so this holds wherever no rewritten pixel is in reach.
                ASSERT_EQ(OpenMask(PlainKernels(), mask.data(), c.width, c.height, r),
                          Status::Done);
                const int32_t columns = ReopenTileCount(c.width);
                std::vector<uint8_t> flags(static_cast<size_t>(columns) * ReopenTileCount(c.height),
                                           0);
                for (int32_t i = 0; i < c.changes; ++i) {
                    const int32_t w = rng.Range(1, std::min(c.side, c.width));
                    const int32_t h = rng.Range(1, std::min(c.side, c.height));
                    const int32_t x0 = rng.Range(0, c.width - w), y0 = rng.Range(0, c.height - h);
                    // The number drawn below goes from 0 to 3, so density 0 clears the whole
                    // rectangle and 4 fills it; the values between give noise.
                    const int32_t density = rng.Range(0, 4);
                    for (int32_t y = y0; y < y0 + h; ++y) {
                        for (int32_t x = x0; x < x0 + w; ++x) {
                            mask[static_cast<size_t>(y) * c.width + x] =
                                rng.Range(0, 3) < density
                                    ? static_cast<uint8_t>(rng.Range(0, 3) == 0 ? 200 : 1)
                                    : 0;
                        }
                    }
                    // The tiles within 2r of the rectangle.
                    const int32_t fx0 = std::max(0, x0 - 2 * r), fy0 = std::max(0, y0 - 2 * r);
                    const int32_t fx1 = std::min(c.width - 1, x0 + w - 1 + 2 * r);
                    const int32_t fy1 = std::min(c.height - 1, y0 + h - 1 + 2 * r);
                    for (int32_t ty = fy0 / ReopenTileSize; ty <= fy1 / ReopenTileSize; ++ty) {
                        for (int32_t tx = fx0 / ReopenTileSize; tx <= fx1 / ReopenTileSize; ++tx) {
                            // Flags are only set here, never cleared, so the areas of several
                            // rectangles add up.
                            flags[static_cast<size_t>(ty) * columns + tx] = 1;
                        }
                    }
                }
                const std::vector<uint8_t> expected = OpeningOracle(mask, c.width, c.height, r);
                for (const SimdLevel level : EveryLevel()) {
                    SCOPED_TRACE(testing::Message() << c.name << ", r " << r << ", trial " << trial
                                                    << ", level " << static_cast<int>(level));
                    std::vector<uint8_t> reopened = mask;
                    ASSERT_EQ(ReopenMaskInTiles(KernelsFor(level), reopened.data(), c.width,
                                                c.height, r, flags.data()),
                              Status::Done);
                    ASSERT_EQ(reopened, expected);
                }
            }
        }
    }
}

// The runs of flagged tiles are opened side by side on shelves: runs of
// neighbouring tiles, runs at every side of the mask, whole tile rows,
// runs longer than a shelf, more runs than a shelf lists, partial last
// tiles, and masks whose last tile column is one pixel wide.  The opened
// mask is rewritten with noise wherever all pixels within 2r lie in
// flagged tiles, so that outside them it stays its own opening.
TEST(SmoothingOpeningReopen, RunsOfFlaggedTilesOpenAsTheWholeMask) {
    using Pattern = bool (*)(int32_t tx, int32_t ty, int32_t columns, int32_t rows);
    struct Case {
        const char* name;
        int32_t width, height;
        Pattern flagged;
    };
    // The patterns receive the tile counts so that they can name the last column or row. They must
    // capture nothing, or they would not convert to the plain function pointer.
    const Case cases[] = {
        {"neighbouring tiles of a row", 300, 100,
         [](int32_t tx, int32_t ty, int32_t, int32_t) { return ty == 1 && tx >= 2 && tx <= 6; }},
        {"the mask's sides and corners", 161, 131,
         [](int32_t tx, int32_t ty, int32_t columns, int32_t rows) {
             return tx == 0 || ty == 0 || tx == columns - 1 || ty == rows - 1;
         }},
        {"whole tile rows", 200, 97,
         [](int32_t, int32_t ty, int32_t, int32_t) { return ty == 0 || ty == 2; }},
        {"every tile", 129, 65, [](int32_t, int32_t, int32_t, int32_t) { return true; }},
        {"lone tiles", 250, 150,
         [](int32_t tx, int32_t ty, int32_t, int32_t) { return (tx + ty) % 2 == 0; }},
        {"runs longer than a shelf", 5000, 70,
         [](int32_t tx, int32_t ty, int32_t, int32_t) { return ty == 1 || tx % 7 != 3; }},
        {"more runs than a shelf lists", 65, 4480,
         [](int32_t tx, int32_t ty, int32_t, int32_t) { return tx == 2 || ty % 9 == 0; }},
        {"a last tile column one pixel wide", 33, 200,
         [](int32_t tx, int32_t ty, int32_t, int32_t) { return tx == 1 || ty == 3; }},
    };
    Rng rng(93);
    for (const Case& c : cases) {
        const int32_t columns = ReopenTileCount(c.width);
        const int32_t rows = ReopenTileCount(c.height);
        std::vector<uint8_t> flags(static_cast<size_t>(columns) * rows, 0);
        for (int32_t ty = 0; ty < rows; ++ty) {
            for (int32_t tx = 0; tx < columns; ++tx) {
                flags[static_cast<size_t>(ty) * columns + tx] = c.flagged(tx, ty, columns, rows);
            }
        }
        // Takes a pixel, not a tile. The position must lie within the mask, which the loop below
        // ensures by cutting its limits to the borders.
        auto flaggedAt = [&](int32_t x, int32_t y) {
            return flags[static_cast<size_t>(y / ReopenTileSize) * columns + x / ReopenTileSize] !=
                   0;
        };
        for (const int32_t r : {1, 2, 16}) {
            std::vector<uint8_t> mask = RandomMask(rng, c.width, c.height, Fill::Blobs);
            ASSERT_EQ(OpenMask(PlainKernels(), mask.data(), c.width, c.height, r), Status::Done);
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = 0; x < c.width; ++x) {
                    bool inside = true;
                    // Each row within reach is visited, but only three columns of it. That is
                    // enough while 2r is no larger than a tile, as no tile between the samples can
                    // then be missed; a larger radius in the list above would need more samples.
                    for (int32_t v = std::max(0, y - 2 * r);
                         v <= std::min(c.height - 1, y + 2 * r) && inside; ++v) {
                        inside = flaggedAt(std::max(0, x - 2 * r), v) &&
                                 flaggedAt(x, v) && flaggedAt(std::min(c.width - 1, x + 2 * r), v);
                    }
                    // The other pixels keep what OpenMask gave them. Rewriting during the scan is
                    // harmless, since the condition depends on the flags and not on the mask.
                    if (inside && rng.Range(0, 3) == 0) {
                        mask[static_cast<size_t>(y) * c.width + x] =
                            static_cast<uint8_t>(rng.Range(0, 2) == 0 ? 0 : rng.Range(1, 200));
                    }
                }
            }
            const std::vector<uint8_t> expected = OpeningOracle(mask, c.width, c.height, r);
            for (const SimdLevel level : EveryLevel()) {
                SCOPED_TRACE(testing::Message() << c.name << ", r " << r << ", level "
                                                << static_cast<int>(level));
                std::vector<uint8_t> reopened = mask;
                ASSERT_EQ(ReopenMaskInTiles(KernelsFor(level), reopened.data(), c.width, c.height,
                                            r, flags.data()),
                          Status::Done);
                ASSERT_EQ(reopened, expected);
            }
        }
    }
}

// Only the flagged tiles are written, whatever the mask holds elsewhere;
// a call it cannot serve is refused and changes nothing.
TEST(SmoothingOpeningReopen, WritesOnlyTheFlaggedTiles) {
    const int32_t width = 100, height = 70;
    Rng rng(92);
    // Unlike in the tests above, the noise is not opened beforehand, so a write outside the
    // flagged tiles would show wherever the opening differs from the noise.
    const std::vector<uint8_t> noise = RandomMask(rng, width, height, Fill::Noise);
    const int32_t columns = ReopenTileCount(width);
    std::vector<uint8_t> flags(static_cast<size_t>(columns) * ReopenTileCount(height), 0);
    flags[0 * columns + 1] = 1;
    flags[1 * columns + 3] = 1;
    const std::vector<uint8_t> opened = OpeningOracle(noise, width, height, 2);
    std::vector<uint8_t> mask = noise;
    ASSERT_EQ(ReopenMaskInTiles(PlainKernels(), mask.data(), width, height, 2, flags.data()),
              Status::Done);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool flagged =
                flags[static_cast<size_t>(y / ReopenTileSize) * columns + x / ReopenTileSize] != 0;
            const size_t i = static_cast<size_t>(y) * width + x;
            // A flagged tile must hold the opening of the whole mask. Squares may cross a tile's
            // edge, so pixels of the unflagged tiles around it count for the result although they
            // are not written.
            ASSERT_EQ(mask[i], flagged ? opened[i] : noise[i]) << "at " << x << ", " << y;
        }
    }
    mask = noise;
    // Here a radius of 0 is refused, while OpenMask accepts it. A missing flag array and a radius
    // as large as a tile are refused as well; one comparison after the three calls covers them
    // all.
    EXPECT_EQ(ReopenMaskInTiles(PlainKernels(), mask.data(), width, height, 0, flags.data()),
              Status::Refused);
    EXPECT_EQ(ReopenMaskInTiles(PlainKernels(), mask.data(), width, height, 2, nullptr),
              Status::Refused);
    EXPECT_EQ(
        ReopenMaskInTiles(PlainKernels(), mask.data(), width, height, ReopenTileSize, flags.data()),
        Status::Refused);
    EXPECT_EQ(mask, noise);
    const int64_t before = BytesInUse();
    ForEachAllocationFailure(
        [&] {
            // Set back before each attempt, as the call works in place and each attempt should
            // meet the same input.
            mask = noise;
            return ReopenMaskInTiles(PlainKernels(), mask.data(), width, height, 2, flags.data());
        },
        [&](int64_t index, Status status) {
            SCOPED_TRACE(testing::Message() << "failing allocation " << index);
            EXPECT_EQ(status, Status::NoMemory);
            EXPECT_EQ(BytesInUse(), before);
        });
}

// Every failing allocation leaves the mask as it was, reports Status::NoMemory
// and releases everything.
TEST(SmoothingOpeningMemory, FailuresLeaveTheMaskUnchanged) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        Fill fill;
        int32_t inset;  // background border around the object
    };
    const Case cases[] = {
        {"touching the borders", 23, 18, Fill::Blobs, 0},
        {"away from the borders", 24, 17, Fill::Blobs, 1},
    };
    Rng rng(81);
    for (const Case& c : cases) {
        std::vector<uint8_t> input = RandomMask(rng, c.width, c.height, c.fill);
        // For the 24 x 17 mask with an inset of 1 this clears columns 0 and 23 and rows 0 and 16,
        // so the object touches no border. An inset of 0 clears nothing.
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                if (x < c.inset || y < c.inset || x >= c.width - c.inset ||
                    y >= c.height - c.inset) {
                    input[static_cast<size_t>(y) * c.width + x] = 0;
                }
            }
        }
        const int64_t startBytes = BytesInUse();
        std::vector<uint8_t> mask;
        for (const bool inBox : {false, true}) {
            ForEachAllocationFailure(
                [&] {
                    mask = input;
                    return inBox ? OpenMaskInObjectBox(PlainKernels(), mask.data(), c.width, c.height, 2)
                                 : OpenMask(PlainKernels(), mask.data(), c.width, c.height, 2);
                },
                [&](int64_t index, Status status) {
                    SCOPED_TRACE(testing::Message() << c.name << ", in the box " << inBox << ", failing allocation "
                                                    << index);
                    EXPECT_EQ(status, Status::NoMemory);
                    // Compared byte for byte with the input, so a failing call may not even turn
                    // an object byte of 2 into 1.
                    EXPECT_EQ(mask, input);
                    EXPECT_EQ(BytesInUse(), startBytes);
                });
        }
        // And the calls that could allocate give the opening itself.
        mask = input;
        ASSERT_EQ(OpenMask(PlainKernels(), mask.data(), c.width, c.height, 2), Status::Done);
        EXPECT_EQ(mask, OpeningOracle(input, c.width, c.height, 2)) << c.name;
    }
}

}  // namespace
