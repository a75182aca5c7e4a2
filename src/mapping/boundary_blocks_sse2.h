// The 128-bit twin of the boundary scan.  Each gives exactly its plain
// routine's result and answers false, touching nothing, where it does not
// apply or the build lacks the instruction set.
#ifndef ZEFO_MAPPING_BOUNDARY_BLOCKS_SSE2_H
#define ZEFO_MAPPING_BOUNDARY_BLOCKS_SSE2_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

bool NextUncoveredEdgeSse2(const EdgeScanRow& scan, int64_t x, int64_t* found);

}  // namespace zefo

#endif
