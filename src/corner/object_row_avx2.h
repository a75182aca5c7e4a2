// The 256-bit twin of the object row test.  It gives exactly the plain
// routine's answer in *holds and answers false, touching nothing, where the
// build lacks the instruction set.
#ifndef ZEFO_CORNER_OBJECT_ROW_AVX2_H
#define ZEFO_CORNER_OBJECT_ROW_AVX2_H

#include <cstdint>

namespace zefo {

bool RowHoldsObjectAvx2(const uint8_t* row, int32_t width, bool* holds);

}  // namespace zefo

#endif
