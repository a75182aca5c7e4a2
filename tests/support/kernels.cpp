/*
 * Builds the kernel tables and level lists for the tests; the plain table is made once and shared,
 * the processor's own on each call.
 */
#include "support/kernels.h"

#include "api/select_kernels.h"
#include "base/detect_mmx.h"

using namespace zefo;

const KernelTable& PlainKernels() {
    static const KernelTable plain = KernelsFor(SimdLevel::Plain);
    return plain;
}

KernelTable CallKernels() { return SelectKernels(DetectMmx()); }

std::vector<SimdLevel> SimdLevels() {
    std::vector<SimdLevel> levels = {SimdLevel::Sse2};
#if defined(__i386__) || defined(__x86_64__)
    // This compiler builtin asks the running processor, and the guard keeps it to x86 builds.
    if (__builtin_cpu_supports("avx2")) levels.push_back(SimdLevel::Avx2);
#endif
    return levels;
}

std::vector<SimdLevel> EveryLevel() {
    std::vector<SimdLevel> levels = SimdLevels();
    levels.insert(levels.begin(), SimdLevel::Plain);
    return levels;
}
