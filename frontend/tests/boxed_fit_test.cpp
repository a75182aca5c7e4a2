// A boxed fit changes nothing outside its box and, inside, gives what the
// library gives.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "boxed_fit.h"
#include "support/synthetic.h"

namespace {

using zefo::FitMethod;
using zefo::PlaneKind;

// The library's own call for a choice.
int LibraryFit(std::vector<uint8_t>* mask, const ImagePlanes& planes, int32_t width,
               int32_t height, const zefo::FitChoice& choice, const int topLeft[2],
               const int bottomRight[2]) {
    // The colour fit takes only the band from the choice. Size and mode matter to the block fit
    // alone, which wants the size as a code and not in pixels.
    if (choice.method == FitMethod::Colour) {
        const ColourOptions options{choice.band, 0, 0};
        return ColourFitting(mask->data(), &planes, width, height, topLeft, bottomRight, &options);
    }
    return BoundaryFitting(mask->data(), &planes, width, height, topLeft, bottomRight,
                           zefo::SizeCodeOf(choice.size), choice.mode);
}

// For each case the expected mask is put together from two sources: the library's result inside
// the box and the rough input outside it. The comparison is exact, pixel by pixel, so a single
// changed byte on either side of the box edge fails.
TEST(FrontendBoxedFit, PixelsOutsideTheBoxComeBackAsTheyWentIn) {
    constexpr int32_t kWidth = 120, kHeight = 90;
    const std::vector<uint8_t> truth = EllipseMask(kWidth, kHeight, 60, 45, 34, 26);
    const TestImage image = RenderObject(truth, kWidth, kHeight, 5, 4);
    // The starting mask is the true ellipse morphed and then moved by (3, -2), so the fit has an
    // outline to correct and the comparison is not between untouched masks.
    std::vector<uint8_t> rough = Shift(Morph(truth, kWidth, kHeight, 4), kWidth, kHeight, 3, -2);
    // A thin line far outside every box: the library's smoothing between
    // levels would erase it.
    for (int32_t y = 2; y < 88; ++y) rough[static_cast<size_t>(y) * kWidth + 115] = 1;
    const ImagePlanes planes{image.planes[0].data(), image.planes[1].data(),
                             image.planes[2].data()};

    // Box corners are inclusive: in the 120 x 90 image the whole-image box ends at 119, 89, and
    // the one-row case has y0 equal to y1.
    struct Case {
        const char* name;
        zefo::FitBox box;
        zefo::FitChoice choice;
    };
    const std::vector<Case> cases = {
        {"blocks, left half", {true, 20, 20, 60, 80}, {FitMethod::Blocks, 0, 16, 2, PlaneKind::YCbCr}},
        {"blocks, one row", {true, 0, 45, 119, 45}, {FitMethod::Blocks, 0, 16, 2, PlaneKind::YCbCr}},
        {"blocks, small box on the left edge", {true, 22, 40, 31, 49},
         {FitMethod::Blocks, 0, 32, 1, PlaneKind::Rgb}},
        {"blocks, whole image", {true, 0, 0, 119, 89}, {FitMethod::Blocks, 0, 8, 0, PlaneKind::Rgb}},
        {"blocks, bottom right corner", {true, 70, 50, 119, 89},
         {FitMethod::Blocks, 0, 16, 1, PlaneKind::Rgb}},
        {"colour, left half", {true, 20, 20, 60, 80}, {}},
        {"colour with a band, whole image", {true, 0, 0, 119, 89},
         {FitMethod::Colour, 6, 16, 2, PlaneKind::Rgb}},
    };
    // One workspace is created before the loop and serves every case in turn, so each case after
    // the first runs on whatever the previous size, mode and method left in it. The deleter frees
    // it even when an ASSERT leaves the test early.
    const std::unique_ptr<FittingWorkspace, void (*)(FittingWorkspace*)> workspace(
        CreateFittingWorkspace(), DestroyFittingWorkspace);
    ASSERT_NE(workspace, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the three runs gets its own copy of rough, since the fits write their result
        // into the mask they are given.
        std::vector<uint8_t> library = rough;
        const int topLeft[2] = {c.box.x0, c.box.y0};
        const int bottomRight[2] = {c.box.x1, c.box.y1};
        ASSERT_EQ(LibraryFit(&library, planes, kWidth, kHeight, c.choice, topLeft, bottomRight),
                  ZEFO_OK);
        std::vector<uint8_t> fitted = rough;
        ASSERT_EQ(zefo::FitMask(planes, kWidth, kHeight, fitted.data(), c.choice, c.box), ZEFO_OK);
        // A workspace kept from the case before changes nothing.
        std::vector<uint8_t> withWorkspace = rough;
        ASSERT_EQ(zefo::FitMask(planes, kWidth, kHeight, withWorkspace.data(), c.choice, c.box,
                                workspace.get()),
                  ZEFO_OK);
        EXPECT_EQ(withWorkspace, fitted);
        bool libraryChangedOutside = false;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                const bool inside = x >= c.box.x0 && x <= c.box.x1 && y >= c.box.y0 && y <= c.box.y1;
                // Both box edges count as inside. For the left-half box, x = 60 must match the
                // library and x = 61 must still be the rough input.
                ASSERT_EQ(fitted[i], inside ? library[i] : rough[i]) << x << "," << y;
                // Records whether the library alone altered a pixel outside the box, which is what
                // gives the comparison above its force.
                libraryChangedOutside = libraryChangedOutside || (!inside && library[i] != rough[i]);
            }
        }
        // Only block cases with a box narrower than the image must show such a change. The one-row
        // box spans x 0 to 119, a difference of 119, so it is left out along with the whole image.
        if (c.box.x1 - c.box.x0 < 119 && c.choice.method == FitMethod::Blocks) {
            EXPECT_TRUE(libraryChangedOutside) << "the case shows nothing the box has to stop";
        }
    }
    // Without a box the fit is the library's.
    for (const zefo::FitChoice& choice :
         {zefo::FitChoice{}, zefo::FitChoice{FitMethod::Blocks, 0, 16, 2, PlaneKind::YCbCr}}) {
        // The library is told there is no box by corners of -1, while FitMask is told by a default
        // FitBox. Both must then give the same mask over the whole image.
        std::vector<uint8_t> library = rough;
        const int none[2] = {-1, -1};
        ASSERT_EQ(LibraryFit(&library, planes, kWidth, kHeight, choice, none, none), ZEFO_OK);
        std::vector<uint8_t> fitted = rough;
        ASSERT_EQ(zefo::FitMask(planes, kWidth, kHeight, fitted.data(), choice, {}), ZEFO_OK);
        EXPECT_EQ(fitted, library);
    }
}

