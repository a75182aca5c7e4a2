// The SIMD choices the benchmarks compare, for single routines (a kernel
// table) and for whole calls (the forcing of the drivers' own choice).
#ifndef ZEFO_BENCH_SIMD_CHOICE_H
#define ZEFO_BENCH_SIMD_CHOICE_H

#include <cstdint>

#include "base/kernel_table.h"

// Argument values of the benchmarks: 0 plain, 1 128-bit lanes, 2 the widest
// lanes the processor has.
constexpr int32_t ChoicePlain = 0;
constexpr int32_t ChoiceNarrow = 1;
constexpr int32_t ChoiceWide = 2;

const char* ChoiceName(int32_t choice);

// The kernels a routine is called with for a choice.
zefo::KernelTable KernelsForChoice(int32_t choice);

// Makes every driver call in its lifetime run with that choice.
struct ForcedChoice {
    explicit ForcedChoice(int32_t choice);
    ~ForcedChoice();
    ForcedChoice(const ForcedChoice&) = delete;
    ForcedChoice& operator=(const ForcedChoice&) = delete;
};

#endif
