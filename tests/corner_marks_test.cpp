// The corner marks that the command-line tool and the Python package find
// and refine through the exports, checked against the corner fitting's own
// margins, regions and refined corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "corner/fit_corners.h"
#include "corner/label_regions.h"
#include "corner_marks.h"
#include "imaging/canvas.h"
#include "support/synthetic.h"
#include "zefo_obj.h"

namespace {

// Both ends belong to the rectangle, so {30, 26, 31, 27, 1} is 2 x 2 pixels. The coordinates may
// lie outside the image, as DrawRects clips them.
struct Rect {
    int32_t x0, y0, x1, y1;
    uint8_t value;  // 1 draws the rectangle, 0 clears it
};

// Rectangles are painted in list order and a later one wins, which is how rings are made: a filled
// block, then a smaller block of 0 inside it. Clearing also wipes earlier marks below it. A
// rectangle wholly outside the image draws nothing, since its clipped start lies past its clipped
// end.
std::vector<uint8_t> DrawRects(int32_t width, int32_t height, const std::vector<Rect>& rects) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    for (const Rect& r : rects)
        for (int32_t y = std::max(r.y0, 0); y <= std::min(r.y1, height - 1); ++y)
            for (int32_t x = std::max(r.x0, 0); x <= std::min(r.x1, width - 1); ++x)
                mask[static_cast<size_t>(y) * width + x] = r.value;
    return mask;
}

// A textured quadrilateral over a textured background, so that corners move
// when they are refined; grey repeats plane 0 in all three slots.
struct Picture {
    TestImage image;
    bool grey = false;
    // The record holds bare pointers into image, so the Picture must stay alive and its planes
    // unchanged in size while the record is used.
    ImagePlanes Record() const {
        const uint8_t* p0 = image.planes[0].data();
        return grey ? ImagePlanes{p0, p0, p0}
                    : ImagePlanes{p0, image.planes[1].data(), image.planes[2].data()};
    }
};

Picture MakePicture(int32_t width, int32_t height, uint64_t seed, bool grey) {
    Rng rng(seed);
    const double w = width, h = height;
    // The corners run around the outline from the top left, the first between 5 and 35 percent of
    // the width and height. The low and high ranges stay apart, so opposite edges cannot cross.
    // Braces fix the order of the draws from left to right, which keeps the points the same for a
    // given seed.
    const std::vector<double> xs = {w * rng.Range(5, 35) / 100, w * rng.Range(65, 95) / 100,
                                    w * rng.Range(65, 95) / 100, w * rng.Range(5, 35) / 100};
    const std::vector<double> ys = {h * rng.Range(5, 35) / 100, h * rng.Range(5, 35) / 100,
                                    h * rng.Range(65, 95) / 100, h * rng.Range(65, 95) / 100};
    Picture picture;
    picture.image = RenderObject(PolygonMask(width, height, xs, ys), width, height, seed, 3);
    picture.grey = grey;
    return picture;
}

