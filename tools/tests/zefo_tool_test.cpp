// The zefo tool run as a user runs it, on small generated files, checked
// against direct calls of the library's exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <sys/stat.h>

#include "demo_scene.h"
#include "image_write.h"
#include "render.h"
#include "support/synthetic.h"
#include "tool_test_support.h"
#include "zefo_obj.h"

namespace {

// The scenes, masks and reference buffers in these tests all take this size, and the helpers below
// index rows by kWidth without being told the size.
constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;

// A fixed seed and fixed geometry, so repeated calls ask for the same scene. With centre (62, 50)
// and radius 30 the object can reach x = 92 and y = 80, beyond the box 20,10,90,70 that some
// fitting cases use.
Scene SmallScene() {
    SceneOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.centreX = 62;
    options.centreY = 50;
    options.radius = 30;
    options.seed = 11;
    return MakeScene(options);
}

// Works in both directions: 255 turns a mask into the samples stored in a file, and 1 turns a
// decoded file back into zeros and ones for comparison with a mask in memory.
std::vector<uint8_t> Scaled(const std::vector<uint8_t>& mask, uint8_t value) {
    std::vector<uint8_t> out(mask.size());
    for (size_t i = 0; i < mask.size(); ++i) out[i] = mask[i] != 0 ? value : 0;
    return out;
}

// Colour type and bit depth from a PNG's header.
void ExpectPngLayout(const std::string& path, int colourType, const std::string& what) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // A PNG begins with an 8-byte signature, then 4 bytes of chunk length, 4 of chunk type and 4
    // each of width and height. The bit depth is therefore byte 24 and the colour type byte 25,
    // and 26 bytes are needed to read both.
    ASSERT_GE(bytes.size(), 26u) << what;
    EXPECT_EQ(bytes[24], 8) << what << ": bit depth";
    // In PNG, colour type 0 is grey, 2 is RGB and 6 is RGB with alpha.
    EXPECT_EQ(bytes[25], colourType) << what << ": colour type";
}

// Green counts twice, so (10, 20, 30) gives 80 / 4 = 20. The sum is at most 1020 and is formed as
// an int, so it cannot overflow. The exact weights do not matter to the test, which takes its
// reference from the decoded file.
std::vector<uint8_t> Grey(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> grey(rgb.size() / 3);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<uint8_t>((rgb[3 * i] + 2 * rgb[3 * i + 1] + rgb[3 * i + 2]) / 4);
    return grey;
}

enum class ImageFile { RgbPng, RgbJpeg, RgbPpm, GreyPgm };
enum class MaskFile { GreyPng, AlphaPng };

enum class Method { Colour, Blocks };

// One run of the tool and its counterpart in the library: options holds the words given on the
// command line, and the fields after it are the values the library must be given to match them. A
// row whose two halves disagree fails even if the tool is right.
struct FitCase {
    const char* name;
    ImageFile imageFile;
    MaskFile maskFile;
    std::vector<std::string> options;
    bool ycbcr;
    Method method;
    // Goes to the library for the Colour method only. The 0 in the row without options stands for
    // the default.
    int band;
    // The library's code for the block size, used by the Blocks method only: --size 4, 8 and 32 go
    // with 0, 1 and 3, and the rows without --size expect 2.
    int sizeCode;
    // Used by the Blocks method only: fast is 0, balanced 1 and precise 2, and 2 is also expected
    // when no mode is given. The tool takes the number in place of the word.
    int mode;
    // Left, top, right and bottom, with the edges belonging to the box. Four times -1 means no
    // box.
    int box[4];
};

