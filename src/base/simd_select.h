// The choice of SIMD level for one call.
//
// Each export asks once per call, from DetectMmx's answer, and turns the
// level into the call's kernel table; every routine below then runs the
// kernels the table holds.  Every variant yields exactly the bytes and costs
// of its plain routine, which stays the readable definition.
#ifndef ZEFO_BASE_SIMD_SELECT_H
#define ZEFO_BASE_SIMD_SELECT_H

#include <cstdint>

namespace zefo {

// Each level allows the variants of the levels before it.
enum class SimdLevel : int32_t {
    Plain,  // the plain routines only
    Sse2,   // 128-bit integer lanes, which every 64-bit x86 processor has
    Avx2,   // 256-bit integer lanes, when the processor and the system allow them
};

// Answers of SimdOverride.
constexpr int32_t SimdAsDetected = 0;   // what the processor allows
constexpr int32_t SimdForcePlain = 1;   // plain paths only
constexpr int32_t SimdForceNarrow = 2;  // 128-bit variants only

// Lets a program that compares the paths (the equivalence tests, the
// benchmarks) force the choice of whole calls.  The library's own definition
// is weak and always answers SimdAsDetected; such a program links a
// definition of its own.  Nothing is stored in the library.
int32_t SimdOverride();

// The level of one call from DetectMmx's answer: Plain for 0, else Sse2, or
// Avx2 when the wide lanes are usable.  Reads the processor's features.
SimdLevel SelectSimdLevel(int32_t detected);

}  // namespace zefo

#endif