bool SameMargins(const MarkMargins& a, const MarkMargins& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints the sides in the field order of MarkMargins, so a failure reads like the margins written
// in the tables.
std::string MarginText(const MarkMargins& m) {
    return std::to_string(m.left) + "," + std::to_string(m.top) + "," + std::to_string(m.right) +
           "," + std::to_string(m.bottom);
}

// The margins, the number of marks and the corners must be the fitting's own.
void ExpectAsTheFittingSees(const Picture& picture, const std::vector<uint8_t>& marks) {
    const int32_t width = picture.image.width, height = picture.image.height;
    const ImagePlanes record = picture.Record();

    // The fitting gets its margins in two steps, a box scan and a choice from that box, while
    // ChooseMarkMargins starts from the mask itself. Equality is asserted, not just expected,
    // because the canvas below is sized from own.
    PixelPoint topLeft{}, bottomRight{};
    FindMaskBox(marks.data(), width, height, &topLeft, &bottomRight, 2);
    const MarkMargins own = ChooseMarkMargins(marks.data(), width, height);
    const CornerMargins library = ChooseCornerMargins(topLeft, bottomRight, width, height);
    ASSERT_TRUE(
        SameMargins(own, MarkMargins{library.left, library.top, library.right, library.bottom}))
        << MarginText(own);

    CornerMarks found{};
    ASSERT_EQ(FindCornerMarks(marks.data(), width, height, &found), ZEFO_OK);
    EXPECT_TRUE(SameMargins(found.margins, own));
    // An image of 120 x 100 with margins 32, 32, 0, 0 gives a canvas of 152 x 132.
    const int32_t canvasWidth = width + own.left + own.right;
    const int32_t canvasHeight = height + own.top + own.bottom;
    std::vector<uint8_t> canvas(static_cast<size_t>(canvasWidth) * canvasHeight);
    // AddEdgeMargins takes top, bottom, left, right, which is not the field order of MarkMargins.
    // Swapped arguments would still compile.
    AddEdgeMargins(marks.data(), width, height, canvas.data(), own.top, own.bottom, own.left,
                   own.right);
    std::vector<uint8_t> labels(canvas.size());
    int32_t regions = 0;
    LabelRegions(canvas.data(), labels.data(), canvasWidth, canvasHeight, &regions);
    // The count from LabelRegions ends at MaxRegionLabel while markCount may go on, so markCount
    // is cut before the two are compared. startCount is cut at kMaxCornerMarks, the size of the
    // corner array passed to FindMarkCorners below.
    EXPECT_EQ(std::min(found.markCount, MaxRegionLabel), regions);
    EXPECT_EQ(found.startCount, std::min(found.markCount, kMaxCornerMarks));

    // FitCorners works on its own copy, so nothing it does to the pixels can reach marks, which
    // FindMarkCorners reads afterwards.
    std::vector<uint8_t> polygon = marks;
    PixelPoint expected[MaxCorners] = {};
    int32_t expectedCount = -1;
    ASSERT_EQ(FitCorners(polygon.data(), record.plane0, record.plane1, record.plane2, width, height,
                         expected, &expectedCount),
              0);
    CornerPoint corners[kMaxCornerMarks] = {};
    int32_t count = -1, markCount = -1;
    ASSERT_EQ(FindMarkCorners(marks.data(), record, width, height, corners, &count, &markCount),
              ZEFO_OK);
    EXPECT_EQ(markCount, found.markCount);
    // The loop below uses count as the limit for both arrays, so a difference has to end the
    // function here.
    ASSERT_EQ(count, expectedCount);
    // Corners are compared index by index, so their order must agree as well as their positions.
    for (int32_t k = 0; k < count; ++k) {
        EXPECT_EQ(corners[k].x, expected[k].x) << "corner " << k;
        EXPECT_EQ(corners[k].y, expected[k].y) << "corner " << k;
    }
}

// The outline of a diamond: its pixels touch only at corners, which still
// closes it around its centre.
std::vector<Rect> DiamondWithCentre(int32_t cx, int32_t cy, int32_t radius) {
    std::vector<Rect> rects;
    // Each column gets two pixels, radius - |d| above and below the centre row. With radius 5
    // around (40, 30), d = 0 gives (40, 25) and (40, 35), d = 3 gives (43, 28) and (43, 32), and d
    // = 5 gives (45, 30) twice. The offset changes by one per column, so neighbours meet only at a
    // corner.
    for (int32_t d = -radius; d <= radius; ++d) {
        const int32_t off = radius - (d < 0 ? -d : d);
        rects.push_back({cx + d, cy - off, cx + d, cy - off, 1});
        rects.push_back({cx + d, cy + off, cx + d, cy + off, 1});
    }
    // The centre stays a separate island only from radius 3 up. With radius 2 the outline has a
    // pixel one right and one below the centre, which would join the two into one region.
    rects.push_back({cx, cy, cx, cy, 1});
    return rects;
}

// a is taken by value and extended, so the caller's list is untouched; b is drawn after a and wins
// where they overlap.
std::vector<Rect> Joined(std::vector<Rect> a, const std::vector<Rect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CornerMarks, LayoutsNearTheBordersGiveTheFittingsCorners) {
    // The margins are written out by hand rather than computed, so the test also fails if both
    // margin routines change in the same way.
    struct Layout {
        const char* name;
        int32_t width, height;
        std::vector<Rect> rects;
        MarkMargins margins;  // what the fitting's box scan leads to
    };
    // The two 160 x 140 layouts sit on either side of a limit: marks starting at column 47 need a
    // left margin of 16, marks starting at column 48 need none. In the layout with rings, drawing
    // and clearing alternate, so the list order matters; the inner ring and its island lie in the
    // outer ring's hole, and all three count as one mark.
    const std::vector<Layout> layouts = {
        // The right scan tests odd columns and the bottom scan odd rows here,
        // so the pixels near those borders do not widen the box.
        {"pixels off the scan grid near the right and bottom borders", 120, 100,
         {{30, 26, 31, 27, 1}, {116, 51, 116, 51, 1}, {61, 96, 61, 96, 1}}, {32, 32, 0, 0}},
        {"thin lines in the second last column and row", 128, 96,
         {{20, 20, 23, 23, 1}, {126, 30, 126, 60, 1}, {50, 94, 80, 94, 1}}, {32, 32, 0, 16}},
        {"marks on odd rows and columns only, missed by the scan", 100, 80,
         {{31, 21, 31, 21, 1}, {71, 41, 71, 41, 1}, {41, 61, 41, 61, 1}}, {32, 32, 0, 0}},
        {"marks touching every border", 96, 80,
         {{0, 30, 2, 33, 1}, {40, 0, 43, 1, 1}, {93, 50, 95, 52, 1}, {60, 78, 62, 79, 1}},
         {32, 32, 32, 32}},
        {"one-pixel marks in the image corners", 90, 70,
         {{0, 0, 0, 0, 1}, {89, 0, 89, 0, 1}, {0, 69, 0, 69, 1}, {89, 69, 89, 69, 1}},
         {32, 32, 32, 32}},
        {"rings with islands, one inside another", 128, 96,
         {{20, 20, 50, 50, 1}, {22, 22, 48, 48, 0}, {26, 26, 44, 44, 1}, {28, 28, 42, 42, 0},
          {35, 35, 35, 35, 1}, {90, 30, 93, 33, 1}, {60, 80, 63, 83, 1}},
         {32, 32, 16, 32}},
        {"a diamond outline closed at its corners around an island", 100, 80,
         Joined(DiamondWithCentre(40, 30, 5), {{70, 50, 72, 52, 1}, {20, 60, 22, 62, 1}}),
         {32, 32, 32, 32}},
        {"nine marks", 128, 96,
         {{20, 15, 22, 17, 1}, {60, 15, 62, 17, 1}, {100, 15, 102, 17, 1},
          {20, 45, 22, 47, 1}, {60, 45, 62, 47, 1}, {100, 45, 102, 47, 1},
          {20, 75, 22, 77, 1}, {60, 75, 62, 77, 1}, {100, 75, 102, 77, 1}},
         {32, 32, 32, 32}},
        {"left margin of 16, none elsewhere", 160, 140,
         {{47, 48, 50, 51, 1}, {111, 90, 112, 91, 1}}, {16, 0, 0, 0}},
        {"marks far enough from every border for no margin", 160, 140,
         {{48, 48, 50, 50, 1}, {100, 80, 111, 91, 1}}, {0, 0, 0, 0}},
        {"image smaller than a block", 20, 15,
         {{2, 2, 3, 3, 1}, {15, 10, 16, 11, 1}, {8, 12, 9, 13, 1}}, {32, 32, 32, 32}},
        {"image one column wide", 1, 60, {{0, 5, 0, 8, 1}, {0, 40, 0, 41, 1}}, {32, 32, 32, 32}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::vector<uint8_t> marks = DrawRects(layout.width, layout.height, layout.rects);
        const MarkMargins margins = ChooseMarkMargins(marks.data(), layout.width, layout.height);
        EXPECT_TRUE(SameMargins(margins, layout.margins)) << MarginText(margins);
        // Both pictures come from seed 7 and differ only in the planes handed over. A failed
        // ASSERT leaves just the helper, so the remaining layouts still run.
        for (const bool grey : {false, true}) {
            SCOPED_TRACE(grey ? "grey" : "colour");
            ExpectAsTheFittingSees(MakePicture(layout.width, layout.height, 7, grey), marks);
        }
    }
}

// One random mark: a pixel, a block, a thin line, a ring (maybe with an
// island) or a diagonal pair, anywhere, against one border, or on odd
// coordinates that the box scan's grid can miss.
void AddRandomMark(Rng& rng, int32_t width, int32_t height, std::vector<Rect>* rects) {
    int32_t x = rng.Range(0, width - 1), y = rng.Range(0, height - 1);
    // 0 and 1 move the mark to the first three columns or rows, 2 and 3 to the last four, 4 makes
    // both coordinates odd, and 5 keeps the position already drawn.
    const int32_t place = rng.Range(0, 5);
    // The min keeps the range inside narrow images: at a width of 2 it runs from 0 to 1.
    if (place == 0) x = rng.Range(0, std::min(2, width - 1));
    if (place == 1) y = rng.Range(0, std::min(2, height - 1));
    // The max is for images narrower than the offset: a width of 2 with an offset of 3 gives -2,
    // which becomes 0.
    if (place == 2) x = std::max(width - 1 - rng.Range(0, 3), 0);
    if (place == 3) y = std::max(height - 1 - rng.Range(0, 3), 0);
    if (place == 4) {
        // Setting the lowest bit can step just past the border: in an image 17 wide, column 16
        // becomes 17. DrawRects then clips the mark, and a single pixel disappears.
        x |= 1;
        y |= 1;
    }
    // Exactly one of the shapes below is added. Their far ends are not limited to the image, since
    // DrawRects cuts them at the border.
    const int32_t shape = rng.Range(0, 5);
    if (shape == 0) rects->push_back({x, y, x, y, 1});
    if (shape == 1) rects->push_back({x, y, x + rng.Range(1, 5), y + rng.Range(1, 5), 1});
    if (shape == 2) rects->push_back({x, y, x + rng.Range(2, 20), y, 1});
    if (shape == 3) rects->push_back({x, y, x, y + rng.Range(2, 20), 1});
    if (shape == 4) {
        // 4 is the smallest side that keeps the island apart from its ring: the ring lies at
        // offsets 0 and 4, the island at 2, with one background pixel between. At side 3 the
        // centre would be offset 1 and touch the ring.
        const int32_t side = rng.Range(4, 12), centre = side / 2;
        rects->push_back({x, y, x + side, y + side, 1});
        rects->push_back({x + 1, y + 1, x + side - 1, y + side - 1, 0});
        if (rng.Range(0, 1) != 0) rects->push_back({x + centre, y + centre, x + centre, y + centre, 1});
    }
    // These two pixels share only a corner, yet they must count as one mark.
    if (shape == 5) {
        rects->push_back({x, y, x, y, 1});
        rects->push_back({x + 1, y + 1, x + 1, y + 1, 1});
    }
}

TEST(CornerMarks, RandomMarksGiveTheFittingsCorners) {
    struct Size {
        int32_t width, height;
    };
    const std::vector<Size> sizes = {{17, 13},  {40, 33},  {64, 48},  {97, 75},
                                     {128, 96}, {150, 40}, {33, 120}, {2, 50}};
    for (const Size& size : sizes) {
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " seed " +
                         std::to_string(seed));
            // The widths are all different and below 1000, so no two combinations of size and seed
            // share a generator seed: width 17 with seed 1 gives 1017, width 150 gives 1150.
            Rng rng(seed * 1000 + static_cast<uint64_t>(size.width));
            std::vector<Rect> rects;
            // Zero marks is a wanted case. The number drawn is an upper limit for the marks in the
            // image, as they can merge, be cleared by a later ring or fall outside.
            const int32_t markCount = rng.Range(0, 11);
            for (int32_t k = 0; k < markCount; ++k)
                AddRandomMark(rng, size.width, size.height, &rects);
            const std::vector<uint8_t> marks = DrawRects(size.width, size.height, rects);
            // Every third seed uses the grey record, so both kinds of input are met at each size.
            ExpectAsTheFittingSees(MakePicture(size.width, size.height, seed, seed % 3 == 0),
                                   marks);
            // A failed ASSERT inside the helper returns only from the helper. Without this test
            // the loop would go on through the remaining combinations after a fatal failure.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(CornerMarks, PaddingRepeatsTheNearestPixel) {
    Rng rng(5);
    const int32_t width = 7, height = 5;
    const std::vector<uint8_t> image = RandomBytes(rng, width * height);
    // Margins of 32 are far larger than the 7 x 5 image, so border pixels must be repeated many
    // times over. The last case has four different widths, which shows up any mix-up of sides.
    const std::vector<MarkMargins> cases = {
        {0, 0, 0, 0}, {16, 0, 0, 16}, {0, 32, 16, 0}, {32, 32, 32, 32}, {1, 2, 3, 4}};
    for (const MarkMargins& m : cases) {
        SCOPED_TRACE(MarginText(m));
        // For margins 1, 2, 3, 4 this is (7 + 1 + 3) * (5 + 2 + 4) = 121 bytes.
        const size_t size =
            static_cast<size_t>(width + m.left + m.right) * (height + m.top + m.bottom);
        // The buffers start with different values, so a byte that neither routine writes still
        // makes the comparison fail.
        std::vector<uint8_t> own(size, 0), library(size, 1);
        PadWithEdges(image.data(), width, height, m, own.data());
        AddEdgeMargins(image.data(), width, height, library.data(), m.top, m.bottom, m.left,
                       m.right);
        EXPECT_EQ(own, library);
    }
}

TEST(CornerMarks, RefusedArgumentsLeaveTheOutputsAlone) {
    const int32_t width = 40, height = 30;
    const std::vector<uint8_t> marks =
        DrawRects(width, height, {{5, 5, 7, 7, 1}, {30, 20, 32, 22, 1}});
    const Picture picture = MakePicture(width, height, 3, false);
    const ImagePlanes record = picture.Record();
    // Only the middle plane is null, so a check of the first plane alone would not refuse it.
    const ImagePlanes missing{record.plane0, nullptr, record.plane2};
    const MarkMargins none{0, 0, 0, 0};
    enum class Routine { FindMarks, FindCorners, Refine };
    // One record serves all three routines, and each reads only what it needs: FindMarks ignores
    // planes, margins and point, and Refine ignores marks. Those fields hold fillers in the table.
    struct Case {
        const char* name;
        Routine routine;
        const uint8_t* marks;
        ImagePlanes planes;
        int32_t width, height;
        MarkMargins margins;
        CornerPoint point;
    };
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so the size must be refused before the
    // 1200 bytes of marks are read. With a left margin of 16 the enlarged image begins at column
    // -16, which puts -17 just outside. INT32_MAX leaves no room for adding anything in 32 bits.
    const std::vector<Case> cases = {
        {"no marks", Routine::FindMarks, nullptr, record, width, height, none, {}},
        {"zero width", Routine::FindMarks, marks.data(), record, 0, height, none, {}},
        {"negative height", Routine::FindMarks, marks.data(), record, width, -3, none, {}},
        {"pixel count beyond 32 bits", Routine::FindMarks, marks.data(), record, 65536, 65536,
         none, {}},
        {"no marks for the corners", Routine::FindCorners, nullptr, record, width, height, none,
         {}},
        {"a plane missing for the corners", Routine::FindCorners, marks.data(), missing, width,
         height, none, {}},
        {"a plane missing", Routine::Refine, nullptr, missing, width, height, none, {5, 5}},
        {"zero height", Routine::Refine, nullptr, record, width, 0, none, {5, 5}},
        {"negative margin", Routine::Refine, nullptr, record, width, height, {0, -16, 0, 0},
         {5, 5}},
        {"point left of the enlarged image", Routine::Refine, nullptr, record, width, height,
         {16, 0, 0, 0}, {-17, 5}},
        {"point far below it", Routine::Refine, nullptr, record, width, height, none,
         {5, INT32_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.routine) {
            case Routine::FindMarks: {
                CornerMarks found{};
                // A negative number cannot come from counting marks, so finding it unchanged shows
                // that the refused call did not write the field.
                found.markCount = -7;
                EXPECT_EQ(FindCornerMarks(c.marks, c.width, c.height, &found),
                          ZEFO_INVALID_ARGUMENT);
                EXPECT_EQ(found.markCount, -7);
                break;
            }
            case Routine::FindCorners: {
                CornerPoint corners[kMaxCornerMarks] = {{-9, -9}};
                // The two counts start from different values, so a swap or a copy between them
                // would show too. Of the corners, only the first has a starting value other than
                // zero, and its x is the one checked.
                int32_t count = -5, markCount = -6;
                EXPECT_EQ(FindMarkCorners(c.marks, c.planes, c.width, c.height, corners, &count,
                                          &markCount),
                          ZEFO_INVALID_ARGUMENT);
                EXPECT_EQ(count, -5);
                EXPECT_EQ(markCount, -6);
                EXPECT_EQ(corners[0].x, -9);
                break;
            }
            case Routine::Refine: {
                // The first point is valid: a refusal of the second must not
                // leave it refined either.
                CornerPoint points[2] = {{20, 15}, c.point};
                EXPECT_EQ(RefineOnCanvas(c.planes, c.width, c.height, c.margins, kCornerBlockSize,
                                         points, 2),
                          ZEFO_INVALID_ARGUMENT);
                EXPECT_EQ(points[0].x, 20);
                EXPECT_EQ(points[0].y, 15);
                // The second point differs from case to case, so it is compared with the table
                // entry it was copied from.
                EXPECT_EQ(points[1].x, c.point.x);
                EXPECT_EQ(points[1].y, c.point.y);
                break;
            }
        }
    }
}

}  // namespace
