#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "colour/colour_model.h"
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
    zefo::ColourImage Image() const {
        return {{planes[0].data(), planes[1].data(), planes[2].data()}, W, H};
    }
};

constexpr Rgb kRed{200, 30, 30}, kGreen{30, 200, 30}, kBlue{30, 30, 200};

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
        bool redStillObject;
    } cases[] = {{"forgotten", 0.0f, false}, {"halved", 0.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zefo::ClearColourModel(&model);
        zefo::AddMaskSamples(&model, first.Image(), first.mask.data(), all);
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

TEST(ColourModel, FailedAllocationHoldsNothing) {
    ForEachAllocationFailure(
        [] {
            zefo::ColourModel model;
            const zefo::Status status = zefo::CreateColourModel(&model);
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
