// The plane conversion both front ends use.
#include <gtest/gtest.h>

#include <vector>

#include "planes.h"

namespace {

// Greys must have both chroma values at 128, and the primaries reach the limits. For pure red, Cr
// works out at 128 + 127.5 = 255.5, which has to stop at 255 and not wrap to 0.
TEST(FrontendPlanes, FullRangeYCbCrRoundedAndClamped) {
    struct Case {
        uint8_t r, g, b, y, cb, cr;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 128, 128},       {255, 255, 255, 255, 128, 128},
        {255, 0, 0, 76, 85, 255},     {0, 255, 0, 150, 44, 21},
        {0, 0, 255, 29, 255, 107},    {100, 150, 200, 141, 161, 99},
    };
    for (const Case& c : cases) {
        uint8_t y = 0, cb = 0, cr = 0;
        zefo::RgbToYCbCr(c.r, c.g, c.b, &y, &cb, &cr);
        // The casts make a failure print numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(y, c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(cb, c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(cr, c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// Runs the two steps together: InterleavedPlanes describes where each channel lies in the pixel
// buffer, and GatherPlanes then writes three contiguous planes, converting if asked. With two or
// four channels the last one is alpha and must leave no trace in the result.
TEST(FrontendPlanes, InterleavedImagesGiveTheirChannelsAndGreyFillsAllThree) {
    struct Case {
        const char* name;
        int32_t channels;
        std::vector<uint8_t> pixels;  // 2 x 1
        zefo::PlaneKind kind;
        std::vector<uint8_t> expected[3];
    };
    const std::vector<Case> cases = {
        {"rgb", 3, {1, 2, 3, 4, 5, 6}, zefo::PlaneKind::Rgb, {{1, 4}, {2, 5}, {3, 6}}},
        {"rgba, alpha ignored", 4, {1, 2, 3, 9, 4, 5, 6, 9}, zefo::PlaneKind::Rgb,
         {{1, 4}, {2, 5}, {3, 6}}},
        {"rgb as ycbcr", 3, {255, 0, 0, 0, 0, 255}, zefo::PlaneKind::YCbCr,
         {{76, 29}, {85, 255}, {255, 107}}},
        // A grey image is its grey value in every plane, whatever is asked.
        {"grey as ycbcr", 1, {30, 220}, zefo::PlaneKind::YCbCr, {{30, 220}, {30, 220}, {30, 220}}},
        {"grey + alpha as ycbcr", 2, {30, 0, 220, 255}, zefo::PlaneKind::YCbCr,
         {{30, 220}, {30, 220}, {30, 220}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zefo::StridedPlane views[3];
        zefo::InterleavedPlanes(c.pixels.data(), 2, c.channels, views);
        zefo::ContiguousPlanes planes;
        zefo::GatherPlanes(views, 2, 1, c.kind, planes);
        // Each plane holds 2 x 1 bytes, so the two bytes from its start are the whole plane.
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(std::vector<uint8_t>(planes.planes[p], planes.planes[p] + 2), c.expected[p]);
    }
}

// The interleaved images take a loop of their own; every layout must give the
// per-pixel conversion's planes.
TEST(FrontendPlanes, YCbCrOfEveryLayoutIsThePerPixelConversion) {
    const int32_t width = 37, height = 5;  // odd, so that no row is whole vectors
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    // A fixed seed makes every run use the same pixels. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    uint32_t state = 12345;
    for (uint8_t& v : rgba) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(state >> 24);
    }
    // Set after the random fill, at pixels 0 and 1, so that both clamps are certain to occur.
    rgba[0] = 0, rgba[1] = 0, rgba[2] = 255;  // pure blue and red clamp their chroma
    rgba[4] = 255, rgba[5] = 0, rgba[6] = 0;
    for (const int32_t channels : {3, 4}) {
        SCOPED_TRACE(channels);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
        // Both layouts take their colours from the same RGBA pixels; with three channels the
        // fourth byte is dropped.
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
            for (int c = 0; c < channels; ++c) pixels[i * channels + c] = rgba[i * 4 + c];
        // Interleaved, and the same channels as three separate strided views
        // (a plane order the interleaved loop does not take).
        zefo::StridedPlane interleaved[3];
        zefo::InterleavedPlanes(pixels.data(), width, channels, interleaved);
        zefo::StridedPlane separate[3] = {interleaved[0], interleaved[1], interleaved[2]};
        std::vector<uint8_t> copies[3];
        for (int p = 0; p < 3; ++p) {
            copies[p].resize(static_cast<size_t>(width) * height);
            for (size_t i = 0; i < copies[p].size(); ++i) copies[p][i] = pixels[i * channels + p];
            // A plane of its own has neighbouring pixels 1 byte apart and rows width bytes apart.
            // The view points into copies, which therefore has to outlive the loop below.
            separate[p] = zefo::StridedPlane{copies[p].data(), width, 1};
        }
        // The same colours go through both kinds of view and are held to the same per-pixel
        // values, so the two paths must agree with each other as well.
        for (const zefo::StridedPlane* views : {interleaved, separate}) {
            zefo::ContiguousPlanes planes;
            zefo::GatherPlanes(views, width, height, zefo::PlaneKind::YCbCr, planes);
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
                const uint8_t* pixel = pixels.data() + i * channels;
                uint8_t expected[3];
                zefo::RgbToYCbCr(pixel[0], pixel[1], pixel[2], &expected[0], &expected[1], &expected[2]);
                for (int p = 0; p < 3; ++p) ASSERT_EQ(planes.planes[p][i], expected[p]) << "plane " << p << " pixel " << i;
            }
        }
    }
}

}  // namespace
