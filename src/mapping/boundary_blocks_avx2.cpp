// The scan for uncovered boundary pixels with 256-bit lanes: 32 pixels of a
// mask row are compared with the row above and with their left neighbours
// at once, and only a step holding a boundary pixel reads the coverage.
#include "mapping/boundary_blocks_avx2.h"

#include "mapping/boundary_blocks.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace zefo {

namespace {

inline __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One bit per pixel of 32 at x: set where the pixel differs from the one
// above or the one to the left.
inline uint32_t EdgeBits(const uint8_t* row, const uint8_t* above, int64_t x) {
    const __m256i here = Load32(row + x);
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi8(here, Load32(above + x)),
                                          _mm256_cmpeq_epi8(here, Load32(row + x - 1)));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(same));
}

// One bit per column of 32 at x: set where no block covers the column on
// row y.
inline uint32_t OpenBits(const int32_t* coveredThrough, __m256i y, int64_t x) {
    const auto* c = reinterpret_cast<const __m256i*>(coveredThrough + x);
    const __m256i open0 = _mm256_cmpgt_epi32(y, _mm256_loadu_si256(c));
    const __m256i open1 = _mm256_cmpgt_epi32(y, _mm256_loadu_si256(c + 1));
    const __m256i open2 = _mm256_cmpgt_epi32(y, _mm256_loadu_si256(c + 2));
    const __m256i open3 = _mm256_cmpgt_epi32(y, _mm256_loadu_si256(c + 3));
    // The packs work within 128-bit halves, which leaves the 4-column groups
    // in the order 0 2 4 6 1 3 5 7; the permutation puts them back.
    const __m256i packed =
        _mm256_packs_epi16(_mm256_packs_epi32(open0, open1), _mm256_packs_epi32(open2, open3));
    const __m256i ordered =
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    return static_cast<uint32_t>(_mm256_movemask_epi8(ordered));
}

// The first x of x, x + 128, ... whose 128 pixels hold a boundary pixel, or
// the first whose 128 do not fit before last.  The 128 hold none when the
// row from x - 1 and the row above from x hold one byte throughout; for
// background the OR of the bytes tells, any other byte is compared through
// XOR.
inline int64_t SkipFlat(const uint8_t* row, const uint8_t* above, int64_t x, int64_t last) {
    const uint8_t byte = row[x - 1];
    if (byte == 0) {
        for (; x + 127 <= last; x += 128) {
            const __m256i differ = _mm256_or_si256(
                _mm256_or_si256(_mm256_or_si256(Load32(row + x), Load32(above + x)),
                                _mm256_or_si256(Load32(row + x + 32), Load32(above + x + 32))),
                _mm256_or_si256(_mm256_or_si256(Load32(row + x + 64), Load32(above + x + 64)),
                                _mm256_or_si256(Load32(row + x + 96), Load32(above + x + 96))));
            if (_mm256_testz_si256(differ, differ) == 0) break;
        }
        return x;
    }
    const __m256i value = _mm256_set1_epi8(static_cast<char>(byte));
    const auto apart = [&](const uint8_t* p) { return _mm256_xor_si256(Load32(p), value); };
    for (; x + 127 <= last; x += 128) {
        const __m256i differ = _mm256_or_si256(
            _mm256_or_si256(_mm256_or_si256(apart(row + x), apart(above + x)),
                            _mm256_or_si256(apart(row + x + 32), apart(above + x + 32))),
            _mm256_or_si256(_mm256_or_si256(apart(row + x + 64), apart(above + x + 64)),
                            _mm256_or_si256(apart(row + x + 96), apart(above + x + 96))));
        if (_mm256_testz_si256(differ, differ) == 0) break;
    }
    return x;
}

// The pixels a test.
constexpr int32_t Group = 32;

inline __m256i RowVector(int32_t y) { return _mm256_set1_epi32(y); }

}  // namespace

}  // namespace zefo

// The scan's driver around the tests above.
#include "mapping/edge_scan_steps.h"

namespace zefo {

bool NextUncoveredEdgeAvx2(const EdgeScanRow& scan, int64_t x, int64_t* found) {
    *found = NextUncoveredEdgeInGroups(scan, x);
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool NextUncoveredEdgeAvx2(const EdgeScanRow&, int64_t, int64_t*) { return false; }

}  // namespace zefo

#endif
