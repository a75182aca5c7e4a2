// The decoders on buffers: every PNG layout, PGM/PPM with any maxval, JPEG,
// the header-first pixel limit, the error kinds, and masks from images; and
// the colour conversion and edge extension the tool feeds the library.
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "image_io.h"
#include "render.h"
#include "tool_test_support.h"

namespace {

// Builds small image files in memory, hands them to DecodeImage or ReadImageInfo, and compares the
// size, channels, samples or error with values worked out by hand. PNG and JPEG files come from
// encoder helpers, while PNM files and the signatures of other formats are string literals turned
// into bytes. Most tests walk a table under SCOPED_TRACE, so that a failure names its case. No
// test depends on another, and MaskFromImage gets images filled in directly, without a decoder.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Pairs a layout to encode with the result of decoding it. The layout carries rows as stored in
// the file and pixels the 8-bit samples expected back, so the two differ wherever bits are
// expanded, scaled or looked up in a palette.
struct PngLayoutCase {
    const char* name;
    PngLayout layout;
    int32_t channels;
    std::vector<uint8_t> pixels;
};

TEST(ImageDecode, EveryPngLayoutBecomesEightBitSamples) {
    // 2 x 2 images, rows packed as PNG stores them.
    PngLayout grey8{2, 2, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, -1, {0, 50, 200, 255}};
    // Samples are big-endian and scale by 255/65535, that is, by 1/257. 0x8080 is 32896 and gives
    // exactly 128; 0xFF7F is 65407 and gives 254.5, which must round up to 255 where plain integer
    // division would give 254.
    PngLayout grey16{2, 2, PNG_COLOR_TYPE_GRAY, 16, false, {}, {}, -1,
                   {0x00, 0x00, 0x80, 0x80, 0xFF, 0x7F, 0xFF, 0xFF}};
    // Each row starts on a new byte with its leftmost pixel in the top bit: 0x40 begins with bits
    // 0 1 and 0x80 with 1 0, hence 0, 255, 255, 0.
    PngLayout grey1{2, 2, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}, -1, {0x40, 0x80}};
    // The first pixel has alpha 0 and must still keep its grey 10: decoding does not blank or
    // premultiply the colour of transparent pixels.
    PngLayout greyAlpha{2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, -1,
                      {10, 0, 20, 255, 30, 128, 40, 1}};
    // Grey 50 is marked as the transparent value, so a one-channel file must come back with two:
    // both pixels of 50 get alpha 0 and the others 255. The layouts with -1 have no such value.
    PngLayout greyKey{2, 2, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, 50, {0, 50, 200, 50}};
    PngLayout rgb{2, 2, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, -1,
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    // Small values show the rounding best: 0x0100 is 256, and 256/257 must become 1, not 0.
    // Likewise 0x0200 and 0x0300 become 2 and 3.
    PngLayout rgba16{2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {}, {}, -1,
                   {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF,
                    0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00}};
    // Four indices fit in a byte, leftmost in the top bits: 0x10 starts with indices 0 and 1, and
    // 0x80 with 2 and 0, so the pixels are red, green, blue and red.
    PngLayout palette{2, 2, PNG_COLOR_TYPE_PALETTE, 2, false, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {},
                    -1, {0x10, 0x80}};
    // The alpha list may be shorter than the palette. Only entry 0 has a value here, so entry 1
    // must come out opaque, with alpha 255.
    PngLayout paletteAlpha{2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {9, 9, 9, 7, 7, 7}, {0}, -1,
                         {0, 1}};
    // An interlaced file stores its pixels in several passes. Nine different values show whether
    // each pixel returns to its own place in row order.
    PngLayout interlaced{3, 3, PNG_COLOR_TYPE_GRAY, 8, true, {}, {}, -1,
                       {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    const std::vector<PngLayoutCase> cases = {
        {"grey 8", grey8, 1, {0, 50, 200, 255}},
        {"grey 16 scaled with rounding", grey16, 1, {0, 128, 255, 255}},
        {"grey 1 expanded", grey1, 1, {0, 255, 255, 0}},
        {"grey + alpha", greyAlpha, 2, {10, 0, 20, 255, 30, 128, 40, 1}},
        {"grey with a transparent value", greyKey, 2, {0, 255, 50, 0, 200, 255, 50, 0}},
        {"rgb", rgb, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"rgba 16", rgba16, 4, {255, 0, 128, 255, 1, 2, 3, 0}},
        {"palette 2 bit", palette, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0}},
        {"palette with transparency", paletteAlpha, 4, {9, 9, 9, 0, 7, 7, 7, 255}},
        {"interlaced", interlaced, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const PngLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = EncodePngLayout(c.layout);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), kDefaultMaxPixels, &image, &error)) << error;
        EXPECT_EQ(image.width, c.layout.width);
        EXPECT_EQ(image.height, c.layout.height);
        EXPECT_EQ(image.channels, c.channels);
        EXPECT_EQ(image.pixels, c.pixels);
    }
}

