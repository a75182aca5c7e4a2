// Helpers shared by the commands: messages, loading, option checks, the
// library call and the outputs.
#ifndef ZEFO_TOOLS_COMMANDS_COMMON_H
#define ZEFO_TOOLS_COMMANDS_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "image_io.h"
#include "render.h"
#include "zefo_obj.h"

// Prints "zefo: message" on standard error and returns status.
int Report(int status, const std::string& message);

// Loads an image; on failure reports (naming the file) and returns false.
bool LoadImage(const std::string& path, int64_t maxPixels, DecodedImage* image);

// Loads a 0/1 mask that must have the image's size; reports on failure.
bool LoadMask(const std::string& path, int64_t maxPixels, const std::string& imagePath,
              int32_t width, int32_t height, std::vector<uint8_t>* mask);

// "rgb" or "ycbcr" (the option parser has already checked the value).
PlaneMode PlaneModeOf(const std::string& name);

// The library's sizeCode for a starting block size.
int32_t SizeCodeOf(int32_t blockSize);

// An inclusive box "X0,Y0,X1,Y1" inside a width x height image, or all four
// -1 for an empty text.  Reports a usage error (naming --box) and returns
// false when the text is not such a box.
bool ParseBox(const std::string& text, int32_t width, int32_t height, int32_t box[4]);

// Turns a failed library status into a message and exit status.
int ReportLibraryFailure(int status, const std::string& what);

// One output of a command and what it is called in messages.
struct PlannedOutput {
    std::string path;
    std::string option;  // e.g. "-o" or "--overlay"
};

// Checks before any work that every output can be written, that no two
// outputs are the same file and that no output is one of the inputs.
// Returns kExitDone, or reports and returns the exit status.
int CheckOutputs(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputs);

// Whether two paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Runs BoundaryFitting on a 0/1 mask with the settings (box already parsed);
// with a workspace, its workspace form, which gives the same mask and keeps
// the working memory for the next frame.
int FitWithSettings(const PlaneSet& planes, std::vector<uint8_t>* mask,
                    const FitSettings& settings, const int32_t box[4],
                    FittingWorkspace* workspace = nullptr);

#endif