TEST(ToolFit, WritesWhatTheLibraryGivesForTheSamePlanesAndOptions) {
    // Besides the options themselves, the rows vary the image format, the way the mask is stored
    // and the case of the words, as in Colour, RGB and PRECISE.
    const std::vector<FitCase> cases = {
        {"defaults", ImageFile::RgbPng, MaskFile::GreyPng, {}, true, Method::Colour, 0, 0, 0,
         {-1, -1, -1, -1}},
        {"colour, band 6, box", ImageFile::RgbPng, MaskFile::GreyPng,
         {"--method", "Colour", "--band", "6", "--box", "20,10,90,70"}, true, Method::Colour, 6, 0,
         0, {20, 10, 90, 70}},
        {"blocks, defaults", ImageFile::RgbPng, MaskFile::GreyPng, {"--method", "blocks"}, true,
         Method::Blocks, 0, 2, 2, {-1, -1, -1, -1}},
        {"rgb planes, size 8, fast", ImageFile::RgbPng, MaskFile::GreyPng,
         {"--method", "blocks", "--planes", "rgb", "--size", "8", "--mode", "fast"}, false,
         Method::Blocks, 0, 1, 0, {-1, -1, -1, -1}},
        {"jpeg, size 32, balanced by number", ImageFile::RgbJpeg, MaskFile::GreyPng,
         {"--method", "blocks", "--size", "32", "--mode", "1"}, true, Method::Blocks, 0, 3, 1,
         {-1, -1, -1, -1}},
        {"ppm, size 4, box", ImageFile::RgbPpm, MaskFile::GreyPng,
         {"--method", "blocks", "--size", "4", "--box", "20,10,90,70"}, true, Method::Blocks, 0, 0,
         2, {20, 10, 90, 70}},
        {"grey image fills all planes", ImageFile::GreyPgm, MaskFile::GreyPng,
         {"--method", "blocks", "--planes", "RGB", "--mode", "PRECISE"}, false, Method::Blocks, 0,
         2, 2, {-1, -1, -1, -1}},
        {"mask given by alpha", ImageFile::RgbPng, MaskFile::AlphaPng,
         {"--method", "blocks", "--mode", "balanced"}, true, Method::Blocks, 0, 2, 1,
         {-1, -1, -1, -1}},
    };
    const Scene scene = SmallScene();
    const std::vector<uint8_t> rough = MakeRoughMask(scene.truth, kWidth, kHeight, 3, 2, -1);
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the output of one cannot pass for that of the next.
        ScratchFolder folder;
        std::string image;
        switch (c.imageFile) {
            case ImageFile::RgbPng:
                image = folder.File("image.png");
                SavePng(image, kWidth, kHeight, 3, scene.rgb);
                break;
            case ImageFile::RgbJpeg:
                image = folder.File("image.jpg");
                WriteBytes(image, EncodeJpeg(kWidth, kHeight, 3, scene.rgb, 90));
                break;
            case ImageFile::RgbPpm:
                image = folder.File("image.ppm");
                WriteBytes(image, EncodePnm(kWidth, kHeight, 3, scene.rgb));
                break;
            case ImageFile::GreyPgm:
                image = folder.File("image.pgm");
                WriteBytes(image, EncodePnm(kWidth, kHeight, 1, Grey(scene.rgb)));
                break;
        }
        const std::string mask = folder.File("rough.png");
        if (c.maskFile == MaskFile::GreyPng) {
            SavePng(mask, kWidth, kHeight, 1, Scaled(rough, 255));
        } else {
            // Colour everywhere, so only the alpha can carry the mask.
            std::vector<uint8_t> rgba(4 * rough.size());
            // The green value is the low byte of the pixel's index, so pixel 300 gets 44. No
            // colour channel follows the mask.
            for (size_t i = 0; i < rough.size(); ++i) {
                rgba[4 * i] = 200;
                rgba[4 * i + 1] = static_cast<uint8_t>(i);
                rgba[4 * i + 2] = 90;
                rgba[4 * i + 3] = rough[i] != 0 ? 255 : 0;
            }
            SavePng(mask, kWidth, kHeight, 4, rgba);
        }
        const std::string output = folder.File("fitted.png");
        std::vector<std::string> arguments{"fit", image, mask, "-o", output};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        // A successful fit has to be silent on standard error.
        EXPECT_EQ(run.err, "");

        // The reference starts from the decoded file and not from the scene, because JPEG changes
        // the pixels and the PGM has only one channel. This way the library sees the same samples
        // as the tool.
        const DecodedImage decoded = LoadDecoded(image);
        const ReferencePlanes planes = ReferencePlanesOf(decoded.pixels, decoded.channels, c.ycbcr);
        // The record only holds pointers into planes, which must stay alive and unchanged during
        // the library call below.
        const ImagePlanes record{planes.plane[0].data(), planes.plane[1].data(),
                                 planes.plane[2].data()};
        // The library fits the mask in place, so it works on a copy and rough stays as it was for
        // the remaining cases.
        std::vector<uint8_t> expected = rough;
        const int topLeft[2] = {c.box[0], c.box[1]}, bottomRight[2] = {c.box[2], c.box[3]};
        const ColourOptions colour{c.band, 0, 0};
        // The method picks the library function, and either one must report success before
        // expected means anything.
        ASSERT_EQ(c.method == Method::Colour
                      ? ColourFitting(expected.data(), &record, kWidth, kHeight, topLeft,
                                      bottomRight, &colour)
                      : BoundaryFitting(expected.data(), &record, kWidth, kHeight, topLeft,
                                        bottomRight, c.sizeCode, c.mode),
                  ZEFO_OK);
        // A box confines the change: outside it the rough mask stays.
        for (int32_t y = 0; y < kHeight && c.box[0] >= 0; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                // Both edges of the box count as inside: with 20,10,90,70 the columns 20 to 90 may
                // change, and column 19 goes back to the rough mask. Without a box the left edge
                // is -1 and the outer loop does not run.
                if (x < c.box[0] || x > c.box[2] || y < c.box[1] || y > c.box[3]) expected[i] = rough[i];
            }
        }
        ExpectPngLayout(output, 0, "fitted mask");
        const DecodedImage written = LoadDecoded(output);
        ASSERT_EQ(written.channels, 1);
        ASSERT_EQ(written.width, kWidth);
        ASSERT_EQ(written.height, kHeight);
        // The output has to match in every pixel and may hold no values but 0 and 255.
        EXPECT_EQ(written.pixels, Scaled(expected, 255));
    }
}

