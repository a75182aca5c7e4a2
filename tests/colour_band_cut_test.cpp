#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "colour/band_cut.h"
#include "colour/colour_model.h"
#include "support/synthetic.h"

namespace {

constexpr int32_t kWidth = 120, kHeight = 90;

struct BandCase {
    int32_t bandWidth;
    int32_t hold;
    int32_t refine;
    zefo::PixelBox region;
};

// The cuts a fit makes one after another (a coarse wide band, a refined
// one, a narrow one) and others of other shapes, in both orders, so that
// each finds buffers left by larger and by smaller cuts.
const BandCase kCases[] = {
    {16, 0, 0, {0, 0, kWidth - 1, kHeight - 1}}, {16, 0, 1, {0, 0, kWidth - 1, kHeight - 1}},
    {2, 16, 1, {0, 0, kWidth - 1, kHeight - 1}}, {6, 0, 1, {10, 5, 100, 80}},
    {3, 0, 1, {30, 20, 70, 60}},                 {12, 0, 1, {20, 10, 110, 85}},
};

// Cuts that share a workspace relabel exactly as cuts with buffers of
// their own: nothing one cut leaves in the workspace reaches the next.
TEST(BandCut, SharedWorkspaceCutsLikeFreshBuffers) {
    const std::vector<uint8_t> truth = EllipseMask(kWidth, kHeight, 58.0, 44.0, 34.0, 24.0);
    const TestImage scene = RenderObject(truth, kWidth, kHeight, 3, 14);
    const std::vector<uint8_t> rough = Morph(Shift(truth, kWidth, kHeight, 3, -2), kWidth, kHeight, 2);
    const zefo::ColourImage image{
        {scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()}, kWidth, kHeight};
    zefo::ColourModel model{};
    ASSERT_EQ(zefo::CreateColourModel(&model), zefo::Status::Done);
    zefo::AddMaskSamples(&model, image, rough.data(), {0, 0, kWidth - 1, kHeight - 1});
    ASSERT_TRUE(zefo::PrepareColourCosts(&model));

    zefo::BandWorkspace shared{};
    const int32_t count = static_cast<int32_t>(std::size(kCases));
    for (int32_t i = 0; i < 2 * count; ++i) {
        const BandCase& c = kCases[i < count ? i : 2 * count - 1 - i];
        SCOPED_TRACE(testing::Message() << "band " << c.bandWidth << " step " << i);
        zefo::BandCutSettings settings{c.bandWidth, 4, 2};
        settings.hold = c.hold;
        settings.refine = c.refine;
        std::vector<uint8_t> reused = rough, fresh = rough;
        ASSERT_EQ(zefo::CutBand(reused.data(), image, &model, c.region, settings, nullptr, &shared),
                  zefo::Status::Done);
        ASSERT_EQ(zefo::CutBand(fresh.data(), image, &model, c.region, settings),
                  zefo::Status::Done);
        EXPECT_EQ(reused, fresh);
        EXPECT_NE(fresh, rough);
    }
    zefo::ReleaseBandWorkspace(&shared);
    zefo::ReleaseColourModel(&model);
}

// A coarse cut kept from an earlier call and then refined gives exactly the
// labels of one cut that does both, for coarse bands of either cell size.
TEST(BandCut, KeptCoarseCutRefinesLikeOneCut) {
    const std::vector<uint8_t> truth = EllipseMask(kWidth, kHeight, 58.0, 44.0, 34.0, 24.0);
    const TestImage scene = RenderObject(truth, kWidth, kHeight, 3, 14);
    const std::vector<uint8_t> rough = Morph(Shift(truth, kWidth, kHeight, -4, 3), kWidth, kHeight, 3);
    const zefo::ColourImage image{
        {scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()}, kWidth, kHeight};
    zefo::ColourModel model{};
    ASSERT_EQ(zefo::CreateColourModel(&model), zefo::Status::Done);
    zefo::AddMaskSamples(&model, image, rough.data(), {0, 0, kWidth - 1, kHeight - 1});
    ASSERT_TRUE(zefo::PrepareColourCosts(&model));
    const zefo::PixelBox region{4, 3, kWidth - 6, kHeight - 4};
    for (const int32_t band : {8, 16}) {
        SCOPED_TRACE(testing::Message() << "band " << band);
        zefo::BandCutSettings settings{band, 4, 2};
        std::vector<uint8_t> whole = rough, kept = rough;
        ASSERT_EQ(zefo::CutBand(whole.data(), image, &model, region, settings), zefo::Status::Done);
        zefo::BandWorkspace shared{};
        settings.refine = 0;
        ASSERT_EQ(zefo::CutBand(kept.data(), image, &model, region, settings, nullptr, &shared),
                  zefo::Status::Done);
        const std::vector<uint8_t> coarse = kept;
        settings.refine = 1;
        settings.coarseKept = 1;
        ASSERT_EQ(zefo::CutBand(kept.data(), image, &model, region, settings, nullptr, &shared),
                  zefo::Status::Done);
        EXPECT_EQ(kept, whole);
        EXPECT_NE(kept, coarse);
        zefo::ReleaseBandWorkspace(&shared);
    }
    zefo::ReleaseColourModel(&model);
}

}  // namespace
