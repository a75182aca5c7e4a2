// The records the colour fit passes around: the image it reads and the
// inclusive pixel box it works in.
#ifndef ZEFO_COLOUR_COLOUR_IMAGE_H
#define ZEFO_COLOUR_COLOUR_IMAGE_H

#include <cstdint>

namespace zefo {

// Three planes of width x height bytes, row-major, stride equal to the width.
struct ColourImage {
    const uint8_t* planes[3];
    int32_t width;
    int32_t height;
};

// Inclusive box; empty when x1 < x0 or y1 < y0.
struct PixelBox {
    int32_t x0, y0, x1, y1;
};

inline int32_t BoxWidth(const PixelBox& box) { return box.x1 - box.x0 + 1; }
inline int32_t BoxHeight(const PixelBox& box) { return box.y1 - box.y0 + 1; }
inline bool BoxEmpty(const PixelBox& box) { return box.x1 < box.x0 || box.y1 < box.y0; }

// The box grown by margin on every side and clipped to clip.
inline PixelBox GrowBox(const PixelBox& box, int32_t margin, const PixelBox& clip) {
    PixelBox grown{box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
    if (grown.x0 < clip.x0) grown.x0 = clip.x0;
    if (grown.y0 < clip.y0) grown.y0 = clip.y0;
    if (grown.x1 > clip.x1) grown.x1 = clip.x1;
    if (grown.y1 > clip.y1) grown.y1 = clip.y1;
    return grown;
}

// The bounding box of the nonzero bytes of mask inside within (empty when
// there are none).
PixelBox MaskBounds(const uint8_t* mask, int32_t width, const PixelBox& within);

}  // namespace zefo

#endif
