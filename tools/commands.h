// The commands of the zefo tool.  Each returns the process exit status:
// 0 done, 1 failed, 2 bad usage (an option value the command cannot use).
#ifndef ZEFO_TOOLS_COMMANDS_H
#define ZEFO_TOOLS_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The defaults: on photographs with rough masks 2 to 12 pixels off they gave
// the best mean IoU and boundary accuracy of all size, mode and plane
// settings.
struct FitSettings {
    std::string method = "colour"; // "colour" (ColourFitting) or "blocks" (BoundaryFitting)
    int32_t band = 0;             // colour: band width, 0 chosen by the library
    int32_t size = 16;            // starting block size: 32, 16, 8 or 4
    int32_t mode = 2;             // 0 fast, 1 balanced, 2 precise
    std::string planes = "ycbcr"; // "rgb" or "ycbcr"
    std::string box;              // "X0,Y0,X1,Y1" or empty for no box
    int64_t maxPixels = kDefaultMaxPixels;
};

struct FitOptions {
    std::string image;
    std::string mask;
    std::string output;
    std::string overlay;  // empty: none
    std::string cutout;   // empty: none
    FitSettings settings;
};

struct CornersOptions {
    std::string image;
    std::string marks;
    std::string output;
    std::string overlay;
    std::string planes = "ycbcr";
    int64_t maxPixels = kDefaultMaxPixels;
};

struct CornerOptions {
    std::string image;
    int32_t x = 0;
    int32_t y = 0;
    int32_t block = 16;
    std::string planes = "ycbcr";
    int64_t maxPixels = kDefaultMaxPixels;
};

struct TrackOptions {
    std::vector<std::string> frames;
    std::string mask;
    std::string outputFolder;
    std::string overlayFolder;  // empty: no overlays
    bool verbose = false;
    FitSettings settings;
};

struct DemoOptions {
    std::string outputFolder = "demo-output";
};

int RunFit(const FitOptions& options);
int RunCorners(const CornersOptions& options);
int RunCorner(const CornerOptions& options);
int RunTrack(const TrackOptions& options);
int RunDemo(const DemoOptions& options);

#endif
