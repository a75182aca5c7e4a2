// The 256-bit twin of the boundary scan.  It gives exactly its plain
// routine's result and answers false, touching nothing, where the build
// lacks the instruction set.
#ifndef ZEFO_MAPPING_BOUNDARY_BLOCKS_AVX2_H
#define ZEFO_MAPPING_BOUNDARY_BLOCKS_AVX2_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

bool NextUncoveredEdgeAvx2(const EdgeScanRow& scan, int64_t x, int64_t* found);

}  // namespace zefo

#endif
