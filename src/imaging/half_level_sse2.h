// The 128-bit twin of the 2x pixel replication.  It gives exactly its plain
// routine's result and answers false, touching nothing, where the build
// lacks the instruction set.
#ifndef ZEFO_IMAGING_HALF_LEVEL_SSE2_H
#define ZEFO_IMAGING_HALF_LEVEL_SSE2_H

#include <cstdint>

namespace zefo {

bool DoubleMaskSse2(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                    int64_t destinationStride, int32_t w, int32_t h);

}  // namespace zefo

#endif
