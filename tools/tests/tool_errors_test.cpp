// Every kind of bad input: one line on standard error naming the file or
// option, exit status 2 for usage errors and 1 otherwise, and no output file
// written or changed.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "demo_scene.h"
#include "tool_test_support.h"

namespace {

// Runs the zefo tool once for each row of a table of bad command lines and checks its exit status,
// its message and the files on disk. MakeInputs writes the fixtures, which are moved into an input
// folder beside an output folder that already holds one file. Expand then puts the real paths into
// each row's arguments and expected text. Listings and contents are recorded once, after the setup
// and before the first run, and every run is compared with them, so all cases share the same two
// folders and rely on earlier ones having changed nothing.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// One bad command line with the exit status and the text its message must contain. The
// placeholders are needed because the folders' paths are known only once the scratch folder
// exists.
struct BadInputCase {
    const char* name;
    std::vector<std::string> arguments;  // "{in}" and "{out}" stand for the two folders
    int status;
    std::string named;  // what the message must name ("{in}"/"{out}" allowed)
};

std::string Expand(const std::string& text, const std::string& in, const std::string& out) {
    std::string result = text;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
        // The search resumes behind the inserted path, so a path that contained the key itself
        // could not make the loop run forever. With "/t/in" for "{in}", "{in}/a.png" becomes
        // "/t/in/a.png" and the search goes on at offset 5.
        for (size_t at = result.find(key); at != std::string::npos; at = result.find(key, at + value.size()))
            result.replace(at, key.size(), value);
    }
    return result;
}

