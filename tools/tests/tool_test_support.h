// Helpers for the tool's tests: a scratch folder, running the built tool,
// raw files, fixture encoders and small references.
#ifndef ZEFO_TOOL_TEST_SUPPORT_H
#define ZEFO_TOOL_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"

// A fresh folder under the system's temporary folder, removed with all its
// contents at the end of the test.
struct ScratchFolder {
    std::string path;
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string File(const std::string& name) const { return path + "/" + name; }
};

struct ToolRun {
    int status = -1;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
    long peakResidentKb = 0;  // the child's peak resident memory
};

// Runs the built zefo with these arguments (standard input empty, output and
// errors captured through files in a private folder).  With stdoutPath the
// standard output goes there instead ("-" closes it).
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& stdoutPath = "");

// The same in two steps, for a test that acts on the running tool.
struct StartedTool {
    int pid = -1;
    std::string capture;  // private folder of the captured streams
};
StartedTool StartTool(const std::vector<std::string>& arguments, const std::string& stdoutPath = "");
ToolRun FinishTool(const StartedTool& started);

// Writes an RGB image and a grey marks mask into the folder (image.png,
// marks.png) and runs zefo corners on them, the polygon going to
// polygon.png, with any further arguments.
ToolRun RunCornersOn(const ScratchFolder& folder, int32_t width, int32_t height,
                     const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& marks,
                     const std::vector<std::string>& more = {});

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);

// Writes a PNG through the tool's own writer; fails the test on error.
void SavePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
             const std::vector<uint8_t>& pixels);
// Decodes a file; fails the test on error.
DecodedImage LoadDecoded(const std::string& path);

// A binary PGM (channels 1) or PPM (channels 3) with maxval 255.
std::vector<uint8_t> EncodePnm(int32_t width, int32_t height, int32_t channels,
                               const std::vector<uint8_t>& pixels);

// A JPEG of grey (1), RGB (3) or CMYK (4) samples, baseline or progressive.
std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, int32_t channels,
                                const std::vector<uint8_t>& pixels, int quality,
                                bool progressive = false);

// A PNG of any colour type and bit depth, with an optional palette (RGB
// triples), transparency chunk and interlacing.  Samples are given as
// libpng expects them in rows (packed for depths below 8, big-endian for 16).
struct PngLayout {
    int32_t width = 0;
    int32_t height = 0;
    int colourType = 0;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> palette;      // PLTE entries, 3 bytes each
    std::vector<uint8_t> transparency; // tRNS: alphas of palette entries
    int transparentGrey = -1;          // tRNS for a grey image
    std::vector<uint8_t> rows;         // height rows of packed samples
};
std::vector<uint8_t> EncodePngLayout(const PngLayout& layout);

// Reference planes built here, independent of the tool's conversion: JPEG's
// full-range YCbCr or plain RGB, grey repeated.
struct ReferencePlanes {
    std::vector<uint8_t> plane[3];
};
ReferencePlanes ReferencePlanesOf(const std::vector<uint8_t>& pixels, int32_t channels,
                                  bool ycbcr);

#endif
