// The checks and the error reporting that every format decoder shares.
#ifndef ZEFO_TOOLS_IMAGE_CHECKS_H
#define ZEFO_TOOLS_IMAGE_CHECKS_H

#include <cstdint>
#include <string>

#include "image.h"

// Shared header checks: zero size and the pixel limit.
bool CheckImageSize(int64_t width, int64_t height, int64_t maxPixels, ImageError* error);

// Sets the pixel buffer aside; false (with TooLarge) when it is over the
// limit on pixel bytes, or (with NoMemory) when it cannot be allocated.
// Rows join the buffer only as PixelRow hands them out, so memory that is
// set aside but never written costs nothing, and a file whose data ends or
// breaks early costs only the rows it really filled.
bool AllocatePixels(int32_t width, int32_t height, int32_t channels, const DecodeLimits& limits,
                    DecodedImage* out, ImageError* error);

// Row y of the image that AllocatePixels set up, joining the buffer with
// every row above it on first use; the buffer never moves.
uint8_t* PixelRow(DecodedImage* image, int64_t y);

void SetImageError(ImageError* error, ImageErrorKind kind, const std::string& message);

#endif
