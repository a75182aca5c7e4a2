// Times what the zefo tool does around the fit (its own fit, with its
// default settings), in one warm process:
//   zefo_tool_bench PHOTO MASK [FRAME...]
// prints, as Markdown tables, the median time of each step on the photo
// (decode, planes, fit, drawing and writing each output), every PNG setting
// tried for each kind of output with its file size, and the mean per frame
// of decoding and fitting a frame sequence as `zefo track` does.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "commands_common.h"
#include "image_io.h"
#include "image_write.h"
#include "render.h"
#include "zefo_obj.h"

namespace {

// Runs the tool's steps in order on one photo, timing each and leaving its result in a variable
// that the next step reads: decoded photo, planes, fitted mask, drawn outputs, encoded files.
// MedianMs is the single stopwatch, and the PNG encodes share one scratch file that is emptied
// before each use. After the step table, main encodes the three outputs with every listed PNG
// setting, then times any frame sequence twice, once per fitting method. A failure in loading,
// fitting or encoding ends the program through Fail.
constexpr int kRepetitions = 7;

// Runs the step the given number of times and returns the middle time, so a slow first run with
// cold caches does not count. The step must give the same result when repeated, and its last run's
// output is what the caller keeps.
double MedianMs(const std::function<void()>& step, int repetitions = kRepetitions) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        // The steady clock is not moved by changes to the system time.
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Seven runs pick index 3 and a single run index 0; an even number would pick the upper of the
    // two middle times. At least one repetition is required, as there is no element to return
    // otherwise.
    return times[times.size() / 2];
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "zefo_tool_bench: %s\n", message.c_str());
    // Exits without unwinding the callers' locals; the scratch file from tmpfile is still removed
    // by a normal exit.
    std::exit(1);
}

DecodedImage Load(const std::string& path) {
    DecodedImage image;
    ImageError error;
    if (!ReadImageFile(path, kDefaultMaxPixels, &image, &error)) Fail(path + ": " + error.message);
    return image;
}

// The tool's fit with its default settings, or with the block method.
const FitSettings kDefaults;

FitSettings BlockSettings() {
    FitSettings settings;
    settings.choice.method = zefo::FitMethod::Blocks;
    return settings;
}

const char* MethodName(const FitSettings& settings) {
    // Any method other than Blocks is printed as colour, so a further method would need its own
    // case here.
    return settings.choice.method == zefo::FitMethod::Blocks ? "blocks" : "colour";
}

// The mask is both input and output: it holds the rough mask on entry and the fitted one on
// return. A caller that repeats the fit must restore it first.
void Fit(const PlaneSet& planes, std::vector<uint8_t>* mask, const FitSettings& settings = kDefaults,
         FittingWorkspace* workspace = nullptr) {
    // The call needs somewhere to put a warning, but the text is not printed; only the status
    // decides whether the run goes on.
    std::string warning;
    if (FitWithSettings(planes, mask, settings, zefo::FitBox{}, &warning, workspace) != ZEFO_OK)
        Fail("the fit failed");
}

// Encodes into a scratch file (not just memory, as the tool does) and
// returns its size.
long Encode(std::FILE* scratch, int32_t width, int32_t height, int32_t channels,
            const uint8_t* pixels, const PngSettings& settings) {
    // Going back to the start also flushes pending output, so nothing from the last image is
    // written after the truncation.
    std::rewind(scratch);
    // Without this a smaller image would leave the tail of a larger one in the file.
    if (ftruncate(fileno(scratch), 0) != 0) Fail("cannot truncate the scratch file");
    std::string failure;
    if (!EncodePng(scratch, width, height, channels, pixels, settings, &failure)) Fail(failure);
    // Pushes the buffered bytes to the file so that the write is part of the measured time.
    std::fflush(scratch);
    // Writing began at offset 0, so the position is the encoded size in bytes.
    return std::ftell(scratch);
}

struct Output {
    const char* name;
    int32_t channels;
    // Borrowed: the vector must outlive this entry.
    const std::vector<uint8_t>* pixels;
};

struct NamedSettings {
    std::string name;
    PngSettings settings;
};

