// The fit as every front end runs it: the library's boundary fitting, with a
// box that confines the change.
#ifndef ZEFO_FRONTEND_BOXED_FIT_H
#define ZEFO_FRONTEND_BOXED_FIT_H

#include <cstdint>

#include "options.h"
#include "zefo_obj.h"

namespace zefo {

// Fits the 0/1 mask (width x height bytes, rewritten in place) by the
// choice's method (the colour fit with its band, or the block fit with its
// size and mode); the planes are already of the choice's kind.
//
// The block fit's own box only chooses where blocks start: blocks reach
// past it, and the smoothing between levels runs over the whole mask, so
// pixels far outside can change.  Here a box means what a user asks for with it:
// every pixel outside the box comes back exactly as it went in.
//
// With a workspace the block fit keeps its working memory there for the
// next call (same mask; one workspace per thread); null runs the stateless
// call.
//
// Returns the library's status; on failure the mask is as it was.
int FitMask(const ImagePlanes& planes, int32_t width, int32_t height, uint8_t* mask,
            const FitChoice& choice, const FitBox& box, FittingWorkspace* workspace = nullptr);

// Whether a width x height mask holds no object pixel.
bool MaskIsEmpty(const uint8_t* mask, int32_t width, int32_t height);

// The warning for a fit that comes back empty: "" when fitted holds an
// object pixel, else a sentence saying why it is empty (the rough mask was
// empty, or the fit emptied it).
const char* EmptyFitWarning(bool roughEmpty, bool fittedEmpty);

}  // namespace zefo

#endif
