// The records of image decoding: what a header says, the decoded pixels and
// the error that a failed decode reports.
#ifndef ZEFO_TOOLS_IMAGE_H
#define ZEFO_TOOLS_IMAGE_H

#include <cstdint>
#include <climits>
#include <string>
#include <vector>

// The default limit on width x height: 2^28 pixels.
constexpr int64_t kDefaultMaxPixels = int64_t{1} << 28;

// What a decoder may accept: at most maxPixels pixels as the header states
// them, and at most maxPixelBytes bytes of decoded pixels actually
// allocated (checked only once the data has been found able to fill them).
struct DecodeLimits {
    int64_t maxPixels = kDefaultMaxPixels;
    int64_t maxPixelBytes = INT64_MAX;
};

enum class ImageErrorKind {
    None,
    Unreadable,   // the file cannot be opened or read
    NotImage,     // no known image signature
    Unsupported,  // a known image format (or variant) that is not decoded
    Corrupt,      // the data is damaged or breaks the format's rules
    Truncated,    // the data ends before the image does
    ZeroSize,     // width or height is 0
    TooLarge,     // width x height is over the pixel limit
    NoMemory,     // the pixel buffer cannot be allocated
};

struct ImageError {
    ImageErrorKind kind = ImageErrorKind::None;
    std::string message;  // one line, without the file name
};

// What the header says, before any decoding.
struct ImageInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;  // of the decoded pixels: 1, 2, 3 or 4
    const char* format = "";  // "PNG", "JPEG", "PGM" or "PPM"
    // Where the header fixes the file's length (PGM, PPM): the bytes up to
    // the end of the samples; 0 when only reading on tells.
    int64_t fileBytes = 0;
};

// Decoded pixels, row-major, interleaved, stride width * channels:
// 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    std::vector<uint8_t> pixels;
};

#endif