std::vector<NamedSettings> SettingsToTry() {
    const std::pair<const char*, int> filters[] = {{"none", PNG_FILTER_NONE},
                                                   {"sub", PNG_FILTER_SUB},
                                                   {"up", PNG_FILTER_UP},
                                                   {"paeth", PNG_FILTER_PAETH},
                                                   {"adaptive", PNG_ALL_FILTERS}};
    const std::pair<const char*, int> strategies[] = {
        {"default", Z_DEFAULT_STRATEGY}, {"rle", Z_RLE}, {"huffman", Z_HUFFMAN_ONLY}};
    std::vector<NamedSettings> all;
    // zlib's default level with libpng's default (adaptive) filtering is what
    // the tool used to write.
    all.push_back({"level 6, adaptive, default (libpng's defaults)", {6, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS}});
    // Strategy is the outer loop, so rows that differ only in the filter stand together. With the
    // entry above, the list has 1 + 3 x 5 = 16 settings.
    for (const auto& [strategyName, strategy] : strategies)
        for (const auto& [filterName, filter] : filters)
            all.push_back({std::string("level 1, ") + filterName + ", " + strategyName, {1, strategy, filter}});
    return all;
}

// Used to find the row to print in bold; if the tool's settings are not among those tried, no row
// is marked.
bool SameSettings(const PngSettings& a, const PngSettings& b) {
    return a.level == b.level && a.strategy == b.strategy && a.filters == b.filters;
}

