// Colour conversion, edge extension, overlays and cutouts.
#include "render.h"

#include <algorithm>
#include <utility>

#include "planes.h"

namespace {

// Widened before multiplying: 50000 by 50000 is 2,500,000,000, more than an int32_t holds. Sizes
// must not be negative.
size_t PixelCount(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// The index counts pixels, not bytes: pixel 10 is bytes 30 to 32. Nothing is checked here, so
// callers must stay inside the image.
void Paint(std::vector<uint8_t>* rgb, size_t index, Colour colour) {
    uint8_t* pixel = rgb->data() + 3 * index;
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
}

}  // namespace

// Splits the interleaved pixels into three planes of the wanted kind. The result owns its bytes,
// so it may outlive the image.
PlaneSet MakePlanes(const DecodedImage& image, zefo::PlaneKind kind) {
    zefo::StridedPlane views[3];
    zefo::InterleavedPlanes(image.pixels.data(), image.width, image.channels, views);
    zefo::ContiguousPlanes gathered;
    zefo::GatherPlanes(views, image.width, image.height, kind, gathered);
    PlaneSet planes;
    planes.width = image.width;
    planes.height = image.height;
    const size_t count = PixelCount(image.width, image.height);
    // A gathered buffer is moved when it has the full size and is the one the plane points to;
    // otherwise the bytes are copied.
    for (int p = 0; p < 3; ++p) {
        // The gathered planes may borrow the image's own bytes.
        if (gathered.owned[p].size() == count && gathered.planes[p] == gathered.owned[p].data())
            planes.plane[p] = std::move(gathered.owned[p]);
        else
            planes.plane[p].assign(gathered.planes[p], gathered.planes[p] + count);
    }
    return planes;
}

// Built from bare pointers into planes, which must stay alive and keep its size while the record
// is used.
ImagePlanes RecordOf(const PlaneSet& planes) {
    return ImagePlanes{planes.plane[0].data(), planes.plane[1].data(), planes.plane[2].data()};
}

std::vector<uint8_t> MaskToGrey(const std::vector<uint8_t>& mask) {
    std::vector<uint8_t> grey(mask.size());
    // Plain pointers: a byte store may alias the vectors' own pointers, which
    // would keep the loop from vectorising.
    const uint8_t* in = mask.data();
    uint8_t* out = grey.data();
    const size_t count = mask.size();
    // Any nonzero value counts as object: 0, 1, 7 become 0, 255, 255.
    for (size_t i = 0; i < count; ++i) out[i] = in[i] != 0 ? 255 : 0;
    return grey;
}

std::vector<uint8_t> ToRgb(const DecodedImage& image) {
    const size_t count = PixelCount(image.width, image.height);
    std::vector<uint8_t> rgb(3 * count);
    const int32_t channels = image.channels;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = image.pixels.data() + i * channels;
        // With one or two channels the first is grey and is repeated; a fourth channel is dropped.
        for (int c = 0; c < 3; ++c) rgb[3 * i + c] = channels < 3 ? pixel[0] : pixel[c];
    }
    return rgb;
}

int32_t LineWidthFor(int32_t width, int32_t height) {
    // Whole division: a longer side of 499 gives 1, 500 gives 2 and 1920 gives 4.
    return 1 + std::max(width, height) / 500;
}

void DrawBoundary(std::vector<uint8_t>* rgb, int32_t width, int32_t height,
                  const std::vector<uint8_t>& mask, Colour colour, int32_t lineWidth) {
    // How far a line spreads from its edge pixel; a width below 1 is drawn as 1.
    const int32_t reach = std::max(lineWidth, 1) - 1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (mask[i] == 0) continue;
            // Each side is tested before the neighbour is read. The image's border is no edge, so
            // a mask that fills the image gets no line.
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
    // An arm of 2 spans five pixels. Each pixel is tested by itself, so a cross may hang over the
    // border or lie outside.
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
    // Drawn second, so the fitted colour shows where both boundaries meet.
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
        // Object pixels become fully opaque, whatever alpha the image had.
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}
