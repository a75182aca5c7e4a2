// The polygon mask's whole-image passes with 128-bit lanes: the box of one
// label and the filling of the labelled regions test 16 bytes at a time.
#include "corner/polygon_mask_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace zefo {

namespace {

inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

// Narrows each row to its first and last match, then widens the box by those two columns. An empty
// image gives false with both corners unwritten; a label that is nowhere still gives true, with
// both corners (0, 0).
bool FindLabelBoxSse2(const uint8_t* labelImage, int32_t width, int32_t height, PixelPoint* topLeft,
                      PixelPoint* bottomRight, int32_t label) {
    if (width < 1 || height < 1) return false;
    // A label outside the byte range is never found.
    const bool reachable = label >= 0 && label <= 255;
    // The cast keeps only the low byte, so 256 would compare as 0 and match background; reachable
    // keeps the row loop from running for such labels.
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(label & 0xFF));
    int32_t minX = width, minY = height, maxX = -1, maxY = -1;
    for (int32_t y = 0; reachable && y < height; ++y) {
        const uint8_t* row = labelImage + static_cast<int64_t>(y) * width;
        int32_t first = -1, last = -1;
        int32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const unsigned int hits =
                static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(row + x), wanted)));
            // Both bit counts below are undefined for zero, so a block without a match must be
            // skipped first.
            if (hits == 0) continue;
            if (first < 0) first = x + __builtin_ctz(hits);
            // Bit k stands for column x + k. With hits 0x28 (bits 3 and 5), ctz gives 3 and clz
            // 26, so first can become x + 3 and last x + 5.
            last = x + 31 - __builtin_clz(hits);
        }
        for (; x < width; ++x) {
            if (row[x] != label) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) continue;
        if (first < minX) minX = first;
        if (last > maxX) maxX = last;
        if (y < minY) minY = y;
        // Rows come in rising order, so the latest row with a match is the largest.
        maxY = y;
    }
    if (maxX < 0) {
        *topLeft = {0, 0};
        *bottomRight = {0, 0};
        return true;
    }
    *topLeft = {minX, minY};
    *bottomRight = {maxX, maxY};
    return true;
}

// Rows lie end to end, so the image is one run of area bytes and blocks may cross row ends. It
// matches FillLabelledRegions as long as labels are 0, 1 to MaxRegionLabel, or a mark above them.
bool FillLabelledRegionsSse2(uint8_t* mask, const uint8_t* labelImage, int32_t width, int32_t height,
                             uint8_t outsideMark) {
    if (width < 1 || height < 1) return false;
    const int64_t area = static_cast<int64_t>(width) * height;
    const __m128i zero = _mm_setzero_si128();
    const __m128i outside = _mm_set1_epi8(static_cast<char>(outsideMark));
    const __m128i one = _mm_set1_epi8(1);
    int64_t i = 0;
    for (; i + 16 <= area; i += 16) {
        const __m128i m = Load16(mask + i);
        const __m128i l = Load16(labelImage + i);
        // Background pixels with a region's label (neither 0 nor the mark).
        const __m128i unlabelled = _mm_or_si128(_mm_cmpeq_epi8(l, zero), _mm_cmpeq_epi8(l, outside));
        const __m128i fill = _mm_andnot_si128(unlabelled, _mm_cmpeq_epi8(m, zero));
        // A fill lane is 0xFF over a zero mask byte, so the AND makes it 1; other bytes are stored
        // back unchanged.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + i), _mm_or_si128(m, _mm_and_si128(fill, one)));
    }
    for (; i < area; ++i) {
        const uint8_t l = labelImage[i];
        if (mask[i] == 0 && l != 0 && l != outsideMark) mask[i] = 1;
    }
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool FindLabelBoxSse2(const uint8_t*, int32_t, int32_t, PixelPoint*, PixelPoint*, int32_t) { return false; }
bool FillLabelledRegionsSse2(uint8_t*, const uint8_t*, int32_t, int32_t, uint8_t) { return false; }

}  // namespace zefo

#endif
