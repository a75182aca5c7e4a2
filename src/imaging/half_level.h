// The half-resolution level's masks: the 2:1 reduction of a mask and the 2x
// expansion back.  The level's planes are phase 0 of the full level's phase
// images.
#ifndef ZEFO_IMAGING_HALF_LEVEL_H
#define ZEFO_IMAGING_HALF_LEVEL_H

#include <cstdint>

#include "base/kernel_table.h"

namespace zefo {

// vote: 3 of 4 nonzero make a cell object, else the cell's top-left pixel.
// The half-level mask is phase 0 of the mask's reduction, so the call's
// mask phase builder makes it.
void HalveMask(const KernelTable& kernels, const uint8_t* source, uint8_t* destination,
               int32_t width, int32_t height, bool vote);
// Each of the h rows of w source bytes, sourceStride apart, becomes two
// rows of 2w bytes, destinationStride apart; nothing else is written.
void DoubleMask(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                int64_t destinationStride, int32_t w, int32_t h);

}  // namespace zefo

#endif
