// zefo corners (marks to the filled polygon of refined corners) and
// zefo corner (one refined position).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands_corners.h"
#include "commands_common.h"
#include "image_write.h"
#include "polygon_corners.h"
#include "render.h"
#include "single_corner.h"
#include "zefo_obj.h"

namespace {

// Turns corner marks, or one given position, into refined corner positions and prints them as
// plain lines or JSON. RunCorners checks its outputs, loads the image and the marks, fits the
// polygon on planes made from the image, then stages the PNGs and commits them together. RunCorner
// writes no file: it checks one position against the loaded image and has it refined in place.
// Both end in PrintAnswer, whose status becomes the command's own; in RunCorners this follows the
// commit, so a failed print leaves the written files in place.
constexpr Colour kCornerColour{255, 230, 0};

// Prints the answer; a full or closed standard output is a failure, since
// the corners are the command's answer.
int PrintAnswer(const std::string& text) {
    // fputs may only fill the buffer, so a full disk can first show at the flush. The flush comes
    // first in the test so that it runs even when fputs failed.
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout)) return kExitDone;
    return Report(kExitFailed, std::string("cannot write the corners to standard output: ") +
                                   std::strerror(errno));
}

// The corners as "x y" lines, or as {"corners": [[x, y], ...], "marks": N}.
std::string CornersText(const zefo::CornerPoint* corners, int32_t count, bool json,
                        int32_t marks) {
    // Corners (3, 4) and (10, 4) from 2 marks give {"corners": [[3, 4], [10, 4]], "marks": 2}.
    // With no corners the JSON still holds an empty list, while the plain form is empty text.
    std::string text = json ? "{\"corners\": [" : "";
    for (int32_t k = 0; k < count; ++k) {
        const std::string x = std::to_string(corners[k].x), y = std::to_string(corners[k].y);
        text += json ? (k == 0 ? "[" : ", [") + x + ", " + y + "]" : x + " " + y + "\n";
    }
    if (json) text += "], \"marks\": " + std::to_string(marks) + "}\n";
    return text;
}

}  // namespace

int RunCorners(const CornersOptions& options) {
    std::vector<PlannedOutput> outputs{{options.output, "-o"}};
    if (!options.overlay.empty()) outputs.push_back({options.overlay, "--overlay"});
    // Until keep is set after the commit, every return from here on removes the folders
    // CheckOutputs made.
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
    // The fit writes the filled polygon over its input, so it gets a copy; the overlay needs the
    // marks as they were loaded.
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
        // The arms grow with the line width: a width of 2 gives 3 * 2 + 2 = 8.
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
    return PrintAnswer(CornersText(found.corners, found.count, options.json, found.markCount));
}

int RunCorner(const CornerOptions& options) {
    DecodedImage image;
    if (!LoadImage(options.image, options.maxPixels, &image)) return kExitFailed;
    std::string message;
    // The options are 64-bit and are narrowed to int32_t below, so the range check has to come
    // first. A bad X is reported without looking at Y.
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
    if (options.json)
        return PrintAnswer("{\"x\": " + std::to_string(corner.x) + ", \"y\": " +
                           std::to_string(corner.y) + "}\n");
    // The mark count appears only in the JSON form, so the 0 is never printed.
    return PrintAnswer(CornersText(&corner, 1, false, 0));
}
