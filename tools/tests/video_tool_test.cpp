// zefo track on video files: a short clip is made here with the same
// libraries the tool reads it with, tracked, and spoilt in each way a real
// file can be.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "demo_scene.h"
#include "frame_source.h"
#include "tool_test_support.h"
#include "video_io.h"

namespace {

// The scenes, clips and full-size masks here share this frame size. WriteClip passes the writer
// bare pixel pointers, so a scene of another size would be read with the wrong row length.
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// A textured star moving 2 px right and 1 px down per frame.
std::vector<Scene> MovingStar(int frames) {
    std::vector<Scene> scenes;
    for (int k = 0; k < frames; ++k) {
        SceneOptions options;
        options.width = kWidth;
        options.height = kHeight;
        // The centre is (60, 55) in frame 0 and (82, 66) in the last of 12 frames, well inside 160
        // by 120. In a long clip it passes the right edge from k = 50 on, which matters only to
        // tests that check the masks.
        options.centreX = 60 + 2 * k;
        options.centreY = 55 + k;
        options.radius = 30;
        // The seed is the same in each frame, so the scenes differ in nothing but the centre.
        options.seed = 5;
        scenes.push_back(MakeScene(options));
    }
    return scenes;
}

// The assertions return from this helper alone: after a failure the test is marked as failed, but
// the caller carries on with whatever file is there.
void WriteClip(const std::string& path, const std::vector<Scene>& scenes, VideoKind kind) {
    VideoWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, kind, kWidth, kHeight, 25, 1, &error)) << error;
    for (const Scene& scene : scenes) ASSERT_TRUE(writer.Write(scene.rgb.data(), &error)) << error;
    // Finish comes after the last frame and is checked like the writes, since a clip that was not
    // completed would make the later checks meaningless.
    ASSERT_TRUE(writer.Finish(&error)) << error;
}

