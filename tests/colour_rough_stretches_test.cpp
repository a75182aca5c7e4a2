#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "colour/colour_model.h"
#include "colour/rough_stretches.h"
#include "support/test_allocator.h"

namespace {

constexpr int32_t W = 40, H = 24;

// A rectangle of one grey, [x0, x1) x [y0, y1); empty by default.
struct Patch {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint8_t grey = 0;
    bool Holds(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A grey image given column by column, with the patch painted over it.
struct Columns {
    std::vector<uint8_t> grey;
    Columns(const std::vector<uint8_t>& columns, const Patch& patch = {}) : grey(W * H) {
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                grey[y * W + x] = patch.Holds(x, y) ? patch.grey : columns[x];
            }
        }
    }
    zefo::ColourImage Image() const { return {{grey.data(), grey.data(), grey.data()}, W, H}; }
};

// Object left of column `edge` (exclusive), and the patch object or not.
std::vector<uint8_t> LeftOf(int32_t edge, const Patch& patch = {}, bool patchIsObject = false) {
    std::vector<uint8_t> mask(W * H);
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            mask[y * W + x] = patch.Holds(x, y) ? patchIsObject : x < edge;
        }
    }
    return mask;
}

// Bright object columns up to the edge, dark background after it, and the
// column at the edge itself as given.
std::vector<uint8_t> Profile(int32_t edge, uint8_t atEdge) {
    std::vector<uint8_t> columns(W);
    for (int32_t x = 0; x < W; ++x) columns[x] = x < edge ? 200 : x == edge ? atEdge : 50;
    return columns;
}

// Columns in zones: each {end, grey} fills up to end (exclusive).
std::vector<uint8_t> Zones(const std::vector<std::pair<int32_t, uint8_t>>& zones) {
    std::vector<uint8_t> columns;
    for (const auto& [end, grey] : zones) columns.resize(end, grey);
    return columns;
}

// The step as the fit runs it, with the colours learnt from the rough mask
// (as before the first cut) or from the cut (as before the last).
std::vector<uint8_t> Keep(const Columns& image, const std::vector<uint8_t>& rough,
                          std::vector<uint8_t> cut, bool learntFromCut) {
    zefo::ColourModel model;
    EXPECT_EQ(zefo::CreateColourModel(&model), zefo::Status::Done);
    const zefo::PixelBox all{0, 0, W - 1, H - 1};
    zefo::AddMaskSamples(&model, image.Image(), learntFromCut ? cut.data() : rough.data(), all);
    EXPECT_TRUE(zefo::PrepareColourCosts(&model));
    EXPECT_EQ(zefo::KeepRoughStretches(cut.data(), rough.data(), image.Image(), &model, all),
              zefo::Status::Done);
    zefo::ReleaseColourModel(&model);
    return cut;
}

TEST(RoughStretches, KeepsTheRoughBoundaryOnlyWhereItIsTheBetterOne) {
    const Patch kHole{8, 8, 12, 12, 50};
    const Patch kLobe{20, 4, 30, 20, 112};
    struct Case {
        const char* name;
        Columns image;
        std::vector<uint8_t> rough, cut;
        bool roughWins;
        bool learntFromCut = false;
    } cases[] = {
        {"rough on the edge, cut two pixels inside the flat object",
         Columns(Profile(20, 50)), LeftOf(20), LeftOf(18), true},
        {"rough eight pixels out in the flat background, cut on the edge",
         Columns(Profile(20, 50)), LeftOf(28), LeftOf(20), false},
        {"edges as strong at both boundaries", Columns(Zones({{20, 200}, {28, 130}, {W, 60}})),
         LeftOf(28), LeftOf(20), true, true},
        {"the cut's edge twice as strong", Columns(Zones({{20, 200}, {28, 100}, {W, 50}})),
         LeftOf(28), LeftOf(20), false, true},
        {"cut eight pixels inside, rough on the edge", Columns(Profile(28, 50)),
         LeftOf(28), LeftOf(20), true},
        {"a dark hole the rough mask leaves out, closed by the cut",
         Columns(Profile(30, 50), kHole), LeftOf(30, kHole), LeftOf(30), true},
        // Fainter on average than the cut's edge straight across, but more
        // than twice as long.
        {"a long faint rough outline against a short strong cut across it",
         Columns(Profile(20, 50), kLobe), LeftOf(20, kLobe, true), LeftOf(20), true, true},
        // The object's own columns far from the edge hold the half-way grey,
        // so the colours do not speak against the cut.
        {"a half-way pixel of a soft edge the rough mask leaves out",
         Columns(Zones({{5, 150}, {20, 200}, {21, 150}, {W, 50}})), LeftOf(20),
         LeftOf(21), true},
        {"a mid-grey column inside the object, where the rough boundary ran",
         Columns(Zones({{21, 200}, {22, 125}, {24, 200}, {W, 50}})), LeftOf(21), LeftOf(24),
         false, true},
        {"a column of the object's colour the rough mask leaves out",
         Columns(Profile(20, 200)), LeftOf(20), LeftOf(21), false},
        {"a stronger edge farther out, across colours the rough mask learnt as background",
         Columns(Zones({{20, 200}, {23, 170}, {W, 50}})), LeftOf(20), LeftOf(23), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Keep(c.image, c.rough, c.cut, c.learntFromCut), c.roughWins ? c.rough : c.cut);
    }
}

TEST(RoughStretches, WorksInsideARegionAndLeavesWhatLiesOutsideIt) {
    // The rough mask two pixels out in the flat background and the cut on
    // the edge, so the cut is kept; the region leaves out the outer columns
    // and rows, where the cut differs from the rough mask too.
    const Columns image(Profile(20, 50));
    const std::vector<uint8_t> rough = LeftOf(22);
    const std::vector<uint8_t> cut = LeftOf(20);
    const zefo::PixelBox region{3, 2, W - 4, H - 3};
    zefo::ColourModel model;
    ASSERT_EQ(zefo::CreateColourModel(&model), zefo::Status::Done);
    zefo::AddMaskSamples(&model, image.Image(), rough.data(), region);
    ASSERT_TRUE(zefo::PrepareColourCosts(&model));
    std::vector<uint8_t> result = cut;
    EXPECT_EQ(zefo::KeepRoughStretches(result.data(), rough.data(), image.Image(), &model, region),
              zefo::Status::Done);
    zefo::ReleaseColourModel(&model);
    EXPECT_EQ(result, cut);
}

TEST(RoughStretches, EveryAllocationFailureLeavesTheResult) {
    const Columns image(Profile(20, 50));
    const std::vector<uint8_t> rough = LeftOf(20), cut = LeftOf(18);
    zefo::ColourModel model;
    ASSERT_EQ(zefo::CreateColourModel(&model), zefo::Status::Done);
    const zefo::PixelBox all{0, 0, W - 1, H - 1};
    zefo::AddMaskSamples(&model, image.Image(), rough.data(), all);
    ASSERT_TRUE(zefo::PrepareColourCosts(&model));
    std::vector<uint8_t> result;
    ForEachAllocationFailure(
        [&] {
            result = cut;
            return zefo::KeepRoughStretches(result.data(), rough.data(), image.Image(), &model,
                                            all);
        },
        [&](int64_t index, zefo::Status status) {
            SCOPED_TRACE(index);
            EXPECT_EQ(status, zefo::Status::NoMemory);
            EXPECT_EQ(result, cut);
        });
    zefo::ReleaseColourModel(&model);
}

}  // namespace
