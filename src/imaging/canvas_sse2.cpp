// The mask's box on the grid of step 2 and the exact object box with
// 128-bit lanes, 16 bytes a test and 64 bytes a step over empty stretches
// (the scans are in mask_scans.h).
#include "imaging/canvas_sse2.h"

#include "imaging/mask_scans.h"
#include "imaging/object_box_walk.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace zefo {

namespace {

// Bit k set when byte k of the 16 (Bits) or of the four steps of 16 ORed
// (Bits4) from p on is nonzero.
struct Lanes128 {
    static constexpr int64_t Step = 16;
    static unsigned int Nonzero(__m128i v) {
        return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) ^
               0xFFFFu;
    }
    static __m128i Load(const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static unsigned int Bits(const uint8_t* p) { return Nonzero(Load(p)); }
    static unsigned int Bits4(const uint8_t* p) {
        return Nonzero(_mm_or_si128(_mm_or_si128(Load(p), Load(p + 16)),
                                    _mm_or_si128(Load(p + 32), Load(p + 48))));
    }
};

}  // namespace

bool FindObjectBoxSse2(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       PixelPoint* topLeft, PixelPoint* bottomRight, bool* found) {
    *found = WalkObjectBox(mask, stride, width, height, topLeft, bottomRight,
                           MaskScans<Lanes128>::FirstObjectColumn,
                           MaskScans<Lanes128>::LastObjectColumn);
    return true;
}

bool FindMaskBoxSse2(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step) {
    if (step != 2 || width < 1 || height < 1) return false;
    ScanMaskBox<Lanes128>(mask, width, width, height, topLeft, bottomRight);
    return true;
}

bool FindMaskBoxInSse2(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       PixelPoint* topLeft, PixelPoint* bottomRight, bool* found) {
    if (width < 1 || height < 1) return false;
    *found = ScanMaskBox<Lanes128>(mask, stride, width, height, topLeft, bottomRight);
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool FindMaskBoxSse2(const uint8_t*, int32_t, int32_t, PixelPoint*, PixelPoint*, int32_t) {
    return false;
}

bool FindMaskBoxInSse2(const uint8_t*, int64_t, int32_t, int32_t, PixelPoint*, PixelPoint*,
                       bool*) {
    return false;
}

bool FindObjectBoxSse2(const uint8_t*, int64_t, int32_t, int32_t, PixelPoint*, PixelPoint*,
                       bool*) {
    return false;
}

}  // namespace zefo

#endif
