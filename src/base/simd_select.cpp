// The choice of SIMD level for one call.
#include "base/simd_select.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zefo {

namespace {

#if defined(__i386__) || defined(__x86_64__)
// AVX2 needs the instructions (leaf 7) and an operating system that saves
// the 256-bit registers on a task switch (OSXSAVE, then XCR0 bits 1 and 2).
bool ProbeWideLanes() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool osSaves = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osSaves || !avx) return false;
    unsigned int xcrLow = 0, xcrHigh = 0;
    __asm__ volatile("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    if ((xcrLow & 0x6u) != 0x6u) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}

// The answer is the processor's and never changes, so it is asked once: in
// a virtual machine each identification instruction is a trip to the host,
// a few microseconds that every call would otherwise pay.
bool WideLanesUsable() {
    static const bool usable = ProbeWideLanes();
    return usable;
}
#else
bool WideLanesUsable() { return false; }
#endif

}  // namespace

#if defined(__GNUC__)
__attribute__((weak))
#endif
int32_t SimdOverride() {
    return SimdAsDetected;
}

SimdLevel SelectSimdLevel(int32_t detected) {
    if (detected == 0) return SimdLevel::Plain;
    const int32_t forced = SimdOverride();
    if (forced == SimdForcePlain) return SimdLevel::Plain;
    if (forced == SimdForceNarrow || !WideLanesUsable()) return SimdLevel::Sse2;
    return SimdLevel::Avx2;
}

}  // namespace zefo
