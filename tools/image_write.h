// PNG writing for the zefo tool.  Every file is first written in full to a
// temporary file in its own folder and only then renamed into place, so a
// failed or interrupted run never leaves a half-written output and never
// changes an existing one.  A command with several outputs stages them all
// and commits them together at the end.
#ifndef ZEFO_TOOLS_IMAGE_WRITE_H
#define ZEFO_TOOLS_IMAGE_WRITE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// A fully written temporary file waiting to be renamed onto its final name.
struct StagedFile {
    std::string finalPath;
    std::string temporaryPath;
};

// Files staged by one command; whatever is not committed is removed when
// the record goes out of scope, on every path out of a command.
struct StagedOutputs {
    std::vector<StagedFile> files;
    StagedOutputs() = default;
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;
    ~StagedOutputs();
};

// How a PNG is compressed: zlib's level and strategy, and the row filters
// libpng may choose from (PNG_FILTER_* flags).
struct PngSettings {
    int level;
    int strategy;
    int filters;
};

// The settings the tool writes with, for 1 (mask), 3 or 4 channels: chosen
// for speed, since writing outputs would otherwise take longer than the fit.
PngSettings PngSettingsFor(int32_t channels);

// Encodes width x height pixels of 1, 3 or 4 channels (stride width *
// channels) into an open file; the message says what went wrong.
bool EncodePng(std::FILE* file, int32_t width, int32_t height, int32_t channels,
               const uint8_t* pixels, const PngSettings& settings, std::string* failure);

// Checks, before any work, that path can be written: its folder exists, is a
// folder and is writable, and path itself is not a folder.  The message names
// the path or the folder.
bool CheckOutputPath(const std::string& path, std::string* error);

// Encodes width x height pixels of 1 (grey), 3 (RGB) or 4 (RGBA) channels,
// row-major with stride width * channels, into a temporary file next to path
// and adds it to staged.  On failure nothing is left behind and the message
// names path.
bool StagePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
              const uint8_t* pixels, StagedOutputs* staged, std::string* error);

// Stages an empty temporary file beside path, for an output that another
// writer fills (a video); it is renamed onto path by CommitOutputs and
// removed on every other way out.  The message names path.
bool StageTemporaryFile(const std::string& path, StagedOutputs* staged, std::string* temporary,
                        std::string* error);

// Renames every staged file onto its final name.  If a rename fails, the
// files not yet renamed are removed and the message names the file.
bool CommitOutputs(StagedOutputs* staged, std::string* error);

// Removes every staged temporary file.
void DiscardOutputs(StagedOutputs* staged);

// One output of a command: its pixels (1, 3 or 4 channels) are made by
// `make` and written to path.
struct OutputJob {
    std::string path;
    int32_t channels;
    std::function<std::vector<uint8_t>()> make;
};

// Makes and stages every job's output, each on a thread of its own (encoding
// a photograph takes longer than fitting it), and adds them to staged in the
// jobs' order.  On failure nothing is staged and the message is the first
// failing job's.
bool StageOutputJobs(std::vector<OutputJob>* jobs, int32_t width, int32_t height,
                     StagedOutputs* staged, std::string* error);

// StagePng and CommitOutputs for a single file.
bool WritePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
              const uint8_t* pixels, std::string* error);

#endif
