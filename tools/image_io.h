// Image and mask decoding for the zefo tool: PNG, JPEG and binary PGM/PPM,
// from a memory buffer or a file, into interleaved 8-bit samples.
//
// The decoders keep no global state and never print; every failure comes
// back as an ImageError with a one-line message.  The pixel limit is checked
// from the header, before any pixel buffer is allocated.
#ifndef ZEFO_TOOLS_IMAGE_IO_H
#define ZEFO_TOOLS_IMAGE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The default limit on width x height: 2^28 pixels.
constexpr int64_t kDefaultMaxPixels = int64_t{1} << 28;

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

// What a decoder may accept: at most maxPixels pixels as the header states
// them, and at most maxPixelBytes bytes of decoded pixels actually
// allocated (checked only once the data has been found able to fill them).
struct DecodeLimits {
    int64_t maxPixels = kDefaultMaxPixels;
    int64_t maxPixelBytes = INT64_MAX;
};

// Reads only as far as the header: size, channels and format.
bool ReadImageInfo(const uint8_t* data, size_t size, int64_t maxPixels, ImageInfo* info,
                   ImageError* error);

// Decodes a whole image.  On failure out is left empty.
bool DecodeImage(const uint8_t* data, size_t size, int64_t maxPixels, DecodedImage* out,
                 ImageError* error);
bool DecodeImage(const uint8_t* data, size_t size, int64_t maxPixels, DecodedImage* out,
                 std::string* error);
// DecodeImage within both limits; an image over maxPixelBytes fails as
// TooLarge.  For callers that let headers state large sizes but cannot
// afford to hold them, such as fuzzing.
bool DecodeImageWithin(const uint8_t* data, size_t size, const DecodeLimits& limits,
                       DecodedImage* out, ImageError* error);

// The 0/1 object mask of a decoded image.  An image with alpha gives its
// alpha (nonzero = object), unless every alpha value is 255: an opaque alpha
// channel carries no mask, so the colour decides then.  Without alpha a
// pixel is object when it is not black (grey value, or any of R, G, B,
// nonzero).
std::vector<uint8_t> MaskFromImage(const DecodedImage& image);

// Decodes an image from a buffer and turns it into a 0/1 mask.
bool DecodeMask(const uint8_t* data, size_t size, int64_t maxPixels, int32_t* width,
                int32_t* height, std::vector<uint8_t>* mask, std::string* error);

// Image files are read header first: only a regular file is read (a device,
// pipe or socket could go on for ever), its header is checked against the
// pixel limit from its first bytes, and then only as much of the file is
// read as the image needs.  Messages name what went wrong, not the path.

// The header of an image file, reading no further than it needs.
bool ReadImageFileInfo(const std::string& path, int64_t maxPixels, ImageInfo* info,
                       ImageError* error);

// Reads and decodes an image file.
bool ReadImageFile(const std::string& path, int64_t maxPixels, DecodedImage* out,
                   ImageError* error);

#endif
