// Region labelling's scans with 128-bit lanes: the raster scan for the next
// unlabelled object pixel and the interior fill of a region's box both test
// 16 bytes at a time.  The fill writes whole spans between the bytes that
// switch it on (the region's label) and off (the outside mark), which are
// the only bytes whose value decides anything; every other byte of a span
// that is switched on takes the label, as in the plain fill.
#include "corner/label_regions_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

namespace zefo {

namespace {

inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The first column of from .. last (inclusive) holding the label or the
// outside mark, or last + 1.  Steps may read on to the row's end (width),
// never past it.
int32_t NextSwitch(const uint8_t* row, int32_t from, int32_t last, int32_t width, __m128i label,
                   __m128i outside) {
    int32_t c = from;
    for (; c <= last && c + 16 <= width; c += 16) {
        const __m128i v = Load16(row + c);
        const unsigned int hits = static_cast<unsigned int>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, label), _mm_cmpeq_epi8(v, outside))));
        if (hits != 0) {
            const int32_t at = c + __builtin_ctz(hits);
            return at <= last ? at : last + 1;
        }
    }
    const uint8_t labelByte = static_cast<uint8_t>(_mm_cvtsi128_si32(label));
    const uint8_t outsideByte = static_cast<uint8_t>(_mm_cvtsi128_si32(outside));
    for (; c <= last; ++c) {
        if (row[c] == labelByte || row[c] == outsideByte) return c;
    }
    return last + 1;
}

}  // namespace

bool NextUnlabelledSse2(const uint8_t* maskRow, const uint8_t* labelRow, int32_t x, int32_t width,
                        int32_t* found) {
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        const unsigned int empty = static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(maskRow + x), zero)));
        const unsigned int free = static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(labelRow + x), zero)));
        const unsigned int starts = ~empty & free & 0xFFFFu;
        if (starts != 0) {
            *found = x + __builtin_ctz(starts);
            return true;
        }
    }
    for (; x < width; ++x) {
        if (maskRow[x] != 0 && labelRow[x] == 0) break;
    }
    *found = x;
    return true;
}

bool FillInteriorSse2(uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                      int32_t maxY, uint8_t label, uint8_t outsideMark) {
    const __m128i labelBytes = _mm_set1_epi8(static_cast<char>(label));
    const __m128i outsideBytes = _mm_set1_epi8(static_cast<char>(outsideMark));
    for (int32_t r = minY; r <= maxY; ++r) {
        uint8_t* row = labels + static_cast<int64_t>(r) * width;
        bool inside = false;
        int32_t c = minX;
        for (;;) {
            const int32_t next = NextSwitch(row, c, maxX, width, labelBytes, outsideBytes);
            if (inside && next > c) std::memset(row + c, label, static_cast<size_t>(next - c));
            if (next > maxX) break;
            inside = row[next] == label;
            c = next + 1;
        }
    }
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool NextUnlabelledSse2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t*) { return false; }
bool FillInteriorSse2(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) {
    return false;
}

}  // namespace zefo

#endif
