// zefo fit: one image, one rough mask, the fitted mask (and optionally an
// overlay and a cutout).
#include "commands_fit.h"
#include "commands_common.h"
#include "image_write.h"
#include "render.h"
#include "zefo_obj.h"

// Fits one rough mask to one image and writes the result, with an overlay and a cutout when their
// paths are given. The image is loaded before the mask and the box because both are checked
// against its size. The fit changes a copy of the mask, as the overlay also needs the rough one.
// The outputs are staged first and committed together, and only then are newly made folders kept.
int RunFit(const FitOptions& options) {
    std::vector<PlannedOutput> outputs{{options.output, "-o"}};
    if (!options.overlay.empty()) outputs.push_back({options.overlay, "--overlay"});
    if (!options.cutout.empty()) outputs.push_back({options.cutout, "--cutout"});
    MadeFolders made;
    const int checked = CheckOutputs(outputs, {options.image, options.mask}, &made);
    if (checked != kExitDone) return checked;

    const FitSettings& settings = options.settings;
    DecodedImage image;
    if (!LoadImage(options.image, settings.maxPixels, &image)) return kExitFailed;
    std::vector<uint8_t> rough;
    if (!LoadMask(options.mask, settings.maxPixels, options.image, image.width, image.height,
                  &rough))
        return kExitFailed;
    zefo::FitBox box;
    if (!ParseBox(settings.box, image.width, image.height, &box)) return kExitUsage;

    const PlaneSet planes = MakePlanes(image, settings.choice.planes);
    std::vector<uint8_t> fitted = rough;
    std::string warning;
    const int status = FitWithSettings(planes, &fitted, settings, box, &warning);
    if (status != ZEFO_OK) return ReportLibraryFailure(status, options.image);
    if (!warning.empty()) Warn(options.image + ": " + warning);

    std::vector<OutputJob> jobs;
    // The jobs hold references, so image, rough and fitted must stay alive and unchanged until
    // StageOutputJobs returns. The number in each job is the channel count of the buffer its
    // function returns.
    jobs.push_back({options.output, 1, [&] { return MaskToGrey(fitted); }});
    if (!options.overlay.empty())
        jobs.push_back({options.overlay, 3, [&] { return MakeOverlay(image, rough, fitted); }});
    if (!options.cutout.empty())
        jobs.push_back({options.cutout, 4, [&] { return MakeCutout(image, fitted); }});
    StagedOutputs staged;
    std::string error;
    bool done = StageOutputJobs(&jobs, image.width, image.height, &staged, &error);
    if (done) done = CommitOutputs(&staged, &error);
    if (!done) return Report(kExitFailed, error);
    made.keep = true;
    return kExitDone;
}