TEST(ImageDecode, BinaryPgmAndPpmWithAnyMaxval) {
    struct Case {
        const char* name;
        std::string file;
        int32_t width, height, channels;
        std::vector<uint8_t> pixels;
    };
    // Samples scale by 255/maxval with rounding: with maxval 15, 8 gives 136; with maxval 1000,
    // the two bytes 0x01F4 are 500 and 127.5 becomes 128. Literals that contain a zero byte pass
    // their length explicitly, since the conversion to std::string would otherwise stop at that
    // byte.
    const std::vector<Case> cases = {
        {"pgm", "P5 2 1 255 \x07\xF0", 2, 1, 1, {7, 240}},
        {"comments and line ends", "P5\n# made by hand\n2 # width\n1\n255\r\x01\x02", 2, 1, 1, {1, 2}},
        {"ppm", "P6\n1 1\n255\n\x0A\x14\x1E", 1, 1, 3, {10, 20, 30}},
        {"maxval 15 scaled", std::string("P5 3 1 15\n\x00\x08\x0F", 13), 3, 1, 1, {0, 136, 255}},
        {"maxval 65535, two bytes each", std::string("P5 2 1 65535\n\x80\x00\xFF\xFF", 17), 2, 1, 1, {128, 255}},
        {"maxval 1000", std::string("P6 1 1 1000\n\x01\xF4\x00\x00\x03\xE8", 18), 1, 1, 3, {128, 0, 255}},
        {"trailing data ignored", "P5 1 1 255\n\x05more", 1, 1, 1, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = Bytes(c.file);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), kDefaultMaxPixels, &image, &error)) << error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.channels, c.channels);
        EXPECT_EQ(image.pixels, c.pixels);
    }
}

TEST(ImageDecode, JpegGreyAndColour) {
    struct Case {
        const char* name;
        int32_t channels;
        std::vector<uint8_t> sample;  // one pixel, repeated over the image
    };
    const std::vector<Case> cases = {{"grey", 1, {90}}, {"colour", 3, {200, 40, 90}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int32_t kW = 24, kH = 16;
        std::vector<uint8_t> pixels;
        for (int i = 0; i < kW * kH; ++i) pixels.insert(pixels.end(), c.sample.begin(), c.sample.end());
        const std::vector<uint8_t> file = EncodeJpeg(kW, kH, c.channels, pixels, 100);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), kDefaultMaxPixels, &image, &error)) << error;
        EXPECT_EQ(image.width, kW);
        EXPECT_EQ(image.height, kH);
        // The loop below indexes the source pixels by the decoded size, so a wrong channel count
        // has to end the test here.
        ASSERT_EQ(image.channels, c.channels);
        // JPEG is lossy even at quality 100, so samples may differ by up to 3. The assertion stops
        // at the first bad sample instead of reporting up to 1152 of them.
        for (size_t i = 0; i < image.pixels.size(); ++i)
            ASSERT_NEAR(image.pixels[i], pixels[i], 3) << "sample " << i;
    }
}

