// PNG decoding through libpng, from memory.  Fills only the header (out == nullptr) or decodes the
// whole image; the format has already been recognised from its signature.
#ifndef ZEFO_TOOLS_IMAGE_DECODE_PNG_H
#define ZEFO_TOOLS_IMAGE_DECODE_PNG_H

#include <cstddef>
#include <cstdint>

#include "image.h"

bool DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
               DecodedImage* out, ImageError* error);

// Where the file's end chunk ends, or 0 when it is not within these bytes.
size_t PngDataEnd(const uint8_t* data, size_t size);

#endif
