// Morphological opening with a (2r+1) square, computed on run-length rows.
#ifndef ZEFO_SMOOTHING_OPENING_H
#define ZEFO_SMOOTHING_OPENING_H

#include <cstdint>

#include "smoothing/run_length.h"

void FindBorderContact(const uint8_t* mask, int32_t width, int32_t height,
                       int32_t* top, int32_t* bottom, int32_t* left,
                       int32_t* right);

int32_t ErodeRunLength(RunLengthImage* out, const RunLengthImage* source,
                       int32_t width, int32_t height, int32_t r);
int32_t DilateRunLength(RunLengthImage* out, const RunLengthImage* source,
                        int32_t width, int32_t height, int32_t r);

// Rewrites the mask with 0 and 1: a pixel stays object exactly when some
// (2r+1) square of object pixels inside the image covers it.  Returns 0, or
// StatusNoMemory with the mask unchanged.  useMmx positive lets the fast
// path on rows of bits run (same mask).
int32_t OpenMask(uint8_t* mask, int32_t width, int32_t height, int32_t r,
                 int32_t useMmx = 0);

// The same mask as OpenMask, opened only inside the box of its object
// pixels: every square of object pixels lies in that box, and outside it
// the mask is background and stays so.  Costs in proportion to the box, not
// the image.
int32_t OpenMaskInObjectBox(uint8_t* mask, int32_t width, int32_t height, int32_t r,
                            int32_t useMmx = 0);

#endif
