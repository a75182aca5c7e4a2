// What the tool says when a run succeeds but its result is probably not
// what was wanted, and what each command's help explains.
#include <gtest/gtest.h>

#include <algorithm>

#include "demo_scene.h"
#include "tool_test_support.h"

namespace {

// Checks what the tool says by running it as a child process through RunTool and reading its exit
// status and both output streams. One test writes small PNG inputs into a scratch folder, works
// through a table of command lines, each paired with the warning and the number of output lines it
// should give, and last decodes two results to show that a warning does not stop the writing. The
// other test compares the commands' help texts. The two tests share no state beyond these
// dimensions, which size the image and the masks alike so that they match pixel for pixel.
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 80;

// Draws a 3 x 3 square of 255 around each centre on a black one-channel image; (30, 30) fills
// columns and rows 29 to 31. Nothing is clipped, so a centre must lie at least one pixel inside
// the border.
std::vector<uint8_t> SquareMarks(const std::vector<std::pair<int, int>>& centres) {
    std::vector<uint8_t> marks(static_cast<size_t>(kWidth) * kHeight, 0);
    for (const auto& [cx, cy] : centres)
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x) marks[static_cast<size_t>(y) * kWidth + x] = 255;
    return marks;
}

TEST(ToolWarnings, EmptyResultsLeftOutMarksAndIgnoredOptionsWarnOnceAndStillSucceed) {
    SceneOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.centreX = 48;
    options.centreY = 40;
    options.radius = 20;
    const Scene scene = MakeScene(options);
    ScratchFolder folder;
    SavePng(folder.File("image.png"), kWidth, kHeight, 3, scene.rgb);
    SavePng(folder.File("later.png"), kWidth, kHeight, 3, scene.rgb);
    const std::vector<uint8_t> empty(static_cast<size_t>(kWidth) * kHeight, 0);
    SavePng(folder.File("empty.png"), kWidth, kHeight, 1, empty);
    SavePng(folder.File("one-mark.png"), kWidth, kHeight, 1, SquareMarks({{30, 30}}));
    std::vector<std::pair<int, int>> nine;
    // The centres run diagonally from (8, 6) to (80, 62), which keeps the squares inside 96 x 80.
    // Steps of 9 and 7 leave gaps between the 3-pixel squares, so they stay nine separate marks.
    for (int k = 0; k < 9; ++k) nine.emplace_back(8 + 9 * k, 6 + 7 * k);
    SavePng(folder.File("nine-marks.png"), kWidth, kHeight, 1, SquareMarks(nine));
    SavePng(folder.File("four-marks.png"), kWidth, kHeight, 1,
            SquareMarks({{20, 20}, {70, 20}, {70, 60}, {20, 60}}));
    // The object itself, for the tracker: small marks are no object to follow.
    std::vector<uint8_t> object = scene.truth;
    for (uint8_t& v : object) v = v != 0 ? 255 : 0;
    SavePng(folder.File("object.png"), kWidth, kHeight, 1, object);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string warning;  // "" for none
        // For corners this is one line per mark used: nine marks give 8 lines, no mark gives 0.
        // The fit and track cases expect nothing there.
        size_t lines;         // on standard output
    };
    const std::string image = folder.File("image.png"), out = folder.File("out.png");
    const std::vector<Case> cases = {
        {"fit of an empty mask", {"fit", image, folder.File("empty.png"), "-o", out},
         "the rough mask has no object pixel", 0},
        {"track of an empty mask, warned once",
         {"track", image, folder.File("later.png"), "--mask", folder.File("empty.png"), "-o",
          folder.File("masks")},
         image + ": the rough mask has no object pixel, so the fitted mask is empty; the later "
                 "frames are fitted from it",
         0},
        {"corners from one mark", {"corners", image, folder.File("one-mark.png"), "-o", out},
         folder.File("one-mark.png") + ": 1 mark; a polygon needs at least 2", 1},
        {"corners from no mark", {"corners", image, folder.File("empty.png"), "-o", out},
         "0 marks", 0},
        {"corners from nine marks", {"corners", image, folder.File("nine-marks.png"), "-o", out},
         "9 marks; only the first 8 in reading order are used", 8},
        {"corners from four marks", {"corners", image, folder.File("four-marks.png"), "-o", out},
         "", 4},
        {"fit of a real mask", {"fit", image, folder.File("four-marks.png"), "-o", out}, "", 0},
        {"block options with the colour fit",
         {"fit", image, folder.File("four-marks.png"), "-o", out, "--size", "8", "--mode", "fast"},
         "--size 8 and --mode fast apply to --method blocks only; the colour fit ignores them", 0},
        {"the colour fit's band with the block fit",
         {"fit", image, folder.File("four-marks.png"), "-o", out, "--method", "blocks", "--band", "5"},
         "--band 5 applies to --method colour only", 0},
        {"block options with the tracker",
         {"track", image, folder.File("later.png"), "--mask", folder.File("object.png"), "-o",
          folder.File("tracked"), "--mode", "fast"},
         "--mode fast applies to --method blocks only; the tracker ignores it", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(c.lines));
        if (c.warning.empty()) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        // A single newline means one warning and nothing beside it, so a warning repeated for the
        // second frame of a track run would fail here.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Searching backwards from position 0 can match only at the very start, so the prefix must
        // open the message.
        EXPECT_EQ(run.err.rfind("zefo: warning: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    }
    // The outputs are written all the same.
    const DecodedImage written = LoadDecoded(out);
    // Several cases name this path as their output, so only the width, which they have in common,
    // is compared.
    EXPECT_EQ(written.width, kWidth);
    // The mask carries its frame's file name. Equality with the zero buffer also demands one
    // channel of 96 x 80 = 7680 samples.
    EXPECT_EQ(LoadDecoded(folder.File("masks/image.png")).pixels, empty);
}

TEST(ToolHelp, EachCommandExplainsWhatAppliesToIt) {
    struct Case {
        const char* command;
        bool masks;  // whether it reads masks
    };
    for (const Case& c : {Case{"fit", true}, Case{"corners", true}, Case{"track", true},
                          Case{"corner", false}, Case{"demo", false}}) {
        SCOPED_TRACE(c.command);
        const ToolRun run = RunTool({c.command, "--help"});
        EXPECT_EQ(run.status, 0) << run.err;
        // Two truth values are compared, so the sentence must be absent for corner and demo just
        // as it must be present for the others.
        EXPECT_EQ(run.out.find("A mask pixel is object") != std::string::npos, c.masks) << run.out;
    }
    const ToolRun fit = RunTool({"fit", "--help"});
    for (const char* text : {"Accepted: 32, 16, 8 or 4; default 16", "; default precise",
                             "; default ycbcr", "; default colour", "any case"})
        EXPECT_NE(fit.out.find(text), std::string::npos) << text;
}

}  // namespace