TEST(ToolFit, CutoutIsTheImageWithTheFittedMaskAsAlphaAndOverlayMarksBothBoundaries) {
    const Scene scene = SmallScene();
    const std::vector<uint8_t> rough = MakeRoughMask(scene.truth, kWidth, kHeight, 4, -2, 2);
    ScratchFolder folder;
    SavePng(folder.File("image.png"), kWidth, kHeight, 3, scene.rgb);
    SavePng(folder.File("rough.png"), kWidth, kHeight, 1, Scaled(rough, 255));
    const ToolRun run = RunTool({"fit", folder.File("image.png"), folder.File("rough.png"), "-o",
                                 folder.File("fitted.png"), "--overlay", folder.File("overlay.png"),
                                 "--cutout", folder.File("cutout.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Brought back to zeros and ones, so that it can be compared with rough and multiplied by 255
    // below.
    const std::vector<uint8_t> fitted = Scaled(LoadDecoded(folder.File("fitted.png")).pixels, 1);
    // If the fitting changed nothing, both boundaries would coincide and the overlay check could
    // not tell them apart.
    ASSERT_NE(fitted, rough);

    ExpectPngLayout(folder.File("cutout.png"), 6, "cutout");
    const DecodedImage cutout = LoadDecoded(folder.File("cutout.png"));
    ASSERT_EQ(cutout.channels, 4);
    ASSERT_EQ(cutout.width, kWidth);
    ASSERT_EQ(cutout.height, kHeight);
    for (size_t i = 0; i < fitted.size(); ++i) {
        // The alpha is either 0 or 255, with no soft edge between them.
        ASSERT_EQ(cutout.pixels[4 * i + 3], fitted[i] * 255) << "alpha at " << i;
        // Transparent pixels are black, so that they compress to nothing.
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(cutout.pixels[4 * i + c], fitted[i] != 0 ? scene.rgb[3 * i + c] : 0)
                << "colour at " << i;
    }

    // Every boundary pixel of the fitted mask is painted green, every other
    // boundary pixel of the rough mask magenta, and nothing else changes.
    ExpectPngLayout(folder.File("overlay.png"), 2, "overlay");
    const DecodedImage overlay = LoadDecoded(folder.File("overlay.png"));
    ASSERT_EQ(overlay.channels, 3);
    ASSERT_EQ(overlay.width, kWidth);
    ASSERT_EQ(overlay.height, kHeight);
    // A pixel is on the boundary when it is set and at least one of its four direct neighbours is
    // clear. The edge of the picture does not count as clear, and the range tests stand before
    // each read so that x = 0 does not look at the end of the row above.
    auto onBoundary = [](const std::vector<uint8_t>& m, int32_t x, int32_t y) {
        const size_t i = static_cast<size_t>(y) * kWidth + x;
        if (m[i] == 0) return false;
        return (x > 0 && m[i - 1] == 0) || (x + 1 < kWidth && m[i + 1] == 0) ||
               (y > 0 && m[i - kWidth] == 0) || (y + 1 < kHeight && m[i + kWidth] == 0);
    };
    size_t green = 0, magenta = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * kWidth + x;
            const uint8_t* p = overlay.pixels.data() + 3 * i;
            // Starts as the image's own colour, which is what must remain wherever neither
            // boundary passes.
            std::vector<uint8_t> want(scene.rgb.begin() + 3 * i, scene.rgb.begin() + 3 * i + 3);
            // The fitted mask is asked first because its colour wins where the two boundaries
            // share a pixel. Asked the other way round, shared pixels would be expected in
            // magenta.
            if (onBoundary(fitted, x, y)) {
                want = {kFittedColour.r, kFittedColour.g, kFittedColour.b};
                ++green;
            } else if (onBoundary(rough, x, y)) {
                want = {kRoughColour.r, kRoughColour.g, kRoughColour.b};
                ++magenta;
            }
            ASSERT_EQ(std::vector<uint8_t>(p, p + 3), want) << "at " << x << "," << y;
        }
    }
    // Without these counts the loop would also pass on an overlay with nothing painted, had both
    // boundaries been empty.
    EXPECT_GT(green, 100u);
    EXPECT_GT(magenta, 100u);
}

struct Point {
    int x, y;
};

// Reads pairs of whole numbers split by any white space: "27 21" and "101 17" on two lines give
// two points. Reading stops at the first thing that is not a number, and a last number without a
// partner is dropped.
std::vector<Point> ParsePoints(const std::string& text) {
    std::vector<Point> points;
    std::istringstream in(text);
    Point p{};
    while (in >> p.x >> p.y) points.push_back(p);
    return points;
}

// The refinement a host does by hand: the image edge-extended by 32 pixels,
// its phase images, and GetCornerPosition with 16-pixel blocks on all planes.
std::vector<Point> RefineByHand(const ReferencePlanes& planes, const std::vector<Point>& starts,
                                int block) {
    constexpr int32_t kMargin = 32;
    // The padded picture is 192 by 160. Both sides are even, so the halving for the phase images
    // below leaves no remainder.
    const int32_t w = kWidth + 2 * kMargin, h = kHeight + 2 * kMargin;
    std::vector<uint8_t> padded[3];
    for (int p = 0; p < 3; ++p) padded[p] = ReferenceExtend(planes.plane[p], kWidth, kHeight, kMargin);
    std::vector<uint8_t> phases[ZEFO_PHASE_IMAGE_COUNT];
    unsigned char* pointers[ZEFO_PHASE_IMAGE_COUNT];
    for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) {
        // Each phase image has half the width and half the height, here 96 by 80 or 7680 bytes.
        // The pointer is taken after the resize, as resizing may move the buffer.
        phases[i].resize(static_cast<size_t>(w / 2) * (h / 2));
        pointers[i] = phases[i].data();
    }
    const ImagePlanes record{padded[0].data(), padded[1].data(), padded[2].data()};
    // The phase images have to be filled before the first corner is refined, since
    // GetCornerPosition is given them through the same pointers.
    EXPECT_EQ(BuildPhaseImageSet(&record, w, h, pointers), ZEFO_OK);
    std::vector<Point> refined;
    for (const Point& start : starts) {
        // Positions in the padded picture are 32 higher on both axes, so a start at (27, 21) goes
        // in as (59, 53). The call replaces x and y with the refined position.
        int x = start.x + kMargin, y = start.y + kMargin;
        EXPECT_EQ(GetCornerPosition(&x, &y, padded[0].data(), padded[1].data(), padded[2].data(),
                                    pointers, w, h, block, 0, 1),
                  ZEFO_OK);
        // Back in the coordinates of the image. The result is not limited to the picture and can
        // be negative or past its far edge, so the callers must allow for that.
        refined.push_back({x - kMargin, y - kMargin});
    }
    return refined;
}

