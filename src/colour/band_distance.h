// How far each pixel of a box lies from a mask's boundary, to pick the band
// of uncertain pixels that the cut may relabel.
#ifndef ZEFO_COLOUR_BAND_DISTANCE_H
#define ZEFO_COLOUR_BAND_DISTANCE_H

#include <cstdint>

#include "colour/colour_image.h"

namespace zefo {

// One pixel step is 3 units, a diagonal one 4: within a few per cent of the
// true distance, in two passes.
constexpr int32_t DistanceStep = 3;
constexpr int32_t DistanceDiagonal = 4;

// Fills distance (BoxWidth x BoxHeight) with the distance of every pixel of
// box to the nearest boundary pixel of mask (a pixel with a 4-neighbour of
// the other label in the image), saturating at limit (at most 65535).
// Boundary pixels on both sides of the edge get 0.
void BoundaryDistance(const uint8_t* mask, int32_t width, int32_t height, const PixelBox& box,
                      int32_t limit, uint16_t* distance);

}  // namespace zefo

#endif
