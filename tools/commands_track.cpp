// zefo track: a sequence of frames, from image files or a video.  Reading,
// fitting and writing run on three threads, a few frames apart.  All
// outputs are staged (videos too, under temporary names that the interrupt
// handler knows) and committed together at the end, so a run that fails or
// is interrupted on a late frame changes nothing and leaves nothing behind.
#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "boxed_fit.h"
#include "commands_track.h"
#include "commands_common.h"
#include "demo_scene.h"
#include "frame_source.h"
#include "image_write.h"
#include "interrupt.h"
#include "render.h"
#include "video_io.h"
#include "work_queue.h"
#include "zefo_obj.h"

namespace {

constexpr size_t kQueueFrames = 4;

std::string Duration(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof(text), "%ld:%02ld", total / 60, total % 60);
    return text;
}

// The bar, the frames per second and the time left (when the number of
// frames is known).
void ShowProgress(int64_t done, int64_t total, double seconds) {
    constexpr int64_t kBarWidth = 30;
    const double rate = seconds > 0.0 ? done / seconds : 0.0;
    char bar[kBarWidth + 1];
    const int64_t filled = total > 0 ? std::min(kBarWidth, done * kBarWidth / total) : 0;
    for (int64_t i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    std::string left = "--:--";
    if (total > 0 && rate > 0.0 && done <= total) left = Duration((total - done) / rate);
    if (total > 0) {
        std::fprintf(stderr, "\r\033[Ktrack [%s] %lld/%lld frames, %.1f frames/s, %s left", bar,
                     static_cast<long long>(done), static_cast<long long>(total), rate,
                     left.c_str());
    } else {
        std::fprintf(stderr, "\r\033[Ktrack %lld frames, %.1f frames/s", static_cast<long long>(done),
                     rate);
    }
    std::fflush(stderr);
}

size_t CountObject(const std::vector<uint8_t>& mask) {
    size_t count = 0;
    for (uint8_t value : mask) count += value != 0;
    return count;
}

// Takes (true) or holds back (false) the interrupt signals on the calling
// thread for the life of the record, or until Restore.
class InterruptsOnThisThread {
public:
    explicit InterruptsOnThisThread(bool take) {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
        pthread_sigmask(take ? SIG_UNBLOCK : SIG_BLOCK, &set, &previous_);
    }
    ~InterruptsOnThisThread() { Restore(); }
    InterruptsOnThisThread(const InterruptsOnThisThread&) = delete;
    InterruptsOnThisThread& operator=(const InterruptsOnThisThread&) = delete;
    void Restore() {
        if (restored_) return;
        restored_ = true;
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t previous_;
    bool restored_ = false;
};

// What the fitting thread hands to the writing thread.
struct FittedFrame {
    SourceFrame frame;
    std::vector<uint8_t> start;  // the mask the frame's fit started from
    std::vector<uint8_t> mask;   // 0/1
};

// The fitting of one sequence, by either method.
class Fitter {
public:
    Fitter(const TrackOptions& options, const FitSettings& settings, const zefo::FitBox& box)
        : options_(options), settings_(settings), box_(box) {
        // One workspace for the whole sequence: every frame has the same
        // size, so the frames after the first allocate nothing.  Without one
        // the frames are fitted by the stateless call, which gives the same
        // masks.
        if (options_.method != "tracker") workspace_ = CreateFittingWorkspace();
    }
    ~Fitter() {
        TrackerDestroy(tracker_);
        DestroyFittingWorkspace(workspace_);
    }
    Fitter(const Fitter&) = delete;
    Fitter& operator=(const Fitter&) = delete;

    int Fit(const PlaneSet& planes, std::vector<uint8_t>* mask, std::string* warning) {
        if (options_.method != "tracker")
            return FitWithSettings(planes, mask, settings_, box_, warning, workspace_);
        const ImagePlanes record{planes.plane[0].data(), planes.plane[1].data(),
                                 planes.plane[2].data()};
        if (tracker_ == nullptr) {
            TrackerOptions trackerOptions{};
            trackerOptions.searchRange = options_.searchRange;
            trackerOptions.bandWidth = options_.band;
            return TrackerCreate(&tracker_, &record, planes.width, planes.height, mask->data(),
                                 &trackerOptions);
        }
        return TrackerNext(tracker_, &record, mask->data());
    }

private:
    const TrackOptions& options_;
    const FitSettings& settings_;
    zefo::FitBox box_;
    Tracker* tracker_ = nullptr;
    FittingWorkspace* workspace_ = nullptr;
};

// Where the writing thread puts a frame's outputs.
struct Outputs {
    std::string maskFolder;
    std::string overlayFolder;
    std::unique_ptr<VideoWriter> maskVideo;
    std::unique_ptr<VideoWriter> overlayVideo;
    std::vector<std::string> inputs;
    std::map<std::string, int64_t> names;  // output name -> frame number
};

// Stages one frame's outputs; the message names the file.
bool WriteFrame(const FittedFrame& fitted, Outputs* outputs, StagedOutputs* staged,
                std::string* error) {
    const DecodedImage& image = fitted.frame.image;
    const int32_t width = image.width, height = image.height;
    const auto [place, fresh] = outputs->names.emplace(fitted.frame.name, fitted.frame.number);
    if (!fresh && (!outputs->maskFolder.empty() || !outputs->overlayFolder.empty())) {
        *error = "frames " + std::to_string(place->second) + " and " +
                 std::to_string(fitted.frame.number) + " would both be written as " +
                 fitted.frame.name + ".png";
        return false;
    }
    const auto checked = [&](const std::string& path) {
        for (const std::string& input : outputs->inputs) {
            if (SameFile(path, input)) {
                *error = "will not overwrite the input " + input;
                return false;
            }
        }
        return true;
    };
    const std::vector<uint8_t> grey = MaskToGrey(fitted.mask);
    if (!outputs->maskFolder.empty()) {
        const std::string path = JoinPath(outputs->maskFolder, fitted.frame.name + ".png");
        if (!checked(path) || !StagePng(path, width, height, 1, grey.data(), staged, error))
            return false;
    }
    if (outputs->maskVideo != nullptr && !outputs->maskVideo->Write(grey.data(), error)) return false;
    if (!outputs->overlayFolder.empty() || outputs->overlayVideo != nullptr) {
        const std::vector<uint8_t> overlay = MakeOverlay(image, fitted.start, fitted.mask);
        if (!outputs->overlayFolder.empty()) {
            const std::string path = JoinPath(outputs->overlayFolder, fitted.frame.name + ".png");
            if (!checked(path) || !StagePng(path, width, height, 3, overlay.data(), staged, error))
                return false;
        }
        if (outputs->overlayVideo != nullptr && !outputs->overlayVideo->Write(overlay.data(), error))
            return false;
    }
    return true;
}

}  // namespace

int RunTrack(const TrackOptions& options) {
#ifdef __GLIBC__
    // Every frame needs buffers of the same sizes: freed ones stay in the
    // process for the next frame instead of going back to the system and
    // being faulted in again, which took longer than decoding the frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    if (options.outputFolder.empty() && options.overlayFolder.empty() &&
        options.maskVideo.empty() && options.overlayVideo.empty()) {
        return Report(kExitUsage, "track writes nothing: give -o DIR, --mask-video, "
                                  "--overlay-dir or --overlay-video");
    }
    const bool tracker = options.method == "tracker";
    if (tracker && !options.settings.box.empty())
        return Report(kExitUsage, "--box needs --method colour or blocks (the tracker fits the whole frame)");
    if (tracker && options.band > 64)
        return Report(kExitUsage, "--band of the tracker is 1 to 64 pixels, got " + std::to_string(options.band));
    // The other methods fit each frame as zefo fit does (the parser has set
    // their method and band).
    const FitSettings& settings = options.settings;
    FrameSource source;
    std::string error;
    bool usageError = false;
    if (!source.Open(options.frames, settings.maxPixels, &error, &usageError))
        return Report(usageError ? kExitUsage : kExitFailed, error);
    const int32_t width = source.Width(), height = source.Height();
    if (!source.IsVideo()) {
        // Two frames of one name would write one file.
        std::map<std::string, size_t> stems;
        for (size_t i = 0; i < source.Files().size(); ++i) {
            const std::string stem = StemOf(source.Files()[i]);
            const auto [place, fresh] = stems.emplace(stem, i);
            if (!fresh && !(options.outputFolder.empty() && options.overlayFolder.empty())) {
                return Report(kExitUsage,
                              "frames " + source.Files()[place->second] + " and " +
                                  source.Files()[i] + " would both be written to " +
                                  JoinPath(options.outputFolder.empty() ? options.overlayFolder
                                                                        : options.outputFolder,
                                           stem + ".png"));
            }
        }
    }

    Outputs outputs;
    outputs.maskFolder = options.outputFolder;
    outputs.overlayFolder = options.overlayFolder;
    outputs.inputs = source.Files();
    outputs.inputs.push_back(options.mask);
    // The first frame's outputs stand for all: folders writable, no input
    // overwritten.
    std::vector<PlannedOutput> planned;
    if (!outputs.maskFolder.empty())
        planned.push_back({JoinPath(outputs.maskFolder, source.FirstName() + ".png"), "-o"});
    if (!outputs.overlayFolder.empty())
        planned.push_back({JoinPath(outputs.overlayFolder, source.FirstName() + ".png"), "--overlay-dir"});
    if (!options.maskVideo.empty())
        planned.push_back({options.maskVideo, "--mask-video", ".mkv", "Matroska"});
    if (!options.overlayVideo.empty())
        planned.push_back({options.overlayVideo, "--overlay-video", ".mp4", "MP4"});
    MadeFolders made;
    const int checked = CheckOutputs(planned, outputs.inputs, &made);
    if (checked != kExitDone) return checked;

    std::vector<uint8_t> mask;
    if (!LoadMask(options.mask, settings.maxPixels, source.Files()[0], width, height, &mask))
        return kExitFailed;
    zefo::FitBox box;
    if (!ParseBox(settings.box, width, height, &box)) return kExitUsage;

    const bool overlays = !outputs.overlayFolder.empty() || !options.overlayVideo.empty();
    CountWrittenAs("frames", overlays ? 2 : 1);
    StagedOutputs staged;
    const int32_t rateNumerator = source.RateNumerator(), rateDenominator = source.RateDenominator();
    const struct {
        const std::string& path;
        VideoKind kind;
        std::unique_ptr<VideoWriter>* writer;
    } videos[] = {{options.maskVideo, VideoKind::GreyLossless, &outputs.maskVideo},
                  {options.overlayVideo, VideoKind::Overlay, &outputs.overlayVideo}};
    for (const auto& video : videos) {
        if (video.path.empty()) continue;
        std::string temporary;
        if (!StageTemporaryFile(video.path, &staged, &temporary, &error))
            return Report(kExitFailed, error);
        *video.writer = std::make_unique<VideoWriter>();
        std::string failure;
        if (!(*video.writer)->Open(temporary, video.kind, width, height, rateNumerator,
                                   rateDenominator, &failure))
            return Report(kExitFailed, video.path + ": " + failure);
    }

    // Reading on one thread, writing on another, fitting on this one.  Only
    // the writing thread, which stages the files, takes the interrupts: the
    // handler then never runs while the record of staged files is being
    // changed, as the record's own holding of the signals covers one
    // thread only.  The reader and the library's decoder threads inherit
    // this thread's mask.
    InterruptsOnThisThread blocked(false);
    WorkQueue<SourceFrame> decoded(kQueueFrames);
    WorkQueue<FittedFrame> fitted(kQueueFrames);
    std::string readError, writeError;
    bool readFailed = false, writeFailed = false;
    std::thread reader([&] {
        for (;;) {
            SourceFrame frame;
            const int got = source.Next(&frame, &readError);
            if (got < 0) readFailed = true;
            if (got <= 0 || !decoded.Push(std::move(frame))) break;
        }
        decoded.Close();
    });
    std::thread writer([&] {
        const InterruptsOnThisThread taken(true);
        while (std::optional<FittedFrame> frame = fitted.Pop()) {
            if (!WriteFrame(*frame, &outputs, &staged, &writeError)) {
                writeFailed = true;
                break;
            }
        }
        fitted.Close();
    });
    const auto stop = [&] {
        decoded.Close();
        fitted.Close();
        reader.join();
        writer.join();
        blocked.Restore();
    };

    const bool terminal = isatty(fileno(stderr)) != 0;
    const int64_t total = source.Count();
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    Fitter fitter(options, settings, box);
    int64_t done = 0;
    bool warned = false;
    std::string failureMessage;
    if (terminal) ShowProgress(0, total, 0.0);
    while (std::optional<SourceFrame> frame = decoded.Pop()) {
        const PlaneSet planes = MakePlanes(frame->image, settings.choice.planes);
        FittedFrame result;
        result.start = mask;
        std::string warning;
        const int status = fitter.Fit(planes, &mask, &warning);
        if (status != ZEFO_OK) {
            if (terminal) std::fputc('\n', stderr);
            stop();
            return ReportLibraryFailure(status, source.IsVideo() ? source.Files()[0] + " frame " +
                                                                       std::to_string(frame->number)
                                                                 : source.Files()[done]);
        }
        ++done;
        if (tracker && warning.empty())
            warning = zefo::EmptyFitWarning(CountObject(result.start) == 0, CountObject(mask) == 0);
        if (!warned && !warning.empty()) {
            // An empty mask stays empty: one warning says it.
            if (terminal) std::fputs("\r\033[K", stderr);
            const std::string what = source.IsVideo() ? source.Files()[0] + " frame " +
                                                            std::to_string(frame->number)
                                                      : source.Files()[done - 1];
            Warn(what + ": " + warning +
                 (total < 0 || done < total ? "; the later frames are fitted from it" : ""));
            warned = true;
        }
        if (options.verbose) {
            if (terminal) std::fputs("\r\033[K", stderr);
            const std::string position = total > 0 ? std::to_string(frame->number) + "/" +
                                                         std::to_string(total)
                                                   : std::to_string(frame->number);
            std::fprintf(stderr, "frame %s %s: %zu object pixels, IoU with its start mask %.3f\n",
                         position.c_str(), frame->name.c_str(), CountObject(mask),
                         MaskIou(result.start, mask));
        }
        result.mask = mask;
        result.frame = std::move(*frame);
        if (!fitted.Push(std::move(result))) break;
        if (terminal) ShowProgress(done, total, seconds());
    }
    stop();
    if (terminal) std::fputc('\n', stderr);
    if (readFailed) return Report(kExitFailed, readError);
    if (writeFailed) return Report(kExitFailed, writeError);
    if (done == 0) return Report(kExitFailed, source.Files()[0] + ": the video holds no frames");
    for (const auto& video : videos) {
        if (*video.writer == nullptr) continue;
        if (!(*video.writer)->Finish(&failureMessage))
            return Report(kExitFailed, video.path + ": " + failureMessage);
    }
    if (!CommitOutputs(&staged, &error)) return Report(kExitFailed, error);
    made.keep = true;
    return kExitDone;
}
