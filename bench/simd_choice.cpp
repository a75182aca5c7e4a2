// The benchmarks' answer to the library's SimdOverride, which replaces the
// library's own weak one: whole calls run with the forced choice.
#include "simd_choice.h"

#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "base/simd_select.h"

using namespace zefo;

namespace {
int32_t forced = SimdAsDetected;
}  // namespace

int32_t zefo::SimdOverride() { return forced; }

namespace {

SimdLevel LevelFor(int32_t choice) {
    if (choice == ChoicePlain) return SimdLevel::Plain;
    if (choice == ChoiceNarrow) return SimdLevel::Sse2;
    return SelectSimdLevel(DetectMmx());
}

}  // namespace

const char* ChoiceName(int32_t choice) {
    const SimdLevel level = LevelFor(choice);
    if (level == SimdLevel::Plain) return "plain";
    return level == SimdLevel::Avx2 ? "avx2" : "sse2";
}

KernelTable KernelsForChoice(int32_t choice) { return KernelsFor(LevelFor(choice)); }

ForcedChoice::ForcedChoice(int32_t choice) {
    forced = choice == ChoicePlain ? SimdForcePlain
             : choice == ChoiceNarrow ? SimdForceNarrow
                                      : SimdAsDetected;
}

ForcedChoice::~ForcedChoice() { forced = SimdAsDetected; }
