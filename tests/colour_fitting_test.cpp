/*
 * Runs the public ColourFitting call on rendered images whose true mask is known. The tests spoil
 * that mask by growing, shrinking or shifting it, fit it in place through Fit, and compare the
 * result with the truth by Iou. Others pin down the contract: output is 0 or 1, pixels outside a
 * given box keep their value, and a refused call or a failed allocation leaves the mask as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/synthetic.h"
#include "support/test_allocator.h"
#include "zefo_obj.h"

namespace {

// Passed for both corners this means no box, and the fit may then relabel across the image. It
// differs from a null corner, which is refused.
constexpr int32_t kNoBox[2] = {-1, -1};

// The mask is both input and output, so a test that needs the rough mask afterwards must keep its
// own copy.
int32_t Fit(std::vector<uint8_t>& mask, const TestImage& image, const ColourOptions* options,
            const int32_t* topLeft = kNoBox, const int32_t* bottomRight = kNoBox) {
    const ImagePlanes planes{image.planes[0].data(), image.planes[1].data(),
                             image.planes[2].data()};
    return ColourFitting(mask.data(), &planes, image.width, image.height, topLeft, bottomRight,
                         options);
}

// A four-cornered object, x coordinates in the first list and y in the second. Its corners stay
// about 20 pixels or more from the frame, so growing it by 8 does not run into the border.
TestImage Scene() {
    const int32_t w = 160, h = 120;
    return RenderObject(PolygonMask(w, h, {30.0, 130.0, 120.0, 45.0}, {20.0, 30.0, 100.0, 95.0}),
                        w, h, 7, 6);
}

// Thin strokes, three pixels wide, as in lettering.
TestImage Strokes() {
    const int32_t w = 120, h = 80;
    std::vector<uint8_t> truth = RectangleMask(w, h, 20, 15, 100, 17);
    const std::vector<uint8_t> stem = RectangleMask(w, h, 58, 15, 60, 65);
    const std::vector<uint8_t> foot = RectangleMask(w, h, 30, 63, 90, 65);
    // The stem's ends overlap the top bar and the foot, so the union is one connected shape.
    for (size_t i = 0; i < truth.size(); ++i) truth[i] |= stem[i] | foot[i];
    return RenderObject(truth, w, h, 11, 4);
}

TEST(ColourFitting, MovesRoughMasksOntoTheObject) {
    const TestImage image = Scene();
    const int32_t w = image.width, h = image.height;
    struct Case {
        const char* name;
        std::vector<uint8_t> rough;
        // A band of 0 is a valid setting and does not mean a band of no width: the cases using it
        // must recover from errors of up to 8 pixels.
        int32_t band;
    } cases[] = {
        {"grown by 6", Morph(image.truth, w, h, 6), 0},
        {"shrunk by 6", Morph(image.truth, w, h, -6), 0},
        {"shifted", Shift(image.truth, w, h, 4, -3), 0},
        {"grown by 2, band 4", Morph(image.truth, w, h, 2), 4},
        {"grown by 8", Morph(image.truth, w, h, 8), 0},
        {"shrunk by 8", Morph(image.truth, w, h, -8), 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mask = c.rough;
        const ColourOptions options{c.band, 0, 0};
        ASSERT_EQ(Fit(mask, image, &options), ZEFO_OK);
        const double before = Iou(c.rough, image.truth);
        const double after = Iou(mask, image.truth);
        EXPECT_GT(after, before);
        // Being better than the rough mask is not enough, since a badly spoilt one is easy to
        // beat; the fixed bound asks for a close match as well.
        EXPECT_GT(after, 0.97);
        for (uint8_t v : mask) ASSERT_LE(v, 1);
    }
}

// A mask that already lies on the object's edges has nothing to gain: the
// fit leaves it as it is, whether the object is large or thin.
TEST(ColourFitting, LeavesAMaskOnTheEdgesAlone) {
    for (const TestImage& image : {Scene(), Strokes()}) {
        std::vector<uint8_t> mask = image.truth;
        ASSERT_EQ(Fit(mask, image, nullptr), ZEFO_OK);
        EXPECT_EQ(mask, image.truth);
    }
}

// A mask a pixel off the object is nearly right: whatever the fit does
// with it, it never comes back worse.
TEST(ColourFitting, NeverWorsensAMaskAPixelOff) {
    for (const TestImage& image : {Scene(), Strokes()}) {
        const int32_t w = image.width, h = image.height;
        for (const auto& rough : {Morph(image.truth, w, h, 1), Morph(image.truth, w, h, -1),
                                  Shift(image.truth, w, h, 1, 0), Shift(image.truth, w, h, 0, -1)}) {
            std::vector<uint8_t> mask = rough;
            ASSERT_EQ(Fit(mask, image, nullptr), ZEFO_OK);
            // Equality passes, so a fit that returns the rough mask untouched is acceptable here.
            EXPECT_GE(Iou(mask, image.truth), Iou(rough, image.truth));
        }
    }
}

TEST(ColourFitting, KeepsThinStrokes) {
    const TestImage image = Strokes();
    const int32_t w = image.width, h = image.height;
    // Growing by 4 takes a three-pixel stroke to about eleven, so most of what the rough mask
    // marks is really background.
    for (int32_t grow : {2, 4}) {
        SCOPED_TRACE(grow);
        const std::vector<uint8_t> rough = Morph(image.truth, w, h, grow);
        std::vector<uint8_t> mask = rough;
        ASSERT_EQ(Fit(mask, image, nullptr), ZEFO_OK);
        // The bound is lower than for the large object because thin shapes pay more for each
        // pixel: one extra column along a three-pixel stroke already brings its overlap down to
        // 3/4.
        EXPECT_GT(Iou(mask, image.truth), 0.9);
    }
}

// With a single label there is no second side to learn from, so the call succeeds and only
// normalises the values: 255 comes back as 1.
TEST(ColourFitting, MasksWithNothingToLearnComeBackAsZeroOne) {
    const TestImage image = Scene();
    const size_t n = image.truth.size();
    struct Case {
        const char* name;
        uint8_t value;
    } cases[] = {{"empty", 0}, {"all object", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mask(n, c.value);
        ASSERT_EQ(Fit(mask, image, nullptr), ZEFO_OK);
        EXPECT_EQ(mask, std::vector<uint8_t>(n, c.value != 0 ? 1 : 0));
    }
    // A 0/255 mask fits exactly like its 0/1 copy.
    std::vector<uint8_t> ones = Morph(image.truth, image.width, image.height, 5);
    std::vector<uint8_t> bytes = ones;
    for (auto& v : bytes) v *= 255;
    ASSERT_EQ(Fit(ones, image, nullptr), ZEFO_OK);
    ASSERT_EQ(Fit(bytes, image, nullptr), ZEFO_OK);
    EXPECT_EQ(ones, bytes);
}

TEST(ColourFitting, RelabelsOnlyInsideTheBox) {
    const TestImage image = Scene();
    const int32_t w = image.width, h = image.height;
    const std::vector<uint8_t> rough = Morph(image.truth, w, h, 6);
    std::vector<uint8_t> mask = rough;
    // Both corners are included, so the box covers columns 0 to 79, the left half of the image.
    // The object crosses column 79, which leaves rough boundary on both sides of it.
    const int32_t topLeft[2] = {0, 0};
    const int32_t bottomRight[2] = {79, h - 1};
    ASSERT_EQ(Fit(mask, image, nullptr, topLeft, bottomRight), ZEFO_OK);
    int32_t changedInside = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (x > 79) {
                ASSERT_EQ(mask[i], rough[i]) << x << "," << y;
            } else {
                changedInside += mask[i] != rough[i];
            }
        }
    }
    // Without this a fit that did nothing at all would pass.
    EXPECT_GT(changedInside, 100);
}

// Calls ColourFitting directly because Fit cannot pass a null mask or planes. Apart from its one
// bad argument each case is valid, so a refusal can only come from that argument. The 65536 by
// 65536 case has 2^32 pixels, which wraps to 0 in 32 bits, and must be refused before the far
// smaller buffers are read.
TEST(ColourFitting, RefusesBadArgumentsAndLeavesTheMask) {
    TestImage image = Scene();
    const int32_t w = image.width, h = image.height;
    std::vector<uint8_t> mask = Morph(image.truth, w, h, 4);
    const std::vector<uint8_t> before = mask;
    const ImagePlanes planes{image.planes[0].data(), image.planes[1].data(),
                             image.planes[2].data()};
    const ImagePlanes noPlane{image.planes[0].data(), nullptr, image.planes[2].data()};
    // The fields are band, smoothness and iterations in that order, and each entry puts one of
    // them just outside its range. The cases below pick entries by index, so the order matters.
    const ColourOptions badOptions[] = {{-1, 0, 0}, {1025, 0, 0}, {0, -1, 0},
                                        {0, ZEFO_COLOUR_MAX_SMOOTHNESS + 1, 0}, {0, 0, -1},
                                        {0, 0, ZEFO_COLOUR_MAX_ITERATIONS + 1}};
    struct Case {
        const char* name;
        unsigned char* mask;
        const ImagePlanes* planes;
        int32_t width, height;
        const int32_t* topLeft;
        const ColourOptions* options;
    } cases[] = {
        {"null mask", nullptr, &planes, w, h, kNoBox, nullptr},
        {"null planes", mask.data(), nullptr, w, h, kNoBox, nullptr},
        {"null plane", mask.data(), &noPlane, w, h, kNoBox, nullptr},
        {"null box", mask.data(), &planes, w, h, nullptr, nullptr},
        {"zero width", mask.data(), &planes, 0, h, kNoBox, nullptr},
        {"negative height", mask.data(), &planes, w, -1, kNoBox, nullptr},
        {"pixel count past 32 bits", mask.data(), &planes, 65536, 65536, kNoBox, nullptr},
        {"band below 0", mask.data(), &planes, w, h, kNoBox, &badOptions[0]},
        {"band too wide", mask.data(), &planes, w, h, kNoBox, &badOptions[1]},
        {"smoothness below 0", mask.data(), &planes, w, h, kNoBox, &badOptions[2]},
        {"smoothness too high", mask.data(), &planes, w, h, kNoBox, &badOptions[3]},
        {"iterations below 0", mask.data(), &planes, w, h, kNoBox, &badOptions[4]},
        {"too many iterations", mask.data(), &planes, w, h, kNoBox, &badOptions[5]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColourFitting(c.mask, c.planes, c.width, c.height, c.topLeft, kNoBox,
                                c.options),
                  ZEFO_INVALID_ARGUMENT);
        EXPECT_EQ(mask, before);
    }
}

TEST(ColourFitting, EveryAllocationFailureLeavesTheMask) {
    const TestImage image = Scene();
    const std::vector<uint8_t> rough = Morph(image.truth, image.width, image.height, 5);
    std::vector<uint8_t> mask;
    ForEachAllocationFailure(
        [&] {
            // The callback runs once for each allocation made to fail, so every run has to start
            // from the same rough mask.
            mask = rough;
            return Fit(mask, image, nullptr);
        },
        [&](int64_t index, int32_t status) {
            SCOPED_TRACE(index);
            EXPECT_EQ(status, ZEFO_OUT_OF_MEMORY);
            EXPECT_EQ(mask, rough);
        });
    // Checked once after all the runs, so memory left behind by any of them shows up here.
    EXPECT_EQ(BytesInUse(), 0);
}

}  // namespace
