// The commands of the zefo tool.  Each returns the process exit status:
// 0 done, 1 failed, 2 bad usage (an option value the command cannot use).
#ifndef ZEFO_TOOLS_COMMANDS_H
#define ZEFO_TOOLS_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"
#include "options.h"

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
    zefo::PlaneKind planes = zefo::FitChoice{}.planes;
    int64_t maxPixels = kDefaultMaxPixels;
    bool json = false;
};

struct CornerOptions {
    std::string image;
    int64_t x = 0;  // checked against the image once it is read
    int64_t y = 0;
    int32_t block = zefo::kDefaultCornerBlock;
    zefo::PlaneKind planes = zefo::FitChoice{}.planes;
    int64_t maxPixels = kDefaultMaxPixels;
    bool json = false;
};

struct TrackOptions {
    std::vector<std::string> frames;  // image files, folders, .txt lists or one video
    std::string mask;
    std::string outputFolder;   // empty: no PNG masks
    std::string overlayFolder;  // empty: no overlays
    std::string maskVideo;      // empty: none; else grey FFV1 in Matroska
    std::string overlayVideo;   // empty: none; else H.264 in MP4
    std::string method = "tracker";  // "tracker", or "colour" or "blocks" (each frame fitted
                                     // from the last with that method)
    int32_t band = 0;           // how far a frame's cut may move the mask, 0 default
    int32_t searchRange = 0;    // tracker: largest change of motion per frame, 0 default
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
