// Helpers shared by the commands: messages, loading, option checks, the
// library call and the outputs.
#ifndef ZEFO_TOOLS_COMMANDS_COMMON_H
#define ZEFO_TOOLS_COMMANDS_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"
#include "options.h"
#include "render.h"
#include "zefo_obj.h"

// The exit statuses of the commands: done, failed, bad usage (an option
// value the command cannot use).
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The settings of a fit, checked; the box is checked against the image once
// it is read.  The defaults are the shared table's.
struct FitSettings {
    zefo::FitChoice choice;
    std::string box;  // "X0,Y0,X1,Y1" or empty for no box
    int64_t maxPixels = kDefaultMaxPixels;
};

// Prints "zefo: message" on standard error and returns status.
int Report(int status, const std::string& message);

// Loads an image; on failure reports (naming the file) and returns false.
bool LoadImage(const std::string& path, int64_t maxPixels, DecodedImage* image);

// Loads a 0/1 mask that must have the image's size; reports on failure.
bool LoadMask(const std::string& path, int64_t maxPixels, const std::string& imagePath,
              int32_t width, int32_t height, std::vector<uint8_t>* mask);

// folder/name, without doubling a trailing slash.
std::string JoinPath(const std::string& folder, const std::string& name);

// Prints "zefo: warning: message" on standard error.
void Warn(const std::string& message);

// An inclusive box "X0,Y0,X1,Y1" inside a width x height image, or no box for
// an empty text.  Reports a usage error (naming --box) and returns false when
// the text is not such a box.
bool ParseBox(const std::string& text, int32_t width, int32_t height, zefo::FitBox* box);

// Turns a failed library status into a message and exit status.
int ReportLibraryFailure(int status, const std::string& what);

// One output of a command and what it is called in messages.
// The extensions of the files the tool writes, as messages list them.
constexpr const char* kWrittenExtensions = ".png";

struct PlannedOutput {
    std::string path;
    std::string option;  // e.g. "-o" or "--overlay"
    const char* extension = kWrittenExtensions;  // what the file is, by its name
    const char* kind = "PNG";
};


// Folders a command made for its outputs.  Unless kept (once the outputs
// are committed) they are removed again, deepest first and only while
// empty, when the record goes out of scope, so a failed run leaves none.
struct MadeFolders {
    std::vector<std::string> paths;  // in the order they were made
    bool keep = false;
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders();
};

// Checks before any work that every output is a file the tool writes (by
// its extension), that no two outputs are the same file and that no output
// is one of the inputs; then makes the missing folders the outputs go into
// (with their parents) and checks that every output can be written there.
// Returns kExitDone, or reports and returns the exit status.
int CheckOutputs(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputs,
                 MadeFolders* made);

// Whether two paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Fits a 0/1 mask with the settings (box already parsed); pixels outside
// the box keep their value.  The warning for an empty result goes to
// *warning ("" for none).  With a workspace the block fit keeps its working
// memory for the next frame (same mask).
int FitWithSettings(const PlaneSet& planes, std::vector<uint8_t>* mask,
                    const FitSettings& settings, const zefo::FitBox& box,
                    std::string* warning, FittingWorkspace* workspace = nullptr);

#endif
