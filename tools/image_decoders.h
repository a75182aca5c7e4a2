// The format decoders behind DecodeImage.  Each one either fills only the
// header (out == nullptr) or decodes the whole image; the format has already
// been recognised from its signature.
#ifndef ZEFO_TOOLS_IMAGE_DECODERS_H
#define ZEFO_TOOLS_IMAGE_DECODERS_H

#include <cstddef>
#include <cstdint>

#include "image_io.h"

bool DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
               DecodedImage* out, ImageError* error);
bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
                DecodedImage* out, ImageError* error);
bool DecodePnm(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
               DecodedImage* out, ImageError* error);

// Shared header checks: zero size and the pixel limit.
bool CheckImageSize(int64_t width, int64_t height, int64_t maxPixels, ImageError* error);

// Sizes the pixel buffer; false (with TooLarge) when it is over the limit
// on pixel bytes, or (with NoMemory) when it cannot be allocated.
bool AllocatePixels(int32_t width, int32_t height, int32_t channels, const DecodeLimits& limits,
                    DecodedImage* out, ImageError* error);

void SetImageError(ImageError* error, ImageErrorKind kind, const std::string& message);

#endif