TEST(ImageDecode, RefusesBadDataWithTheRightKind) {
    const std::vector<uint8_t> png = EncodePngLayout({4, 4, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, -1,
                                                    std::vector<uint8_t>(16, 77)});
    std::vector<uint8_t> pixels(32 * 32 * 3, 120);
    const std::vector<uint8_t> jpeg = EncodeJpeg(32, 32, 3, pixels, 90);
    std::vector<uint8_t> badCrc = png;
    // Offset 29 follows from the PNG format: 8 signature bytes, 4 of length, 4 of chunk type and
    // 13 of header data come before the checksum.
    badCrc[29] ^= 1;  // the header chunk's checksum
    // Cut in the middle of the image data but still closed by an end
    // marker, as a download cut short and repaired by hand looks.
    std::vector<uint8_t> noisy(96 * 64 * 3);
    // 7919 leaves 138 modulo 251, so the samples run 0, 138, 25 and so on. Such a pattern
    // compresses poorly, which leaves plenty of scan data to cut.
    for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<uint8_t>(i * 7919 % 251);
    // Works on its own copy of the file: keeps the first two thirds and appends the end-of-image
    // marker FF D9. A decoder that only looks for that marker would take the result as complete.
    auto cutWithEnd = [](std::vector<uint8_t> file) {
        file.resize(file.size() * 2 / 3);
        file.insert(file.end(), {0xFF, 0xD9});
        return file;
    };
    const std::vector<uint8_t> baselineCut = cutWithEnd(EncodeJpeg(96, 64, 3, noisy, 90));
    const std::vector<uint8_t> progressiveCut = cutWithEnd(EncodeJpeg(96, 64, 3, noisy, 90, true));
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        ImageErrorKind kind;
    };
    // The cuts follow the chunk structure. An end chunk takes 12 bytes (length, type and checksum,
    // no data), so removing 12 leaves the image data whole, while removing 20 also takes the
    // previous chunk's checksum and its last 4 data bytes. In the sample case, 0x0B is 11, above
    // the maxval of 10.
    const std::vector<Case> cases = {
        {"empty", {}, ImageErrorKind::NotImage},
        {"text", Bytes("hello, world"), ImageErrorKind::NotImage},
        {"P without a PNM header", Bytes("P5x"), ImageErrorKind::NotImage},
        {"gif", Bytes("GIF87a...."), ImageErrorKind::Unsupported},
        {"tiff", Bytes(std::string("II*\0....", 8)), ImageErrorKind::Unsupported},
        {"webp", Bytes(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), ImageErrorKind::Unsupported},
        {"plain-text pgm", Bytes("P2 1 1 255 7"), ImageErrorKind::Unsupported},
        {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8), ImageErrorKind::Truncated},
        {"png cut in its data", std::vector<uint8_t>(png.begin(), png.end() - 20), ImageErrorKind::Truncated},
        {"png without its end chunk", std::vector<uint8_t>(png.begin(), png.end() - 12), ImageErrorKind::Truncated},
        {"png with a bad checksum", badCrc, ImageErrorKind::Corrupt},
        {"jpeg cut in half", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), ImageErrorKind::Truncated},
        {"jpeg header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 3), ImageErrorKind::Truncated},
        {"jpeg cut, end marker kept", baselineCut, ImageErrorKind::Truncated},
        {"progressive jpeg cut, end marker kept", progressiveCut, ImageErrorKind::Truncated},
        {"pnm zero width", Bytes("P6\n0 10\n255\n"), ImageErrorKind::ZeroSize},
        {"pnm zero height", Bytes("P5 10 0 255\n"), ImageErrorKind::ZeroSize},
        {"pnm header cut", Bytes("P6\n10 10"), ImageErrorKind::Truncated},
        {"pnm samples cut", Bytes("P5 4 4 255\n\x01\x02"), ImageErrorKind::Truncated},
        {"pnm maxval 0", Bytes("P5 1 1 0\n\x00"), ImageErrorKind::Corrupt},
        {"pnm maxval too large", Bytes("P5 1 1 70000\n\x00\x00"), ImageErrorKind::Corrupt},
        {"pnm sample above maxval", Bytes("P5 2 1 10\n\x05\x0B"), ImageErrorKind::Corrupt},
        {"pnm letters in the width", Bytes("P5 1a 1 255\n\x00"), ImageErrorKind::Corrupt},
        {"pnm width beyond 32 bits", Bytes("P5 99999999999 1 255\n"), ImageErrorKind::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        image.width = 99;  // must come back empty
        ImageError error;
        EXPECT_FALSE(DecodeImage(c.file.data(), c.file.size(), kDefaultMaxPixels, &image, &error));
        EXPECT_EQ(static_cast<int>(error.kind), static_cast<int>(c.kind)) << error.message;
        EXPECT_FALSE(error.message.empty());
        // The message has to fit on one line because the tool's errors are printed as a single
        // line.
        EXPECT_EQ(error.message.find('\n'), std::string::npos);
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST(ImageDecode, PixelLimitIsCheckedFromTheHeader) {
    // Each header promises far more pixels than the data holds: refusing it
    // as too large (not as truncated) shows the check comes before decoding.
    const std::vector<uint8_t> png = EncodePngLayout({3000, 2, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, -1,
                                                    std::vector<uint8_t>(6000, 1)});
    // The signature takes 8 bytes and the header chunk 25 (4 + 4 + 13 + 4), so these 33 bytes hold
    // the size but no image data.
    const std::vector<uint8_t> pngHeader(png.begin(), png.begin() + 33);
    // 80 x 75 is 6000 pixels, the same as the 3000 x 2 PNG, so limits of 5999 and 6000 test both
    // formats on either side of the boundary.
    const std::vector<uint8_t> jpeg = EncodeJpeg(80, 75, 1, std::vector<uint8_t>(6000, 1), 80);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int64_t limit;
        bool fits;
    };
    // The limit is inclusive: 2 x 3 pixels pass with 6 and fail with 5. A side of 4000000000 must
    // be reported as too large, whereas the width 99999999999 in the test above counts as corrupt.
    const std::vector<Case> cases = {
        {"pnm header only", Bytes("P5 50000 50000 255\n"), kDefaultMaxPixels, false},
        // Sides whose product would not fit 64 bits.
        {"pnm sides beyond 32 bits", Bytes("P5 4000000000 4000000000 255\n"), kDefaultMaxPixels, false},
        {"pnm at the limit", Bytes("P5 2 3 255\n\x01\x02\x03\x04\x05\x06"), 6, true},
        {"pnm one over", Bytes("P5 2 3 255\n\x01\x02\x03\x04\x05\x06"), 5, false},
        {"png header only", pngHeader, 5999, false},
        {"png at the limit", png, 6000, true},
        {"jpeg one over", jpeg, 5999, false},
        {"jpeg at the limit", jpeg, 6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        ImageError error;
        const bool decoded = DecodeImage(c.file.data(), c.file.size(), c.limit, &image, &error);
        EXPECT_EQ(decoded, c.fits) << error.message;
        if (!c.fits) {
            EXPECT_EQ(static_cast<int>(error.kind), static_cast<int>(ImageErrorKind::TooLarge));
            EXPECT_NE(error.message.find("--max-pixels"), std::string::npos) << error.message;
        }
    }
}

TEST(ImageDecode, ManyScansAreRefusedFromTheMarkers) {
    // Each scan of a progressive file is a pass over the whole image, so a
    // file of thousands of tiny scans would take minutes; its last scan
    // repeated until the file holds 150 is refused before decoding.
    std::vector<uint8_t> noisy(64 * 64);
    for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<uint8_t>(i * 31 % 253);
    std::vector<uint8_t> jpeg = EncodeJpeg(64, 64, 1, noisy, 80, true);
    size_t lastScan = 0;
    // Finds the last start-of-scan marker, FF DA. Inside coded scan data an FF byte is followed by
    // a stuffed zero or a restart marker, so the pair does not turn up there by chance.
    for (size_t at = 0; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) lastScan = at;
    ASSERT_GT(lastScan, 0u);
    // Runs from the marker up to the end-of-image marker, whose two bytes are left out so that the
    // copies can follow one another.
    const std::vector<uint8_t> scan(jpeg.begin() + lastScan, jpeg.end() - 2);
    int scans = 0;
    for (size_t at = 0; at + 1 < jpeg.size(); ++at) scans += jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA;
    // Inserting before the final two bytes keeps the end marker last. The total of 150 counts the
    // scans the encoder wrote itself and lies well above the 100 named in the message.
    for (; scans < 150; ++scans) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
    DecodedImage image;
    ImageError error;
    EXPECT_FALSE(DecodeImage(jpeg.data(), jpeg.size(), kDefaultMaxPixels, &image, &error));
    EXPECT_NE(error.message.find("more than 100 scans"), std::string::npos) << error.message;
}

// At 1 bit per pixel a row of 8192 takes 1024 bytes, hence the 1024 * 1024 bytes of packed rows
// for 1024 rows.
TEST(ImageDecode, LargeImagesOfLittleDataStillDecode) {
    // The check that data can fill the stated size must not refuse what the
    // formats really allow: flat images compress close to their limits.
    const std::vector<uint8_t> flatPng = EncodePngLayout({8192, 1024, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}, -1,
                                                        std::vector<uint8_t>(1024 * 1024, 0)});
    const std::vector<uint8_t> flatRgba = EncodePngLayout({2048, 2048, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}, -1,
                                                         std::vector<uint8_t>(2048 * 2048 * 4, 0)});
    const std::vector<uint8_t> grey(1024 * 1024, 128), cmyk(512 * 512 * 4, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t width, height;
    };
    const std::vector<Case> cases = {
        {"1-bit grey png", flatPng, 8192, 1024},
        {"interlaced rgba png", flatRgba, 2048, 2048},
        {"baseline jpeg", EncodeJpeg(1024, 1024, 1, grey, 75), 1024, 1024},
        {"progressive jpeg", EncodeJpeg(1024, 1024, 1, grey, 75, true), 1024, 1024},
        {"cmyk jpeg", EncodeJpeg(512, 512, 4, cmyk, 75), 512, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        std::string error;
        EXPECT_TRUE(DecodeImage(c.file.data(), c.file.size(), kDefaultMaxPixels, &image, &error)) << error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // Guards the premise of the test: the file must hold less than one byte per 16 pixels. For
        // the 512 x 512 case that means under 16384 bytes.
        EXPECT_LT(c.file.size() * 16, static_cast<size_t>(c.width) * c.height);  // little data indeed
    }
}

TEST(ImageDecode, HeaderInfoWithoutTheData) {
    const std::vector<uint8_t> png = EncodePngLayout({5, 3, PNG_COLOR_TYPE_PALETTE, 8, false, {1, 2, 3},
                                                    {}, -1, std::vector<uint8_t>(15, 0)});
    // Everything up to the first two bytes of image data.
    const std::string text(png.begin(), png.end());
    // The string was built from iterators, so the zero bytes in the file do not end it and the
    // search reaches the chunk name.
    const size_t data = text.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    // Keeps the 4 bytes of the chunk name and 2 bytes of data, far too little to decode the 15
    // pixels.
    const std::vector<uint8_t> cut(png.begin(), png.begin() + data + 6);
    ImageInfo info;
    ImageError error;
    ASSERT_TRUE(ReadImageInfo(cut.data(), cut.size(), kDefaultMaxPixels, &info, &error)) << error.message;
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 3);
    // A palette image without transparency reports the three channels it would decode to, not the
    // single index stored per pixel.
    EXPECT_EQ(info.channels, 3);
    EXPECT_STREQ(info.format, "PNG");
}

