// Colour conversion, edge extension, overlays and cutouts.
#include "render.h"

#include <algorithm>

namespace {

// The coefficients have six decimals, so the conversion is exact in
// millionths; halves round up.
uint8_t RoundMillionths(int64_t millionths) {
    const int64_t rounded = (millionths + 500000) / 1000000;
    return static_cast<uint8_t>(std::clamp<int64_t>(rounded, 0, 255));
}

size_t PixelCount(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

void Paint(std::vector<uint8_t>* rgb, size_t index, Colour colour) {
    uint8_t* pixel = rgb->data() + 3 * index;
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
}

}  // namespace

void RgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const int64_t red = r, green = g, blue = b;
    *y = RoundMillionths(299000 * red + 587000 * green + 114000 * blue);
    *cb = RoundMillionths(128000000 - 168736 * red - 331264 * green + 500000 * blue);
    *cr = RoundMillionths(128000000 + 500000 * red - 418688 * green - 81312 * blue);
}

PlaneSet MakePlanes(const DecodedImage& image, PlaneMode mode) {
    PlaneSet planes;
    planes.width = image.width;
    planes.height = image.height;
    const size_t count = PixelCount(image.width, image.height);
    for (auto& plane : planes.plane) plane.assign(count, 0);
    const int32_t channels = image.channels;
    const uint8_t* source = image.pixels.data();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = source + i * channels;
        if (channels < 3) {
            for (auto& plane : planes.plane) plane[i] = pixel[0];
        } else if (mode == PlaneMode::Rgb) {
            for (int p = 0; p < 3; ++p) planes.plane[p][i] = pixel[p];
        } else {
            RgbToYCbCr(pixel[0], pixel[1], pixel[2], &planes.plane[0][i], &planes.plane[1][i],
                       &planes.plane[2][i]);
        }
    }
    return planes;
}

std::vector<uint8_t> ExtendEdges(const uint8_t* image, int32_t width, int32_t height,
                                 int32_t margin) {
    const int32_t outWidth = width + 2 * margin;
    const int32_t outHeight = height + 2 * margin;
    std::vector<uint8_t> out(PixelCount(outWidth, outHeight));
    for (int32_t y = 0; y < outHeight; ++y) {
        const int32_t sy = std::clamp(y - margin, 0, height - 1);
        const uint8_t* row = image + static_cast<size_t>(sy) * width;
        uint8_t* target = out.data() + static_cast<size_t>(y) * outWidth;
        std::fill(target, target + margin, row[0]);
        std::copy(row, row + width, target + margin);
        std::fill(target + margin + width, target + outWidth, row[width - 1]);
    }
    return out;
}

PlaneSet ExtendEdges(const PlaneSet& planes, int32_t margin) {
    PlaneSet out;
    out.width = planes.width + 2 * margin;
    out.height = planes.height + 2 * margin;
    for (int p = 0; p < 3; ++p)
        out.plane[p] = ExtendEdges(planes.plane[p].data(), planes.width, planes.height, margin);
    return out;
}

std::vector<uint8_t> MaskToGrey(const std::vector<uint8_t>& mask) {
    std::vector<uint8_t> grey(mask.size());
    // Plain pointers: a byte store may alias the vectors' own pointers, which
    // would keep the loop from vectorising.
    const uint8_t* in = mask.data();
    uint8_t* out = grey.data();
    const size_t count = mask.size();
    for (size_t i = 0; i < count; ++i) out[i] = in[i] != 0 ? 255 : 0;
    return grey;
}

std::vector<uint8_t> ToRgb(const DecodedImage& image) {
    const size_t count = PixelCount(image.width, image.height);
    std::vector<uint8_t> rgb(3 * count);
    const int32_t channels = image.channels;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = image.pixels.data() + i * channels;
        for (int c = 0; c < 3; ++c) rgb[3 * i + c] = channels < 3 ? pixel[0] : pixel[c];
    }
    return rgb;
}

int32_t LineWidthFor(int32_t width, int32_t height) {
    return 1 + std::max(width, height) / 500;
}

void DrawBoundary(std::vector<uint8_t>* rgb, int32_t width, int32_t height,
                  const std::vector<uint8_t>& mask, Colour colour, int32_t lineWidth) {
    const int32_t reach = std::max(lineWidth, 1) - 1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (mask[i] == 0) continue;
            const bool edge = (x > 0 && mask[i - 1] == 0) || (x + 1 < width && mask[i + 1] == 0) ||
                              (y > 0 && mask[i - width] == 0) ||
                              (y + 1 < height && mask[i + width] == 0);
            if (!edge) continue;
            // Thick lines grow inwards, so they stay on the object's side.
            for (int32_t ty = std::max(0, y - reach); ty <= std::min(height - 1, y + reach); ++ty) {
                for (int32_t tx = std::max(0, x - reach); tx <= std::min(width - 1, x + reach); ++tx) {
                    const size_t t = static_cast<size_t>(ty) * width + tx;
                    if (mask[t] != 0) Paint(rgb, t, colour);
                }
            }
        }
    }
}

void DrawCross(std::vector<uint8_t>* rgb, int32_t width, int32_t height, int32_t x, int32_t y,
               int32_t arm, Colour colour) {
    for (int32_t d = -arm; d <= arm; ++d) {
        if (y >= 0 && y < height && x + d >= 0 && x + d < width)
            Paint(rgb, static_cast<size_t>(y) * width + (x + d), colour);
        if (x >= 0 && x < width && y + d >= 0 && y + d < height)
            Paint(rgb, static_cast<size_t>(y + d) * width + x, colour);
    }
}

std::vector<uint8_t> MakeOverlay(const DecodedImage& image, const std::vector<uint8_t>& rough,
                                 const std::vector<uint8_t>& fitted) {
    std::vector<uint8_t> rgb = ToRgb(image);
    const int32_t lineWidth = LineWidthFor(image.width, image.height);
    DrawBoundary(&rgb, image.width, image.height, rough, kRoughColour, lineWidth);
    DrawBoundary(&rgb, image.width, image.height, fitted, kFittedColour, lineWidth);
    return rgb;
}

std::vector<uint8_t> MakeCutout(const DecodedImage& image, const std::vector<uint8_t>& mask) {
    const size_t count = PixelCount(image.width, image.height);
    std::vector<uint8_t> rgba(4 * count);
    const int32_t channels = image.channels;
    for (size_t i = 0; i < count; ++i) {
        if (mask[i] == 0) continue;  // transparent black, as allocated
        const uint8_t* pixel = image.pixels.data() + i * channels;
        for (int c = 0; c < 3; ++c) rgba[4 * i + c] = channels < 3 ? pixel[0] : pixel[c];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}
