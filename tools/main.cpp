// zefo: the command line over the library's exports.
//
// The parser only collects text: every value is checked afterwards by the
// front ends' shared option table, so the tool and the Python package accept
// the same spellings and say the same things about the rest.  Every message
// is one line that names the option or file and says what is accepted.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "commands_corners.h"
#include "commands_demo.h"
#include "commands_fit.h"
#include "commands_track.h"
#include "interrupt.h"
#include "options.h"

#ifndef ZEFO_VERSION
// The value is appended to a std::string for --version, so a build that sets its own must pass it
// with the quotes.
#define ZEFO_VERSION "unknown"
#endif

namespace {

// 2^30, the top of the range for --max-pixels; the help text and the checks in Run both read it
// from here.
constexpr int64_t kLargestPixelLimit = int64_t{1} << 30;

// The defaults quoted in this text are written by hand, while the ones in force come from the
// shared option table; change them together.
const char* const kFitDefaultsNote =
    "The method is colour unless --method blocks is given; --band belongs to the colour fit, "
    "--size and --mode to the block fit. For the block fit the defaults (--size 16 --mode "
    "precise --planes ycbcr) gave the best mean IoU and boundary accuracy of all twenty-four "
    "settings on real and composited photographs with rough masks 2 to 12 pixels off; --size 8 "
    "suits thin structures such as lettering, --size 32 large errors on large objects. Names of "
    "methods, modes and planes may be written in any case.";

const char* const kMaskNote =
    "A mask pixel is object when its grey value is nonzero (any of R, G, B for colour); for an "
    "image with alpha, when its alpha is nonzero (unless the alpha is 255 everywhere).";

const char* const kImagesNote = "Images: PNG, JPEG, binary PPM/PGM.";
const char* const kOutputsNote = "Outputs are PNG files (.png); missing folders are made.";

// Also written by hand: a new subcommand has to be added here, though the spelling suggestion in
// Run picks it up by itself.
const char* const kCommandList = "fit, corners, corner, track or demo";

// What a value option accepts, for the message when its value is missing.
struct ValueOption {
    // Part of the key, because several commands have an option of the same name: --method accepts
    // other words under track than under fit.
    CLI::App* command;
    std::string name;      // e.g. "--size"
    std::string accepted;  // e.g. "32, 16, 8 or 4"
};

// The options added here write into strings owned by the caller, so those strings must still be
// alive when the app parses.
struct Parser {
    CLI::App app{"zefo: fits rough object masks onto the object's true edges, refines polygon "
                 "corners, and cuts objects out of images."};
    std::vector<ValueOption> values;

