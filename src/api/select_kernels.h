// The one place that fills a call's kernel table.
#ifndef ZEFO_API_SELECT_KERNELS_H
#define ZEFO_API_SELECT_KERNELS_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/simd_select.h"

namespace zefo {

// The kernels of one level: the plain routines, or the twins the level
// allows (each falling back to its plain routine where it does not apply).
KernelTable KernelsFor(SimdLevel level);

// The kernels of one call, from DetectMmx's answer (see SelectSimdLevel).
KernelTable SelectKernels(int32_t detected);

}  // namespace zefo

#endif