TEST(ImageMask, ObjectIsNonzeroGreyColourOrAlpha) {
    struct Case {
        const char* name;
        int32_t channels;
        std::vector<uint8_t> pixels;  // three pixels
        std::vector<uint8_t> mask;
    };
    // Alpha decides when it varies, so a black pixel with alpha 7 is object and a white one with
    // alpha 0 is not. When every alpha is 255 it says nothing about the shape, and a pixel is
    // object if any colour channel is nonzero: (0, 4, 0) counts, (0, 0, 0) does not.
    const std::vector<Case> cases = {
        {"grey", 1, {0, 1, 255}, {0, 1, 1}},
        {"colour: any channel", 3, {0, 0, 0, 0, 0, 9, 255, 255, 255}, {0, 1, 1}},
        {"grey + alpha uses alpha", 2, {255, 0, 0, 7, 255, 255}, {0, 1, 1}},
        {"rgba uses alpha", 4, {255, 255, 255, 0, 0, 0, 0, 1, 9, 9, 9, 255}, {0, 1, 1}},
        {"opaque alpha falls back to colour", 4, {0, 0, 0, 255, 0, 4, 0, 255, 9, 9, 9, 255}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        image.width = 3;
        image.height = 1;
        image.channels = c.channels;
        image.pixels = c.pixels;
        EXPECT_EQ(MaskFromImage(image), c.mask);
    }
}

}  // namespace
