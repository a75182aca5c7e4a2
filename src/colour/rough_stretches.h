// The colour fit's last step: where the cut moved the boundary, the rough
// mask's own boundary is kept when it is the better one there.  A cut over a
// wide band finds some weaker path almost always, and a mask drawn a pixel
// or two off the object needs none of it.
#ifndef ZEFO_COLOUR_ROUGH_STRETCHES_H
#define ZEFO_COLOUR_ROUGH_STRETCHES_H

#include <cstdint>

#include "base/status.h"

#include "colour/colour_image.h"
#include "colour/colour_model.h"

namespace zefo {

// result and rough: image.width x image.height bytes of 0/1 that agree
// outside region (inside the image); model: the colours the cut used,
// prepared.  Every 4-connected stretch where the two differ is judged by the
// two boundaries around it (the colour differences across the neighbour
// pairs where each of them separates the stretch from the rest) and by the
// colours of its pixels.  It takes the rough labels back when the colours do
// not back the cut's labels, when the rough boundary there is on average
// nearly as strong an edge as the cut's, or when it gathers clearly more
// edge in all (as a hole or a notch of the rough mask that the cut closed
// always does).  Then a pixel on both boundaries that the cut relabelled
// takes its rough label back when its colour lies within the soft edge
// between the object's and the background's colours nearby: inside a soft
// edge the mask's own choice is as good as any.  Done or NoMemory (then
// result is as it was).
Status KeepRoughStretches(uint8_t* result, const uint8_t* rough, const ColourImage& image,
                          ColourModel* model, const PixelBox& region);

}  // namespace zefo

#endif
