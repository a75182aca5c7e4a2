// zefo track: one rough mask carried through a sequence of frames.
#ifndef ZEFO_TOOLS_COMMANDS_TRACK_H
#define ZEFO_TOOLS_COMMANDS_TRACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "commands_common.h"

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

// Returns the process exit status.
int RunTrack(const TrackOptions& options);

#endif
