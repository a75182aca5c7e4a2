// zefo track: a sequence of frames, each fitted from the previous frame's
// fitted mask.  All outputs are staged and committed together at the end, so
// a run that fails on a late frame changes nothing.
#include <cstdio>
#include <map>
#include <memory>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "commands.h"
#include "commands_common.h"
#include "demo_scene.h"
#include "image_write.h"
#include "interrupt.h"
#include "render.h"
#include "zefo_obj.h"

namespace {

// The file name without its folder and its last extension.
std::string StemOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

void ShowProgress(size_t done, size_t total) {
    constexpr size_t kBarWidth = 30;
    const size_t filled = total == 0 ? kBarWidth : done * kBarWidth / total;
    char bar[kBarWidth + 1];
    for (size_t i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r\033[Ktrack [%s] %zu/%zu frames", bar, done, total);
    std::fflush(stderr);
}

size_t CountObject(const std::vector<uint8_t>& mask) {
    size_t count = 0;
    for (uint8_t value : mask) count += value != 0;
    return count;
}

// Checks every frame's header before the first fit, so that a bad frame
// late in the sequence is found before any work is done.
bool CheckFrames(const TrackOptions& options, int32_t* width, int32_t* height) {
    for (size_t i = 0; i < options.frames.size(); ++i) {
        const std::string& frame = options.frames[i];
        ImageError error;
        ImageInfo info;
        if (!ReadImageFileInfo(frame, options.settings.maxPixels, &info, &error)) {
            Report(kExitFailed, frame + ": " + error.message);
            return false;
        }
        if (i == 0) {
            *width = info.width;
            *height = info.height;
        } else if (info.width != *width || info.height != *height) {
            Report(kExitFailed, frame + ": the frame is " + std::to_string(info.width) + "x" +
                                    std::to_string(info.height) + " but " + options.frames[0] +
                                    " is " + std::to_string(*width) + "x" +
                                    std::to_string(*height));
            return false;
        }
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
    const bool overlays = !options.overlayFolder.empty();
    std::vector<PlannedOutput> outputs;
    std::map<std::string, size_t> stems;
    for (size_t i = 0; i < options.frames.size(); ++i) {
        const std::string stem = StemOf(options.frames[i]);
        const auto [place, fresh] = stems.emplace(stem, i);
        if (!fresh) {
            return Report(kExitUsage, "frames " + options.frames[place->second] + " and " +
                                          options.frames[i] + " would both be written to " +
                                          JoinPath(options.outputFolder, stem + ".png"));
        }
        outputs.push_back({JoinPath(options.outputFolder, stem + ".png"), "-o"});
    }
    if (overlays) {
        for (size_t i = 0; i < options.frames.size(); ++i)
            outputs.push_back({JoinPath(options.overlayFolder, StemOf(options.frames[i]) + ".png"),
                               "--overlay-dir"});
    }
    std::vector<std::string> inputs = options.frames;
    inputs.push_back(options.mask);
    MadeFolders made;
    const int checked = CheckOutputs(outputs, inputs, &made);
    if (checked != kExitDone) return checked;

    const FitSettings& settings = options.settings;
    int32_t width = 0, height = 0;
    if (!CheckFrames(options, &width, &height)) return kExitFailed;
    std::vector<uint8_t> mask;
    if (!LoadMask(options.mask, settings.maxPixels, options.frames[0], width, height, &mask))
        return kExitFailed;
    zefo::PixelBox box;
    if (!ParseBox(settings.box, width, height, &box)) return kExitUsage;

    // One workspace for the whole sequence: every frame has the same size,
    // so the frames after the first allocate nothing.  Without one the
    // frames are fitted by the stateless call, which gives the same masks.
    const std::unique_ptr<FittingWorkspace, void (*)(FittingWorkspace*)> workspace(CreateFittingWorkspace(),
                                                                                   DestroyFittingWorkspace);
    CountWrittenAs("frames", overlays ? 2 : 1);
    const bool terminal = isatty(fileno(stderr)) != 0;
    const size_t total = options.frames.size();
    StagedOutputs staged;
    std::string error;
    if (terminal) ShowProgress(0, total);
    bool warned = false;  // an empty mask stays empty: one warning says it
    for (size_t i = 0; i < total; ++i) {
        const std::string& frame = options.frames[i];
        DecodedImage image;
        if (!LoadImage(frame, settings.maxPixels, &image)) return kExitFailed;
        const PlaneSet planes = MakePlanes(image, settings.choice.planes);
        const std::vector<uint8_t> previous = mask;
        std::string warning;
        const int status = FitWithSettings(planes, &mask, settings, box, &warning, workspace.get());
        if (status != ZEFO_OK) {
            if (terminal) std::fputc('\n', stderr);
            return ReportLibraryFailure(status, frame);
        }
        if (!warning.empty() && !warned) {
            if (terminal) std::fputs("\r\033[K", stderr);
            Warn(frame + ": " + warning +
                 (i + 1 < total ? "; the later frames are fitted from it" : ""));
            warned = true;
        }
        const std::vector<uint8_t> grey = MaskToGrey(mask);
        bool done = StagePng(outputs[i].path, width, height, 1, grey.data(), &staged, &error);
        if (done && overlays) {
            const std::vector<uint8_t> overlay = MakeOverlay(image, previous, mask);
            done = StagePng(outputs[total + i].path, width, height, 3, overlay.data(), &staged,
                            &error);
        }
        if (!done) {
            if (terminal) std::fputc('\n', stderr);
            return Report(kExitFailed, error);
        }
        if (options.verbose) {
            if (terminal) std::fputs("\r\033[K", stderr);
            std::fprintf(stderr, "frame %zu/%zu %s: %zu object pixels, IoU with its start mask %.3f\n",
                         i + 1, total, frame.c_str(), CountObject(mask), MaskIou(previous, mask));
        }
        if (terminal) ShowProgress(i + 1, total);
    }
    if (terminal) std::fputc('\n', stderr);
    if (!CommitOutputs(&staged, &error)) return Report(kExitFailed, error);
    made.keep = true;
    return kExitDone;
}
