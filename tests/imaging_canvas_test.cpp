/*
 * Checks the mask and canvas helpers: the box around a mask's nonzero bytes, byte fills, and
 * adding and cropping margins. Two kinds of box are tested. FindMaskBox samples a grid and can
 * miss or invert a box, so it is compared with a plain scan that follows the same steps, while
 * findObjectBox must give the exact box. The kernel forms run at each level that EveryLevel
 * returns and must agree with the same expected values. Outputs are often preset to values such as
 * -7 or 0xAA, so that a missing or unwanted write shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "imaging/canvas.h"
#include "support/kernels.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

// One mask and the box expected from it. Both corners are inclusive, and the mask is built from
// objectPixels with value in each of those bytes.
struct BoxCase {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<PixelPoint> objectPixels;
    uint8_t value;
    int32_t step;
    PixelPoint topLeft;
    PixelPoint bottomRight;
};

// One byte per pixel, row after row, so pixel (x, y) sits at y * width + x. The pixels must lie
// inside the mask, since nothing here checks them.
std::vector<uint8_t> MaskWith(int32_t width, int32_t height,
                              const std::vector<PixelPoint>& pixels, uint8_t value) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    for (const auto& p : pixels) mask[static_cast<size_t>(p.y) * width + p.x] = value;
    return mask;
}

// Both corners belong to the rectangle: (3, 3) to (8, 6) gives 6 x 4 = 24 pixels.
std::vector<PixelPoint> Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::vector<PixelPoint> pixels;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) pixels.push_back({x, y});
    return pixels;
}

TEST(ImagingCanvas, FindMaskBoxCases) {
    // The near scans start at 0 and the far scans at the last line, so with step 2 and an even
    // width they visit different columns. In the 10 x 3 case the near scan tries 0, 2, 4, 6 and
    // meets (6, 0), while the far scan tries 9, 7, 5, 3 and meets (3, 0): the left edge comes out
    // as 6 and the right one as 3. In the 8 x 7 case the far scan visits only odd columns, misses
    // the pixel in column 4, and the box becomes all 0.
    const std::vector<BoxCase> cases = {
        {"empty mask", 8, 6, {}, 1, 2, {0, 0}, {0, 0}},
        {"object only on odd rows", 8, 6, {{2, 1}, {5, 3}, {4, 5}}, 1, 2, {0, 0}, {0, 0}},
        {"single pixel, even width", 8, 7, {{4, 2}}, 1, 2, {0, 0}, {0, 0}},
        {"single pixel, odd sizes", 9, 7, {{4, 2}}, 1, 2, {4, 2}, {4, 2}},
        {"inverted box", 10, 3, {{3, 0}, {6, 0}}, 1, 2, {6, 0}, {3, 0}},
        {"rectangle off the grid", 12, 10, Rectangle(3, 3, 8, 6), 1, 2, {3, 3}, {8, 6}},
        {"rectangle on all borders", 10, 8, Rectangle(0, 0, 9, 7), 1, 2, {0, 0}, {9, 7}},
        {"rectangle at the far corner", 11, 9, Rectangle(7, 5, 10, 8), 1, 2, {7, 5}, {10, 8}},
        {"step 3 refines two lines", 13, 13, Rectangle(2, 2, 10, 10), 1, 3, {2, 2}, {10, 10}},
        {"any nonzero byte is object", 12, 10, Rectangle(3, 3, 8, 6), 255, 2, {3, 3}, {8, 6}},
        {"step 1 is the exact box", 7, 5, {{5, 1}, {2, 3}}, 1, 1, {2, 1}, {5, 3}},
        {"step 0 reads as step 1", 7, 5, {{5, 1}, {2, 3}}, 1, 0, {2, 1}, {5, 3}},
        {"step larger than the image", 5, 4, {{0, 0}, {4, 0}, {0, 3}}, 1, 1000000, {0, 0}, {4, 3}},
        {"step near the 32-bit limit", 5, 4, {{0, 0}, {4, 0}, {0, 3}}, 1, INT32_MAX, {0, 0}, {4, 3}},
        {"no pixels at all", 0, 0, {}, 1, 2, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mask = MaskWith(c.width, c.height, c.objectPixels, c.value);
        // Preset to a value that no case expects, so the cases without a box prove that the zeros
        // are written and not just left over.
        PixelPoint topLeft{-7, -7};
        PixelPoint bottomRight{-7, -7};
        FindMaskBox(mask.data(), c.width, c.height, &topLeft, &bottomRight, c.step);
        EXPECT_EQ(topLeft.x, c.topLeft.x);
        EXPECT_EQ(topLeft.y, c.topLeft.y);
        EXPECT_EQ(bottomRight.x, c.bottomRight.x);
        EXPECT_EQ(bottomRight.y, c.bottomRight.y);
    }
}

// The box scan written as it reads: column by column, then row by row.
void ColumnwiseBox(const std::vector<uint8_t>& m, int32_t w, int32_t h, int32_t s,
                   PixelPoint* tl, PixelPoint* br) {
    *tl = {0, 0};
    *br = {0, 0};
    auto at = [&](int32_t x, int32_t y) { return m[static_cast<size_t>(y) * w + x] != 0; };
    // The grid tests look at every s-th line from 0 across the scan, while columnHit and rowHit
    // below look at each pixel. A line passed over by the grid can therefore still count in the
    // refinement.
    auto gridColumnHit = [&](int32_t x) {
        for (int32_t y = 0; y < h; y += s)
            if (at(x, y)) return true;
        return false;
    };
    auto gridRowHit = [&](int32_t y) {
        for (int32_t x = 0; x < w; x += s)
            if (at(x, y)) return true;
        return false;
    };
    auto columnHit = [&](int32_t x) {
        for (int32_t y = 0; y < h; ++y)
            if (at(x, y)) return true;
        return false;
    };
    auto rowHit = [&](int32_t y) {
        for (int32_t x = 0; x < w; ++x)
            if (at(x, y)) return true;
        return false;
    };
    // -1 stands for not found yet, and the scan loops run only while it holds. It never leaves the
    // function: each failed scan returns first, with the corners still at 0.
    int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    for (int32_t x = 0; x < w && x0 < 0; x += s)
        if (gridColumnHit(x)) x0 = x;
    if (x0 < 0) return;
    // A hit beyond column 0 is a multiple of s, so x0 - s + 1 is at least 1. Only the columns
    // skipped since the last grid column are tried, outermost first: with s = 3 and a hit at 3
    // these are 1 and 2, and if column 2 holds a pixel it becomes the edge.
    if (x0 > 0)
        for (int32_t x = x0 - s + 1; x < x0; ++x)
            if (columnHit(x)) { x0 = x; break; }
    for (int32_t y = 0; y < h && y0 < 0; y += s)
        if (gridRowHit(y)) y0 = y;
    if (y0 < 0) return;
    if (y0 > 0)
        for (int32_t y = y0 - s + 1; y < y0; ++y)
            if (rowHit(y)) { y0 = y; break; }
    // Counts back from the last column, so these are the near scan's columns only when w - 1 is a
    // multiple of s. That is why this scan can fail after the near one has succeeded, and why it
    // needs its own return.
    for (int32_t x = w - 1; x >= 0 && x1 < 0; x -= s)
        if (gridColumnHit(x)) x1 = x;
    if (x1 < 0) return;
    // The mirror of the left refinement. For w = 13 and s = 3 a hit at 9 tries 11, then 10; column
    // 12 has already missed on the grid. At w - 1 there is nothing further out to try.
    if (x1 < w - 1)
        for (int32_t x = x1 + s - 1; x > x1; --x)
            if (columnHit(x)) { x1 = x; break; }
    // Rows are counted back from h - 1, but gridRowHit still samples the columns from 0, as it
    // does for the top edge.
    for (int32_t y = h - 1; y >= 0 && y1 < 0; y -= s)
        if (gridRowHit(y)) y1 = y;
    if (y1 < 0) return;
    if (y1 < h - 1)
        for (int32_t y = y1 + s - 1; y > y1; --y)
            if (rowHit(y)) { y1 = y; break; }
    *tl = {x0, y0};
    *br = {x1, y1};
}

TEST(ImagingCanvas, FindMaskBoxMatchesColumnwiseScanOnRandomMasks) {
    Rng rng(11);
    for (int32_t trial = 0; trial < 400; ++trial) {
        const int32_t w = rng.Range(1, 23);
        const int32_t h = rng.Range(1, 23);
        // At least 1, because ColumnwiseBox adds the step as it is and would never leave its loops
        // with 0. The fixed cases above cover step 0.
        const int32_t step = rng.Range(1, 5);
        // Sparse masks, so that grid misses and refinements both happen.
        const int32_t density = rng.Range(1, 40);
        std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
        // density out of 400 gives between 0.25 % and 10 % object pixels, with values from the
        // whole range 1..255.
        for (auto& b : mask) b = rng.Range(0, 399) < density ? static_cast<uint8_t>(rng.Range(1, 255)) : 0;
        PixelPoint tl{}, br{}, expectTl{}, expectBr{};
        FindMaskBox(mask.data(), w, h, &tl, &br, step);
        ColumnwiseBox(mask, w, h, step, &expectTl, &expectBr);
        SCOPED_TRACE(testing::Message() << w << "x" << h << " step " << step << " trial " << trial);
        ASSERT_EQ(tl.x, expectTl.x);
        ASSERT_EQ(tl.y, expectTl.y);
        ASSERT_EQ(br.x, expectBr.x);
        ASSERT_EQ(br.y, expectBr.y);
    }
}

// The fit scans only a region outside which the mask holds no object
// pixel, started on an even row and column and leaving an even number of
// rows and columns beyond it: its box, moved back, must be the whole
// mask's box, and a region without a box must stand for a whole mask
// without one (all 0).  The mask's bytes beside the region are read as
// object by nothing: the wider buffer holds object bytes there.
TEST(ImagingCanvas, FindMaskBoxInARegionHoldingTheObjectIsTheWholeMasksBox) {
    Rng rng(14);
    for (int32_t trial = 0; trial < 600; ++trial) {
        const int32_t w = rng.Range(1, 300);
        const int32_t h = rng.Range(1, 24);
        // The rectangle that holds the object pixels, sometimes touching
        // the mask's edges, sometimes a single line.
        const int32_t ox0 = rng.Range(0, 2) == 0 ? 0 : rng.Range(0, w - 1);
        const int32_t oy0 = rng.Range(0, 2) == 0 ? 0 : rng.Range(0, h - 1);
        const int32_t ox1 = rng.Range(0, 2) == 0 ? w - 1 : rng.Range(ox0, w - 1);
        const int32_t oy1 = rng.Range(0, 2) == 0 ? h - 1 : rng.Range(oy0, h - 1);
        const int32_t kind = rng.Range(0, 3);  // empty, one pixel, sparse, dense
        std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
        // Gives a random nonzero value, so that a kernel can't depend on object bytes being 1.
        auto set = [&](int32_t x, int32_t y) {
            mask[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(rng.Range(1, 255));
        };
        if (kind == 1) set(rng.Range(ox0, ox1), rng.Range(oy0, oy1));
        if (kind >= 2) {
            const int32_t density = kind == 2 ? 20 : 500;
            for (int32_t y = oy0; y <= oy1; ++y)
                for (int32_t x = ox0; x <= ox1; ++x)
                    if (rng.Range(0, 999) < density) set(x, y);
        }
        // Rounds the start down to even and keeps right and end exclusive. Step 2 scans visit even
        // columns from the left and w - 1, w - 3 and so on from the right, so both ends must keep
        // their parity. For w = 10 and object columns 3..6, left is 2 and right goes from 7 to 8;
        // the region's far scan then starts at column 7, which the whole mask's scan visits too.
        // An odd difference is at least 1, so the increment never passes w or h.
        int64_t left = ox0 & ~1, first = oy0 & ~1, right = ox1 + 1, end = oy1 + 1;
        if ((w - right) % 2 != 0) ++right;
        if ((h - end) % 2 != 0) ++end;
        const int32_t pad = rng.Range(0, 40);
        const int64_t stride = w + pad;
        // Starts as object everywhere; only the region is then overwritten with the mask, so a
        // read beside it would change the box.
        std::vector<uint8_t> wide(static_cast<size_t>(stride) * h, 1);
        for (int32_t y = 0; y < h; ++y)
            for (int64_t x = left; x < right; ++x) wide[y * stride + x] = mask[static_cast<size_t>(y) * w + x];
        PixelPoint wholeMin{}, wholeMax{};
        // The region kernel takes no step, and its results are compared with this scan at step 2.
        FindMaskBox(mask.data(), w, h, &wholeMin, &wholeMax, 2);
        SCOPED_TRACE(testing::Message() << w << "x" << h << " trial " << trial << " region " << left
                                        << ".." << right << " x " << first << ".." << end);
        for (const SimdLevel level : EveryLevel()) {
            SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
            PixelPoint tl{-7, -7}, br{-7, -7};
            const bool found = KernelsFor(level).findMaskBoxIn(
                wide.data() + first * stride + left, stride, static_cast<int32_t>(right - left),
                static_cast<int32_t>(end - first), &tl, &br);
            // The kernel answers in region coordinates, so the region's start is added back.
            // Without a box nothing may be added: with left = 2 the zeros would turn into (2, 0),
            // while the whole mask gives (0, 0).
            const PixelPoint gotMin = found ? PixelPoint{static_cast<int32_t>(tl.x + left),
                                                         static_cast<int32_t>(tl.y + first)}
                                            : PixelPoint{0, 0};
            const PixelPoint gotMax = found ? PixelPoint{static_cast<int32_t>(br.x + left),
                                                         static_cast<int32_t>(br.y + first)}
                                            : PixelPoint{0, 0};
            ASSERT_EQ(gotMin.x, wholeMin.x);
            ASSERT_EQ(gotMin.y, wholeMin.y);
            ASSERT_EQ(gotMax.x, wholeMax.x);
            ASSERT_EQ(gotMax.y, wholeMax.y);
            // With a region that starts at (0, 0), a wrong true and a box of zeros would pass the
            // comparisons above, so the answer is checked by itself for empty masks.
            if (kind == 0) {
                EXPECT_FALSE(found);
            }
        }
    }
}

// A box of one pixel at the region's first corner and no box at all both
// come as all 0; only the answer tells them apart.
TEST(ImagingCanvas, FindMaskBoxInTellsACornerPixelFromNoBox) {
    for (const SimdLevel level : EveryLevel()) {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
        // The odd size matters: from the far end the step 2 scan visits 4, 2, 0 and so reaches the
        // corner pixel. With an even size it would visit only odd lines and miss it.
        std::vector<uint8_t> mask(5 * 5, 0);
        PixelPoint tl{-7, -7}, br{-7, -7};
        EXPECT_FALSE(KernelsFor(level).findMaskBoxIn(mask.data(), 5, 5, 5, &tl, &br));
        mask[0] = 1;
        EXPECT_TRUE(KernelsFor(level).findMaskBoxIn(mask.data(), 5, 5, 5, &tl, &br));
        EXPECT_EQ(tl.x, 0);
        EXPECT_EQ(tl.y, 0);
        EXPECT_EQ(br.x, 0);
        EXPECT_EQ(br.y, 0);
    }
}

TEST(ImagingCanvas, FindObjectBoxIsTheExactBoxOfTheNonzeroBytes) {
    Rng rng(12);
    // The padding has its own generator, so changing how it is drawn leaves the sizes and masks
    // that come from rng as they are.
    Rng padRng(13);
    for (int32_t trial = 0; trial < 400; ++trial) {
        // Wide enough for the widest lanes' four-step strides, sparse enough
        // for empty rows and lone pixels at any column.
        const int32_t w = rng.Range(1, 400);
        const int32_t h = rng.Range(1, 30);
        const int32_t density = rng.Range(0, 30);
        std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
        // density out of 1000 reaches at most 3 %, and 0 gives an empty mask, so the answer false
        // is tested as well.
        for (auto& b : mask) b = rng.Range(0, 999) < density ? static_cast<uint8_t>(rng.Range(1, 255)) : 0;
        // Starts inverted, so the first object pixel sets all four edges through min and max.
        // Without one x1 stays at -1, which is the test for an empty mask below.
        int32_t x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (mask[static_cast<size_t>(y) * w + x] != 0) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        // The same mask as a region of a wider one whose bytes beside it are
        // object everywhere: only the region counts.
        const int32_t pad = padRng.Range(1, 70);
        const int64_t stride = w + pad;
        std::vector<uint8_t> wide(static_cast<size_t>(stride) * h, 1);
        for (int32_t y = 0; y < h; ++y)
            std::copy_n(mask.begin() + static_cast<ptrdiff_t>(y) * w, w, wide.begin() + y * stride);
        SCOPED_TRACE(testing::Message() << w << "x" << h << " trial " << trial);
        for (const SimdLevel level : EveryLevel()) {
            for (const bool region : {false, true}) {
                SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " region "
                                                << region);
                PixelPoint tl{-7, -7}, br{-7, -7};
                // The region form gets the stride of the wider buffer, while the plain form takes
                // its rows as w bytes apart. The expected box is the same for both, as the region
                // starts at the buffer's first byte.
                const bool found =
                    region ? KernelsFor(level).findObjectBoxIn(wide.data(), stride, w, h, &tl, &br)
                           : KernelsFor(level).findObjectBox(mask.data(), w, h, &tl, &br);
                ASSERT_EQ(found, x1 >= 0);
                if (!found) {
                    // Without an object the corner keeps its preset value. This differs from
                    // FindMaskBox, which writes zeros, so a caller must look at the answer before
                    // using the corners.
                    EXPECT_EQ(tl.x, -7);
                    continue;
                }
                EXPECT_EQ(tl.x, x0);
                EXPECT_EQ(tl.y, y0);
                EXPECT_EQ(br.x, x1);
                EXPECT_EQ(br.y, y1);
            }
        }
    }
}

// A lone byte at every column of a row, below a row whose byte bounds the
// box so far: the scans left and right of it stop on the right column
// whatever the row's width and alignment.
TEST(ImagingCanvas, FindObjectBoxMeetsALoneByteAtEveryColumn) {
    // Widths on both sides of 32, 64, 128 and 256 put the lone byte in full blocks as well as in
    // the rest of a row, and the offsets 0..3 move the start of the mask in memory.
    for (const int32_t w : {1, 7, 31, 32, 33, 63, 64, 97, 129, 255, 300}) {
        for (int32_t offset = 0; offset < 4; ++offset) {
            std::vector<uint8_t> buffer(static_cast<size_t>(offset) + 3 * static_cast<size_t>(w), 0);
            uint8_t* mask = buffer.data() + offset;
            // The byte in row 0 sets the first bounds at the left edge, the middle or the right
            // edge, so the byte in row 1 falls to its left, to its right or in the same column.
            for (const int32_t bound : {0, w / 2, w - 1}) {
                mask[bound] = 1;
                for (int32_t c = 0; c < w; ++c) {
                    // Only the top bit is set. Read as a signed byte this is -128, so a test for
                    // greater than zero would miss it.
                    mask[w + c] = 0x80;
                    SCOPED_TRACE(testing::Message() << "width " << w << " offset " << offset
                                                    << " bound " << bound << " column " << c);
                    for (const SimdLevel level : EveryLevel()) {
                        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
                        PixelPoint tl{}, br{};
                        // The third row stays empty, so the bottom edge must come out as 1 and not
                        // as the last row of the mask.
                        ASSERT_TRUE(KernelsFor(level).findObjectBox(mask, w, 3, &tl, &br));
                        EXPECT_EQ(tl.x, std::min(bound, c));
                        EXPECT_EQ(tl.y, 0);
                        EXPECT_EQ(br.x, std::max(bound, c));
                        EXPECT_EQ(br.y, 1);
                    }
                    // Cleared again before the next column, or the older bytes would widen the box
                    // and the byte would no longer be alone in its row.
                    mask[w + c] = 0;
                }
                mask[bound] = 0;
            }
        }
    }
}

// Tall masks, read in many rows below the object: the last object row is
// found wherever it lies, also far below the first and on a row of its own.
TEST(ImagingCanvas, FindObjectBoxFindsTheLastRowOfTallMasks) {
    // rowStep is the distance between the bottom rows tried. With 4999 the mask of 140000 rows is
    // tested at 29 of them, from 0 to 139972, and not at each row.
    struct Case {
        int32_t width, height, rowStep;
    };
    const Case cases[] = {
        {200, 1000, 1},    // many rows, every one tried as the last
        {70001, 3, 1},     // rows longer than any stretch read at once
        {1, 140000, 4999}, // a single column
    };
    Rng rng(31);
    for (const auto& c : cases) {
        std::vector<uint8_t> mask(static_cast<size_t>(c.width) * c.height, 0);
        for (int32_t bottom = 0; bottom < c.height; bottom += c.rowStep) {
            const int32_t top = rng.Range(0, bottom);
            const int32_t topX = rng.Range(0, c.width - 1);
            const int32_t bottomX = rng.Range(0, c.width - 1);
            // Both references can name the same byte when top equals bottom and the columns match.
            // The second write then wins, but the byte stays nonzero, so the expected box still
            // holds.
            uint8_t& first = mask[static_cast<size_t>(top) * c.width + topX];
            uint8_t& last = mask[static_cast<size_t>(bottom) * c.width + bottomX];
            first = static_cast<uint8_t>(rng.Range(1, 255));
            last = static_cast<uint8_t>(rng.Range(1, 255));
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rows " << top << ".."
                                            << bottom);
            for (const SimdLevel level : EveryLevel()) {
                SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
                PixelPoint tl{}, br{};
                ASSERT_TRUE(KernelsFor(level).findObjectBox(mask.data(), c.width, c.height, &tl, &br));
                EXPECT_EQ(tl.x, std::min(topX, bottomX));
                EXPECT_EQ(tl.y, top);
                EXPECT_EQ(br.x, std::max(topX, bottomX));
                EXPECT_EQ(br.y, bottom);
            }
            // Clearing just these two bytes empties the mask again, which spares building a new
            // one for each bottom row.
            first = 0;
            last = 0;
        }
    }
}

TEST(ImagingCanvas, FillBytesWritesExactlyTheArea) {
    struct Case {
        int32_t width, height, value;
        size_t written;
        uint8_t stored;
    };
    // written is the number of leading bytes that must change. For -3 x -4 the product is 12,
    // which would fit the buffer, so each size has to be checked by its sign and not through the
    // product.
    const Case cases[] = {
        {3, 4, 7, 12, 7},
        {5, 1, 0x1FF, 5, 0xFF},  // only the low 8 bits are stored
        {4, -2, 9, 0, 0},
        {0, 6, 9, 0, 0},
        {-3, -4, 9, 0, 0},  // two negative sizes are not an area
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Four bytes longer than the largest area, 3 x 4 = 12, so a fill that runs slightly too
        // far changes a 0xAA.
        std::vector<uint8_t> buffer(16, 0xAA);
        FillBytes(buffer.data(), c.width, c.height, c.value);
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], i < c.written ? c.stored : 0xAA) << "byte " << i;
    }
}

TEST(ImagingCanvas, EdgeMarginsOfTwoByTwo) {
    // a b / c d, with 16 rows added above and 16 columns to the right.
    const std::vector<uint8_t> source = {10, 20, 30, 40};
    std::vector<uint8_t> out(18 * 18, 0);
    // The margins come in the order top, bottom, left, right, so the result is 2 + 16 = 18 wide
    // and 18 high, with the source in the lower left corner.
    AddEdgeMargins(source.data(), 2, 2, out.data(), 16, 0, 0, 16);
    auto at = [&](int32_t x, int32_t y) { return out[static_cast<size_t>(y) * 18 + x]; };
    for (int32_t y = 0; y < 18; ++y) {
        for (int32_t x = 0; x < 18; ++x) {
            uint8_t expected;
            // Above the source, column 1 repeats b and the columns from 2 on belong to the corner
            // block, which also holds b, so one comparison with 0 covers them.
            if (y < 16) expected = x == 0 ? 10 : 20;    // top row repeated; top-right corner block
            else if (x >= 2) expected = y == 16 ? 20 : 40;  // right column repeated
            else expected = source[static_cast<size_t>(y - 16) * 2 + x];
            ASSERT_EQ(at(x, y), expected) << "(" << x << ", " << y << ")";
        }
    }
}

// The fields stand in the order in which the margin functions take them; CropMargins takes left
// before top.
struct MarginCase {
    int32_t width, height, top, bottom, left, right;
};

// The first case has no margins and must come out as a plain copy. In the second a single pixel is
// the source of the whole enlarged image.
const MarginCase kMarginCases[] = {
    {5, 3, 0, 0, 0, 0}, {1, 1, 2, 3, 4, 1}, {7, 4, 16, 0, 3, 16}, {6, 9, 1, 5, 0, 2}, {4, 1, 0, 2, 5, 0},
};

TEST(ImagingCanvas, MarginsFollowTheirDefinitionAndCropRestoresTheSource) {
    Rng rng(5);
    for (const auto& c : kMarginCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " margins " << c.top << ","
                                        << c.bottom << "," << c.left << "," << c.right);
        const auto source = RandomBytes(rng, int64_t{c.width} * c.height);
        const int32_t ow = c.left + c.width + c.right;
        const int32_t oh = c.top + c.height + c.bottom;
        std::vector<uint8_t> edge(static_cast<size_t>(ow) * oh, 0);
        std::vector<uint8_t> constant(edge.size(), 0);
        AddEdgeMargins(source.data(), c.width, c.height, edge.data(), c.top, c.bottom, c.left, c.right);
        // 0x305 doesn't fit a byte; its low 8 bits, 0x05, are what the margin must hold.
        AddConstantMargins(source.data(), c.width, c.height, constant.data(), c.top, c.bottom, c.left,
                           c.right, 0x305);
        for (int32_t y = 0; y < oh; ++y) {
            for (int32_t x = 0; x < ow; ++x) {
                // Clamping gives the nearest source pixel, which is the definition of the edge
                // margin, corners included. With left = 3 and width = 7, x = 1 gives -2 and so
                // column 0, while x = 12 gives 9 and so column 6.
                const int32_t sx = std::clamp(x - c.left, 0, c.width - 1);
                const int32_t sy = std::clamp(y - c.top, 0, c.height - 1);
                const bool inner = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
                const size_t o = static_cast<size_t>(y) * ow + x;
                const uint8_t s = source[static_cast<size_t>(sy) * c.width + sx];
                ASSERT_EQ(edge[o], s) << "edge (" << x << ", " << y << ")";
                ASSERT_EQ(constant[o], inner ? s : 0x05) << "constant (" << x << ", " << y << ")";
            }
        }
        // The crop reads only the inner rectangle, so the source must come back whichever kind of
        // margin surrounds it.
        for (const auto* enlarged : {&edge, &constant}) {
            std::vector<uint8_t> back(source.size(), 0);
            CropMargins(enlarged->data(), ow, oh, back.data(), c.left, c.top, c.width, c.height);
            EXPECT_EQ(back, source);
        }
    }
}

TEST(ImagingCanvas, UnusableGeometryWritesNothing) {
    const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        int32_t width, height, top, bottom, left, right;
    };
    // The negative margin still leaves 2 + 1 - 1 = 2 rows, so a check of the enlarged size alone
    // would accept it. The empty source would enlarge to 2 x 4, but has no pixel to repeat. In the
    // last case 3 + INT32_MAX + 1 doesn't fit an int32_t.
    const Case marginCases[] = {
        {"negative margin", 3, 2, 1, -1, 1, 1},
        {"empty source", 0, 2, 1, 1, 1, 1},
        {"enlarged width past 32 bits", 3, 2, 0, 0, INT32_MAX, 1},
    };
    for (const auto& c : marginCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(64, 0xAA);
        AddEdgeMargins(source.data(), c.width, c.height, out.data(), c.top, c.bottom, c.left, c.right);
        // Shares out with the call before it, which works because neither may write. The fill
        // value 0 differs from 0xAA, so margin bytes would show.
        AddConstantMargins(source.data(), c.width, c.height, out.data(), c.top, c.bottom, c.left, c.right, 0);
        EXPECT_EQ(out, std::vector<uint8_t>(64, 0xAA));
    }
    struct CropCase {
        const char* name;
        int32_t left, top, width, height;
    };
    // The source is 3 x 2.
    const CropCase cropCases[] = {
        {"past the right edge", 1, 0, 3, 1}, {"past the bottom edge", 0, 1, 2, 2},
        {"negative offset", -1, 0, 2, 1},    {"no rows", 0, 0, 2, 0},
        {"offset near the 32-bit limit", INT32_MAX, 0, 2, 1},
    };
    for (const auto& c : cropCases) {
        SCOPED_TRACE(c.name);
        // Larger than the biggest crop asked for, 2 x 2 bytes, so a crop that ran in spite of its
        // geometry would change bytes inside this buffer.
        std::vector<uint8_t> out(8, 0xAA);
        // Offset plus size has to stay within the source: 1 + 3 is past the width 3, and 1 + 2 is
        // past the height 2. INT32_MAX + 2 would overflow in 32 bits, so that sum must not be what
        // lets the crop through.
        CropMargins(source.data(), 3, 2, out.data(), c.left, c.top, c.width, c.height);
        EXPECT_EQ(out, std::vector<uint8_t>(8, 0xAA));
    }
}

}  // namespace