Scene QuadrilateralScene() {
    SceneOptions options;
    options.width = kWidth;
    options.height = kHeight;
    // The corners are (24, 18), (104, 14), (112, 80) and (18, 76). The marks in the tests below
    // are placed a few pixels away from them.
    options.polygonX = {24, 104, 112, 18};
    options.polygonY = {18, 14, 80, 76};
    options.seed = 5;
    return MakeScene(options);
}

void AddSquareMark(std::vector<uint8_t>* marks, int cx, int cy, int reach) {
    // The square has sides of 2 * reach + 1 pixels and is cut off at the picture's edges. With
    // reach 2 a mark at (1, 60) covers columns 0 to 3 instead of -1 to 3, so its middle is no
    // longer at cx.
    for (int y = std::max(0, cy - reach); y <= std::min(kHeight - 1, cy + reach); ++y)
        for (int x = std::max(0, cx - reach); x <= std::min(kWidth - 1, cx + reach); ++x)
            (*marks)[static_cast<size_t>(y) * kWidth + x] = 255;
}

TEST(ToolCorners, PrintsWhatGetCornerPositionGivesAndWritesCornerFittingsPolygon) {
    const Scene scene = QuadrilateralScene();
    // Marks a few pixels off each corner; their centres are the starts, in
    // the polygon's order: clockwise on screen from the top-most corner.
    const std::vector<Point> markCentres = {{27, 21}, {101, 17}, {108, 77}, {21, 73}};
    // The same four points as above in the order the tool must print them: (101, 17) comes first
    // because its y is the smallest.
    const std::vector<Point> starts = {{101, 17}, {108, 77}, {21, 73}, {27, 21}};
    std::vector<uint8_t> marks(static_cast<size_t>(kWidth) * kHeight, 0);
    // The squares are 5 pixels wide and lie far apart, so they stay four separate marks.
    for (const Point& c : markCentres) AddSquareMark(&marks, c.x, c.y, 2);
    ScratchFolder folder;
    const ToolRun run = RunCornersOn(folder, kWidth, kHeight, scene.rgb, marks,
                                     {"--overlay", folder.File("overlay.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The planes can come straight from the scene here, because the image goes through PNG, which
    // loses nothing.
    const ReferencePlanes planes = ReferencePlanesOf(scene.rgb, 3, true);
    const std::vector<Point> expected = RefineByHand(planes, starts, 16);
    const std::vector<Point> printed = ParsePoints(run.out);
    // Must stop the test on a mismatch, as the loop below indexes both lists by the same k.
    ASSERT_EQ(printed.size(), expected.size()) << run.out;
    std::string json = "{\"corners\": [";
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(printed[k].x, expected[k].x) << "corner " << k;
        EXPECT_EQ(printed[k].y, expected[k].y) << "corner " << k;
        // Each corner after the first brings its own comma, so two corners read [[1, 2], [3, 4].
        json += (k == 0 ? "[" : ", [") + std::to_string(expected[k].x) + ", " +
                std::to_string(expected[k].y) + "]";
    }
    json += "], \"marks\": 4}\n";
    // This second run uses the same folder and writes polygon.png again, so the polygon checked
    // below is the one from the --json run, while overlay.png is still from the first.
    const ToolRun jsonRun = RunCornersOn(folder, kWidth, kHeight, scene.rgb, marks, {"--json"});
    ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
    EXPECT_EQ(jsonRun.out, json);

    // CornerFitting takes the marks in this buffer and leaves the polygon in it, so the marks
    // themselves stay untouched in their own vector.
    std::vector<uint8_t> polygon = Scaled(marks, 1);
    const ImagePlanes record{planes.plane[0].data(), planes.plane[1].data(), planes.plane[2].data()};
    ASSERT_EQ(CornerFitting(polygon.data(), &record, kWidth, kHeight), ZEFO_OK);
    const DecodedImage written = LoadDecoded(folder.File("polygon.png"));
    ASSERT_EQ(written.channels, 1);
    EXPECT_EQ(written.pixels, Scaled(polygon, 255));
    ExpectPngLayout(folder.File("overlay.png"), 2, "overlay");
}

TEST(ToolCorners, PrintedCornersAreTheVerticesOfThePolygon) {
    // A mark touching the border reaches into the extended margin, exactly
    // as in the library's own corner fitting; the printed corners must stay
    // the polygon's vertices in every such layout.
    struct Layout {
        const char* name;
        // The centres of the marks before clipping. The layouts have three marks each, and the
        // number of printed corners must equal the number of marks.
        std::vector<Point> marks;
    };
    const std::vector<Layout> layouts = {
        {"inside", {{26, 20}, {102, 16}, {110, 78}}},
        {"one mark on the left border", {{1, 60}, {102, 16}, {110, 78}}},
        {"one mark in the bottom right corner", {{26, 20}, {102, 16}, {126, 94}}},
    };
    const Scene scene = QuadrilateralScene();
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<uint8_t> marks(static_cast<size_t>(kWidth) * kHeight, 0);
        for (const Point& c : layout.marks) AddSquareMark(&marks, c.x, c.y, 2);
        ScratchFolder folder;
        const ToolRun run = RunCornersOn(folder, kWidth, kHeight, scene.rgb, marks);
        ASSERT_EQ(run.status, 0) << run.err;
        // No order is assumed here: every printed corner is looked up in the polygon by itself.
        const std::vector<Point> printed = ParsePoints(run.out);
        ASSERT_EQ(printed.size(), layout.marks.size()) << run.out;
        const DecodedImage polygon = LoadDecoded(folder.File("polygon.png"));
        for (const Point& p : printed) {
            // A refined corner may lie outside the picture, where there is no pixel to look at.
            // Without this test a negative x would read a pixel of the row above, and other
            // positions would read outside the buffer.
            if (p.x < 0 || p.y < 0 || p.x >= kWidth || p.y >= kHeight) continue;
            EXPECT_EQ(polygon.pixels[static_cast<size_t>(p.y) * kWidth + p.x], 255)
                << p.x << "," << p.y;
        }
    }
}

TEST(ToolCorner, PrintsTheRefinedPositionOfOneCorner) {
    struct Case {
        // The block size handed to the reference. It must agree with --block in options, or be 16
        // where that option is missing.
        int x, y, block;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {27, 21, 16, {}},
        {101, 17, 8, {"--block", "8"}},
        {2, 3, 16, {"--block", "16"}},
        {108, 77, 32, {"--block", "32"}},
        // Corners of the image, where an answer beyond the border is moved
        // onto it.
        {127, 95, 16, {}},
        {0, 95, 4, {"--block", "4"}},
        {127, 0, 16, {"--json"}},
    };
    const Scene scene = QuadrilateralScene();
    ScratchFolder folder;
    SavePng(folder.File("image.png"), kWidth, kHeight, 3, scene.rgb);
    // One set of planes serves all cases, as the image does not change between them.
    const ReferencePlanes planes = ReferencePlanesOf(scene.rgb, 3, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " block " +
                     std::to_string(c.block));
        std::vector<std::string> arguments{"corner", folder.File("image.png"), std::to_string(c.x),
                                           std::to_string(c.y)};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        // One start goes in, so the result holds exactly one point.
        const Point refined = RefineByHand(planes, {{c.x, c.y}}, c.block)[0];
        // Moves the answer into columns 0 to 127 and rows 0 to 95. The reference alone would give
        // the unlimited position, for instance a column of 130 where 127 is printed.
        const Point expected{std::clamp(refined.x, 0, kWidth - 1),
                             std::clamp(refined.y, 0, kHeight - 1)};
        // The JSON text is compared as a whole, including its spaces and line end, and ParsePoints
        // could not read it, so the case ends here.
        if (!c.options.empty() && c.options[0] == "--json") {
            EXPECT_EQ(run.out, "{\"x\": " + std::to_string(expected.x) + ", \"y\": " +
                                   std::to_string(expected.y) + "}\n");
            continue;
        }
        const std::vector<Point> printed = ParsePoints(run.out);
        ASSERT_EQ(printed.size(), 1u) << run.out;
        EXPECT_EQ(printed[0].x, expected.x);
        EXPECT_EQ(printed[0].y, expected.y);
    }
}

