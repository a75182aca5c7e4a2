// The tool against hostile files and a hostile environment: files that
// state far more pixels than they hold, files that never end, interrupts
// while outputs are staged, long output names, and a standard output that
// cannot be written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "demo_scene.h"
#include "tool_test_support.h"

namespace {

void AppendChunk(std::vector<uint8_t>* file, const char* type, const std::vector<uint8_t>& data) {
    auto put32 = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) file->push_back(static_cast<uint8_t>(value >> shift));
    };
    put32(static_cast<uint32_t>(data.size()));
    const size_t start = file->size();
    file->insert(file->end(), type, type + 4);
    file->insert(file->end(), data.begin(), data.end());
    put32(static_cast<uint32_t>(crc32(0, file->data() + start, static_cast<uInt>(file->size() - start))));
}

// A PNG whose header states width x height and whose image data is the
// deflated form of `inflated` zero bytes.
std::vector<uint8_t> StatedPng(uint32_t width, uint32_t height, uint8_t colourType, size_t inflated) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(value >> shift));
    header.insert(header.end(), {8, colourType, 0, 0, 0});
    AppendChunk(&file, "IHDR", header);
    const std::vector<uint8_t> zeros(inflated, 0);
    uLongf length = compressBound(static_cast<uLong>(zeros.size()));
    std::vector<uint8_t> data(length);
    compress2(data.data(), &length, zeros.data(), static_cast<uLong>(zeros.size()), 9);
    data.resize(length);
    AppendChunk(&file, "IDAT", data);
    AppendChunk(&file, "IEND", {});
    return file;
}

// A PNG stating width x height RGBA whose image data is `length` bytes of
// noise: enough to fill the size if it were deflate data, which it is not.
std::vector<uint8_t> NoisyPng(uint32_t width, uint32_t height, size_t length) {
    std::vector<uint8_t> file = StatedPng(width, height, 6, 0);
    file.resize(33);  // signature and header chunk
    std::vector<uint8_t> noise(length);
    uint32_t state = 12345;
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    noise[0] = 0x78;  // a zlib header, so that the noise is read as deflate data
    noise[1] = 0x01;
    AppendChunk(&file, "IDAT", noise);
    AppendChunk(&file, "IEND", {});
    return file;
}

// A small real JPEG whose frame header is made to state 16384 x 16384.
// With noise bytes (never 0xFF, so no marker) added to every scan that
// carries DC values: enough bits for every block, but not a real scan.
std::vector<uint8_t> StatedJpeg(int32_t channels, bool progressive, size_t noise = 0) {
    const std::vector<uint8_t> jpeg =
        EncodeJpeg(32, 32, channels, std::vector<uint8_t>(32 * 32 * channels, 128), 50, progressive);
    uint32_t state = 777;
    std::vector<uint8_t> extra(noise);
    for (uint8_t& byte : extra) byte = static_cast<uint8_t>(((state = state * 1103515245u + 12345u) >> 24) % 255);
    std::vector<uint8_t> file(jpeg.begin(), jpeg.begin() + 2);
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xD9) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        std::vector<uint8_t> segment(jpeg.begin() + at, jpeg.begin() + at + 2 + length);
        at += 2 + length;
        if (marker == 0xC0 || marker == 0xC2) {
            for (size_t k : {5, 7}) {
                segment[k] = 0x40;
                segment[k + 1] = 0x00;
            }
        }
        file.insert(file.end(), segment.begin(), segment.end());
        if (marker != 0xDA) continue;
        const size_t end = at;
        while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0 && (jpeg[at + 1] & 0xF8) != 0xD0)) ++at;
        file.insert(file.end(), jpeg.begin() + end, jpeg.begin() + at);
        if (segment[5 + 2 * segment[4]] == 0) file.insert(file.end(), extra.begin(), extra.end());
    }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

