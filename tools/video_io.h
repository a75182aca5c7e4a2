// Video files for the zefo tool, through FFmpeg's libraries: frames read as
// RGB from any video the libraries can decode, and masks or overlays written
// as video.  Messages say what went wrong, not the file's name.
#ifndef ZEFO_TOOLS_VIDEO_IO_H
#define ZEFO_TOOLS_VIDEO_IO_H

#include <cstdint>
#include <memory>
#include <string>

#include "image_io.h"

// Whether a path names a video rather than an image, by its extension: the
// image formats the tool decodes itself are PNG, JPEG and PNM.
bool IsVideoPath(const std::string& path);

struct VideoInfo {
    int32_t width = 0;
    int32_t height = 0;
    int64_t frameCount = -1;  // as the file declares it, -1 when it does not
    int32_t rateNumerator = 25;  // frames per second as a fraction
    int32_t rateDenominator = 1;
};

class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Opens the file and its first video stream and checks the frame size
    // against maxPixels.
    bool Open(const std::string& path, int64_t maxPixels, std::string* error);
    const VideoInfo& Info() const;
    // The next frame as RGB: 1 when there is one, 0 at the end, -1 on a
    // damaged or truncated file (with the message).
    int Next(DecodedImage* frame, std::string* error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

enum class VideoKind {
    GreyLossless,  // 0/255 masks: grey FFV1 in Matroska
    Overlay,       // RGB pictures to watch: H.264 (or MPEG-4) in MP4
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Starts the file at path (the container is chosen by kind, not by the
    // name, so that path may be a temporary name).
    bool Open(const std::string& path, VideoKind kind, int32_t width, int32_t height,
              int32_t rateNumerator, int32_t rateDenominator, std::string* error);
    // One frame: width x height grey bytes or RGB triples, by kind.
    bool Write(const uint8_t* pixels, std::string* error);
    // Flushes the encoder and closes the file.
    bool Finish(std::string* error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

#endif
