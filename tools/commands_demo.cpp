// zefo demo: fits a rough mask on a generated scene and shows how much
// closer to the true mask the fit comes.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "commands.h"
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

// Makes the output folder itself when it is missing (not its parents), so
// that the demo runs in a fresh checkout.
int PrepareFolder(const std::string& folder) {
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return kExitDone;
        return Report(kExitFailed, "-o: " + folder + " exists and is not a folder");
    }
    if (mkdir(folder.c_str(), 0777) != 0) {
        return Report(kExitFailed, "-o: cannot make the folder " + folder + ": " + std::strerror(errno));
    }
    return kExitDone;
}

std::string JoinPath(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

int RunDemo(const DemoOptions& options) {
    const int prepared = PrepareFolder(options.outputFolder);
    if (prepared != kExitDone) return prepared;

    const SceneOptions sceneOptions;
    const Scene scene = MakeScene(sceneOptions);
    const int32_t width = scene.width, height = scene.height;
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    image.pixels = scene.rgb;
    const std::vector<uint8_t> rough =
        MakeRoughMask(scene.truth, width, height, kRoughGrow, kRoughShiftX, kRoughShiftY);

    const FitSettings settings;  // the defaults of `zefo fit`
    const PlaneSet planes = MakePlanes(image, PlaneModeOf(settings.planes));
    const int32_t box[4] = {-1, -1, -1, -1};
    std::vector<uint8_t> fitted = rough;
    const auto start = std::chrono::steady_clock::now();
    const int status = FitWithSettings(planes, &fitted, settings, box);
    const auto end = std::chrono::steady_clock::now();
    if (status != ZEFO_OK) return ReportLibraryFailure(status, "the demo scene");
    const double milliseconds = std::chrono::duration<double, std::milli>(end - start).count();

    const std::string folder = options.outputFolder;
    StagedOutputs staged;
    std::string error;
    const std::vector<uint8_t> roughGrey = MaskToGrey(rough);
    const std::vector<uint8_t> fittedGrey = MaskToGrey(fitted);
    const std::vector<uint8_t> overlay = MakeOverlay(image, rough, fitted);
    const std::vector<uint8_t> cutout = MakeCutout(image, fitted);
    const bool done =
        StagePng(JoinPath(folder, "image.png"), width, height, 3, scene.rgb.data(), &staged, &error) &&
        StagePng(JoinPath(folder, "rough-mask.png"), width, height, 1, roughGrey.data(), &staged,
                 &error) &&
        StagePng(JoinPath(folder, "fitted-mask.png"), width, height, 1, fittedGrey.data(), &staged,
                 &error) &&
        StagePng(JoinPath(folder, "overlay.png"), width, height, 3, overlay.data(), &staged, &error) &&
        StagePng(JoinPath(folder, "cutout.png"), width, height, 4, cutout.data(), &staged, &error) &&
        CommitOutputs(&staged, &error);
    if (!done) return Report(kExitFailed, error);

    std::printf("Demo scene: %dx%d textured star on a textured background; rough mask grown by %d "
                "and shifted by (%d, %d) pixels.\n",
                width, height, kRoughGrow, kRoughShiftX, kRoughShiftY);
    std::printf("IoU with the true mask before fitting: %.3f\n", MaskIou(rough, scene.truth));
    std::printf("IoU with the true mask after fitting:  %.3f\n", MaskIou(fitted, scene.truth));
    std::printf("Fit time: %.1f ms (--method %s --planes %s)\n", milliseconds,
                settings.method.c_str(), settings.planes.c_str());
    std::printf("Wrote image.png, rough-mask.png, fitted-mask.png, overlay.png and cutout.png "
                "to %s\n",
                folder.c_str());
    return kExitDone;
}
