/*
 * Tests the colour model through its life cycle: create it, add samples split by a mask into
 * object and background, prepare the costs, read log-odds per colour bin, release it. Odds are
 * read only after a prepare that follows the latest change to the counts. One test fades old
 * counts between frames, one compares every bin with a plain smoothing of the whole cube, and the
 * last makes each allocation in the creation fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "colour/colour_model.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A frame whose left half (the mask's object) is one colour and whose right
// half is another.
struct Frame {
    static constexpr int32_t W = 16, H = 8;
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> mask;
    Frame(Rgb object, Rgb background) : mask(W * H) {
        for (auto& p : planes) p.resize(W * H);
        for (int32_t i = 0; i < W * H; ++i) {
            const bool inside = i % W < W / 2;
            const Rgb c = inside ? object : background;
            planes[0][i] = c.r;
            planes[1][i] = c.g;
            planes[2][i] = c.b;
            mask[i] = inside ? 1 : 0;
        }
    }
    // The image points into this frame's planes, so the frame must outlive it.
    zefo::ColourImage Image() const {
        return {{planes[0].data(), planes[1].data(), planes[2].data()}, W, H};
    }
};

// Any two of these differ by 170 in two channels.
constexpr Rgb kRed{200, 30, 30}, kGreen{30, 200, 30}, kBlue{30, 30, 200};

// Above zero the colour speaks for the object, below zero for the background.
int32_t Odds(zefo::ColourModel& model, Rgb c) {
    return zefo::ObjectLogOdds(model, zefo::ColourBin(c.r, c.g, c.b));
}

// What a tracker does: learn a frame, then fade the old counts and learn the
// next frame, whose object has changed colour.
TEST(ColourModel, FadingFollowsTheObjectAcrossFrames) {
    zefo::ColourModel model;
    ASSERT_EQ(zefo::CreateColourModel(&model), zefo::Status::Done);
    const zefo::PixelBox all{0, 0, Frame::W - 1, Frame::H - 1};
    const Frame first(kRed, kBlue), second(kGreen, kBlue);
    zefo::AddMaskSamples(&model, first.Image(), first.mask.data(), all);
    ASSERT_TRUE(zefo::PrepareColourCosts(&model));
    EXPECT_GT(Odds(model, kRed), 0);
    EXPECT_LT(Odds(model, kBlue), 0);

    struct Case {
        const char* name;
        float keep;
        // With keep 0 red has no counts on either side and the totals are equal, so its odds are
        // 0, which is not above 0. With keep 0.5 half of red's weight remains on the object side
        // and none on the other, so its odds stay positive.
        bool redStillObject;
    } cases[] = {{"forgotten", 0.0f, false}, {"halved", 0.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is shared by the cases; clearing it gives each the same start.
        zefo::ClearColourModel(&model);
        zefo::AddMaskSamples(&model, first.Image(), first.mask.data(), all);
        // Fading has to come between the two frames: after the second it would scale both alike
        // and favour neither.
        zefo::FadeColourModel(&model, c.keep);
        zefo::AddMaskSamples(&model, second.Image(), second.mask.data(), all);
        ASSERT_TRUE(zefo::PrepareColourCosts(&model));
        EXPECT_GT(Odds(model, kGreen), 0);
        EXPECT_LT(Odds(model, kBlue), 0);
        EXPECT_EQ(Odds(model, kRed) > 0, c.redStillObject);
    }

    // No background at all: nothing to weigh the object against.
    zefo::ClearColourModel(&model);
    const std::vector<uint8_t> everything(Frame::W * Frame::H, 1);
    zefo::AddMaskSamples(&model, first.Image(), everything.data(), all);
    EXPECT_FALSE(zefo::PrepareColourCosts(&model));
    zefo::ReleaseColourModel(&model);
}

// The log-odds of the whole cube smoothed [1 2 1] / 4 along each plane in
// turn (the ends repeating themselves), as the model defines them.
std::vector<int32_t> WholeCubeOdds(const zefo::ColourModel& model) {
    constexpr int32_t L = zefo::ColourLevels;
    // The stride picks the plane: 1, L or L * L steps one level along the last, middle or first
    // digit of the bin in base L. A count of 4 at an inner level spreads as 1, 2, 1; at level 0 it
    // becomes 3 and 1, since the missing neighbour is replaced by the bin itself. Either way the
    // sum stays 4.
    auto smooth = [](const std::vector<float>& in, int32_t stride) {
        std::vector<float> out(in.size());
        for (int32_t bin = 0; bin < zefo::ColourBins; ++bin) {
            const int32_t level = bin / stride % L;
            const float before = in[level > 0 ? bin - stride : bin];
            const float after = in[level < L - 1 ? bin + stride : bin];
            out[bin] = 0.25f * before + 0.5f * in[bin] + 0.25f * after;
        }
        return out;
    };
    std::vector<int32_t> odds(zefo::ColourBins);
    std::vector<float> sides[2] = {{model.object, model.object + zefo::ColourBins},
                                   {model.background, model.background + zefo::ColourBins}};
    // The results are compared exactly, and float rounding can depend on the order of the sums, so
    // the order of the planes matters.
    for (auto& side : sides) side = smooth(smooth(smooth(side, 1), L), L * L);
    for (int32_t bin = 0; bin < zefo::ColourBins; ++bin) {
        // The 0.05 keeps an empty bin from giving a logarithm of zero or a division by zero.
        const float object = (sides[0][bin] + 0.05f) / model.objectTotal;
        const float background = (sides[1][bin] + 0.05f) / model.backgroundTotal;
        float o = std::log(object / background) * static_cast<float>(zefo::ColourCostScale);
        o = std::fmin(std::fmax(o, -zefo::ColourMaxLogOdds), zefo::ColourMaxLogOdds);
        odds[bin] = static_cast<int32_t>(std::lround(o));
    }
    return odds;
}

// Smoothing only the bins near the counted colours gives every bin's
// log-odds exactly as smoothing the whole cube: colours in a corner of the
// cube, in its middle, along one edge and spread over all of it.
TEST(ColourModel, SmoothsLikeTheWholeCube) {
    Rng rng(3);
    // Lowest and highest value for each plane in turn: the third row spans all of plane 0, 250 to
    // 255 of plane 1 and 0 to 9 of plane 2.
    const uint8_t spans[][6] = {{0, 20, 0, 20, 0, 20},    {100, 140, 90, 130, 110, 150},
                                {0, 255, 250, 255, 0, 9}, {0, 255, 0, 255, 0, 255}};
    for (const auto& span : spans) {
        constexpr int32_t W = 23, H = 17;
        std::vector<uint8_t> planes[3], mask(W * H);
        for (int32_t i = 0; i < 3; ++i) {
            planes[i].resize(W * H);
            for (auto& v : planes[i]) v = static_cast<uint8_t>(rng.Range(span[2 * i], span[2 * i + 1]));
        }
        for (auto& m : mask) m = static_cast<uint8_t>(rng.Range(0, 1));
        const zefo::ColourImage image{{planes[0].data(), planes[1].data(), planes[2].data()}, W, H};
        zefo::ColourModel model{};
        ASSERT_EQ(zefo::CreateColourModel(&model), zefo::Status::Done);
        zefo::AddMaskSamples(&model, image, mask.data(), {0, 0, W - 1, H - 1});
        ASSERT_TRUE(zefo::PrepareColourCosts(&model));
        // Reads the model's counts after the costs were prepared, so it relies on preparing to
        // leave them unsmoothed.
        const std::vector<int32_t> expected = WholeCubeOdds(model);
        for (int32_t bin = 0; bin < zefo::ColourBins; ++bin) {
            // Bins far from any sample are compared too; their odds come from the two totals
            // alone.
            ASSERT_EQ(zefo::ObjectLogOdds(model, bin), expected[bin]) << "bin " << bin;
        }
        zefo::ReleaseColourModel(&model);
    }
}

TEST(ColourModel, FailedAllocationHoldsNothing) {
    ForEachAllocationFailure(
        [] {
            zefo::ColourModel model;
            const zefo::Status status = zefo::CreateColourModel(&model);
            // Only a successful creation is released here. After a failed one the model must
            // already have given back whatever it had obtained, which the byte count below checks
            // for each failure.
            if (status == zefo::Status::Done) zefo::ReleaseColourModel(&model);
            return status;
        },
        [](int64_t index, zefo::Status status) {
            SCOPED_TRACE(index);
            EXPECT_EQ(status, zefo::Status::NoMemory);
            EXPECT_EQ(BytesInUse(), 0);
        });
}

}  // namespace
