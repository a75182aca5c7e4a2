// Colour conversion and drawing for the zefo tool: the three planes that the
// library reads, edge-extended copies, masks as images, overlays and cutouts.
#ifndef ZEFO_TOOLS_RENDER_H
#define ZEFO_TOOLS_RENDER_H

#include <cstdint>
#include <vector>

#include "image_io.h"
#include "options.h"
#include "zefo_obj.h"

// Three planes of width x height bytes each.
struct PlaneSet {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> plane[3];
};

// The planes of an image, by the front ends' shared conversion: R, G, B or
// the full-range Y, Cb, Cr of JPEG's conversion, rounded and clamped.  A grey
// image fills all three planes with its grey value either way; alpha is
// ignored.
PlaneSet MakePlanes(const DecodedImage& image, zefo::PlaneKind kind);

// The record the library reads.
ImagePlanes RecordOf(const PlaneSet& planes);

// A 0/1 mask as 8-bit grey pixels 0 and 255.
std::vector<uint8_t> MaskToGrey(const std::vector<uint8_t>& mask);

// The image as RGB (grey repeated, alpha dropped).
std::vector<uint8_t> ToRgb(const DecodedImage& image);

struct Colour {
    uint8_t r, g, b;
};

// Colours of the overlays: the rough (input) boundary and the fitted one.
constexpr Colour kRoughColour{255, 40, 200};
constexpr Colour kFittedColour{40, 255, 60};

// Line width of the drawn boundaries: one pixel, thicker on large images so
// that the lines stay visible when the image is viewed scaled down.
int32_t LineWidthFor(int32_t width, int32_t height);

// Paints the boundary pixels of a nonzero mask (object pixels with a
// background 4-neighbour; the image border is not a boundary) into an RGB
// image, thickened to lineWidth pixels.
void DrawBoundary(std::vector<uint8_t>* rgb, int32_t width, int32_t height,
                  const std::vector<uint8_t>& mask, Colour colour, int32_t lineWidth);

// A small cross centred on (x, y), clipped to the image.
void DrawCross(std::vector<uint8_t>* rgb, int32_t width, int32_t height, int32_t x, int32_t y,
               int32_t arm, Colour colour);

// The image with the rough boundary and then the fitted boundary drawn on it.
std::vector<uint8_t> MakeOverlay(const DecodedImage& image, const std::vector<uint8_t>& rough,
                                 const std::vector<uint8_t>& fitted);

// RGBA copy of the image with alpha 255 on the mask; elsewhere every pixel is
// transparent black (0, 0, 0, 0): its colour cannot be seen, and a cutout
// whose background is one colour writes several times faster and smaller.
std::vector<uint8_t> MakeCutout(const DecodedImage& image, const std::vector<uint8_t>& mask);

#endif
