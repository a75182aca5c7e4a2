// Binary PGM and PPM decoding.  Fills only the header (out == nullptr) or decodes the
// whole image; the format has already been recognised from its signature.
#ifndef ZEFO_TOOLS_IMAGE_DECODE_PNM_H
#define ZEFO_TOOLS_IMAGE_DECODE_PNM_H

#include <cstddef>
#include <cstdint>

#include "image.h"

bool DecodePnm(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
               DecodedImage* out, ImageError* error);

#endif
