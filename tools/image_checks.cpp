// The checks and the error reporting that every format decoder shares.
#include "image_checks.h"

#include <climits>
#include <cstddef>
#include <new>
#include <vector>

void SetImageError(ImageError* error, ImageErrorKind kind, const std::string& message) {
    // Callers that do not want the reason may pass null.
    if (error == nullptr) return;
    error->kind = kind;
    error->message = message;
}

bool CheckImageSize(int64_t width, int64_t height, int64_t maxPixels, ImageError* error) {
    if (width <= 0 || height <= 0) {
        SetImageError(error, ImageErrorKind::ZeroSize,
                      "image has zero width or height (" + std::to_string(width) + " x " +
                          std::to_string(height) + ")");
        return false;
    }
    // A text header (PGM/PPM) can state sides up to 2^63, so the sides are
    // checked before they are multiplied.
    const bool sidesFit = width <= INT32_MAX && height <= INT32_MAX;
    // Two sides of at most 2^31 - 1 multiply to less than 2^62, which fits in 64 bits. Success
    // also means that both sides can be narrowed to int32_t.
    const int64_t pixels = sidesFit ? width * height : INT64_MAX;
    if (!sidesFit || pixels > maxPixels) {
        SetImageError(error, ImageErrorKind::TooLarge,
                      "image is " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels, over the limit of " + std::to_string(maxPixels) +
                          " (--max-pixels)");
        return false;
    }
    return true;
}

bool AllocatePixels(int32_t width, int32_t height, int32_t channels, const DecodeLimits& limits,
                    DecodedImage* out, ImageError* error) {
    // Expects sides that CheckImageSize has passed. A 4000 x 3000 RGB image needs 36,000,000
    // bytes.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) *
                         static_cast<size_t>(channels);
    if (static_cast<uint64_t>(count) > static_cast<uint64_t>(limits.maxPixelBytes)) {
        SetImageError(error, ImageErrorKind::TooLarge,
                      "image is " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels, more than " + std::to_string(limits.maxPixelBytes) +
                          " bytes of pixels may be decoded");
        return false;
    }
    try {
        out->pixels.clear();
        // Only capacity is set aside and the size stays 0; PixelRow relies on this to grow the
        // buffer without moving it.
        out->pixels.reserve(count);
    } catch (const std::bad_alloc&) {
        // A fresh vector lets go of any older buffer, which clear() alone would keep.
        out->pixels = std::vector<uint8_t>();
        SetImageError(error, ImageErrorKind::NoMemory,
                      "not enough memory for a " + std::to_string(width) + " x " +
                          std::to_string(height) + " image");
        return false;
    }
    // Set only after success, as PixelRow computes its stride from these fields.
    out->width = width;
    out->height = height;
    out->channels = channels;
    return true;
}

// y must be from 0 to height - 1, or the resize could pass the reserved capacity and move the
// buffer under pointers already handed out. With width 4 and 3 channels, row 2 has stride 12,
// grows the buffer to 36 bytes and starts at byte 24. Rows skipped on the way are filled with
// zeros, and asking for an earlier row never shrinks the buffer.
uint8_t* PixelRow(DecodedImage* image, int64_t y) {
    const size_t stride = static_cast<size_t>(image->width) * static_cast<size_t>(image->channels);
    const size_t end = (static_cast<size_t>(y) + 1) * stride;
    // Within the capacity set aside, so the buffer stays where it is.
    if (image->pixels.size() < end) image->pixels.resize(end);
    return image->pixels.data() + static_cast<size_t>(y) * stride;
}
