// One fitting pass: block extraction and matching, then the iterated mapping
// of every matched block's mask from its reduced parent.
#ifndef ZEFO_MAPPING_FITTING_PASS_H
#define ZEFO_MAPPING_FITTING_PASS_H

#include <cstddef>
#include <cstdint>

#include "base/kernel_table.h"

#include "base/status.h"
#include "base/types.h"
#include "mapping/boundary_blocks.h"

namespace zefo {

// A block's rows: cleared, or given every nonzero byte of its parent's rows.
void ClearRows(uint8_t* out, size_t stride, int32_t width, int32_t height);
void OverlayRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                 int32_t width, int32_t height);

// Returns Done, or NoMemory with the mask unchanged.
Status MapBlockMasks(const KernelTable& kernels, const BoundaryBlock* table, int32_t count,
                      uint8_t* mask, int32_t width, int32_t height, int32_t iterations,
                      int32_t evenOnly, int32_t averaging);

// Returns Done, or NoMemory with the mask unchanged.
Status RunFittingPass(const KernelTable& kernels, uint8_t* mask, const uint8_t* plane0,
                       const uint8_t* plane1, const uint8_t* plane2,
                       const uint8_t* const* phaseImages, int32_t width,
                       int32_t height, PixelPoint boxMin, PixelPoint boxMax,
                       int32_t blockSize, int32_t iterations,
                       int32_t searchRange, int32_t acceptFactor,
                       int32_t evenOnly, int32_t averaging);

}  // namespace zefo

#endif
