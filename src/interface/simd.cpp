// The choice of SIMD variants for one driver call, and the dispatch from the
// plain routines to the variant that the choice allows.
#include "interface/simd.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "matching/block_cost.h"

namespace {

#if defined(__i386__) || defined(__x86_64__)
// AVX2 needs the instructions (leaf 7) and an operating system that saves
// the 256-bit registers on a task switch (OSXSAVE, then XCR0 bits 1 and 2).
bool WideLanesUsable() {
    // The feature tests run from the cheapest to the most specific, and each one makes the next
    // legal to run; a processor that fails any of them gets the 128-bit variants at most.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool osSaves = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osSaves || !avx) return false;
    unsigned int xcrLow = 0, xcrHigh = 0;
    // Reads XCR0, selected by 0 in ecx. The instruction itself faults unless OSXSAVE is set, so
    // this must stay below the osSaves test.
    __asm__ volatile("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    // Both state bits are needed: a value of 0x3 leaves 0x2 after the mask and is refused, 0x7
    // leaves 0x6 and passes.
    if ((xcrLow & 0x6u) != 0x6u) return false;
    // Unlike __get_cpuid, __cpuid_count does not check that the leaf exists, so the highest leaf
    // is asked for first.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}
#else
bool WideLanesUsable() { return false; }
#endif

// The sign test matters because a negative flag such as -1 has every bit set, the 0x100 of
// SimdWideLanes included.
bool WideAllowed(int32_t useMmx) { return useMmx > 0 && (useMmx & SimdWideLanes) != 0; }

}  // namespace

#if defined(__GNUC__)
__attribute__((weak))
#endif
int32_t SimdOverride() {
    return SimdAsDetected;
}

int32_t SelectSimd(int32_t detected) {
    // Comes before the override, so no forced choice can switch SIMD on where detection answered
    // 0.
    if (detected == 0) return 0;
    const int32_t forced = SimdOverride();
    if (forced == SimdForcePlain) return 0;
    // DetectMmx answers 1 or 3; keep its answer and add the wide lanes.
    const int32_t flag = detected > 0 ? detected : 1;
    // A forced narrow choice skips the processor query. With detected 3 the result here is 3; when
    // the wide lanes are usable, the line below gives 0x103.
    if (forced == SimdForceNarrow || !WideLanesUsable()) return NarrowSimd(flag);
    return flag | SimdWideLanes;
}

int32_t SimdTileCost(const uint8_t* phaseImage, int32_t wq, int32_t column,
                     int32_t row, const uint8_t* plane, int32_t width,
                     int32_t x, int32_t y) {
    int32_t cost = 0;
    // cost counts only when the variant returns true; otherwise the plain routine computes it
    // afresh.
    if (TileCostSse2(phaseImage, wq, column, row, plane, width, x, y, &cost)) return cost;
    return TileCost(phaseImage, wq, column, row, plane, width, x, y);
}

bool SimdBuildPhases(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t useMmx) {
    if (useMmx == 0) return false;
    // The wide variant may still decline. It then has written nothing, so the 128-bit one starts
    // from untouched destinations.
    if (WideAllowed(useMmx) &&
        BuildPhasesAvx2(source, destinations, width, height, averaging, phaseZeroOnly, maskVote)) {
        return true;
    }
    return BuildPhasesSse2(source, destinations, width, height, averaging, phaseZeroOnly,
                           maskVote);
}

// A result of x is ambiguous, either a hit at x or no variant, so the caller has to test that
// column itself and step past it to make progress.
int64_t SimdNextEdgePixel(const uint8_t* row, const uint8_t* above, int64_t x, int64_t last) {
    int64_t found = x;
    return NextEdgePixelSse2(row, above, x, last, &found) ? found : x;
}

// Negative means the work is still to be done, while 0 and 1 are final statuses, so the result
// must not be read as a boolean.
int32_t SimdOpenMask(uint8_t* mask, int32_t width, int32_t height, int32_t r) {
    return OpenMaskSse2(mask, width, height, r);
}

// Takes no useMmx flag, so a forced plain path holds only if the caller tests its flag before
// calling.
bool SimdBuildMaskWindows(const BoundaryBlock* table, int32_t count, const uint8_t* mask,
                          int32_t width, int32_t height, int32_t averaging,
                          uint8_t* const* maskPhases) {
    return BuildMaskWindowsSse2(table, count, mask, width, height, averaging, maskPhases);
}

bool SimdClearRows(uint8_t* out, size_t stride, int32_t width, int32_t height) {
    return ClearRowsSse2(out, stride, width, height);
}

// The two strides are separate because parent rows come from half-width phase images and go into a
// full-width mask.
bool SimdOverlayRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t width, int32_t height) {
    return OverlayRowsSse2(in, inStride, out, outStride, width, height);
}

// With width 100 and x 10, an answer of 100 ends the row, while 10 leaves column 10 for the caller
// to test.
int32_t SimdNextUnlabelled(const uint8_t* maskRow, const uint8_t* labelRow, int32_t x,
                           int32_t width) {
    int32_t found = x;
    return NextUnlabelledSse2(maskRow, labelRow, x, width, &found) ? found : x;
}

bool SimdFillInterior(uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                      int32_t maxY, uint8_t label, uint8_t outsideMark) {
    return FillInteriorSse2(labels, width, minX, maxX, minY, maxY, label, outsideMark);
}

bool SimdFindMaskBox(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step) {
    return FindMaskBoxSse2(mask, width, height, topLeft, bottomRight, step);
}

// False says that no variant ran, not that the label is absent; the corners are then still to be
// found by the plain scan.
bool SimdFindLabelBox(const uint8_t* labelImage, int32_t width, int32_t height, PixelPoint* topLeft,
                      PixelPoint* bottomRight, int32_t label) {
    return FindLabelBoxSse2(labelImage, width, height, topLeft, bottomRight, label);
}

// Works on the mask in place; after false the mask is unchanged, so the plain fill can run on it
// directly.
bool SimdFillLabelledRegions(uint8_t* mask, const uint8_t* labelImage, int32_t width, int32_t height,
                             uint8_t outsideMark) {
    return FillLabelledRegionsSse2(mask, labelImage, width, height, outsideMark);
}