// As zefo track does it: every frame decoded, fitted from the mask of the
// frame before with one workspace for the sequence, and its mask drawn and
// written.  Prints the mean of each step per frame.
void TimeFrames(const std::vector<std::string>& frames, const FitSettings& settings, std::FILE* scratch) {
    // Lives across the loop because each frame's fitted mask is the next frame's starting mask.
    std::vector<uint8_t> mask;
    FittingWorkspace* workspace = CreateFittingWorkspace();
    double decodeTotal = 0, planesTotal = 0, fitTotal = 0, writeTotal = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        DecodedImage frame;
        // One repetition makes the median a plain single timing. The fit could not be repeated
        // anyway without starting from its own result.
        decodeTotal += MedianMs([&] { frame = Load(frames[i]); }, 1);
        // The mask takes its size from the first frame and is never resized, so all frames must
        // have the same dimensions.
        if (i == 0) {
            // The first mask: an ellipse in the middle of the frame.
            mask.assign(static_cast<size_t>(frame.width) * frame.height, 0);
            for (int32_t y = 0; y < frame.height; ++y)
                for (int32_t x = 0; x < frame.width; ++x) {
                    // The half axes are a quarter of the width and a third of the height: 480 and
                    // 360 pixels for a 1920 x 1080 frame. The comparison below stores 1 inside and
                    // 0 outside.
                    const double dx = (x - frame.width / 2.0) / (frame.width / 4.0);
                    const double dy = (y - frame.height / 2.0) / (frame.height / 3.0);
                    mask[static_cast<size_t>(y) * frame.width + x] = dx * dx + dy * dy <= 1.0;
                }
        }
        PlaneSet planes;
        planesTotal += MedianMs([&] { planes = MakePlanes(frame, settings.choice.planes); }, 1);
        fitTotal += MedianMs([&] { Fit(planes, &mask, settings, workspace); }, 1);
        // Drawing the grey image and encoding it are timed together, unlike the step table, which
        // shows them apart.
        writeTotal += MedianMs([&] {
            const std::vector<uint8_t> grey = MaskToGrey(mask);
            Encode(scratch, frame.width, frame.height, 1, grey.data(), PngSettingsFor(1));
        }, 1);
    }
    // Released only after the last frame, since every fit in the loop uses it.
    DestroyFittingWorkspace(workspace);
    // The list must not be empty, as the totals are divided by this; main calls in only when
    // frames were given.
    const double count = static_cast<double>(frames.size());
    std::printf("\nFrames (method %s): %zu, mean per frame, warm: decode %.2f ms, planes %.2f ms, fit %.2f ms, "
                "mask write %.2f ms\n",
                MethodName(settings), frames.size(), decodeTotal / count, planesTotal / count,
                fitTotal / count, writeTotal / count);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Fail("usage: zefo_tool_bench PHOTO MASK [FRAME...]");
    const std::string photoPath = argv[1];
    std::FILE* scratch = std::tmpfile();
    if (scratch == nullptr) Fail("cannot make a scratch file");

    DecodedImage photo;
    // Each repetition decodes again, and the last image is kept for the steps that follow.
    const double decode = MedianMs([&] { photo = Load(photoPath); });
    const DecodedImage maskImage = Load(argv[2]);
    // Checked before any fit, because the mask is used with the photo's planes and dimensions from
    // here on.
    if (maskImage.width != photo.width || maskImage.height != photo.height)
        Fail("the mask's size differs from the photo's");
    const std::vector<uint8_t> rough = MaskFromImage(maskImage);
    const int32_t w = photo.width, h = photo.height;

    PlaneSet planes;
    const double makePlanes = MedianMs([&] { planes = MakePlanes(photo, kDefaults.choice.planes); });
    std::vector<uint8_t> fitted;
    // Runs before the default fit, so that fitted ends up holding the default method's result,
    // which the outputs below are drawn from.
    const double blockFit = MedianMs([&] {
        fitted = rough;
        Fit(planes, &fitted, BlockSettings());
    });
    const double fit = MedianMs([&] {
        // Fit overwrites its mask, so every repetition starts from the rough one; this copy is
        // included in the time, for both methods.
        fitted = rough;
        Fit(planes, &fitted);
    });
    std::vector<uint8_t> grey, overlay, cutout;
    const double makeGrey = MedianMs([&] { grey = MaskToGrey(fitted); });
    const double makeOverlay = MedianMs([&] { overlay = MakeOverlay(photo, rough, fitted); });
    const double makeCutout = MedianMs([&] { cutout = MakeCutout(photo, fitted); });
    // The channel count does double duty: it describes the pixel layout and selects the tool's PNG
    // settings through PngSettingsFor.
    const Output outputs[] = {{"mask", 1, &grey}, {"overlay", 3, &overlay}, {"cutout", 4, &cutout}};
    double write[3];
    for (int i = 0; i < 3; ++i) {
        const Output& out = outputs[i];
        write[i] = MedianMs([&] {
            Encode(scratch, w, h, out.channels, out.pixels->data(), PngSettingsFor(out.channels));
        });
    }

    std::printf("Steps on %s (%d x %d), median of %d, warm:\n\n", photoPath.c_str(), w, h, kRepetitions);
    std::printf("| step | ms |\n|---|---|\n");
    std::printf("| decode | %.1f |\n| planes | %.1f |\n| fit (the tool's defaults, method %s) | %.1f |\n"
                "| fit (method blocks) | %.1f |\n",
                decode, makePlanes, MethodName(kDefaults), fit, blockFit);
    // The drawing time stands inside the step's name, and only the write time goes in the ms
    // column.
    std::printf("| mask: draw %.1f, write | %.1f |\n", makeGrey, write[0]);
    std::printf("| overlay: draw %.1f, write | %.1f |\n", makeOverlay, write[1]);
    std::printf("| cutout: draw %.1f, write | %.1f |\n\n", makeCutout, write[2]);

    std::printf("PNG settings (zlib level, row filter, zlib strategy), median of %d, warm:\n\n", kRepetitions);
    std::printf("| settings | mask ms | KiB | overlay ms | KiB | cutout ms | KiB |\n|---|---|---|---|---|---|---|\n");
    for (const NamedSettings& entry : SettingsToTry()) {
        std::printf("| %s", entry.name.c_str());
        for (const Output& out : outputs) {
            long size = 0;
            // Five runs each, so 16 settings on three outputs make 240 encodes. The size left
            // behind is that of the last run.
            const double ms = MedianMs([&] {
                size = Encode(scratch, w, h, out.channels, out.pixels->data(), entry.settings);
            }, 5);
            const bool chosen = SameSettings(entry.settings, PngSettingsFor(out.channels));
            // Sizes are rounded up to whole KiB: 1025 bytes print as 2.
            std::printf(" | %s%.1f%s | %ld", chosen ? "**" : "", ms, chosen ? "**" : "", (size + 1023) / 1024);
        }
        std::printf(" |\n");
    }
    std::printf("\n(bold: what the tool writes with)\n");

    if (argc > 3) {
        const std::vector<std::string> frames(argv + 3, argv + argc);
        // Each call starts with its own workspace and first mask, so the second method gains
        // nothing from the first one's fits.
        TimeFrames(frames, kDefaults, scratch);
        TimeFrames(frames, BlockSettings(), scratch);
    }
    std::fclose(scratch);
    return 0;
}
