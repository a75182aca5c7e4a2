/*
 * Compares filling a polygon outline by spans with filling it by labelling its regions, byte for
 * byte. Draw rasterises the lines between the corners and grows their bounding box; BySpans and
 * ByLabelling then start from copies of that same mask, so a difference comes from the filling and
 * not from the drawing. A span fill may also decline, and the mask must then still equal the drawn
 * outline. The fixed shapes must be accepted, the random ones may go either way, and the last case
 * hands over too little room on purpose.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "api/select_kernels.h"
#include "corner/label_regions.h"
#include "corner/outline_fill.h"
#include "corner/polygon_mask.h"
#include "support/kernels.h"

using namespace zefo;

namespace {

struct Outline {
    int32_t width;
    int32_t height;
    std::vector<PixelPoint> corners;
    std::vector<uint8_t> mask;  // the drawn lines only
    PixelBox box;
};

// Every pair joined from its lower-indexed corner, as the fitting draws it.
Outline Draw(int32_t width, int32_t height, std::vector<PixelPoint> corners) {
    // The box starts inverted, with its minimum at the size and its maximum at -1, so the first
    // line inside the image sets all four sides.
    Outline o{width, height, std::move(corners),
              std::vector<uint8_t>(static_cast<size_t>(width) * height, 0),
              {width, height, -1, -1}};
    const int32_t n = static_cast<int32_t>(o.corners.size());
    // Four corners give six lines, diagonals included. The direction from i to j matters, because
    // rounding can place a pixel in another row when the same line is drawn from its other end.
    for (int32_t i = 0; i + 1 < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            const PixelPoint a = o.corners[i];
            const PixelPoint b = o.corners[j];
            (void)DrawLine(a.x, a.y, b.x, b.y, o.mask.data(), width, height, 1);
            WidenByLine(a.x, a.y, b.x, b.y, width, height, &o.box);
        }
    }
    return o;
}

// The labelling's answer: every region of the outline with what it encloses.
std::vector<uint8_t> ByLabelling(const Outline& o) {
    std::vector<uint8_t> mask = o.mask;
    std::vector<uint8_t> labels(mask.size());
    int32_t count = 0;
    (void)LabelRegions(PlainKernels(), mask.data(), labels.data(), o.width, o.height, &count);
    FillLabelledRegions(mask.data(), labels.data(), o.width, o.height);
    return mask;
}

// Runs the span fill; returns whether it accepted, and the mask in *mask.
bool BySpans(const Outline& o, std::vector<uint8_t>* mask, int64_t roomShort = 0,
             const KernelTable& kernels = PlainKernels()) {
    *mask = o.mask;
    const int32_t n = static_cast<int32_t>(o.corners.size());
    // A positive roomShort understates the room by that many bytes, which is how a test provokes a
    // decline.
    const int64_t bytes = OutlineFillRoomSize(o.corners.data(), n, o.box) - roomShort;
    // At least one byte is allocated so that the pointer is not null, while the byte count handed
    // over stays the computed one.
    std::vector<uint8_t> room(static_cast<size_t>(bytes > 0 ? bytes : 1));
    const OutlineWindow whole{mask->data(), 0, 0, o.width, o.height, o.width, o.height};
    return FillOutlineSpans(kernels, whole, o.corners.data(), n, o.box, {room.data(), bytes});
}

std::string Describe(const Outline& o) {
    std::string s = std::to_string(o.width) + "x" + std::to_string(o.height) + ":";
    for (const PixelPoint& p : o.corners) {
        s += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    }
    return s;
}

struct Shape {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<PixelPoint> corners;
};

}  // namespace

TEST(OutlineFill, AcceptsPlainPolygonsWithTheLabellingsBytes) {
    const std::vector<Shape> shapes = {
        {"repeated corner", 9, 9, {{4, 4}, {4, 4}, {4, 4}}},
        {"level line", 12, 5, {{1, 2}, {10, 2}}},
        {"upright line", 5, 12, {{2, 10}, {2, 1}}},
        {"square", 20, 20, {{3, 3}, {16, 3}, {16, 16}, {3, 16}}},
        {"square in crossing order", 20, 20, {{3, 3}, {16, 16}, {16, 3}, {3, 16}}},
        {"thin sliver", 60, 20, {{1, 2}, {58, 9}, {57, 11}}},
        {"whole frame", 16, 12, {{0, 0}, {15, 0}, {15, 11}, {0, 11}}},
        {"touching the right and bottom", 16, 12, {{4, 3}, {15, 5}, {9, 11}}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const Outline o = Draw(s.width, s.height, s.corners);
        std::vector<uint8_t> spans;
        // A decline is a failure here, whereas the random test accepts one; this table shows that
        // simple shapes, even those collapsed to a point or a line, really get filled.
        ASSERT_TRUE(BySpans(o, &spans));
        EXPECT_EQ(spans, ByLabelling(o));
    }
}

// Fills of more than a megabyte take the kernels' large spans; on odd row
// lengths their rows start anywhere against the lanes.
TEST(OutlineFill, LargeFillsHaveTheLabellingsBytesOnEveryLevel) {
    // The enclosed areas are about 1.39 and 1.11 million pixels, both above 1048576, and the
    // widths 1501 and 1999 are odd.
    const std::vector<Shape> shapes = {
        {"quadrilateral", 1501, 1103, {{40, 31}, {1460, 80}, {1390, 1090}, {7, 1001}}},
        {"triangle touching the borders", 1999, 1200, {{0, 0}, {1998, 600}, {300, 1199}}},
    };
    for (const Shape& s : shapes) {
        const Outline o = Draw(s.width, s.height, s.corners);
        const std::vector<uint8_t> expected = ByLabelling(o);
        for (const SimdLevel level : EveryLevel()) {
            SCOPED_TRACE(testing::Message() << s.name << ", level " << static_cast<int>(level));
            std::vector<uint8_t> spans;
            ASSERT_TRUE(BySpans(o, &spans, 0, KernelsFor(level)));
            EXPECT_EQ(spans, expected);
        }
    }
}

// Whatever the corners, an accepted fill has the labelling's bytes and a
// declined one leaves the outline as it was.
TEST(OutlineFill, MatchesTheLabellingOnRandomPolygons) {
    std::mt19937 rng(1234);
    auto below = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    for (int32_t trial = 0; trial < 6000; ++trial) {
        const int32_t width = 1 + below(48);
        const int32_t height = 1 + below(48);
        const int32_t n = 2 + below(7);
        // Kinds 0 and 4 keep the uniformly random point; the other three bend it towards a
        // degenerate shape.
        const int32_t kind = trial % 5;
        std::vector<PixelPoint> corners;
        for (int32_t k = 0; k < n; ++k) {
            PixelPoint p{below(width), below(height)};
            if (kind == 1 && k >= 2) {
                // Near the line of the first two: thin polygons.
                const PixelPoint a = corners[0];
                const PixelPoint b = corners[1];
                // t counts sixteenths of the way from a to b. With a.x = 0, b.x = 40 and t = 5,
                // 200 / 16 gives 12, and the jitter makes it 11 to 13.
                const int32_t t = below(17);
                p = {a.x + (b.x - a.x) * t / 16 + below(3) - 1, a.y + (b.y - a.y) * t / 16 + below(3) - 1};
                // The jitter can step one pixel outside the image, so the point is clamped back.
                p = {std::clamp(p.x, 0, width - 1), std::clamp(p.y, 0, height - 1)};
            } else if (kind == 2 && k >= 2) {
                // On the line of the first two, or repeating a corner.
                const PixelPoint a = corners[0];
                const PixelPoint b = corners[1];
                // 0 repeats an earlier corner, 1 gives b itself, and 2 goes as far again beyond b,
                // where the clamp may pull it off the line.
                const int32_t t = below(3);
                p = t == 0 ? corners[static_cast<size_t>(below(k))]
                           : PixelPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                p = {std::clamp(p.x, 0, width - 1), std::clamp(p.y, 0, height - 1)};
            } else if (kind == 3) {
                // On the borders.
                if (below(2) == 0) p.x = below(2) == 0 ? 0 : width - 1;
                if (below(2) == 0) p.y = below(2) == 0 ? 0 : height - 1;
            }
            corners.push_back(p);
        }
        const Outline o = Draw(width, height, corners);
        SCOPED_TRACE(Describe(o));
        std::vector<uint8_t> spans;
        if (BySpans(o, &spans)) {
            ASSERT_EQ(spans, ByLabelling(o));
        } else {
            ASSERT_EQ(spans, o.mask);
        }
    }
}

TEST(OutlineFill, DeclinesWithoutWritingWhenRoomIsShort) {
    // The same square is accepted in the table above, so the one missing byte is what makes the
    // fill decline.
    const Outline o = Draw(20, 20, {{3, 3}, {16, 3}, {16, 16}, {3, 16}});
    std::vector<uint8_t> spans;
    EXPECT_FALSE(BySpans(o, &spans, 1));
    EXPECT_EQ(spans, o.mask);
}