// The tool's own peak memory on a small good image, so that the limits
// below hold for the plain and the instrumented build alike.
long BaselineKb(const ScratchFolder& folder) {
    const std::string small = folder.File("small.png");
    SavePng(small, 16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 100));
    const ToolRun run = RunTool({"corner", small, "1", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.peakResidentKb;
}

constexpr long kAllowanceKb = 64 * 1024;

// Under AddressSanitizer every allocation also marks its shadow, an eighth of
// its size, even where the allocation itself is never written; the largest
// image stated below is 1 GB.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kShadowKb = (1024 * 1024) / 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kShadowKb = (1024 * 1024) / 8;
#else
constexpr long kShadowKb = 0;
#endif
#else
constexpr long kShadowKb = 0;
#endif

TEST(ToolHostileFiles, BombsAreRefusedWithoutTheMemoryTheyState) {
    // Each file states an image of hundreds of megabytes that its data
    // cannot fill: too little data, or data that breaks early.  The tool may
    // spend at most 64 MB plus four times the file's size on it.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"png 1 x 2^28 grey", StatedPng(1, 1u << 28, 0, 4096), "truncated"},
        {"png 1 x 2^28 rgba", StatedPng(1, 1u << 28, 6, 4096), "truncated"},
        {"png 16384^2 rgba", StatedPng(16384, 16384, 6, 200000), "truncated"},
        {"png 16384^2 rgba of noise", NoisyPng(16384, 16384, 1200000), "corrupt"},
        {"jpeg 16384^2 baseline", StatedJpeg(3, false), "truncated"},
        {"jpeg 16384^2 progressive", StatedJpeg(3, true), "truncated"},
        {"jpeg 16384^2 cmyk", StatedJpeg(4, false), "truncated"},
        {"jpeg 16384^2 grey of noise", StatedJpeg(1, false, 600000), "JPEG"},
        {"progressive jpeg 16384^2 grey of noise", StatedJpeg(1, true, 600000), "JPEG"},
    };
    ScratchFolder folder;
    const long baseline = BaselineKb(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("bomb");
        WriteBytes(path, c.file);
        const ToolRun run = RunTool({"corner", path, "0", "0"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_LE(run.peakResidentKb - baseline, kAllowanceKb + kShadowKb + static_cast<long>(4 * c.file.size() / 1024))
            << "peak " << run.peakResidentKb << " KB against " << baseline << " KB for a small image";
    }
}

TEST(ToolHostileFiles, OnlyTheHeaderAndWhatTheImageNeedsAreRead) {
    ScratchFolder folder;
    const long baseline = BaselineKb(folder);
    // Gigabyte files without their pages: a header stating a huge image, and
    // a small image followed by a gigabyte nobody needs.
    auto sparse = [&](const std::string& name, const std::vector<uint8_t>& head, off_t length) {
        const std::string path = folder.File(name);
        WriteBytes(path, head);
        EXPECT_EQ(truncate(path.c_str(), length), 0);
        return path;
    };
    const std::string header = "P6 30000 30000 255\n";
    const std::string huge = sparse("huge.ppm", std::vector<uint8_t>(header.begin(), header.end()), off_t{2} << 30);
    const std::vector<uint8_t> small = EncodePnm(8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 60));
    const std::string padded = sparse("padded.ppm", small, off_t{1} << 30);
    const std::vector<uint8_t> pixels(8 * 8 * 3, 60);
    SavePng(folder.File("small.png"), 8, 8, 3, pixels);
    const std::string paddedPng = sparse("padded.png", ReadBytes(folder.File("small.png")), off_t{1} << 30);
    const std::string paddedJpeg = sparse("padded.jpg", EncodeJpeg(8, 8, 3, pixels, 90, true), off_t{1} << 30);
    const std::string fifo = folder.File("endless.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string mask = folder.File("mask.png");
    SavePng(mask, 8, 8, 1, std::vector<uint8_t>(64, 255));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"refused from its header", {"corner", huge, "0", "0", "--max-pixels", "100"}, 1, "over the limit"},
        {"read as far as its samples", {"corner", padded, "1", "1"}, 0, ""},
        {"read as far as its end chunk", {"corner", paddedPng, "1", "1"}, 0, ""},
        {"read as far as its end marker", {"corner", paddedJpeg, "1", "1"}, 0, ""},
        {"a pipe", {"corner", fifo, "0", "0"}, 1, "not a regular file"},
        {"a device as a frame", {"track", "/dev/zero", "--mask", mask, "-o", folder.path}, 1, "not a regular file"},
        {"a device as a mask", {"fit", padded, "/dev/zero", "-o", folder.File("out.png")}, 1, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_LE(run.peakResidentKb - baseline, kAllowanceKb);
    }
}

bool HasStagedFile(const std::string& folder) {
    for (const std::string& name : ListFolder(folder))
        if (name[0] == '.') return true;
    return false;
}

// Runs the tool and sends it the signal once a file is staged in watched.
ToolRun InterruptOnceStaged(const std::vector<std::string>& arguments, const std::string& watched,
                            int signal) {
    const StartedTool started = StartTool(arguments);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HasStagedFile(watched) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(started.pid, signal);
    return FinishTool(started);
}

// A centred textured object and a rough mask of it a few pixels off.
void SaveSceneAndRoughMask(int32_t width, int32_t height, int32_t radius, const std::string& image,
                           const std::string& mask) {
    SceneOptions options;
    options.width = width;
    options.height = height;
    options.centreX = width / 2;
    options.centreY = height / 2;
    options.radius = radius;
    const Scene scene = MakeScene(options);
    SavePng(image, width, height, 3, scene.rgb);
    std::vector<uint8_t> rough = MakeRoughMask(scene.truth, width, height, 4, 1, 1);
    for (uint8_t& v : rough) v = v != 0 ? 255 : 0;
    SavePng(mask, width, height, 1, rough);
}

TEST(ToolInterrupts, StagedFilesAreRemovedAndTheStatusNamesTheSignal) {
    ScratchFolder folder;
    SaveSceneAndRoughMask(320, 240, 70, folder.File("frame.png"), folder.File("first.png"));
    const std::vector<uint8_t> frame = ReadBytes(folder.File("frame.png"));
    std::vector<std::string> arguments = {"track", "--mask", folder.File("first.png"), "-o",
                                          folder.File("masks"), "--overlay-dir", folder.File("overlays")};
    for (int i = 0; i < 80; ++i) {
        const std::string name = folder.File(std::to_string(100 + i) + ".png");
        WriteBytes(name, frame);
        arguments.push_back(name);
    }
    ASSERT_EQ(mkdir(folder.File("masks").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.File("overlays").c_str(), 0700), 0);

    const std::pair<int, const char*> signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : signals) {
        SCOPED_TRACE(name);
        // Interrupted once the first frame's outputs are staged.
        const ToolRun run = InterruptOnceStaged(arguments, folder.File("overlays"), signal);
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_NE(run.err.find("interrupted by"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("frames written"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(HasStagedFile(folder.File("masks")));
        EXPECT_FALSE(HasStagedFile(folder.File("overlays")));
    }

    {
        // Started with SIGHUP ignored, as nohup starts it, the tool keeps
        // ignoring it and finishes.
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGHUP, &ignore, &previous);
        const StartedTool started = StartTool(arguments);
        sigaction(SIGHUP, &previous, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HasStagedFile(folder.File("overlays")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(started.pid, SIGHUP);
        const ToolRun run = FinishTool(started);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ListFolder(folder.File("masks")).size(), 80u);
    }
    {
        // Folders the run made for its outputs go too.
        std::vector<std::string> fresh = arguments;
        fresh[4] = folder.File("new/masks");
        fresh[6] = folder.File("new/overlays");
        const ToolRun run = InterruptOnceStaged(fresh, folder.File("new/overlays"), SIGINT);
        EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
        EXPECT_FALSE(FileExists(folder.File("new")));
    }
}

// fit makes its outputs on threads of their own; whenever the signal comes,
// no temporary file may stay behind.
TEST(ToolInterrupts, FitWithEveryOutputLeavesNoStagedFileAtAnyMoment) {
    ScratchFolder folder;
    SaveSceneAndRoughMask(1200, 900, 300, folder.File("image.png"), folder.File("rough.png"));
    ASSERT_EQ(mkdir(folder.File("out").c_str(), 0700), 0);
    const std::vector<std::string> arguments = {
        "fit", folder.File("image.png"), folder.File("rough.png"), "-o", folder.File("out/fitted.png"),
        "--overlay", folder.File("out/overlay.png"), "--cutout", folder.File("out/cutout.png")};
    // The moments are fractions of a whole run, so that the signal comes
    // after the tool has set up its handlers and while it works, however
    // fast this build is.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTool(arguments).status, 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    for (const int percent : {40, 55, 70, 80, 90, 97}) {
        SCOPED_TRACE(percent);
        const StartedTool started = StartTool(arguments);
        std::this_thread::sleep_for(whole * percent / 100);
        kill(started.pid, SIGTERM);
        const ToolRun run = FinishTool(started);
        EXPECT_TRUE(run.status == 0 || run.status == 128 + SIGTERM) << run.status << " " << run.err;
        EXPECT_FALSE(HasStagedFile(folder.File("out")));
    }
}

TEST(ToolOutputs, LongestLegalNamesAreWritten) {
    ScratchFolder folder;
    SavePng(folder.File("image.png"), 16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 100));
    SavePng(folder.File("mask.png"), 16, 16, 1, std::vector<uint8_t>(16 * 16, 255));
    std::string accented;
    while (accented.size() < 250) accented += "\xC3\xA9";  // two bytes each
    const std::vector<std::string> names = {std::string(200, 'a') + ".png", std::string(244, 'b') + ".png",
                                            std::string(251, 'c') + ".png", accented + "a.png"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        const std::string out = folder.File("out");
        mkdir(out.c_str(), 0700);
        const ToolRun run = RunTool({"fit", folder.File("image.png"), folder.File("mask.png"), "-o", out + "/" + name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ListFolder(out), std::vector<std::string>{name});
        std::filesystem::remove_all(out);
    }
}

TEST(ToolOutputs, CornersThatCannotBePrintedAreAFailure) {
    ScratchFolder folder;
    constexpr int32_t kSide = 64;
    std::vector<uint8_t> image(kSide * kSide, 0), marks(kSide * kSide, 0);
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x) image[y * kSide + x] = 255;
    for (auto [cx, cy] : {std::pair{17, 17}, {46, 17}, {46, 46}, {17, 46}})
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x) marks[y * kSide + x] = 255;
    SavePng(folder.File("image.png"), kSide, kSide, 1, image);
    SavePng(folder.File("marks.png"), kSide, kSide, 1, marks);
    const std::vector<std::vector<std::string>> commands = {
        {"corner", folder.File("image.png"), "16", "16"},
        {"corners", folder.File("image.png"), folder.File("marks.png"), "-o", folder.File("polygon.png")},
    };
    for (const auto& command : commands) {
        for (const char* stdoutPath : {"/dev/full", "-"}) {
            SCOPED_TRACE(command[0] + " to " + stdoutPath);
            const ToolRun run = RunTool(command, stdoutPath);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("cannot write the corners to standard output"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
