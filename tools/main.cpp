// zefo: the command line over the library's exports.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "commands.h"
#include "interrupt.h"

#ifndef ZEFO_VERSION
#define ZEFO_VERSION "unknown"
#endif

namespace {

constexpr int64_t kLargestPixelLimit = int64_t{1} << 30;

const char* const kFitDefaultsNote =
    "The defaults (--size 16 --mode precise --planes ycbcr) gave the best mean IoU and boundary "
    "accuracy of all twenty-four settings on real and composited photographs with rough masks "
    "2 to 12 pixels off. --size 8 suits thin structures such as lettering, --size 32 large "
    "errors on large objects.";

const char* const kMaskNote =
    "A mask pixel is object when its grey value is nonzero (any of R, G, B for colour); for an "
    "image with alpha, when its alpha is nonzero (unless the alpha is 255 everywhere). Images: "
    "PNG, JPEG, binary PPM/PGM.";

// "X0,Y0,X1,Y1" with four integers; whether the box lies inside the image is
// checked once the image is read.
std::string CheckBoxSyntax(const std::string& text) {
    int commas = 0;
    bool digit = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',') {
            if (!digit) return "expected X0,Y0,X1,Y1 (four integers), got '" + text + "'";
            ++commas;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else if (!(c == '-' && (i == 0 || text[i - 1] == ','))) {
            return "expected X0,Y0,X1,Y1 (four integers), got '" + text + "'";
        }
    }
    if (commas != 3 || !digit) return "expected X0,Y0,X1,Y1 (four integers), got '" + text + "'";
    return std::string();
}

// Turns a mode name into its number; the numbers themselves pass as they
// are.
std::string ModeNumber(std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* const names[] = {"fast", "balanced", "precise"};
    for (int mode = 0; mode < 3; ++mode) {
        if (lower == names[mode] || lower == std::to_string(mode)) {
            text = std::to_string(mode);
            return std::string();
        }
    }
    return "'" + text + "' is not fast, balanced, precise, 0, 1 or 2";
}

void AddPlanes(CLI::App* command, std::string* planes) {
    command->add_option("--planes", *planes,
                        "colour components in the three planes: rgb or ycbcr (JPEG's full-range "
                        "YCbCr); a grey image fills all three")
        ->check(CLI::IsMember({"rgb", "ycbcr"}, CLI::ignore_case))
        ->capture_default_str();
}

void AddMaxPixels(CLI::App* command, int64_t* maxPixels) {
    command->add_option("--max-pixels", *maxPixels,
                        "refuse images with more pixels than this (checked from the header)")
        ->check(CLI::Range(int64_t{1}, kLargestPixelLimit))
        ->capture_default_str();
}

void AddFitSettings(CLI::App* command, FitSettings* settings) {
    command
        ->add_option("--method", settings->method,
                     "colour: learn the object's and the background's colours and cut along "
                     "the best edge; blocks: self-similar block matching")
        ->check(CLI::IsMember({"colour", "blocks"}, CLI::ignore_case))
        ->capture_default_str();
    command
        ->add_option("--band", settings->band,
                     "colour: how far (pixels) the result may move from the rough boundary; "
                     "0 lets the library choose")
        ->check(CLI::Range(0, 1024))
        ->capture_default_str();
    command->add_option("--size", settings->size, "blocks: starting block size: 32, 16, 8 or 4")
        ->check(CLI::IsMember({32, 16, 8, 4}))
        ->capture_default_str();
    command->add_option("--mode", settings->mode, "blocks: fitting mode: fast, balanced or precise (or 0, 1, 2)")
        ->type_name("MODE")
        ->transform(CLI::Validator(ModeNumber, ""))
        ->default_str("precise");
    command
        ->add_option("--box", settings->box, "fit only the boundary inside this inclusive pixel box")
        ->type_name("X0,Y0,X1,Y1")
        ->check(CLI::Validator(CheckBoxSyntax, ""));
    AddPlanes(command, &settings->planes);
    AddMaxPixels(command, &settings->maxPixels);
}

// One line for every parse error: the parser's own message plus a pointer
// to the help.
int ReportParseError(const CLI::ParseError& error, const std::string& helpCommand) {
    std::string message = error.what();
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    std::fprintf(stderr, "zefo: %s (see %s --help)\n", message.c_str(), helpCommand.c_str());
    return kExitUsage;
}

