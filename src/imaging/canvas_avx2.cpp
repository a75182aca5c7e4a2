// The mask copy and the mask box scans with 256-bit lanes.  The copy takes
// 128 bytes a step, each byte made the smaller of itself and 1, which is 1
// exactly for a nonzero byte; a step reads its bytes before it writes them,
// so the copy may run in place.  The last bytes of a length that is not a
// whole number of steps are one more 32-byte step that ends at the end: it
// meets bytes already copied again, and their copies are their own.  The
// scans (mask_scans.h) test 32 bytes at once and pass over empty
// stretches 128 bytes a step.
#include "imaging/canvas_avx2.h"

#include "imaging/mask_scans.h"
#include "imaging/object_box_walk.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace zefo {

namespace {

inline __m256i ObjectBytes(const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_min_epu8(v, _mm256_set1_epi8(1));
}

inline void Store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Bit k set when byte k of the 32 (Bits) or of the four steps of 32 ORed
// (Bits4) from p on is nonzero.
struct Lanes256 {
    static constexpr int64_t Step = 32;
    static unsigned int Nonzero(__m256i v) {
        return ~static_cast<unsigned int>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    }
    static __m256i Load(const uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static unsigned int Bits(const uint8_t* p) { return Nonzero(Load(p)); }
    static unsigned int Bits4(const uint8_t* p) {
        return Nonzero(_mm256_or_si256(_mm256_or_si256(Load(p), Load(p + 32)),
                                       _mm256_or_si256(Load(p + 64), Load(p + 96))));
    }
};

}  // namespace

bool CopyObjectMaskAvx2(const uint8_t* source, uint8_t* destination, int64_t bytes) {
    int64_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        const __m256i a = ObjectBytes(source + i);
        const __m256i b = ObjectBytes(source + i + 32);
        const __m256i c = ObjectBytes(source + i + 64);
        const __m256i d = ObjectBytes(source + i + 96);
        Store32(destination + i, a);
        Store32(destination + i + 32, b);
        Store32(destination + i + 64, c);
        Store32(destination + i + 96, d);
    }
    for (; i + 32 <= bytes; i += 32) Store32(destination + i, ObjectBytes(source + i));
    if (i < bytes && bytes >= 32) {
        Store32(destination + bytes - 32, ObjectBytes(source + bytes - 32));
        return true;
    }
    for (; i < bytes; ++i) destination[i] = source[i] != 0 ? 1 : 0;
    return true;
}

bool FindObjectBoxAvx2(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       PixelPoint* topLeft, PixelPoint* bottomRight, bool* found) {
    *found = WalkObjectBox(mask, stride, width, height, topLeft, bottomRight,
                           MaskScans<Lanes256>::FirstObjectColumn,
                           MaskScans<Lanes256>::LastObjectColumn);
    return true;
}

bool FindMaskBoxAvx2(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step) {
    if (step != 2 || width < 1 || height < 1) return false;
    ScanMaskBox<Lanes256>(mask, width, width, height, topLeft, bottomRight);
    return true;
}

bool FindMaskBoxInAvx2(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       PixelPoint* topLeft, PixelPoint* bottomRight, bool* found) {
    if (width < 1 || height < 1) return false;
    *found = ScanMaskBox<Lanes256>(mask, stride, width, height, topLeft, bottomRight);
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool CopyObjectMaskAvx2(const uint8_t*, uint8_t*, int64_t) { return false; }

bool FindObjectBoxAvx2(const uint8_t*, int64_t, int32_t, int32_t, PixelPoint*, PixelPoint*,
                       bool*) {
    return false;
}

bool FindMaskBoxAvx2(const uint8_t*, int32_t, int32_t, PixelPoint*, PixelPoint*, int32_t) {
    return false;
}

bool FindMaskBoxInAvx2(const uint8_t*, int64_t, int32_t, int32_t, PixelPoint*, PixelPoint*,
                       bool*) {
    return false;
}

}  // namespace zefo

#endif
