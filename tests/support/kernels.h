// The kernel tables the tests run the library's routines with.
#ifndef ZEFO_TESTS_KERNELS_H
#define ZEFO_TESTS_KERNELS_H

#include <vector>

#include "base/kernel_table.h"
#include "base/simd_select.h"

// The plain routines: the readable definitions.
const zefo::KernelTable& PlainKernels();

// The kernels an export's call runs with on this processor.
zefo::KernelTable CallKernels();

// The SIMD levels this processor can run, narrowest first (Sse2, then Avx2
// where the processor has it).
std::vector<zefo::SimdLevel> SimdLevels();

// Every level this processor can run, Plain first.
std::vector<zefo::SimdLevel> EveryLevel();

#endif
