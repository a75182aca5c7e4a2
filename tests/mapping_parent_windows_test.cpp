#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mapping/parent_windows.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"

using namespace zefo;

namespace {

// How often the union's rectangles hold each byte of four columns x rows
// phase images, and whether some window reads the byte.
struct Coverage {
    int32_t columns, rows;
    std::vector<int32_t> held;
    std::vector<uint8_t> read;
    Coverage(int32_t c, int32_t r)
        : columns(c), rows(r), held(4 * static_cast<size_t>(c) * r), read(held.size()) {}
    size_t At(int32_t phase, int32_t x, int32_t y) const {
        return (static_cast<size_t>(phase) * rows + y) * columns + x;
    }
};

// Checks the union of the windows against its promise: disjoint
// rectangles inside the phase images, every byte of a window held, and no
// byte held whose row and group of columns no window of its phase reads.
void ExpectUnion(const std::vector<PhaseRect>& windows, int32_t columns, int32_t rows) {
    WindowUnion u{};
    ASSERT_EQ(UniteWindows(windows.data(), static_cast<int32_t>(windows.size()), columns, rows, &u),
              Status::Done);
    Coverage c(columns, rows);
    for (int32_t i = 0; i < u.count; ++i) {
        const PhaseRect& r = u.rects[i];
        SCOPED_TRACE(testing::Message() << "rectangle " << r.phase << ": " << r.x0 << "," << r.y0
                                        << " " << r.width << "x" << r.height);
        ASSERT_TRUE(r.phase >= 0 && r.phase < 4);
        ASSERT_TRUE(r.width >= 1 && r.height >= 1);
        ASSERT_TRUE(r.x0 >= 0 && r.x0 + r.width <= columns);
        ASSERT_TRUE(r.y0 >= 0 && r.y0 + r.height <= rows);
        for (int32_t y = r.y0; y < r.y0 + r.height; ++y)
            for (int32_t x = r.x0; x < r.x0 + r.width; ++x) ++c.held[c.At(r.phase, x, y)];
    }
    // Groups of columns each window's rows read.
    std::vector<uint8_t> groupRead(4 * static_cast<size_t>(rows) * columns);
    for (const PhaseRect& w : windows) {
        for (int32_t y = w.y0; y < w.y0 + w.height; ++y) {
            for (int32_t x = w.x0; x < w.x0 + w.width; ++x) {
                c.read[c.At(w.phase, x, y)] = 1;
                groupRead[c.At(w.phase, x / UnionGroupColumns, y)] = 1;
            }
        }
    }
    for (int32_t phase = 0; phase < 4; ++phase) {
        for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < columns; ++x) {
                const size_t at = c.At(phase, x, y);
                // A byte a window reads is held once; any other byte at most
                // once, and only in a group of columns its row reads.
                const bool groupIsRead = groupRead[c.At(phase, x / UnionGroupColumns, y)] != 0;
                const int32_t least = c.read[at] != 0 ? 1 : 0;
                const int32_t most = groupIsRead ? 1 : 0;
                ASSERT_GE(c.held[at], least) << "phase " << phase << " byte " << x << "," << y;
                ASSERT_LE(c.held[at], most) << "phase " << phase << " byte " << x << "," << y;
            }
        }
    }
    ReleaseWindowUnion(&u);
}