// The two refusals share one mask and are checked against a single copy afterwards, so neither may
// write a byte before it returns.
TEST(FrontendBoxedFit, RefusesABoxOutsideTheImageAndWarnsOfEmptyResults) {
    std::vector<uint8_t> mask(16 * 12, 1);
    const std::vector<uint8_t> plane(16 * 12, 100);
    const ImagePlanes planes{plane.data(), plane.data(), plane.data()};
    const std::vector<uint8_t> before = mask;
    // The last column of a 16-pixel row is 15, so x1 = 16 is one too far.
    EXPECT_EQ(zefo::FitMask(planes, 16, 12, mask.data(), {}, {true, 0, 0, 16, 5}),
              ZEFO_INVALID_ARGUMENT);
    // Here both columns exist, but x0 = 5 lies right of x1 = 4, so the box is inverted.
    EXPECT_EQ(zefo::FitMask(planes, 16, 12, mask.data(), {}, {true, 5, 0, 4, 5}),
              ZEFO_INVALID_ARGUMENT);
    EXPECT_EQ(mask, before);

    EXPECT_FALSE(zefo::MaskIsEmpty(mask.data(), 16, 12));
    std::vector<uint8_t> empty(16 * 12, 0);
    EXPECT_TRUE(zefo::MaskIsEmpty(empty.data(), 16, 12));
    EXPECT_STREQ(zefo::EmptyFitWarning(false, false), "");
    // Only the difference between the two warnings is fixed here, not their wording.
    EXPECT_STRNE(zefo::EmptyFitWarning(true, true), zefo::EmptyFitWarning(false, true));
}

}  // namespace