TEST(ToolTrack, FollowsAMovingObjectFromFrameToFrame) {
    constexpr int kFrames = 5;
    constexpr int kStepX = 3, kStepY = 2;
    ScratchFolder folder;
    std::vector<Scene> scenes;
    std::vector<std::string> arguments{"track"};
    for (int k = 0; k < kFrames; ++k) {
        SceneOptions options;
        options.width = kWidth;
        options.height = kHeight;
        // From frame 0 to frame 4 the centre goes from (50, 44) to (62, 52), 12 pixels right and 8
        // down.
        options.centreX = 50 + kStepX * k;
        options.centreY = 44 + kStepY * k;
        options.radius = 26;
        options.seed = 3;
        scenes.push_back(MakeScene(options));
        const std::string frame = folder.File("frame" + std::to_string(k) + ".ppm");
        WriteBytes(frame, EncodePnm(kWidth, kHeight, 3, scenes.back().rgb));
        arguments.push_back(frame);
    }
    // The rough mask is made from frame 0 only; the masks of the later frames have to come from
    // tracking.
    const std::vector<uint8_t> first = MakeRoughMask(scenes[0].truth, kWidth, kHeight, 2, 2, 1);
    SavePng(folder.File("first.png"), kWidth, kHeight, 1, Scaled(first, 255));
    // Both folders are missing; the tool makes them.
    arguments.insert(arguments.end(), {"--mask", folder.File("first.png"), "-o", folder.File("masks"),
                                       "--overlay-dir", folder.File("checks/overlays"), "--verbose"});
    // The frames are passed in the order in which the loop made them, which is the order the
    // object moves in.
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<std::string> expectedNames;
    // Each output takes the name of its frame with the ending changed, so frame0.ppm gives
    // frame0.png in both folders.
    for (int k = 0; k < kFrames; ++k) expectedNames.push_back("frame" + std::to_string(k) + ".png");
    EXPECT_EQ(ListFolder(folder.File("masks")), expectedNames);
    EXPECT_EQ(ListFolder(folder.File("checks/overlays")), expectedNames);
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const DecodedImage mask = LoadDecoded(folder.File("masks/" + expectedNames[k]));
        ASSERT_EQ(mask.channels, 1);
        // The truth used is that of the same frame, so both a mask that lags behind and one that
        // loses its shape lower the score.
        EXPECT_GT(MaskIou(mask.pixels, scenes[k].truth), 0.9);
        EXPECT_EQ(LoadDecoded(folder.File("checks/overlays/" + expectedNames[k])).channels, 3);
    }
    // Left where it started, the first mask would have lost the object.
    const DecodedImage last = LoadDecoded(folder.File("masks/" + expectedNames.back()));
    // The margin of 0.15 makes sure that the movement matters: a tool that only repeated the first
    // mask would score about the same on both sides and fail.
    EXPECT_GT(MaskIou(last.pixels, scenes.back().truth),
              MaskIou(first, scenes.back().truth) + 0.15);
    // Standard error is a file here: one summary line per frame, no bar.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), kFrames) << run.err;
    // Looks for the start of the progress bar, which must not appear when standard error is not a
    // terminal.
    EXPECT_EQ(run.err.find("track ["), std::string::npos);
    EXPECT_NE(run.err.find("frame 5/5 "), std::string::npos) << run.err;
}

