// The scan for uncovered boundary pixels with 128-bit lanes: 16 pixels of a
// mask row are compared with the row above and with their left neighbours
// at once, and only a step holding a boundary pixel reads the coverage.
#include "mapping/boundary_blocks_sse2.h"

#include "mapping/boundary_blocks.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace zefo {

namespace {

inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One bit per pixel of 16 at x: set where the pixel differs from the one
// above or the one to the left.
inline uint32_t EdgeBits(const uint8_t* row, const uint8_t* above, int64_t x) {
    const __m128i here = Load16(row + x);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(here, Load16(above + x)),
                                       _mm_cmpeq_epi8(here, Load16(row + x - 1)));
    return static_cast<uint32_t>(_mm_movemask_epi8(same)) ^ 0xFFFFu;
}

// One bit per column of 16 at x: set where no block covers the column on
// row y.
inline uint32_t OpenBits(const int32_t* coveredThrough, __m128i y, int64_t x) {
    const auto* c = reinterpret_cast<const __m128i*>(coveredThrough + x);
    const __m128i open0 = _mm_cmpgt_epi32(y, _mm_loadu_si128(c));
    const __m128i open1 = _mm_cmpgt_epi32(y, _mm_loadu_si128(c + 1));
    const __m128i open2 = _mm_cmpgt_epi32(y, _mm_loadu_si128(c + 2));
    const __m128i open3 = _mm_cmpgt_epi32(y, _mm_loadu_si128(c + 3));
    const __m128i packed =
        _mm_packs_epi16(_mm_packs_epi32(open0, open1), _mm_packs_epi32(open2, open3));
    return static_cast<uint32_t>(_mm_movemask_epi8(packed));
}

// The first x of x, x + 64, ... whose 64 pixels hold a boundary pixel, or
// the first whose 64 do not fit before last.  The 64 hold none when the row
// from x - 1 and the row above from x hold one byte throughout; for
// background the OR of the bytes tells, any other byte is compared through
// XOR.
inline int64_t SkipFlat(const uint8_t* row, const uint8_t* above, int64_t x, int64_t last) {
    const __m128i zero = _mm_setzero_si128();
    const uint8_t byte = row[x - 1];
    if (byte == 0) {
        for (; x + 63 <= last; x += 64) {
            const __m128i differ = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(Load16(row + x), Load16(above + x)),
                             _mm_or_si128(Load16(row + x + 16), Load16(above + x + 16))),
                _mm_or_si128(_mm_or_si128(Load16(row + x + 32), Load16(above + x + 32)),
                             _mm_or_si128(Load16(row + x + 48), Load16(above + x + 48))));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, zero)) != 0xFFFF) break;
        }
        return x;
    }
    const __m128i value = _mm_set1_epi8(static_cast<char>(byte));
    const auto apart = [&](const uint8_t* p) { return _mm_xor_si128(Load16(p), value); };
    for (; x + 63 <= last; x += 64) {
        const __m128i differ =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(apart(row + x), apart(above + x)),
                                      _mm_or_si128(apart(row + x + 16), apart(above + x + 16))),
                         _mm_or_si128(_mm_or_si128(apart(row + x + 32), apart(above + x + 32)),
                                      _mm_or_si128(apart(row + x + 48), apart(above + x + 48))));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, zero)) != 0xFFFF) break;
    }
    return x;
}

// The pixels a test.
constexpr int32_t Group = 16;

inline __m128i RowVector(int32_t y) { return _mm_set1_epi32(y); }

}  // namespace

}  // namespace zefo

// The scan's driver around the tests above.
#include "mapping/edge_scan_steps.h"

namespace zefo {

bool NextUncoveredEdgeSse2(const EdgeScanRow& scan, int64_t x, int64_t* found) {
    *found = NextUncoveredEdgeInGroups(scan, x);
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool NextUncoveredEdgeSse2(const EdgeScanRow&, int64_t, int64_t*) { return false; }

}  // namespace zefo

#endif
