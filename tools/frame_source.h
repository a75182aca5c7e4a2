// The frames of zefo track: image files (given one by one, as a folder of
// images in name order, or as a .txt list with one path a line, relative to
// the list's folder), or one video file.  Messages name the file.
#ifndef ZEFO_TOOLS_FRAME_SOURCE_H
#define ZEFO_TOOLS_FRAME_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_io.h"
#include "video_io.h"

struct SourceFrame {
    int64_t number = 0;  // from 1
    std::string name;    // what its outputs are called: the file's stem, or
                         // the zero-padded frame number of a video
    DecodedImage image;
};

class FrameSource {
public:
    // Resolves the inputs and reads what can be checked before any work:
    // every image's header (sizes must agree), or the video's header.
    // usageError is set when the inputs themselves are wrong (exit status 2).
    bool Open(const std::vector<std::string>& inputs, int64_t maxPixels, std::string* error,
              bool* usageError);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // The number of frames; for a video what the file declares, -1 when it
    // declares nothing.
    int64_t Count() const;
    bool IsVideo() const { return video_ != nullptr; }
    const std::string& FirstName() const { return firstName_; }
    // The image files, or the video file.
    const std::vector<std::string>& Files() const { return files_; }
    // Frames per second as a fraction (25 for image frames).
    int32_t RateNumerator() const;
    int32_t RateDenominator() const;

    // 1 with the next frame, 0 at the end, -1 on failure.
    int Next(SourceFrame* frame, std::string* error);

private:
    std::vector<std::string> files_;
    std::unique_ptr<VideoReader> video_;
    std::string firstName_;
    int64_t maxPixels_ = 0;
    int64_t next_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// The file name without its folder and its last extension.
std::string StemOf(const std::string& path);

// The name a video frame's outputs take: its number, six digits or more.
std::string FrameNumberName(int64_t number);

#endif