// Inputs: a good image and mask and one file for each way a file can be bad.
void MakeInputs(const ScratchFolder& in) {
    SceneOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.centreX = 32;
    options.centreY = 24;
    options.radius = 14;
    const Scene scene = MakeScene(options);
    SavePng(in.File("image.png"), kWidth, kHeight, 3, scene.rgb);
    std::vector<uint8_t> mask = MakeRoughMask(scene.truth, kWidth, kHeight, 2, 1, 1);
    // Raises every nonzero mask value to 255, so that the saved file is a plain black and white
    // image.
    for (uint8_t& v : mask) v = v != 0 ? 255 : 0;
    SavePng(in.File("mask.png"), kWidth, kHeight, 1, mask);
    // 32 x 48, half the width of the good image: it decodes without error and is wrong only as a
    // second frame of a track.
    SavePng(in.File("small.png"), kWidth / 2, kHeight, 3,
            std::vector<uint8_t>(static_cast<size_t>(kWidth / 2) * kHeight * 3, 90));
    // 64 x 24, a mask valid in itself whose height does not match the image. Both fit and corners
    // must refuse it by name.
    SavePng(in.File("small-mask.png"), kWidth, kHeight / 2, 1,
            std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight / 2, 255));
    std::vector<uint8_t> oneMark(static_cast<size_t>(kWidth) * kHeight, 0);
    for (int y = 10; y < 14; ++y)
        for (int x = 10; x < 14; ++x) oneMark[static_cast<size_t>(y) * kWidth + x] = 255;
    SavePng(in.File("one-mark.png"), kWidth, kHeight, 1, oneMark);

    const std::string text = "These are notes, not an image.\n";
    WriteBytes(in.File("notes.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    const std::vector<uint8_t> png = ReadBytes(in.File("image.png"));
    // Three fifths of the file keep the signature and header intact, so the failure comes from the
    // missing data. The same file later serves as image, as mask and as a track frame.
    WriteBytes(in.File("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + png.size() * 3 / 5));
    std::vector<uint8_t> crc = png;
    // The signature and header chunk fill offsets 0 to 32. The next chunk has its length at 33 to
    // 36 and its type at 37 to 40, so this changes the last byte of the type, which the chunk's
    // checksum covers.
    crc[40] ^= 0x55;  // inside the first chunk after the header
    WriteBytes(in.File("damaged.png"), crc);
    const std::vector<uint8_t> jpeg = EncodeJpeg(kWidth, kHeight, 3, scene.rgb, 90);
    WriteBytes(in.File("cut.jpg"), std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    const std::string gif = "GIF89a\x40\x00\x30\x00\x80\x00\x00";
    WriteBytes(in.File("picture.gif"), std::vector<uint8_t>(gif.begin(), gif.end()));
    // The height matches the other inputs and only the width is zero, so the case does not rest on
    // a size mismatch.
    const std::string zero = "P6\n0 48\n255\n";
    WriteBytes(in.File("empty.ppm"), std::vector<uint8_t>(zero.begin(), zero.end()));
}

TEST(ToolBadInput, FailsWithOneNamingLineAndLeavesEveryOutputAlone) {
    // Root may write anywhere, so the unwritable folder is then one of the
    // kernel's, where nobody may create files.
    const bool root = geteuid() == 0;
    const std::string locked = root ? "/sys" : "{out}/locked";
    // Status 2 is for a command line that cannot be right, even where the image size is needed to
    // tell: columns run from 0 to 63, so 64 is outside for both --box and corner. Status 1 is for
    // files and folders that fail. A limit of 3071 is one below the 64 * 48 = 3072 pixels. Paths
    // below existing.png cannot be created by any user, because it is a regular file. Spellings
    // such as "/./" and "/../in/" check that outputs are compared by the file they reach, not by
    // their text.
    const std::vector<BadInputCase> cases = {
        {"missing image", {"fit", "{in}/missing.png", "{in}/mask.png", "-o", "{out}/existing.png"}, 1, "{in}/missing.png"},
        {"missing mask", {"fit", "{in}/image.png", "{in}/nomask.png", "-o", "{out}/existing.png"}, 1, "{in}/nomask.png"},
        {"image is a folder", {"fit", "{in}", "{in}/mask.png", "-o", "{out}/existing.png"}, 1, "{in}"},
        {"not an image", {"fit", "{in}/notes.txt", "{in}/mask.png", "-o", "{out}/existing.png"}, 1, "{in}/notes.txt"},
        {"truncated PNG", {"fit", "{in}/cut.png", "{in}/mask.png", "-o", "{out}/existing.png"}, 1, "{in}/cut.png"},
        {"damaged PNG", {"fit", "{in}/damaged.png", "{in}/mask.png", "-o", "{out}/existing.png"}, 1, "{in}/damaged.png"},
        {"truncated JPEG", {"fit", "{in}/cut.jpg", "{in}/mask.png", "-o", "{out}/existing.png"}, 1, "{in}/cut.jpg"},
        {"truncated mask", {"fit", "{in}/image.png", "{in}/cut.png", "-o", "{out}/existing.png"}, 1, "{in}/cut.png"},
        {"unsupported format", {"fit", "{in}/picture.gif", "{in}/mask.png", "-o", "{out}/existing.png"}, 1, "GIF"},
        {"size mismatch", {"fit", "{in}/image.png", "{in}/small-mask.png", "-o", "{out}/existing.png"}, 1, "{in}/small-mask.png"},
        {"zero-size image", {"fit", "{in}/empty.ppm", "{in}/mask.png", "-o", "{out}/existing.png"}, 1, "{in}/empty.ppm"},
        {"over the pixel limit", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--max-pixels", "3071"}, 1, "--max-pixels"},
        {"size out of range", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--size", "12"}, 2, "--size"},
        {"unknown mode", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--mode", "slow"}, 2, "--mode"},
        {"unknown method", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--method", "snap"}, 2, "--method"},
        {"band out of range", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--band", "-1"}, 2, "--band"},
        {"box outside the image", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--box", "0,0,64,10"}, 2, "--box"},
        {"box not four numbers", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--box", "1,2,x,4"}, 2, "--box"},
        {"unknown planes", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--planes", "hsv"}, 2, "--planes"},
        {"pixel limit out of range", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--max-pixels", "0"}, 2, "--max-pixels"},
        {"output missing", {"fit", "{in}/image.png", "{in}/mask.png"}, 2, "--output"},
        {"image missing", {"corner"}, 2, "IMAGE is missing"},
        {"no command", {}, 2, "fit, corners, corner, track or demo"},
        {"unknown option, nearest suggested", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--sise", "8"}, 2, "--sise (did you mean --size?)"},
        {"unknown option with its value", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--mod=fast"}, 2, "did you mean --mode?"},
        {"option without its value", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--size"}, 2, "--size needs a value: 32, 16, 8 or 4"},
        {"file option without its value", {"fit", "{in}/image.png", "{in}/mask.png", "--overlay"}, 2, "--overlay needs a value"},
        {"option given twice", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/a.png", "--size", "8", "--size", "16"}, 2, "--size is given more than once"},
        {"argument beyond the command's", {"corner", "{in}/image.png", "1", "2", "3"}, 2, "unexpected argument '3'"},
        {"corner column not an integer", {"corner", "{in}/image.png", "1.5", "2"}, 2, "X must be an integer"},
        {"output of a format not written", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/fitted.jpg"}, 2, ".png"},
        {"cutout without an extension", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--cutout", "{out}/cutout"}, 2, "--cutout"},
        {"failed run with a new output folder", {"fit", "{in}/image.png", "{in}/cut.png", "-o", "{out}/new/deeper/fitted.png"}, 1, "{in}/cut.png"},
        {"output folder cannot be made", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png/sub/fitted.png"}, 1, "{out}/existing.png/sub"},
        {"later output folder cannot be made", {"track", "{in}/image.png", "--mask", "{in}/mask.png", "-o", "{out}/new", "--overlay-dir", "{out}/existing.png/o"}, 1, "{out}/existing.png/o"},
        {"unknown command", {"cut", "{in}/image.png"}, 2, "unknown command 'cut'"},
        {"output folder unwritable", {"fit", "{in}/image.png", "{in}/mask.png", "-o", locked + "/fitted.png"}, 1, locked},
        {"output is a folder", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}"}, 1, "{out}"},
        {"output would overwrite the image", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{in}/image.png"}, 2, "{in}/image.png"},
        {"two outputs with one name", {"fit", "{in}/image.png", "{in}/mask.png", "-o", "{out}/existing.png", "--cutout", "{out}/./existing.png"}, 2, "existing.png"},
        {"corner block out of range", {"corner", "{in}/image.png", "10", "10", "--block", "100"}, 2, "--block"},
        {"corner outside the image", {"corner", "{in}/image.png", "64", "10"}, 2, "X"},
        {"corner row not a number", {"corner", "{in}/image.png", "10", "ten"}, 2, "Y"},
        {"corners marks of another size", {"corners", "{in}/image.png", "{in}/small-mask.png", "-o", "{out}/existing.png"}, 1, "{in}/small-mask.png"},
        {"track with a truncated later frame", {"track", "{in}/image.png", "{in}/cut.png", "--mask", "{in}/mask.png", "-o", "{out}"}, 1, "{in}/cut.png"},
        {"track with frames of two sizes", {"track", "{in}/image.png", "{in}/small.png", "--mask", "{in}/mask.png", "-o", "{out}"}, 1, "{in}/small.png"},
        {"track onto its own frames", {"track", "{in}/image.png", "--mask", "{in}/mask.png", "-o", "{in}"}, 2, "{in}/image.png"},
        {"track frames with one name", {"track", "{in}/image.png", "{in}/../in/image.png", "--mask", "{in}/mask.png", "-o", "{out}"}, 2, "image.png"},
    };
    ScratchFolder scratch;
    const std::string in = scratch.File("in"), out = scratch.File("out");
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    {
        ScratchFolder made;  // fixtures are made elsewhere and moved in
        MakeInputs(made);
        // Renaming moves the files without rewriting them. It must finish inside this block, while
        // the temporary folder object still exists.
        for (const std::string& name : ListFolder(made.path))
            ASSERT_EQ(rename(made.File(name).c_str(), (in + "/" + name).c_str()), 0);
    }
    // Four bytes that are not an image: if a failed run wrote an output here, the contents could
    // not stay the same.
    const std::vector<uint8_t> existing = {'k', 'e', 'e', 'p'};
    WriteBytes(out + "/existing.png", existing);
    if (!root) {
        // Mode 0555 lets the folder be listed and entered but not written to. It has to exist
        // before the listing of the output folder is taken, or every comparison would report it as
        // new.
        ASSERT_EQ(mkdir((out + "/locked").c_str(), 0555), 0);
    }
    // From here on the test must not touch either folder itself, since any difference is blamed on
    // the tool.
    const std::vector<std::string> inputsBefore = ListFolder(in);
    const std::vector<uint8_t> imageBefore = ReadBytes(in + "/image.png");
    const std::vector<std::string> outputsBefore = ListFolder(out);

    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments) arguments.push_back(Expand(a, in, out));
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Exactly one line break means one message: no second error, usage text or library warning
        // may follow it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix without scanning the rest of the message.
        EXPECT_EQ(run.err.rfind("zefo: ", 0), 0u) << run.err;
        // The expected text goes through the same expansion as the arguments, so the message has
        // to show the path as the user typed it.
        EXPECT_NE(run.err.find(Expand(c.named, in, out)), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // Catches leftovers as well as outputs: a folder such as "new", created before a later
        // step failed, must be gone again.
        EXPECT_EQ(ListFolder(out), outputsBefore);
        EXPECT_EQ(ReadBytes(out + "/existing.png"), existing);
        EXPECT_EQ(ListFolder(in), inputsBefore);
        EXPECT_EQ(ReadBytes(in + "/image.png"), imageBefore);
        if (!root) {
            // The locked folder is listed separately to show that nothing was created inside it.
            EXPECT_EQ(ListFolder(out + "/locked"), std::vector<std::string>{});
        }
    }
}

}  // namespace