TEST(ToolDemo, WritesItsFiveFilesAndShowsTheGain) {
    ScratchFolder folder;
    const std::string output = folder.File("demo");  // made by the demo
    // Only the folder is given; the demo takes no image or mask from the test.
    const ToolRun run = RunTool({"demo", "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    const struct {
        const char* name;
        int channels;
    } files[] = {{"image.png", 3}, {"rough-mask.png", 1}, {"fitted-mask.png", 1},
                 {"overlay.png", 3}, {"cutout.png", 4}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        // LoadDecoded fails the test when a file is missing or unreadable, so this checks that
        // each file exists as well as its channels.
        EXPECT_EQ(LoadDecoded(output + "/" + file.name).channels, file.channels);
    }
    double before = 0, after = 0;
    const size_t b = run.out.find("before fitting: "), a = run.out.find("after fitting:  ");
    // Both labels must be found before the numbers are cut out: adding 16 to npos would wrap round
    // to 15 and read from an unrelated place.
    ASSERT_NE(b, std::string::npos) << run.out;
    ASSERT_NE(a, std::string::npos) << run.out;
    // Each label is 16 characters long with its spaces, the second having two at its end, so the
    // number starts right after it. stod stops at the first character that does not belong to the
    // number.
    before = std::stod(run.out.substr(b + 16));
    after = std::stod(run.out.substr(a + 16));
    // The fitted mask has to be better by a clear margin, not just different.
    EXPECT_GT(after, before + 0.05) << run.out;
    EXPECT_NE(run.out.find(" ms"), std::string::npos);
}

TEST(ToolVersion, PrintsTheProjectVersion) {
    const ToolRun run = RunTool({"--version"});
    EXPECT_EQ(run.status, 0);
    // The whole output is compared, so an extra line or a missing line end would fail.
    EXPECT_EQ(run.out, std::string("zefo ") + ZEFO_VERSION + "\n");
}

}  // namespace
