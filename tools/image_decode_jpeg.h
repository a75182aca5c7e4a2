// JPEG decoding through libjpeg, from memory.  Fills only the header (out == nullptr) or decodes the
// whole image; the format has already been recognised from its signature.
#ifndef ZEFO_TOOLS_IMAGE_DECODE_JPEG_H
#define ZEFO_TOOLS_IMAGE_DECODE_JPEG_H

#include <cstddef>
#include <cstdint>

#include "image.h"

bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
                DecodedImage* out, ImageError* error);

// Just past the end-of-image marker, found as libjpeg finds it, or 0 when it
// is not within these bytes.
size_t JpegDataEnd(const uint8_t* data, size_t size);

#endif
