// zefo corners and zefo corner: the refined polygon of corner marks, and
// one refined corner.
#ifndef ZEFO_TOOLS_COMMANDS_CORNERS_H
#define ZEFO_TOOLS_COMMANDS_CORNERS_H

#include <cstdint>
#include <string>

#include "commands_common.h"
#include "options.h"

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

// Each returns the process exit status.
int RunCorners(const CornersOptions& options);
int RunCorner(const CornerOptions& options);

#endif
