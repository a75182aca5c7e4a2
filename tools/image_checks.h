// The checks and the error reporting that every format decoder shares.
#ifndef ZEFO_TOOLS_IMAGE_CHECKS_H
#define ZEFO_TOOLS_IMAGE_CHECKS_H

#include <cstdint>
#include <string>

#include "image.h"

// Shared header checks: zero size and the pixel limit.
bool CheckImageSize(int64_t width, int64_t height, int64_t maxPixels, ImageError* error);

// Sizes the pixel buffer; false (with TooLarge) when it is over the limit
// on pixel bytes, or (with NoMemory) when it cannot be allocated.
bool AllocatePixels(int32_t width, int32_t height, int32_t channels, const DecodeLimits& limits,
                    DecodedImage* out, ImageError* error);

void SetImageError(ImageError* error, ImageErrorKind kind, const std::string& message);

#endif
