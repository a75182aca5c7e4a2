// zefo corners (marks to the filled polygon of refined corners) and
// zefo corner (one refined position).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "commands_common.h"
#include "corner_marks.h"
#include "image_write.h"
#include "render.h"
#include "zefo_obj.h"

namespace {

constexpr Colour kCornerColour{255, 230, 0};
// One corner is refined on a copy with this many repeated edge pixels on
// every side, the widest margin the corner fitting uses, so that the block
// and its search window near the border stay inside the copy.
constexpr int32_t kSingleCornerMargin = 32;

// Prints the corners; a full or closed standard output is a failure, since
// the corners are the command's answer.
int PrintCorners(const CornerPoint* corners, int32_t count) {
    bool done = true;
    for (int32_t k = 0; k < count && done; ++k)
        done = std::printf("%d %d\n", corners[k].x, corners[k].y) > 0;
    done = std::fflush(stdout) == 0 && done && !std::ferror(stdout);
    if (done) return kExitDone;
    return Report(kExitFailed, std::string("cannot write the corners to standard output: ") +
                                   std::strerror(errno));
}

ImagePlanes RecordOf(const PlaneSet& planes) {
    return ImagePlanes{planes.plane[0].data(), planes.plane[1].data(), planes.plane[2].data()};
}

}  // namespace

int RunCorners(const CornersOptions& options) {
    std::vector<PlannedOutput> outputs{{options.output, "-o"}};
    if (!options.overlay.empty()) outputs.push_back({options.overlay, "--overlay"});
    const int checked = CheckOutputs(outputs, {options.image, options.marks});
    if (checked != kExitDone) return checked;

    DecodedImage image;
    if (!LoadImage(options.image, options.maxPixels, &image)) return kExitFailed;
    std::vector<uint8_t> marks;
    if (!LoadMask(options.marks, options.maxPixels, options.image, image.width, image.height,
                  &marks))
        return kExitFailed;
    // The marks and their corners exactly as CornerFitting finds and refines
    // them, so that the printed corners are the polygon's vertices.
    CornerMarks found;
    int status = FindCornerMarks(marks.data(), image.width, image.height, &found);
    if (status != ZEFO_OK) return ReportLibraryFailure(status, options.marks);
    if (found.markCount < 2) {
        return Report(kExitFailed, options.marks + ": " + std::to_string(found.markCount) +
                                       (found.markCount == 1 ? " mark" : " marks") +
                                       "; a polygon needs at least 2");
    }
    if (found.markCount > kMaxCornerMarks) {
        Report(kExitDone, options.marks + ": " + std::to_string(found.markCount) +
                              " marks; only the first 8 in reading order are used");
    }

    const PlaneSet planes = MakePlanes(image, PlaneModeOf(options.planes));
    const ImagePlanes record = RecordOf(planes);
    CornerPoint* corners = found.starts;
    status = RefineOnCanvas(record, image.width, image.height, found.margins, kCornerBlockSize,
                            corners, found.startCount);
    if (status != ZEFO_OK) return ReportLibraryFailure(status, options.image);
    std::vector<uint8_t> polygon = marks;
    status = CornerFitting(polygon.data(), &record, image.width, image.height);
    if (status != ZEFO_OK) return ReportLibraryFailure(status, options.image);

    StagedOutputs staged;
    std::string error;
    const std::vector<uint8_t> grey = MaskToGrey(polygon);
    bool done =
        StagePng(options.output, image.width, image.height, 1, grey.data(), &staged, &error);
    if (done && !options.overlay.empty()) {
        std::vector<uint8_t> overlay = MakeOverlay(image, marks, polygon);
        const int32_t arm = 3 * LineWidthFor(image.width, image.height) + 2;
        for (int32_t k = 0; k < found.startCount; ++k)
            DrawCross(&overlay, image.width, image.height, corners[k].x, corners[k].y, arm,
                      kCornerColour);
        done = StagePng(options.overlay, image.width, image.height, 3, overlay.data(), &staged,
                        &error);
    }
    if (done) done = CommitOutputs(&staged, &error);
    if (!done) return Report(kExitFailed, error);
    return PrintCorners(corners, found.startCount);
}

int RunCorner(const CornerOptions& options) {
    DecodedImage image;
    if (!LoadImage(options.image, options.maxPixels, &image)) return kExitFailed;
    if (options.x < 0 || options.x >= image.width)
        return Report(kExitUsage, "X: " + std::to_string(options.x) +
                                      " is outside the image (0 to " +
                                      std::to_string(image.width - 1) + ")");
    if (options.y < 0 || options.y >= image.height)
        return Report(kExitUsage, "Y: " + std::to_string(options.y) +
                                      " is outside the image (0 to " +
                                      std::to_string(image.height - 1) + ")");
    const PlaneSet planes = MakePlanes(image, PlaneModeOf(options.planes));
    const MarkMargins margins{kSingleCornerMargin, kSingleCornerMargin, kSingleCornerMargin,
                              kSingleCornerMargin};
    CornerPoint corner{options.x, options.y};
    const int status = RefineOnCanvas(RecordOf(planes), image.width, image.height, margins,
                                      options.block, &corner, 1);
    if (status != ZEFO_OK) return ReportLibraryFailure(status, options.image);
    return PrintCorners(&corner, 1);
}
