// zefo demo: fits a rough mask on a generated scene and shows how much
// closer to the true mask the fit comes.
#include <chrono>
#include <cstdio>

#include "commands_demo.h"
#include "commands_common.h"
#include "demo_scene.h"
#include "image_write.h"
#include "render.h"
#include "zefo_obj.h"

namespace {

// The rough mask: a few pixels too large and a few pixels off to one side,
// as a quick hand-drawn outline would be.
constexpr int32_t kRoughGrow = 4;
constexpr int32_t kRoughShiftX = 3;
constexpr int32_t kRoughShiftY = -2;

}  // namespace

// Builds the scene in memory, fits the rough mask with the default settings, and measures both
// masks against the scene's true mask. The figures are printed only once all the files are
// committed, so a failed run prints none.
int RunDemo(const DemoOptions& options) {
    const std::string folder = options.outputFolder;
    // The order matters: the staging below picks each path by its index, from outputs[0] for the
    // image to outputs[4] for the cutout.
    const char* const names[] = {"image.png", "rough-mask.png", "fitted-mask.png", "overlay.png",
                                 "cutout.png"};
    std::vector<PlannedOutput> outputs;
    for (const char* name : names) outputs.push_back({JoinPath(folder, name), "-o"});
    MadeFolders made;
    // The input list is empty because the scene is generated, so there is no file the outputs
    // could overwrite.
    const int checked = CheckOutputs(outputs, {}, &made);
    if (checked != kExitDone) return checked;

    const SceneOptions sceneOptions;
    const Scene scene = MakeScene(sceneOptions);
    const int32_t width = scene.width, height = scene.height;
    // The scene is repacked as a decoded image with 3 channels, so the plane, overlay and cutout
    // helpers take it like a loaded one.
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    image.pixels = scene.rgb;
    const std::vector<uint8_t> rough =
        MakeRoughMask(scene.truth, width, height, kRoughGrow, kRoughShiftX, kRoughShiftY);

    const FitSettings settings;  // the defaults of `zefo fit`
    const PlaneSet planes = MakePlanes(image, settings.choice.planes);
    const zefo::FitBox box;
    // The fit changes its mask in place. The rough mask is kept for its own PNG, the overlay and
    // the score before fitting.
    std::vector<uint8_t> fitted = rough;
    // The planes are already made, so the time covers the fit alone; a steady clock is not
    // disturbed by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    std::string warning;  // the scene always holds the object
    const int status = FitWithSettings(planes, &fitted, settings, box, &warning);
    const auto end = std::chrono::steady_clock::now();
    if (status != ZEFO_OK) return ReportLibraryFailure(status, "the demo scene");
    const double milliseconds = std::chrono::duration<double, std::milli>(end - start).count();

    StagedOutputs staged;
    std::string error;
    const std::vector<uint8_t> roughGrey = MaskToGrey(rough);
    const std::vector<uint8_t> fittedGrey = MaskToGrey(fitted);
    const std::vector<uint8_t> overlay = MakeOverlay(image, rough, fitted);
    const std::vector<uint8_t> cutout = MakeCutout(image, fitted);
    // The chain stops at the first failure, which leaves its message in error, and the commit is
    // reached only when all five files are staged. The channel counts must match the buffers: 1
    // for grey, 3 for colour, 4 for the cutout.
    const bool done =
        StagePng(outputs[0].path, width, height, 3, scene.rgb.data(), &staged, &error) &&
        StagePng(outputs[1].path, width, height, 1, roughGrey.data(), &staged, &error) &&
        StagePng(outputs[2].path, width, height, 1, fittedGrey.data(), &staged, &error) &&
        StagePng(outputs[3].path, width, height, 3, overlay.data(), &staged, &error) &&
        StagePng(outputs[4].path, width, height, 4, cutout.data(), &staged, &error) &&
        CommitOutputs(&staged, &error);
    if (!done) return Report(kExitFailed, error);
    made.keep = true;

    std::printf("Demo scene: %dx%d textured star on a textured background; rough mask grown by %d "
                "and shifted by (%d, %d) pixels.\n",
                width, height, kRoughGrow, kRoughShiftX, kRoughShiftY);
    // IoU is the shared area divided by the combined area: 80 pixels in both masks out of 100 in
    // either gives 0.800, and equal masks give 1.000.
    std::printf("IoU with the true mask before fitting: %.3f\n", MaskIou(rough, scene.truth));
    std::printf("IoU with the true mask after fitting:  %.3f\n", MaskIou(fitted, scene.truth));
    const std::string method(
        zefo::SpellingOf(zefo::kMethodOption, static_cast<int32_t>(settings.choice.method)));
    const std::string planeKind(
        zefo::SpellingOf(zefo::kPlanesOption, static_cast<int32_t>(settings.choice.planes)));
    std::printf("Fit time: %.1f ms (--method %s --planes %s)\n", milliseconds, method.c_str(),
                planeKind.c_str());
    std::printf("Wrote image.png, rough-mask.png, fitted-mask.png, overlay.png and cutout.png "
                "to %s\n",
                folder.c_str());
    return kExitDone;
}