TEST(ParentWindows, UnionHoldsEveryReadByteOnce) {
    // Phase images of 75 x 30: the last group of columns is cut short.
    const int32_t columns = 75, rows = 30;
    struct Case {
        const char* name;
        std::vector<PhaseRect> windows;
    };
    const std::vector<Case> cases = {
        {"one window", {{0, 5, 3, 8, 8}}},
        {"overlapping", {{0, 5, 3, 8, 8}, {0, 9, 6, 8, 8}, {0, 7, 1, 8, 8}}},
        {"touching side by side and above", {{0, 0, 0, 8, 8}, {0, 8, 0, 8, 8}, {0, 0, 8, 8, 8}}},
        {"nested", {{0, 10, 10, 16, 16}, {0, 12, 12, 4, 4}, {0, 10, 10, 16, 16}}},
        {"across a group boundary", {{0, 28, 4, 8, 5}, {0, 60, 4, 8, 9}}},
        {"at every edge", {{0, 0, 0, 5, 3}, {0, 67, 22, 8, 8}, {0, 0, 29, 75, 1}}},
        {"odd widths and heights", {{0, 3, 2, 1, 7}, {0, 4, 2, 13, 1}, {0, 31, 9, 3, 11}}},
        {"rows that read the same groups", {{0, 2, 0, 4, 6}, {0, 20, 6, 4, 6}, {0, 9, 12, 4, 6}}},
        {"one window per phase", {{0, 4, 4, 8, 8}, {1, 4, 4, 8, 8}, {2, 4, 4, 8, 8}, {3, 4, 4, 8, 8}}},
        {"phases apart", {{3, 40, 10, 9, 9}, {1, 0, 0, 4, 4}, {3, 44, 14, 4, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectUnion(c.windows, columns, rows);
    }
    {
        // Rows of more than 64 groups: a window across the groups' word
        // boundary at column 2048, and rows whose first word stays while
        // the second changes.
        SCOPED_TRACE("wide rows");
        ExpectUnion({{0, 5, 0, 8, 6},
                     {0, 2100, 0, 8, 3},
                     {0, 2060, 3, 8, 3},
                     {0, 2010, 6, 60, 2},
                     {2, 2040, 1, 9, 4}},
                    2150, 8);
        // Exactly 64 groups: runs that end at the word's last group.
        ExpectUnion({{0, 2016, 0, 32, 3}, {0, 1990, 2, 58, 4}, {3, 0, 1, 2048, 2}}, 2048, 8);
    }

    // Many random windows, in phase 0 alone and in all four.
    Rng rng(31);
    for (int32_t trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(testing::Message() << "random " << trial);
        const int32_t cols = rng.Range(1, 200), rws = rng.Range(1, 40);
        std::vector<PhaseRect> windows;
        const int32_t count = rng.Range(1, 120);
        for (int32_t i = 0; i < count; ++i) {
            PhaseRect w{};
            w.phase = trial % 2 == 0 ? 0 : rng.Range(0, 3);
            w.width = rng.Range(1, std::min(cols, 20));
            w.height = rng.Range(1, std::min(rws, 20));
            w.x0 = rng.Range(0, cols - w.width);
            w.y0 = rng.Range(0, rws - w.height);
            windows.push_back(w);
        }
        ExpectUnion(windows, cols, rws);
    }
}

TEST(ParentWindows, FailedAllocationLeavesNoRectangle) {
    // Every allocation fails in turn, the list of rectangles growing too:
    // a tall window beside one-row windows on every other row splits into
    // a rectangle per row, more than there are windows.
    std::vector<PhaseRect> windows;
    for (int32_t i = 0; i < 60; ++i) windows.push_back({i % 4, (i % 6) * 40, 2 * i, 4, 3});
    windows.push_back({1, 0, 0, 32, 130});
    for (int32_t i = 0; i < 60; ++i) windows.push_back({1, 32, 2 * i, 4, 1});
    ForEachAllocationFailure(
        [&] {
            WindowUnion u{};
            const Status status =
                UniteWindows(windows.data(), static_cast<int32_t>(windows.size()), 240, 130, &u);
            if (status != Status::Done) {
                EXPECT_EQ(u.count, 0);
            }
            ReleaseWindowUnion(&u);
            return status;
        },
        [](int64_t index, Status status) {
            SCOPED_TRACE(testing::Message() << "failing allocation " << index);
            EXPECT_EQ(status, Status::NoMemory);
        });
}

}  // namespace
