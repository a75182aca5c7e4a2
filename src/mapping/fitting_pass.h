// One fitting pass: block extraction and matching, then the iterated mapping
// of every matched block's mask from its reduced parent.
#ifndef ZEFO_MAPPING_FITTING_PASS_H
#define ZEFO_MAPPING_FITTING_PASS_H

#include <cstdint>

#include "base/status.h"
#include "base/types.h"
#include "mapping/boundary_blocks.h"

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
