// The 256-bit twin of the mask copy.  It gives exactly its plain routine's
// result and answers false, touching nothing, where the build lacks the
// instruction set.
#ifndef ZEFO_IMAGING_CANVAS_AVX2_H
#define ZEFO_IMAGING_CANVAS_AVX2_H

#include <cstdint>

namespace zefo {

bool CopyObjectMaskAvx2(const uint8_t* source, uint8_t* destination, int64_t bytes);

}  // namespace zefo

#endif