// The checks are EXPECT, not ASSERT, because a fatal assertion needs a function that returns void.
// After a failure the frames read so far are still returned.
std::vector<DecodedImage> ReadClip(const std::string& path) {
    VideoReader reader;
    std::string error;
    std::vector<DecodedImage> frames;
    EXPECT_TRUE(reader.Open(path, int64_t{1} << 28, &error)) << error;
    for (;;) {
        DecodedImage frame;
        const int got = reader.Next(&frame, &error);
        EXPECT_GE(got, 0) << error;
        // Next gives a positive number for a frame, 0 at the end and a negative one on error. An
        // error has already failed the test above and must also leave the loop, or it could repeat
        // without end.
        if (got <= 0) break;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Any non-zero sample becomes value and zero stays zero: with value 255, the samples 0, 1, 7
// become 0, 255, 255.
std::vector<uint8_t> Scaled(const std::vector<uint8_t>& mask, uint8_t value) {
    std::vector<uint8_t> out(mask.size());
    for (size_t i = 0; i < mask.size(); ++i) out[i] = mask[i] != 0 ? value : 0;
    return out;
}

// Takes the first channel of each pixel and drops the rest, so with three channels it reads
// samples 0, 3, 6 and so on. That loses nothing where the channels are equal, as in a grey video
// decoded to RGB.
std::vector<uint8_t> Grey(const DecodedImage& image) {
    std::vector<uint8_t> grey(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = image.pixels[i * image.channels];
    return grey;
}

// The paths point into the clip's own folder, so they are good only while the Clip lives.
// ScratchFolder cannot be copied, hence neither can a Clip, and MakeClip fills one in place.
struct Clip {
    ScratchFolder folder;
    std::vector<Scene> scenes;
    std::string video;
    std::string mask;
};

// Needs at least one frame, because the mask is made from the first scene.
void MakeClip(Clip* clip, int frames) {
    clip->scenes = MovingStar(frames);
    clip->video = clip->folder.File("clip.mp4");
    WriteClip(clip->video, clip->scenes, VideoKind::Overlay);
    clip->mask = clip->folder.File("first.png");
    // The tool starts from a roughened form of the first frame's true mask, stored as 0 and 255 in
    // a one-channel PNG.
    SavePng(clip->mask, kWidth, kHeight, 1,
            Scaled(MakeRoughMask(clip->scenes[0].truth, kWidth, kHeight, 2, 1, 1), 255));
}

TEST(ToolVideo, TracksAClipIntoNumberedMasksAndVideos) {
    Clip clip;
    MakeClip(&clip, 12);
    const std::string masks = clip.folder.File("masks");
    ASSERT_EQ(mkdir(masks.c_str(), 0755), 0);
    const std::string maskVideo = clip.folder.File("masks.mkv");
    const std::string overlayVideo = clip.folder.File("check.mp4");
    // Both methods write to the same folder and file names, so the second run also has to replace
    // the first one's results and add nothing beside them.
    for (const char* method : {"tracker", "blocks"}) {
        SCOPED_TRACE(method);
        const ToolRun run = RunTool({"track", clip.video, "--mask", clip.mask, "-o", masks,
                                     "--mask-video", maskVideo, "--overlay-video", overlayVideo,
                                     "--method", method});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> expected;
        // File numbers start at 1 while the scenes start at 0: expected[k] belongs to scenes[k],
        // and the messages below print k + 1.
        for (int k = 1; k <= 12; ++k) expected.push_back(FrameNumberName(k) + ".png");
        EXPECT_EQ(ListFolder(masks), expected);
        // The mask video holds exactly the PNG masks, frame by frame.
        const std::vector<DecodedImage> fromVideo = ReadClip(maskVideo);
        ASSERT_EQ(fromVideo.size(), 12u);
        for (int k = 0; k < 12; ++k) {
            const DecodedImage png = LoadDecoded(masks + "/" + expected[k]);
            // Comparing whole vectors also checks the sizes, so a PNG mask with more than one
            // channel would fail here.
            EXPECT_EQ(Grey(fromVideo[k]), png.pixels) << "frame " << k + 1;
            // Each mask is held against the truth of its own frame, so a mask left at the first
            // position would drift away from it as the star moves.
            EXPECT_GT(MaskIou(png.pixels, clip.scenes[k].truth), 0.9) << "frame " << k + 1;
        }
        EXPECT_EQ(ReadClip(overlayVideo).size(), 12u);
        // The exact listing shows that no temporary file stays beside the outputs.
        EXPECT_EQ(ListFolder(clip.folder.path),
                  (std::vector<std::string>{"check.mp4", "clip.mp4", "first.png", "masks",
                                            "masks.mkv"}));
    }
}

TEST(ToolVideo, FramesFromAFolderOrAListFileLikeFilesGivenOneByOne) {
    Clip clip;
    clip.scenes = MovingStar(4);
    const std::string frames = clip.folder.File("frames");
    ASSERT_EQ(mkdir(frames.c_str(), 0755), 0);
    std::string list;
    for (int k = 0; k < 4; ++k) {
        std::string name = "f";
        name.append(std::to_string(k)).append(".png");
        SavePng(frames + "/" + name, kWidth, kHeight, 3, clip.scenes[k].rgb);
        // The entries are relative to the folder that holds list.txt, not to the folder of the
        // frames themselves.
        list.append("frames/").append(name).append("\n");
    }
    WriteBytes(clip.folder.File("list.txt"), std::vector<uint8_t>(list.begin(), list.end()));
    SavePng(clip.folder.File("first.png"), kWidth, kHeight, 1, Scaled(clip.scenes[0].truth, 255));
    std::vector<std::vector<uint8_t>> results;
    // The three forms are the folder, the list file and the four paths. They must name the same
    // frames in the same order for the results to agree.
    for (const std::vector<std::string>& inputs :
         {std::vector<std::string>{frames}, std::vector<std::string>{clip.folder.File("list.txt")},
          std::vector<std::string>{frames + "/f0.png", frames + "/f1.png", frames + "/f2.png",
                                   frames + "/f3.png"}}) {
        // The number of results so far names the folder, giving out0, out1 and out2, so no run can
        // pass on the files of an earlier one.
        const std::string out = clip.folder.File("out" + std::to_string(results.size()));
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        std::vector<std::string> arguments{"track"};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        arguments.insert(arguments.end(), {"--mask", clip.folder.File("first.png"), "-o", out});
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ListFolder(out),
                  (std::vector<std::string>{"f0.png", "f1.png", "f2.png", "f3.png"}));
        // Only the last mask is kept, as bytes of the file. Tracking reaches it through the frames
        // before it, so it stands for the whole run.
        results.push_back(ReadBytes(out + "/f3.png"));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// Replaces the first occurrence of what in bytes (same length).
bool Patch(std::vector<uint8_t>* bytes, const std::string& what, const std::string& with) {
    // The copy writes all of with from the match onwards and does not check the room left, so the
    // equal length is the caller's duty. When nothing matches, bytes stays as it was and the
    // result is false.
    const auto at = std::search(bytes->begin(), bytes->end(), what.begin(), what.end());
    if (at == bytes->end()) return false;
    std::copy(with.begin(), with.end(), at);
    return true;
}

// A WAV file of silence: a stream, but no video.
std::vector<uint8_t> SilentWav() {
    // At 8000 samples per second this is one second of sound, 16000 bytes of data at two bytes a
    // sample.
    const uint32_t samples = 8000;
    std::vector<uint8_t> wav;
    const auto put = [&](uint32_t value, int bytes) {
        // WAV numbers are little-endian, so the lowest byte goes first: put(16000, 4) appends 80
        // 3E 00 00 in hexadecimal.
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // Copies exactly four characters and no closing zero, which is why the format tag is written
    // with a space at its end.
    const auto text = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    text("RIFF");
    // The RIFF size leaves out its own first 8 bytes. The 36 are 4 for WAVE, 24 for the format
    // chunk and 8 for the data header, so the field holds 16036 and the file has 16044 bytes.
    put(36 + samples * 2, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);     // PCM
    put(1, 2);     // one channel
    put(8000, 4);  // samples per second
    // Bytes per second, then bytes per sample, then bits per sample: 8000 times 2, 2 and 16. The
    // three have to agree with each other.
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    text("data");
    put(samples * 2, 4);
    wav.resize(wav.size() + samples * 2, 0);
    return wav;
}

TEST(ToolVideo, BadVideoInputFailsInOneLineAndWritesNothing) {
    Clip clip;
    MakeClip(&clip, 10);
    const std::string lossless = clip.folder.File("lossless.mkv");
    WriteClip(lossless, clip.scenes, VideoKind::GreyLossless);
    const std::vector<uint8_t> mp4 = ReadBytes(clip.video), mkv = ReadBytes(lossless);
    const std::string in = clip.folder.File("in");
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);

    std::vector<uint8_t> damaged = mkv;
    // XOR with a non-zero value changes each of the 64 bytes for certain and keeps the file's
    // length, so this is damage and not truncation.
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] ^= 0x5a;
    std::vector<uint8_t> unsupported = mkv;
    // The new codec name has the same length, so the sizes and offsets in the container still
    // hold. The assertion makes sure that the name was found, or the case would run on an intact
    // file.
    ASSERT_TRUE(Patch(&unsupported, "FFV1", "ZZZZ"));
    WriteBytes(in + "/mp4-cut.mp4", std::vector<uint8_t>(mp4.begin(), mp4.begin() + mp4.size() / 2));
    WriteBytes(in + "/mkv-cut.mkv", std::vector<uint8_t>(mkv.begin(), mkv.begin() + mkv.size() / 2));
    WriteBytes(in + "/damaged.mkv", damaged);
    WriteBytes(in + "/unknown-codec.mkv", unsupported);
    WriteBytes(in + "/silence.wav", SilentWav());
    WriteBytes(in + "/empty.mp4", {});
    // A valid mask of 80 by 120 with every pixel set, so its width is the only thing wrong with
    // it.
    SavePng(in + "/small-mask.png", kWidth / 2, kHeight, 1,
            std::vector<uint8_t>(kWidth / 2 * kHeight, 255));
    WriteBytes(in + "/clip.mp4", mp4);

    const struct {
        const char* name;
        std::string video;
        std::string mask;
        const char* says;
    } cases[] = {
        {"truncated MP4", in + "/mp4-cut.mp4", clip.mask, "truncated"},
        {"truncated Matroska", in + "/mkv-cut.mkv", clip.mask, "truncated"},
        {"damaged Matroska", in + "/damaged.mkv", clip.mask, "damaged"},
        {"unsupported codec", in + "/unknown-codec.mkv", clip.mask, "not supported"},
        {"no video stream", in + "/silence.wav", clip.mask, "no video stream"},
        {"empty file", in + "/empty.mp4", clip.mask, "empty.mp4"},
        {"first mask of the wrong size", in + "/clip.mp4", in + "/small-mask.png", "small-mask.png"},
    };
    // The cases share this folder, and each must leave it empty. A file left by one would also
    // fail the listing of those after it.
    const std::string out = clip.folder.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool({"track", c.video, "--mask", c.mask, "-o", out, "--mask-video",
                                     out + "/masks.mkv", "--overlay-video", out + "/check.mp4"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // A reverse search limited to position 0 can match only at the start, so this checks the
        // prefix of the line.
        EXPECT_EQ(run.err.rfind("zefo: ", 0), 0u) << run.err;
        EXPECT_EQ(ListFolder(out), std::vector<std::string>{}) << "left behind";
    }
}

TEST(ToolVideo, AnInterruptedRunLeavesNothingBehind) {
    Clip clip;
    // The clip is long so that the signal arrives while frames are still being tracked. A run that
    // ended first would exit with 0 and fail the status check.
    MakeClip(&clip, 150);
    const std::string out = clip.folder.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            // Keeps the tool's messages out of the test's own output.
            dup2(null, 2);
            const std::string outMkv = out + "/masks.mkv";
            execl(ZEFO_TOOL_PATH, ZEFO_TOOL_PATH, "track", clip.video.c_str(), "--mask",
                  clip.mask.c_str(), "-o", out.c_str(), "--mask-video", outMkv.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if the tool could not be started. _exit skips the exit handlers and
            // buffers copied from the test process, and 127 matches neither expected status.
            _exit(127);
        }
        // Wait until the run has begun writing, then interrupt it.  A slow
        // start (a sanitizer build on a busy machine) can take seconds, and a
        // signal before the tool has set its handlers would end it outright.
        for (int i = 0; i < 6000; ++i) {
            // A name that begins with a dot and is longer than two characters is taken as the
            // tool's working file, which leaves out "." and "..". With 6000 rounds of 5 ms the
            // wait gives up after some 30 seconds, and the signal is then sent all the same.
            bool started = false;
            DIR* folder = opendir(out.c_str());
            while (dirent* entry = folder != nullptr ? readdir(folder) : nullptr)
                started = started || (entry->d_name[0] == '.' && std::strlen(entry->d_name) > 2);
            if (folder != nullptr) closedir(folder);
            if (started) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the tool died of its signal";
        // The tool has to catch the signal, clean up and exit by itself with 128 plus its number:
        // 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(ListFolder(out), std::vector<std::string>{});
    }
}

TEST(ToolVideo, TheProgressBarShowsTheRateAndTheTimeLeft) {
    Clip clip;
    MakeClip(&clip, 6);
    const std::string out = clip.folder.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // Standard error on a terminal, as a user runs the tool.
    int terminal = -1;
    // The child gets a new pseudo-terminal as its standard input, output and error, and the parent
    // reads all it shows through terminal.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(ZEFO_TOOL_PATH, ZEFO_TOOL_PATH, "track", clip.video.c_str(), "--mask", clip.mask.c_str(),
              "-o", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        // Reading goes on to the end before waitpid, as a child that fills the terminal's buffer
        // would block while the parent waited for it. On Linux the read fails once the other side
        // is closed, so an error ends the loop like an end of file.
        const ssize_t got = read(terminal, buffer, sizeof(buffer));
        if (got <= 0) break;  // the terminal closes with the tool
        shown.append(buffer, static_cast<size_t>(got));
    }
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // The captured text holds each state the bar went through, so these searches find the final
    // one wherever it stands.
    EXPECT_NE(shown.find("6/6 frames"), std::string::npos) << shown;
    EXPECT_NE(shown.find("frames/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("0:00 left"), std::string::npos) << shown;
}

}  // namespace
