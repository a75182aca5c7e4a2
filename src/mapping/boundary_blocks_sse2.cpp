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

}  // namespace

bool NextUncoveredEdgeSse2(const EdgeScanRow& scan, int64_t x, int64_t* found) {
    const uint8_t* row = scan.row;
    const uint8_t* above = scan.above;
    const int32_t* coveredThrough = scan.coveredThrough;
    const int64_t last = scan.last;
    const __m128i rowY = _mm_set1_epi32(scan.y);
    while (x + 15 <= last) {
        // Stretches without any boundary pixel, most of a mask, go 64
        // pixels a step; a step that holds one is looked at 16 at a time,
        // and its boundary pixels are passed when earlier blocks cover them.
        x = SkipFlat(row, above, x, last);
        if (x + 15 > last) break;
        const int64_t end = x + 63 <= last ? x + 64 : x + 16;
        for (; x < end; x += 16) {
            uint32_t edges = EdgeBits(row, above, x);
            if (edges != 0) edges &= OpenBits(coveredThrough, rowY, x);
            if (edges != 0) {
                *found = x + __builtin_ctz(edges);
                return true;
            }
        }
    }
    if (x > last) {
        *found = x;
        return true;
    }
    // Fewer than 16 pixels are left.  With room to the left the last 16 of
    // the stretch are tested at once and the columns before x masked off;
    // reading past last could leave the mask.
    if (last >= 16) {
        const int64_t start = last - 15;
        uint32_t edges = EdgeBits(row, above, start) & (0xFFFFu << (x - start)) & 0xFFFFu;
        if (edges != 0) edges &= OpenBits(coveredThrough, rowY, start);
        *found = edges != 0 ? start + __builtin_ctz(edges) : last + 1;
        return true;
    }
    *found = NextUncoveredEdge(scan, x);
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool NextUncoveredEdgeSse2(const EdgeScanRow&, int64_t, int64_t*) { return false; }

}  // namespace zefo

#endif
