// zefo corners (marks to the filled polygon of refined corners) and
// zefo corner (one refined position).
#include <cstdio>

#include "commands.h"
#include "commands_common.h"
#include "image_write.h"
#include "polygon_corners.h"
#include "render.h"
#include "single_corner.h"
#include "zefo_obj.h"

namespace {

constexpr Colour kCornerColour{255, 230, 0};

void PrintCorners(const zefo::CornerPoint* corners, int32_t count, bool json, int32_t marks) {
    if (json) {
        std::printf("{\"corners\": [");
        for (int32_t k = 0; k < count; ++k)
            std::printf("%s[%d, %d]", k == 0 ? "" : ", ", corners[k].x, corners[k].y);
        std::printf("], \"marks\": %d}\n", marks);
    } else {
        for (int32_t k = 0; k < count; ++k) std::printf("%d %d\n", corners[k].x, corners[k].y);
    }
    std::fflush(stdout);
}

}  // namespace

int RunCorners(const CornersOptions& options) {
    std::vector<PlannedOutput> outputs{{options.output, "-o"}};
    if (!options.overlay.empty()) outputs.push_back({options.overlay, "--overlay"});
    MadeFolders made;
    const int checked = CheckOutputs(outputs, {options.image, options.marks}, &made);
    if (checked != kExitDone) return checked;

    DecodedImage image;
    if (!LoadImage(options.image, options.maxPixels, &image)) return kExitFailed;
    std::vector<uint8_t> marks;
    if (!LoadMask(options.marks, options.maxPixels, options.image, image.width, image.height,
                  &marks))
        return kExitFailed;
    const PlaneSet planes = MakePlanes(image, options.planes);
    std::vector<uint8_t> polygon = marks;
    zefo::PolygonCorners found;
    const int status =
        zefo::FitPolygonCorners(polygon.data(), RecordOf(planes), image.width, image.height, &found);
    if (status != ZEFO_OK) return ReportLibraryFailure(status, options.image);
    const std::string warning = zefo::MarkWarning(found);
    if (!warning.empty()) Warn(options.marks + ": " + warning);

    StagedOutputs staged;
    std::string error;
    const std::vector<uint8_t> grey = MaskToGrey(polygon);
    bool done =
        StagePng(options.output, image.width, image.height, 1, grey.data(), &staged, &error);
    if (done && !options.overlay.empty()) {
        std::vector<uint8_t> overlay = MakeOverlay(image, marks, polygon);
        const int32_t arm = 3 * LineWidthFor(image.width, image.height) + 2;
        for (int32_t k = 0; k < found.count; ++k)
            DrawCross(&overlay, image.width, image.height, found.corners[k].x,
                      found.corners[k].y, arm, kCornerColour);
        done = StagePng(options.overlay, image.width, image.height, 3, overlay.data(), &staged,
                        &error);
    }
    if (done) done = CommitOutputs(&staged, &error);
    if (!done) return Report(kExitFailed, error);
    made.keep = true;
    PrintCorners(found.corners, found.count, options.json, found.markCount);
    return kExitDone;
}

int RunCorner(const CornerOptions& options) {
    DecodedImage image;
    if (!LoadImage(options.image, options.maxPixels, &image)) return kExitFailed;
    std::string message;
    if (!zefo::CheckRange(options.x, 0, image.width - 1, "X", &message) ||
        !zefo::CheckRange(options.y, 0, image.height - 1, "Y", &message))
        return Report(kExitUsage, message + " (inside the " + std::to_string(image.width) + "x" +
                                      std::to_string(image.height) + " image " + options.image +
                                      ")");
    const PlaneSet planes = MakePlanes(image, options.planes);
    zefo::CornerPoint corner{static_cast<int32_t>(options.x), static_cast<int32_t>(options.y)};
    const int status = zefo::RefineSingleCorner(RecordOf(planes), image.width, image.height,
                                                options.block, &corner.x, &corner.y);
    if (status != ZEFO_OK) return ReportLibraryFailure(status, options.image);
    if (options.json) {
        std::printf("{\"x\": %d, \"y\": %d}\n", corner.x, corner.y);
        std::fflush(stdout);
    } else {
        PrintCorners(&corner, 1, false, 0);
    }
    return kExitDone;
}
