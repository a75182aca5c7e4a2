// The choice of SIMD variants for one driver call.
//
// A driver asks once per call, next to DetectMmx, and passes the answer down
// as its useMmx flag; the plain routines then give their work to their SIMD
// twins.  Every variant yields exactly the bytes and costs of its plain
// routine, which stays the readable definition; where a variant does not
// apply it returns false without touching anything and the plain code runs.
#ifndef ZEFO_BASE_SIMD_SELECT_H
#define ZEFO_BASE_SIMD_SELECT_H

#include <cstdint>

// Bit of a driver's useMmx flag: the processor and the operating system also
// support 256-bit integer lanes.  Only SelectSimd sets it, and only routines
// whose flag always comes from a driver look at it, so a flag handed in by a
// host can never reach an instruction the processor lacks.  Any positive
// flag allows the 128-bit variants, which every 64-bit x86 processor has.
constexpr int32_t SimdWideLanes = 0x100;

// Answers of SimdOverride.
constexpr int32_t SimdAsDetected = 0;   // what the processor allows
constexpr int32_t SimdForcePlain = 1;   // plain paths only
constexpr int32_t SimdForceNarrow = 2;  // 128-bit variants only

// Lets a program that compares the paths (the equivalence tests, the
// benchmarks) force the choice of whole driver calls.  The library's own
// definition is weak and always answers SimdAsDetected; such a program links
// a definition of its own.  Nothing is stored in the library.
int32_t SimdOverride();

// The useMmx flag of one driver call, from DetectMmx's answer: 0 stays 0
// (plain paths), any other answer stays positive and gains SimdWideLanes
// when the wide lanes are usable.  Reads the processor's features.
int32_t SelectSimd(int32_t detected);

// The flag with the wide lanes withheld: the 128-bit variants only.
inline int32_t NarrowSimd(int32_t useMmx) { return useMmx & ~SimdWideLanes; }

// Whether the flag allows the 256-bit variants.
inline bool WideAllowed(int32_t useMmx) { return useMmx > 0 && (useMmx & SimdWideLanes) != 0; }

#endif
