// The AVX2 twin of the mask mapping's row moves.  It gives exactly its plain
// routine's result and answers false, touching nothing, where the build
// lacks the instruction set.
#ifndef ZEFO_MAPPING_FITTING_PASS_AVX2_H
#define ZEFO_MAPPING_FITTING_PASS_AVX2_H

#include <cstddef>
#include <cstdint>

#include "base/types.h"

namespace zefo {

bool MoveBlocksAvx2(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                    size_t phaseStride, uint8_t* mask, size_t stride);

}  // namespace zefo

#endif
