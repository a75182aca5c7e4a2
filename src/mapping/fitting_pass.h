// One fitting pass: block extraction and matching, then the iterated mapping
// of every matched block's mask from its reduced parent.
#ifndef ZEFO_MAPPING_FITTING_PASS_H
#define ZEFO_MAPPING_FITTING_PASS_H

#include <cstdint>

#include "interface/types.h"
#include "mapping/boundary_blocks.h"

// A block the mapping may touch: it has a parent, and both its rectangle in
// the mask and its parent's rectangle in the reduced images lie inside their
// buffers.  Shared by the plain and the SIMD mapping.
bool MapsInside(const BoundaryBlock& block, int64_t width, int64_t height,
                int64_t reducedWidth, int64_t reducedHeight);

// Returns 0, or StatusNoMemory with the mask unchanged.
int32_t MapBlockMasks(const BoundaryBlock* table, int32_t count, uint8_t* mask,
                      int32_t width, int32_t height, int32_t iterations,
                      int32_t evenOnly, int32_t averaging, int32_t useMmx);

// Returns 0, or StatusNoMemory with the mask unchanged.
int32_t RunFittingPass(uint8_t* mask, const uint8_t* plane0,
                       const uint8_t* plane1, const uint8_t* plane2,
                       const uint8_t* const* phaseImages, int32_t width,
                       int32_t height, PixelPoint boxMin, PixelPoint boxMax,
                       int32_t blockSize, int32_t iterations,
                       int32_t searchRange, int32_t acceptFactor,
                       int32_t evenOnly, int32_t averaging, int32_t useMmx);

#endif
