// The benchmarks' answer to the library's SimdOverride, which replaces the
// library's own weak one: whole calls run with the forced choice.
#include "simd_choice.h"

#include "base/detect_mmx.h"
#include "base/simd_select.h"

namespace {
int32_t forced = SimdAsDetected;
}  // namespace

int32_t SimdOverride() { return forced; }

const char* ChoiceName(int32_t choice) {
    if (choice == ChoicePlain) return "plain";
    if (choice == ChoiceNarrow) return "sse2";
    return (SelectSimd(DetectMmx()) & SimdWideLanes) != 0 ? "avx2" : "sse2";
}

int32_t FlagFor(int32_t choice) {
    if (choice == ChoicePlain) return 0;
    const int32_t widest = SelectSimd(DetectMmx());
    return choice == ChoiceNarrow ? NarrowSimd(widest) : widest;
}

ForcedChoice::ForcedChoice(int32_t choice) {
    forced = choice == ChoicePlain ? SimdForcePlain
             : choice == ChoiceNarrow ? SimdForceNarrow
                                      : SimdAsDetected;
}

ForcedChoice::~ForcedChoice() { forced = SimdAsDetected; }
