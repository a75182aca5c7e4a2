// Corner marks to the polygon: the library's polygon, the corners in the
// order of its outline, and the warnings both front ends give.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "polygon_corners.h"
#include "support/synthetic.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Converts to CornerPoint and back, so that cases can be written and compared as plain pairs. The
// ordering itself works in place on the array.
Points Ordered(Points points) {
    std::vector<zefo::CornerPoint> corners;
    for (const auto& [x, y] : points) corners.push_back({x, y});
    zefo::OrderAroundCentre(corners.data(), static_cast<int32_t>(corners.size()));
    Points out;
    for (const zefo::CornerPoint& c : corners) out.emplace_back(c.x, c.y);
    return out;
}

TEST(FrontendPolygonCorners, OrderIsClockwiseOnScreenFromTheTopMostCorner) {
    struct Case {
        const char* name;
        Points given;
        Points expected;
    };
    // In the quadrilateral the mean is (59.25, 50). The walk starts at (90, 20), the smallest y,
    // and goes by the right side to (97, 75), then (20, 80) and (30, 25). The octagon has two
    // points at y = 0 and starts at the left one, x = 30. In the last case two coordinates already
    // add up to 4000000000, more than an int32_t holds.
    const std::vector<Case> cases = {
        {"square in raster order", {{10, 10}, {50, 10}, {10, 50}, {50, 50}},
         {{10, 10}, {50, 10}, {50, 50}, {10, 50}}},
        {"quadrilateral, top corner right of centre", {{20, 80}, {90, 20}, {97, 75}, {30, 25}},
         {{90, 20}, {97, 75}, {20, 80}, {30, 25}}},
        {"triangle", {{0, 40}, {30, 0}, {60, 40}}, {{30, 0}, {60, 40}, {0, 40}}},
        {"two corners", {{40, 30}, {10, 5}}, {{10, 5}, {40, 30}}},
        {"one corner", {{7, 7}}, {{7, 7}}},
        {"beyond the border", {{-1, -2}, {130, 0}, {5, 98}}, {{-1, -2}, {130, 0}, {5, 98}}},
        {"collinear", {{30, 30}, {10, 10}, {20, 20}}, {{10, 10}, {20, 20}, {30, 30}}},
        {"octagon reversed", {{30, 0}, {60, 0}, {90, 30}, {90, 60}, {60, 90}, {30, 90}, {0, 60}, {0, 30}},
         {{30, 0}, {60, 0}, {90, 30}, {90, 60}, {60, 90}, {30, 90}, {0, 60}, {0, 30}}},
        {"large coordinates", {{2000000000, 2000000000}, {-2000000000, 2000000000}, {0, -2000000000}},
         {{0, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ordered(c.given), c.expected);
        // The result must depend on the points alone, not on the order in which they were found,
        // so the reversed list has to come out the same.
        Points reversed(c.given.rbegin(), c.given.rend());
        EXPECT_EQ(Ordered(reversed), c.expected);
    }
}

// CornerFitting and FitPolygonCorners start from equal marks and must end with equal masks. The
// counts, the warning and the corner order, which the mask cannot show, are then checked on the
// PolygonCorners result.
TEST(FrontendPolygonCorners, GivesTheLibrarysPolygonAndWarnsForTooFewOrTooManyMarks) {
    constexpr int32_t kWidth = 120, kHeight = 100;
    const std::vector<uint8_t> truth =
        PolygonMask(kWidth, kHeight, {30, 90, 97, 22}, {25, 20, 75, 82});
    const TestImage image = RenderObject(truth, kWidth, kHeight, 3, 3);
    const ImagePlanes planes{image.planes[0].data(), image.planes[1].data(),
                             image.planes[2].data()};
    // Each centre becomes a 5 x 5 block of 255. Nothing is clipped, so a centre must lie at least
    // 2 pixels inside the image.
    auto marksAt = [&](const Points& centres) {
        std::vector<uint8_t> marks(static_cast<size_t>(kWidth) * kHeight, 0);
        for (const auto& [x, y] : centres)
            for (int32_t dy = -2; dy <= 2; ++dy)
                for (int32_t dx = -2; dx <= 2; ++dx)
                    marks[static_cast<size_t>(y + dy) * kWidth + (x + dx)] = 255;
        return marks;
    };
    struct Case {
        const char* name;
        Points marks;
        int32_t count;
        bool warned;
    };
    Points nine;
    // Steps of 12 and 9 pixels exceed the 5-pixel block, so the nine marks stay separate. The last
    // centre is (106, 82), still well inside 120 x 100.
    for (int32_t k = 0; k < 9; ++k) nine.emplace_back(10 + 12 * k, 10 + 9 * k);
    const std::vector<Case> cases = {
        {"no marks", {}, 0, true},
        {"one mark", {{30, 25}}, 1, true},
        {"two marks", {{30, 25}, {97, 75}}, 2, false},
        {"four marks", {{30, 25}, {90, 20}, {97, 75}, {22, 82}}, 4, false},
        {"nine marks", nine, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> marks = marksAt(c.marks);
        std::vector<uint8_t> library = marks;
        ASSERT_EQ(CornerFitting(library.data(), &planes, kWidth, kHeight), ZEFO_OK);
        std::vector<uint8_t> polygon = marks;
        zefo::PolygonCorners found;
        ASSERT_EQ(zefo::FitPolygonCorners(polygon.data(), planes, kWidth, kHeight, &found), ZEFO_OK);
        EXPECT_EQ(polygon, library);
        // For nine marks count stops at 8 while markCount stays 9, and that difference is what the
        // warning reports.
        EXPECT_EQ(found.count, c.count);
        EXPECT_EQ(found.markCount, static_cast<int32_t>(c.marks.size()));
        EXPECT_EQ(zefo::MarkWarning(found).empty(), !c.warned) << zefo::MarkWarning(found);
        // Already in the polygon's order.
        std::vector<zefo::CornerPoint> again(found.corners, found.corners + found.count);
        // Ordering corners that are already in order must leave every one in its place.
        zefo::OrderAroundCentre(again.data(), found.count);
        for (int32_t k = 0; k < found.count; ++k) {
            EXPECT_EQ(again[k].x, found.corners[k].x);
            EXPECT_EQ(again[k].y, found.corners[k].y);
        }
    }
}

}  // namespace

namespace {

TEST(FrontendPolygonCorners, MarksAreEightConnectedGroupsWithWhatTheyEnclose) {
    // Rows of a small mask; '#' is a mark pixel.
    struct Case {
        const char* name;
        std::vector<const char*> rows;
        int32_t marks;
    };
    // In the diagonal case (0,0) and (1,1) touch at a corner and join, while (3,2) is two columns
    // away and makes the second mark. The closed ring absorbs its island, so only the lone pixel
    // at the bottom right adds to it. The open ring is still one connected group.
    const std::vector<Case> cases = {
        {"none", {"....", "...."}, 0},
        {"diagonal pixels are one mark", {"#...", ".#..", "...#"}, 2},
        {"a ring with an island inside", {"#####..", "#...#..", "#.#.#..", "#...#..", "#####..", ".......", "......#"}, 2},
        {"a ring open to the outside", {"###.", "#.#.", "#...", "###."}, 1},
        {"an island inside a ring on the border", {"###", "#.#", "###"}, 1},
        {"every pixel", {"##", "##"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t height = static_cast<int32_t>(c.rows.size());
        const int32_t width = static_cast<int32_t>(std::string(c.rows[0]).size());
        std::vector<uint8_t> mask;
        // The value 7 shows that any nonzero byte counts as a mark, not just 1 or 255.
        for (const char* row : c.rows)
            for (int32_t x = 0; x < width; ++x) mask.push_back(row[x] == '#' ? 7 : 0);
        // The limit of 100 is far above each expected count, so it never cuts the counting short
        // here.
        EXPECT_EQ(zefo::CountMarks(mask.data(), width, height, 100), c.marks);
    }
}

}  // namespace
