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

#include "image.h"

// For a PNG or JPEG, where its end chunk or end-of-image marker ends, as
// the decoder finds it; 0 when that is not within these bytes (or the
// format marks no end).  Whatever follows it is never read.
size_t ImageDataEnd(const uint8_t* data, size_t size);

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