    // Adds the option and also records what it accepts, which ReportParseError looks up when the
    // value is missing. An option added with a plain add_option gets the general wording for files
    // and folders instead.
    CLI::Option* Value(CLI::App* command, const std::string& names, std::string* text,
                       const std::string& help, const std::string& accepted) {
        CLI::Option* option = command->add_option(names, *text, help);
        values.push_back({command, option->get_name(), accepted});
        return option;
    }
};

// Help built from the same table entry that Checks::Choice parses with, so the words shown and the
// words accepted stay in step.
std::string Describe(const zefo::ChoiceOption& option) {
    return std::string(option.help) + ". Accepted: " + std::string(option.accepted) +
           "; default " + std::string(option.defaultText);
}

// Raw texts of the fitting options, checked after parsing.
struct FitTexts {
    // Each text starts as its default, so an option left out passes through the same parsing in
    // Checks::Settings as one that was typed.
    std::string method{zefo::kMethodOption.defaultText};
    std::string band = "0";
    std::string size{zefo::kSizeOption.defaultText};
    std::string mode{zefo::kModeOption.defaultText};
    std::string planes{zefo::kPlanesOption.defaultText};
    // Empty means that no box was given, and its parsing is then skipped.
    std::string box;
    std::string maxPixels = std::to_string(kDefaultMaxPixels);
};

void AddPlanes(Parser* parser, CLI::App* command, std::string* planes) {
    parser->Value(command, "--planes", planes, Describe(zefo::kPlanesOption),
                  std::string(zefo::kPlanesOption.accepted))
        ->type_name("PLANES");
}

void AddMaxPixels(Parser* parser, CLI::App* command, std::string* maxPixels) {
    // The 2^28 in the help is typed out, whereas the real default comes from kDefaultMaxPixels; a
    // new default needs both.
    parser->Value(command, "--max-pixels", maxPixels,
                  "refuse images with more pixels than this, checked from the header (default "
                  "2^28)",
                  "1 to " + std::to_string(kLargestPixelLimit))
        ->type_name("N");
}

// withMethod false: the command gives its own --method.
void AddFitSettings(Parser* parser, CLI::App* command, FitTexts* texts, bool withMethod = true) {
    // CLI11 throws when a name is added twice to one command, so a command with its own --method
    // must pass false.
    if (withMethod) {
        parser->Value(command, "--method", &texts->method, Describe(zefo::kMethodOption),
                      std::string(zefo::kMethodOption.accepted))
            ->type_name("METHOD");
    }
    parser->Value(command, "--band", &texts->band,
                  "colour: how far (pixels) the result may move from the rough boundary, 0 to " +
                      std::to_string(zefo::kMaxBand) + "; 0 (the default) lets the fit choose",
                  "0 to " + std::to_string(zefo::kMaxBand))
        ->type_name("N");
    parser->Value(command, "--size", &texts->size, Describe(zefo::kSizeOption),
                  std::string(zefo::kSizeOption.accepted))
        ->type_name("N");
    parser->Value(command, "--mode", &texts->mode, Describe(zefo::kModeOption),
                  std::string(zefo::kModeOption.accepted))
        ->type_name("MODE");
    parser->Value(command, "--box", &texts->box,
                  "fit only the boundary inside this inclusive pixel box; pixels outside it "
                  "are left exactly as they are",
                  "X0,Y0,X1,Y1 (four integers)")
        ->type_name("X0,Y0,X1,Y1");
    AddPlanes(parser, command, &texts->planes);
    AddMaxPixels(parser, command, &texts->maxPixels);
}

// Returns the exit code as well as printing, so that callers can write return Usage(...). A where
// of "zefo fit" ends the line with "(see zefo fit --help)".
int Usage(const std::string& where, const std::string& message) {
    std::fprintf(stderr, "zefo: %s (see %s --help)\n", message.c_str(), where.c_str());
    return kExitUsage;
}

// Counts the fewest single-letter insertions, deletions and replacements that turn a into b. One
// row is enough: after round i, row[j] is the distance from the first i letters of a to the first
// j of b. A swap costs two: for "fti" and "fit" the row goes 0 1 2 3, then 1 0 1 2, then 2 1 1 1,
// then 3 2 1 2, and the answer is the last entry.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // The entry up and to the left of the one being filled; it has to be saved because row[0]
        // is overwritten next.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Kept before the update, since the next column needs the old value as its diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// There is no limit on the distance, so a word that resembles nothing still gets a suggestion; an
// empty list gives an empty string.
std::string Nearest(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const std::string& candidate : known) {
        const size_t distance = EditDistance(word, candidate);
        // The strict comparison lets the earlier candidate win a tie: "cornerz" is one edit from
        // both corners and corner, and corners is suggested because it was added first.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

// CLI11 keeps the names without dashes, so they are put back to compare with what was typed.
// Positional arguments have neither kind of name and are therefore not suggested.
std::vector<std::string> OptionNames(const CLI::App* command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command->get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// The words the parser could not place: an unknown option (the nearest
// known one is suggested) or a word beyond the command's arguments.
int ReportExtras(const CLI::App* command, const std::string& where, const std::string& usage,
                 const std::vector<std::string>& extras) {
    for (const std::string& extra : extras) {
        // Plain words, a lone dash and negative numbers such as -5 are not options; they fall
        // through to the message about an unexpected argument. The size test comes first because
        // extra[1] is read after it.
        if (extra.size() < 2 || extra[0] != '-' || (extra[1] >= '0' && extra[1] <= '9')) continue;
        // Cuts off an attached value, so --siez=16 is looked up as --siez. Without an equals sign
        // find gives npos and the whole word is kept.
        const std::string name = extra.substr(0, extra.find('='));
        return Usage(where, "unknown option " + name + " (did you mean " +
                                Nearest(name, OptionNames(command)) + "?)");
    }
    // front() on an empty vector is undefined, so an empty list is shown as ''.
    const std::string first = extras.empty() ? std::string() : extras.front();
    return Usage(where, "unexpected argument '" + first + "'; usage: " + where + " " + usage);
}

// Parser errors other than unknown words: an option without its value.
int ReportParseError(const Parser& parser, const CLI::App* command, const std::string& where,
                     const CLI::ParseError& error) {
    const std::string text = error.what();
    // CLI11 begins the messages of interest with the option's name and a colon. A text without a
    // colon is taken whole and then matches no recorded option.
    const std::string name = text.substr(0, text.find(':'));
    const bool mismatch = dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr;
    // Must come before the lookup below: a repeated --size is a mismatch too and would otherwise
    // be told that it needs a value. The test depends on CLI11's own wording "At Most".
    if (mismatch && text.find("At Most") != std::string::npos)
        return Usage(where, name + " is given more than once; give it once");
    // Both fields are compared, so the list of accepted values is the one for the command in use.
    for (const ValueOption& option : parser.values) {
        if (option.command == command && option.name == name)
            return Usage(where, option.name + " needs a value: " + option.accepted);
    }
    // What is left with a leading dash was added without Value, and those options take a file or
    // folder name.
    if (mismatch && name.rfind("-", 0) == 0)
        return Usage(where, name + " needs a value (a file or folder name)");
    std::string message = text;
    // The library's text may span lines, while each message of the tool is one line.
    std::replace(message.begin(), message.end(), '\n', ' ');
    return Usage(where, message);
}

// The checks of the values the parser collected; each reports a usage error.
struct Checks {
    // The command as typed, for example "zefo corner"; it opens the usage text and names the help
    // to look at.
    std::string where;
    // Turns false at the first problem and stays so. Run can therefore make its checks in a row
    // and test this once before it starts the command.
    bool ok = true;

    void Fail(const std::string& message) {
        // Later failures are silent, so one mistake gives one line even when it upsets the checks
        // after it.
        if (ok) Usage(where, message);
        ok = false;
    }
    // An empty text counts as missing, so -o "" is reported like no -o at all.
    void Required(const std::string& value, const std::string& name, const std::string& usage) {
        if (ok && value.empty()) Fail(name + " is missing; usage: " + where + " " + usage);
    }
    void Required(const std::vector<std::string>& values, const std::string& name,
                  const std::string& usage) {
        // Looks at the first entry alone; an empty text further on in the list is not noticed
        // here.
        Required(values.empty() ? std::string() : values.front(), name, usage);
    }
    int32_t Choice(const zefo::ChoiceOption& option, const std::string& text) {
        // The result when an earlier check has failed and the text is not parsed. Callers must
        // look at ok before they use what comes back.
        int32_t value = option.defaultValue;
        std::string message;
        // The table holds the name without dashes; they are added so that the message shows the
        // option as it is typed.
        if (ok && !zefo::ParseChoice(option, text, "--" + std::string(option.name), &value, &message))
            Fail(message);
        return value;
    }
    // The argument what replaces "an integer from LOW to HIGH" in the message about text that is
    // not a number, for values whose technical limits would tell the user nothing.
    int64_t Integer(const std::string& text, const std::string& name, int64_t low, int64_t high,
                    const std::string& what = std::string()) {
        int64_t value = low;
        std::string message;
        const std::string range = std::to_string(low) + " to " + std::to_string(high);
        if (!ok) return value;
        // The range is checked only after the text has parsed, so message holds the one reason
        // that applies.
        if (!zefo::ParseInteger(text, name, what.empty() ? "an integer from " + range : what, &value,
                                &message) ||
            !zefo::CheckRange(value, low, high, name, &message))
            Fail(message);
        // After a failed range check this may lie outside low to high. The narrowing casts in the
        // callers do not matter then, because ok is false and the command is not run.
        return value;
    }
    // With tracker set the warnings name the tracker, not the fit the texts
    // describe.
    void Settings(const FitTexts& texts, FitSettings* settings, bool tracker = false) {
        // The cast relies on the numbers in the option table being the values of the enumeration;
        // the same holds for the planes below.
        settings->choice.method =
            static_cast<zefo::FitMethod>(Choice(zefo::kMethodOption, texts.method));
        settings->choice.band =
            static_cast<int32_t>(Integer(texts.band, "--band", 0, zefo::kMaxBand));
        settings->choice.size = Choice(zefo::kSizeOption, texts.size);
        settings->choice.mode = Choice(zefo::kModeOption, texts.mode);
        settings->choice.planes = static_cast<zefo::PlaneKind>(Choice(zefo::kPlanesOption, texts.planes));
        settings->box = texts.box;
        // Parsed just to report a bad box now; the numbers are dropped and the settings carry the
        // text.
        int64_t values[4];
        std::string message;
        if (ok && !texts.box.empty() && !zefo::ParseBoxText(texts.box, "--box", values, &message))
            Fail(message);
        settings->maxPixels = Integer(texts.maxPixels, "--max-pixels", 1, kLargestPixelLimit);
        // Comes last because it needs the finished choice. It is a warning: ok stays true and the
        // command runs. After an error it is left out, since the choice may then hold defaults
        // nobody asked for.
        const std::string ignored = zefo::IgnoredOptionWarning(settings->choice, "--", tracker);
        if (ok && !ignored.empty()) std::fprintf(stderr, "zefo: warning: %s\n", ignored.c_str());
    }
};

// Declares the commands, parses the words into texts, checks the texts and runs the chosen
// command, whose exit code it returns. The texts and option records are locals of this function
// because the parser writes into them by reference during parse.
int Run(int argc, char** argv) {
    Parser parser;
    CLI::App& app = parser.app;
    app.name("zefo");
    app.set_version_flag("--version", std::string("zefo ") + ZEFO_VERSION, "print the version");
    // No footer here: the commands' help would repeat it.

    std::map<const CLI::App*, std::string> usages;  // the arguments after "zefo COMMAND"

    FitOptions fit;
    FitTexts fitTexts;
    CLI::App* fitCommand = app.add_subcommand(
        "fit", "Fit a rough mask onto the object's edges and write the fitted mask");
    // Printed after "zefo fit" whenever an argument is missing or one too many.
    usages[fitCommand] = "IMAGE MASK -o OUT";
    // Not marked as required in the parser: a missing one stays empty and is reported by
    // Checks::Required in the tool's own words. Positional arguments are filled in the order they
    // are added.
    fitCommand->add_option("IMAGE", fit.image, "the image");
    fitCommand->add_option("MASK", fit.mask, "the rough object mask, same size");
    fitCommand->add_option("-o,--output", fit.output, "the fitted mask (8-bit grey PNG, 0/255)");
    fitCommand->add_option("--overlay", fit.overlay,
                           "also write the image with the rough (magenta) and fitted (green) "
                           "boundaries (RGB PNG)");
    fitCommand->add_option("--cutout", fit.cutout,
                           "also write the image with the fitted mask as alpha (RGBA PNG)");
    AddFitSettings(&parser, fitCommand, &fitTexts);
    fitCommand->footer(std::string(kFitDefaultsNote) + " " + kMaskNote + " " + kImagesNote + " " +
                       kOutputsNote);

    CornersOptions corners;
    // This command shares no other fitting options, so it keeps two texts of its own instead of a
    // FitTexts.
    std::string cornersPlanes{zefo::kPlanesOption.defaultText};
    std::string cornersMaxPixels = std::to_string(kDefaultMaxPixels);
    CLI::App* cornersCommand = app.add_subcommand(
        "corners",
        "Refine up to eight corner marks and write the filled polygon of the refined corners; "
        "prints one 'x y' line per corner, in the polygon's order (clockwise as the image is "
        "seen, from the top-most corner)");
    usages[cornersCommand] = "IMAGE MARKS -o OUT";
    cornersCommand->add_option("IMAGE", corners.image, "the image");
    cornersCommand->add_option("MARKS", corners.marks,
                               "mask with one small mark near each corner, same size");
    cornersCommand->add_option("-o,--output", corners.output,
                               "the filled polygon (8-bit grey PNG, 0/255)");
    cornersCommand->add_option("--overlay", corners.overlay,
                               "also write the image with the marks (magenta), the polygon "
                               "(green) and the corners (yellow crosses)");
    cornersCommand->add_flag("--json", corners.json,
                             "print {\"corners\": [[x, y], ...], \"marks\": N} instead of lines");
    AddPlanes(&parser, cornersCommand, &cornersPlanes);
    AddMaxPixels(&parser, cornersCommand, &cornersMaxPixels);
    cornersCommand->footer(
        std::string("A mark is an 8-connected group of object pixels (with whatever it "
                    "encloses); the first eight in reading order of their first pixels are "
                    "used, and fewer than two give an empty polygon. ") +
        kMaskNote + " " + kImagesNote + " " + kOutputsNote);

    CornerOptions corner;
    // Kept as text because an empty string shows that the argument was left out, which a number
    // could not.
    std::string cornerX, cornerY;
    std::string cornerBlock = std::to_string(zefo::kDefaultCornerBlock);
    std::string cornerPlanes{zefo::kPlanesOption.defaultText};
    std::string cornerMaxPixels = std::to_string(kDefaultMaxPixels);
    CLI::App* cornerCommand = app.add_subcommand(
        "corner", "Refine one corner position and print it as 'x y'");
    usages[cornerCommand] = "IMAGE X Y";
    cornerCommand->add_option("IMAGE", corner.image, "the image");
    cornerCommand->add_option("X", cornerX, "column of the rough corner");
    cornerCommand->add_option("Y", cornerY, "row of the rough corner");
    parser.Value(cornerCommand, "--block", &cornerBlock,
                 "block size of the refinement, " + std::to_string(zefo::kMinCornerBlock) +
                     " to " + std::to_string(zefo::kMaxCornerBlock) + " (default " +
                     std::to_string(zefo::kDefaultCornerBlock) + ")",
                 std::to_string(zefo::kMinCornerBlock) + " to " +
                     std::to_string(zefo::kMaxCornerBlock))
        ->type_name("N");
    cornerCommand->add_flag("--json", corner.json, "print {\"x\": X, \"y\": Y} instead");
    AddPlanes(&parser, cornerCommand, &cornerPlanes);
    AddMaxPixels(&parser, cornerCommand, &cornerMaxPixels);
    cornerCommand->footer(
        std::string("Near the border the image's edge pixels are taken as going on for 32 more "
                    "pixels, as for corner marks; the answer always lies inside the image. ") +
        kImagesNote);

    TrackOptions track;
    FitTexts trackTexts;
    // A word of this command alone. It must be replaced by one the fit's table knows before
    // Checks::Settings parses it, which happens after the parse below.
    trackTexts.method = "tracker";
    std::string trackSearch = "0";
    CLI::App* trackCommand = app.add_subcommand(
        "track",
        "Follow an object through a sequence: image files, folders of images, .txt lists of "
        "images, or one video file. The first frame is fitted from --mask; the tracker then moves "
        "each mask with the object and cuts it by the object's colours (--method colour or blocks "
        "fits each frame from the previous frame's mask instead). Writes DIR/<frame name>.png per "
        "frame (a video's frames are named by number: 000001.png, ...), and videos on request");
    usages[trackCommand] = "FRAME... --mask FIRST_MASK -o DIR";
    // Bound to a vector, so it takes as many words as are given.
    trackCommand->add_option("FRAME", track.frames, "the frames, in order, or one video");
    trackCommand->add_option("--mask", track.mask, "rough mask of the first frame");
    trackCommand->add_option("-o,--output", track.outputFolder,
                             "folder for the fitted masks (made when missing)");
    trackCommand->add_option("--overlay-dir", track.overlayFolder,
                             "also write an overlay per frame into this folder (made when "
                             "missing)");
    trackCommand->add_option("--mask-video", track.maskVideo,
                             "write the masks as one lossless video (grey FFV1 in Matroska, .mkv)");
    trackCommand->add_option("--overlay-video", track.overlayVideo,
                             "write the overlays as one video to watch (H.264 in MP4, .mp4)");
    parser.Value(trackCommand, "--method", &trackTexts.method,
                 "tracker: follow the object's motion and colours; colour or blocks: fit each "
                 "frame with that method from the previous frame's mask. Accepted: tracker, "
                 "colour, blocks; default tracker",
                 "tracker, colour or blocks")
        ->type_name("METHOD");
    // The limit 64 stands in this help, in the accepted text and in the check further down; change
    // all three together.
    parser.Value(trackCommand, "--search-range", &trackSearch,
                 "tracker: largest change of the object's motion from frame to frame, in "
                 "pixels, 1 to 64; 0 (the default) is 16",
                 "0 to 64")
        ->type_name("N");
    trackCommand->add_flag("-v,--verbose", track.verbose,
                           "one summary line per frame on standard error (a progress bar is "
                           "shown instead when standard error is a terminal)");
    AddFitSettings(&parser, trackCommand, &trackTexts, false);
    trackCommand->footer(std::string("The method is the tracker unless --method colour or blocks is "
                                     "given. The tracker's --band (default 4, at most 64) is how "
                                     "far each frame's cut may move the moved mask; --size, --mode "
                                     "and --box belong to the fits of zefo fit. ") +
                         kMaskNote + " " + kImagesNote +
                         " Videos: any file FFmpeg's libraries decode. The masks and overlays "
                         "are PNG files (.png), the videos .mkv and .mp4; missing folders are "
                         "made.");

    DemoOptions demo;
    CLI::App* demoCommand = app.add_subcommand(
        "demo",
        "Make a textured object on a textured background and a rough mask, fit it, write "
        "image.png, rough-mask.png, fitted-mask.png, overlay.png and cutout.png, and print the "
        "IoU before and after and the fit time");
    usages[demoCommand] = "[-o DIR]";
    // capture_default_str shows the value the folder has at this moment, so DemoOptions must
    // already hold its default here.
    demoCommand->add_option("-o,--output", demo.outputFolder,
                            "output folder (made when missing)")
        ->capture_default_str();

    // The empty filter lists all declared commands. The calls without an argument further down
    // list those found on the command line.
    const std::vector<CLI::App*> commands = app.get_subcommands({});
    // The parser would only say that a command is missing.
    if (argc > 1 && argv[1][0] != '-') {
        // Tested before the parse, so that a misspelt command gets a suggestion: trak leads to
        // track. Names must match exactly, case included. A first word with a dash, such as
        // --version, is left to the parser.
        const std::string word = argv[1];
        std::vector<std::string> names;
        for (const CLI::App* command : commands) names.push_back(command->get_name());
        if (std::find(names.begin(), names.end(), word) == names.end()) {
            return Usage("zefo", "unknown command '" + word + "' (did you mean " +
                                     Nearest(word, names) + "? commands: " + kCommandList + ")");
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests arrive as exceptions derived from ParseError, so they must be
        // caught ahead of it. exit prints the text and returns the code.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Any other request that counts as success is also left to the library to print.
        if (e.get_exit_code() == 0) return app.exit(e);
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        // The command whose options and usage the message draws on; when the words failed before
        // any command was reached, that is the tool itself.
        const CLI::App* command = chosen.empty() ? &app : chosen.back();
        const std::string where = chosen.empty() ? "zefo" : "zefo " + command->get_name();
        // Must be told apart here, because the leftover words are held by the command and are not
        // taken from the error's text.
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr)
            return ReportExtras(command, where, usages[command], command->remaining());
        return ReportParseError(parser, command, where, e);
    }

    // Nothing was chosen when the tool is run without words; the parser accepts that, since no
    // command is marked as required.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty())
        return Usage("zefo", std::string("a command is needed: ") + kCommandList);
    Checks checks{"zefo " + chosen.back()->get_name()};
    if (fitCommand->parsed()) {
        const std::string usage = usages[fitCommand];
        // The order decides which problem is told, as only the first is printed: a missing IMAGE
        // comes before a bad --size.
        checks.Required(fit.image, "IMAGE", usage);
        checks.Required(fit.mask, "MASK", usage);
        // The name is also the start of the message, which reads "-o/--output (the fitted mask, a
        // .png file) is missing; usage: zefo fit IMAGE MASK -o OUT".
        checks.Required(fit.output, "-o/--output (the fitted mask, a .png file)", usage);
        checks.Settings(fitTexts, &fit.settings);
        return checks.ok ? RunFit(fit) : kExitUsage;
    }
    if (cornersCommand->parsed()) {
        const std::string usage = usages[cornersCommand];
        checks.Required(corners.image, "IMAGE", usage);
        checks.Required(corners.marks, "MARKS", usage);
        checks.Required(corners.output, "-o/--output (the polygon, a .png file)", usage);
        corners.planes = static_cast<zefo::PlaneKind>(checks.Choice(zefo::kPlanesOption, cornersPlanes));
        corners.maxPixels = checks.Integer(cornersMaxPixels, "--max-pixels", 1, kLargestPixelLimit);
        return checks.ok ? RunCorners(corners) : kExitUsage;
    }
    if (cornerCommand->parsed()) {
        const std::string usage = usages[cornerCommand];
        checks.Required(corner.image, "IMAGE", usage);
        checks.Required(cornerX, "X", usage);
        checks.Required(cornerY, "Y", usage);
        // The image's size is not known yet: X and Y are checked against it
        // once it is read.
        corner.x = checks.Integer(cornerX, "X", INT32_MIN, INT32_MAX, "an integer, a column of the image");
        corner.y = checks.Integer(cornerY, "Y", INT32_MIN, INT32_MAX, "an integer, a row of the image");
        corner.block = static_cast<int32_t>(
            checks.Integer(cornerBlock, "--block", zefo::kMinCornerBlock, zefo::kMaxCornerBlock));
        corner.planes = static_cast<zefo::PlaneKind>(checks.Choice(zefo::kPlanesOption, cornerPlanes));
        corner.maxPixels = checks.Integer(cornerMaxPixels, "--max-pixels", 1, kLargestPixelLimit);
        return checks.ok ? RunCorner(corner) : kExitUsage;
    }
    if (trackCommand->parsed()) {
        const std::string usage = usages[trackCommand];
        checks.Required(track.frames, "FRAME", usage);
        checks.Required(track.mask, "--mask (the rough mask of the first frame)", usage);
        // One of the four outputs is enough. With none, Required gets a text known to be empty and
        // so fails with a message that lists the choices.
        if (track.outputFolder.empty() && track.overlayFolder.empty() && track.maskVideo.empty() &&
            track.overlayVideo.empty())
            checks.Required(track.outputFolder,
                            "-o/--output (the folder for the masks), --mask-video, --overlay-dir "
                            "or --overlay-video",
                            usage);
        // The tracker is the command's own method; the others are the fit's.
        std::string method = trackTexts.method;
        // Lowered in a copy, so that Tracker is recognised while the typed spelling stays for
        // messages. The cast is needed because tolower is undefined for negative char values.
        for (char& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Empty marks a fit method whose name is not settled until Settings has parsed it. For
        // --method blocks this is empty first and becomes "blocks" below.
        track.method = method == "tracker" ? method : "";
        if (method == "tracker") trackTexts.method = std::string(zefo::kMethodOption.defaultText);
        checks.Settings(trackTexts, &track.settings, track.method == "tracker");
        if (track.method.empty())
            track.method = track.settings.choice.method == zefo::FitMethod::Blocks ? "blocks" : "colour";
        track.band = track.settings.choice.band;
        // For the tracker the same text is read again with its own limit. Settings has already
        // held it to the fit's limit, so the narrower of the two applies.
        if (track.method == "tracker")
            track.band = static_cast<int32_t>(checks.Integer(trackTexts.band, "--band", 0, 64));
        track.searchRange = static_cast<int32_t>(checks.Integer(trackSearch, "--search-range", 0, 64));
        return checks.ok ? RunTrack(track) : kExitUsage;
    }
    // Needs no checks, as its one option has a default.
    if (demoCommand->parsed()) return RunDemo(demo);
    // Reached when a chosen command has no branch above; a new command needs its own.
    return kExitUsage;
}

// A closed standard stream would be taken by the next file the tool opens,
// so that its messages or corners could land in an image.  Each closed one
// is held by /dev/null opened for reading only: writes to it still fail, and
// the failure is reported.
void HoldClosedStandardStreams() {
    // The upward order matters: open returns the lowest free descriptor, so once the lower streams
    // are filled the new one lands on the stream being held. With 0 and 2 closed, the first open
    // gives 0 and the second gives 2.
    for (int stream = 0; stream <= 2; ++stream) {
        // Asking for the descriptor's flags changes nothing and fails with EBADF when it is not
        // open.
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", O_RDONLY);
        // A descriptor that landed elsewhere holds nothing and is given back. If open failed, the
        // stream stays closed and the tool goes on.
        if (held >= 0 && held != stream) close(held);
    }
}

}  // namespace

// The streams are held before anything else can open a file, and the handlers are in place before
// a command can stage one.
int main(int argc, char** argv) {
    HoldClosedStandardStreams();
    InstallInterruptHandlers();
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // bad_alloc is caught ahead of its base class std::exception, and its text is fixed so
        // that no string has to be built once memory has run out.
        std::fprintf(stderr, "zefo: Cannot get memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zefo: %s\n", e.what());
    }
    return kExitFailed;
}