int Run(int argc, char** argv) {
    CLI::App app{"zefo: fits rough object masks onto the object's true edges, refines polygon "
                 "corners, and cuts objects out of images."};
    app.name("zefo");
    app.set_version_flag("--version", std::string("zefo ") + ZEFO_VERSION, "print the version");
    app.require_subcommand(1);
    app.footer(kMaskNote);

    FitOptions fit;
    CLI::App* fitCommand = app.add_subcommand(
        "fit", "Fit a rough mask onto the object's edges and write the fitted mask");
    fitCommand->add_option("IMAGE", fit.image, "the image")->required();
    fitCommand->add_option("MASK", fit.mask, "the rough object mask, same size")->required();
    fitCommand->add_option("-o,--output", fit.output, "the fitted mask (8-bit grey PNG, 0/255)")
        ->required();
    fitCommand->add_option("--overlay", fit.overlay,
                           "also write the image with the rough (magenta) and fitted (green) "
                           "boundaries (RGB PNG)");
    fitCommand->add_option("--cutout", fit.cutout,
                           "also write the image with the fitted mask as alpha (RGBA PNG)");
    AddFitSettings(fitCommand, &fit.settings);
    fitCommand->footer(kFitDefaultsNote);

    CornersOptions corners;
    CLI::App* cornersCommand = app.add_subcommand(
        "corners",
        "Refine up to eight corner marks and write the filled polygon of the refined corners; "
        "prints one 'x y' line per corner, in reading order of the marks");
    cornersCommand->add_option("IMAGE", corners.image, "the image")->required();
    cornersCommand->add_option("MARKS", corners.marks,
                               "mask with one small mark near each corner, same size")
        ->required();
    cornersCommand->add_option("-o,--output", corners.output,
                               "the filled polygon (8-bit grey PNG, 0/255)")
        ->required();
    cornersCommand->add_option("--overlay", corners.overlay,
                               "also write the image with the marks (magenta), the polygon "
                               "(green) and the corners (yellow crosses)");
    AddPlanes(cornersCommand, &corners.planes);
    AddMaxPixels(cornersCommand, &corners.maxPixels);

    CornerOptions corner;
    CLI::App* cornerCommand =
        app.add_subcommand("corner", "Refine one corner position and print it as 'x y'");
    cornerCommand->add_option("IMAGE", corner.image, "the image")->required();
    cornerCommand->add_option("X", corner.x, "column of the rough corner")->required();
    cornerCommand->add_option("Y", corner.y, "row of the rough corner")->required();
    cornerCommand->add_option("--block", corner.block, "block size of the refinement, 4 to 32")
        ->check(CLI::Range(4, 32))
        ->capture_default_str();
    AddPlanes(cornerCommand, &corner.planes);
    AddMaxPixels(cornerCommand, &corner.maxPixels);

    TrackOptions track;
    CLI::App* trackCommand = app.add_subcommand(
        "track",
        "Fit a sequence of frames: the first from --mask, each later one from the previous "
        "frame's fitted mask; writes DIR/<frame name>.png for every frame");
    trackCommand->add_option("FRAME", track.frames, "the frames, in order")->required();
    trackCommand->add_option("--mask", track.mask, "rough mask of the first frame")->required();
    trackCommand->add_option("-o,--output", track.outputFolder, "folder for the fitted masks")
        ->required();
    trackCommand->add_option("--overlay-dir", track.overlayFolder,
                             "also write an overlay per frame into this folder");
    trackCommand->add_flag("-v,--verbose", track.verbose,
                           "one summary line per frame on standard error (a progress bar is "
                           "shown instead when standard error is a terminal)");
    AddFitSettings(trackCommand, &track.settings);
    trackCommand->footer(kFitDefaultsNote);

    DemoOptions demo;
    CLI::App* demoCommand = app.add_subcommand(
        "demo",
        "Make a textured object on a textured background and a rough mask, fit it, write "
        "image.png, rough-mask.png, fitted-mask.png, overlay.png and cutout.png, and print the "
        "IoU before and after and the fit time");
    demoCommand->add_option("-o,--output", demo.outputFolder,
                            "output folder (made when missing)")
        ->capture_default_str();

    // The parser would only say that a command is missing.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({})) known = known || command->check_name(word);
        if (!known) {
            std::fprintf(stderr, "zefo: unknown command '%s' (commands: fit, corners, corner, "
                                 "track, demo; see zefo --help)\n", word.c_str());
            return kExitUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        return ReportParseError(e, chosen.empty() ? "zefo" : "zefo " + chosen.back()->get_name());
    }
    for (std::string* word : {&fit.settings.planes, &corners.planes, &corner.planes,
                              &track.settings.planes, &fit.settings.method,
                              &track.settings.method})
        for (char& c : *word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    if (fitCommand->parsed()) return RunFit(fit);
    if (cornersCommand->parsed()) return RunCorners(corners);
    if (cornerCommand->parsed()) return RunCorner(corner);
    if (trackCommand->parsed()) return RunTrack(track);
    if (demoCommand->parsed()) return RunDemo(demo);
    return kExitUsage;
}

// A closed standard stream would be taken by the next file the tool opens,
// so that its messages or corners could land in an image.  Each closed one
// is held by /dev/null opened for reading only: writes to it still fail, and
// the failure is reported.
void HoldClosedStandardStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != stream) close(held);
    }
}

}  // namespace

int main(int argc, char** argv) {
    HoldClosedStandardStreams();
    InstallInterruptHandlers();
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zefo: Cannot get memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zefo: %s\n", e.what());
    }
    return kExitFailed;
}
