// Processor check for the 8-lane byte SIMD paths.
#include "base/detect_mmx.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zefo {

namespace {

#if defined(__i386__)
// The identification instruction exists exactly when the program can flip
// bit 21 of the flags register; the flags are restored afterwards.
bool CanIdentifyProcessor() {
    unsigned int original = 0;
    unsigned int flipped = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl"
        : "=&r"(original), "=&r"(flipped)
        :
        : "cc");
    return ((flipped ^ original) & (1u << 21)) != 0;
}
#elif defined(__x86_64__)
// Every 64-bit x86 processor has the identification instruction.
bool CanIdentifyProcessor() { return true; }
#endif

#if defined(__i386__) || defined(__x86_64__)
int32_t ProbeMmx() {
    if (!CanIdentifyProcessor()) return 0;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    if (eax == 0) return 0;
    __cpuid(1, eax, ebx, ecx, edx);
    if ((edx & (1u << 23)) == 0) return 0;
    return (edx & (1u << 25)) != 0 ? 3 : 1;
}
#endif

}  // namespace

int32_t DetectMmx() {
#if defined(__i386__) || defined(__x86_64__)
    // The processor's answer never changes, so it is asked once: in a
    // virtual machine each identification instruction is a trip to the
    // host, a few microseconds that every call would otherwise pay.
    static const int32_t detected = ProbeMmx();
    return detected;
#elif defined(__wasm_simd128__) && defined(__SSE2__)
    // A WebAssembly module built with 128-bit lanes loads only on engines
    // that have them, and its 128-bit variants are compiled onto those lanes.
    return 1;
#else
    // Other processors: the plain paths give the same results.
    return 0;
#endif
}

}  // namespace zefo
