// The driver behind ColourFitting: colour model from the rough mask, cut
// over the band around it, model again from the cut, and cut again.
#ifndef ZEFO_COLOUR_FIT_COLOUR_H
#define ZEFO_COLOUR_FIT_COLOUR_H

#include <cstdint>

#include "base/status.h"

#include "colour/colour_image.h"

namespace zefo {

constexpr int32_t DefaultAnchor = 2;

struct ColourSettings {
    int32_t bandWidth;    // 0: chosen from the image and the mask
    int32_t smoothness;   // >= 1
    int32_t iterations;   // cuts, >= 1
    int32_t anchor = DefaultAnchor;
};

constexpr int32_t DefaultSmoothness = 4;
constexpr int32_t DefaultIterations = 2;
constexpr int32_t MaxBandWidth = 1024;

// mask: image.width x image.height, every nonzero byte object; comes back
// 0/1, relabelled only inside box, which lies inside the image.
// Done or NoMemory (the mask then as it was).
Status FitColour(uint8_t* mask, const ColourImage& image, const PixelBox& box,
                  const ColourSettings& settings);

}  // namespace zefo

#endif
