// zefo corners on marks next to the right and bottom borders, where the
// margins of the library's corner fitting differ from side to side: the
// printed corners must be the vertices of the written polygon.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "demo_scene.h"
#include "tool_test_support.h"

namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;

struct Box {
    int32_t x0, y0, x1, y1;
};

std::vector<std::pair<int, int>> ParseCorners(const std::string& text) {
    std::vector<std::pair<int, int>> corners;
    std::istringstream in(text);
    int x = 0, y = 0;
    while (in >> x >> y) corners.emplace_back(x, y);
    return corners;
}

// The pixels of a convex polygon (nonzero) that are its single farthest
// pixel in one of 360 directions: its vertices, and nothing along an edge or
// inside.
std::set<std::pair<int, int>> ExtremePixels(const std::vector<uint8_t>& polygon) {
    std::set<std::pair<int, int>> extremes;
    for (int degree = 0; degree < 360; ++degree) {
        const double dx = std::cos(degree * std::numbers::pi / 180.0),
                     dy = std::sin(degree * std::numbers::pi / 180.0);
        double best = -1e300;
        int bestX = -1, bestY = -1;
        bool unique = false;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (polygon[static_cast<size_t>(y) * kWidth + x] == 0) continue;
                const double value = dx * x + dy * y;
                if (value > best + 1e-9) {
                    best = value;
                    bestX = x;
                    bestY = y;
                    unique = true;
                } else if (value >= best - 1e-9) {
                    unique = false;
                }
            }
        }
        if (unique) extremes.insert({bestX, bestY});
    }
    return extremes;
}

TEST(ToolCornersAtTheBorders, PrintedCornersAreThePolygonsVertices) {
    // Three marks stay the same: a block near the top left, a one-pixel
    // column near the top right and a one-pixel row near the bottom left.
    // The box scan tests every second line, so the fourth mark near the
    // bottom right corner, and some of the others, escape it and the
    // fitting leaves out the right or bottom margin.
    struct Layout {
        const char* name;
        int32_t vertexX, vertexY;  // the scene's bottom right vertex
        std::vector<Box> lastMark;
    };
    const std::vector<Layout> layouts = {
        {"diagonal pair off the scan grid", 122, 86, {{118, 82, 118, 82}, {119, 83, 119, 83}}},
        {"diagonal pair, corner on the right border",
         124,
         86,
         {{120, 82, 120, 82}, {121, 83, 121, 83}}},
        {"thin line in the second last column", 125, 86, {{126, 80, 126, 84}}},
        {"thin line in the second last column, low", 126, 93, {{126, 88, 126, 92}}},
        {"thin line in the second last row", 123, 94, {{116, 94, 121, 94}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        SceneOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.polygonX = {22, 116, static_cast<double>(layout.vertexX), 18};
        options.polygonY = {18, 14, static_cast<double>(layout.vertexY), 76};
        options.seed = 5;
        const Scene scene = MakeScene(options);

        std::vector<Box> boxes = {{24, 19, 28, 23}, {110, 16, 110, 20}, {19, 74, 23, 74}};
        boxes.insert(boxes.end(), layout.lastMark.begin(), layout.lastMark.end());
        std::vector<uint8_t> marks(static_cast<size_t>(kWidth) * kHeight, 0);
        for (const Box& b : boxes)
            for (int32_t y = b.y0; y <= b.y1; ++y)
                for (int32_t x = b.x0; x <= b.x1; ++x)
                    marks[static_cast<size_t>(y) * kWidth + x] = 255;

        ScratchFolder folder;
        const ToolRun run = RunCornersOn(folder, kWidth, kHeight, scene.rgb, marks);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto printed = ParseCorners(run.out);
        ASSERT_EQ(printed.size(), 4u) << run.out;
        const DecodedImage polygon = LoadDecoded(folder.File("polygon.png"));
        ASSERT_EQ(polygon.channels, 1);
        const std::set<std::pair<int, int>> vertices = ExtremePixels(polygon.pixels);
        for (const auto& corner : printed) {
            if (corner.first < 0 || corner.second < 0 || corner.first >= kWidth ||
                corner.second >= kHeight)
                continue;
            EXPECT_EQ(vertices.count(corner), 1u) << corner.first << "," << corner.second;
        }
    }
}

}  // namespace
