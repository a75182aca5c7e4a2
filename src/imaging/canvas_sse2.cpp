// The mask's box on the grid of step 2 with 128-bit lanes: 16 bytes are
// tested for object pixels at once and a bit mask keeps the grid columns, so
// the long empty stretches around an object are passed over quickly.  The
// four scans, their order and their refinements are those of the plain
// routine.  The exact object box walks its rows as the plain one does, 64
// bytes a step.
#include "imaging/canvas_sse2.h"

#include "imaging/object_box_walk.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>

namespace zefo {

namespace {

// Bit k set when byte k of the 16 at p is nonzero.
inline unsigned int ObjectBits(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) ^ 0xFFFFu;
}

// Bits of the even bytes of a 16-byte step that starts on the grid.
constexpr unsigned int GridBits = 0x5555u;

// The four 16-byte steps from p on, ORed: a byte is nonzero when any of the
// four bytes at its offset is.  Steps of 16 keep the grid's parity.
inline unsigned int ObjectBits64(const uint8_t* p) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    const __m128i v = _mm_or_si128(a, b);
    return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) ^ 0xFFFFu;
}

inline const uint8_t* RowAt(const uint8_t* mask, int32_t width, int64_t y) {
    return mask + y * static_cast<int64_t>(width);
}

// Smallest even column below limit with an object pixel, or -1.
int64_t FirstGridHit(const uint8_t* row, int64_t limit) {
    int64_t x = 0;
    // Empty stretches, most of the rows around an object, go 64 bytes a step.
    while (x + 64 <= limit && (ObjectBits64(row + x) & GridBits) == 0) x += 64;
    for (; x + 16 <= limit; x += 16) {
        const unsigned int hits = ObjectBits(row + x) & GridBits;
        if (hits != 0) return x + __builtin_ctz(hits);
    }
    for (; x < limit; x += 2) {
        if (row[x] != 0) return x;
    }
    return -1;
}

// Largest column from, from - 2, ... above floor with an object pixel, or
// -1.  A step covers from - 15 .. from, whose grid columns are its odd bytes.
int64_t LastGridHit(const uint8_t* row, int64_t from, int64_t floor) {
    int64_t x = from;
    while (x - 63 > floor && x - 63 >= 0 && (ObjectBits64(row + x - 63) & (GridBits << 1)) == 0) x -= 64;
    for (; x - 15 > floor && x - 15 >= 0; x -= 16) {
        const unsigned int hits = ObjectBits(row + x - 15) & (GridBits << 1);
        if (hits != 0) return x - 15 + (31 - __builtin_clz(hits));
    }
    for (; x > floor; x -= 2) {
        if (row[x] != 0) return x;
    }
    return -1;
}

bool GridRowHasObject(const uint8_t* row, int32_t width) {
    return FirstGridHit(row, width) >= 0;
}

// First column below limit with a nonzero byte, or limit.
int64_t FirstObjectColumn(const uint8_t* row, int64_t limit) {
    int64_t x = 0;
    while (x + 64 <= limit && ObjectBits64(row + x) == 0) x += 64;
    for (; x + 16 <= limit; x += 16) {
        const unsigned int hits = ObjectBits(row + x);
        if (hits != 0) return x + __builtin_ctz(hits);
    }
    while (x < limit && row[x] == 0) ++x;
    return x;
}

// Last column above floor with a nonzero byte, or floor.
int64_t LastObjectColumn(const uint8_t* row, int64_t width, int64_t floor) {
    int64_t x = width - 1;
    while (x - 63 > floor && ObjectBits64(row + x - 63) == 0) x -= 64;
    for (; x - 15 > floor; x -= 16) {
        const unsigned int hits = ObjectBits(row + x - 15);
        if (hits != 0) return x - 15 + (31 - __builtin_clz(hits));
    }
    while (x > floor && row[x] == 0) --x;
    return x;
}

bool RowHasObject(const uint8_t* row, int32_t width) {
    int64_t x = 0;
    for (; x + 64 <= width; x += 64) {
        if (ObjectBits64(row + x) != 0) return true;
    }
    for (; x + 16 <= width; x += 16) {
        if (ObjectBits(row + x) != 0) return true;
    }
    for (; x < width; ++x) {
        if (row[x] != 0) return true;
    }
    return false;
}

}  // namespace

bool FindObjectBoxSse2(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                       PixelPoint* bottomRight, bool* found) {
    *found = WalkObjectBox(mask, width, height, topLeft, bottomRight, FirstObjectColumn, LastObjectColumn);
    return true;
}

bool FindMaskBoxSse2(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step) {
    if (step != 2 || width < 1 || height < 1) return false;
    *topLeft = {0, 0};
    *bottomRight = {0, 0};

    // The grid rows that hold any object pixel at all: the column scans
    // below find nothing on the others, so they pass over them.
    int64_t rowFirst = 0;
    while (rowFirst < height && !RowHasObject(RowAt(mask, width, rowFirst), width)) rowFirst += 2;
    if (rowFirst >= height) rowFirst = height;
    int64_t rowLast = (height - 1) & ~int64_t{1};
    while (rowLast >= rowFirst && !RowHasObject(RowAt(mask, width, rowLast), width)) rowLast -= 2;

    // Left column: the first grid column with a hit on a grid row, then the
    // column between it and the previous grid column, over every row.
    int64_t xg = width;
    for (int64_t y = rowFirst; y <= rowLast; y += 2) {
        const int64_t hit = FirstGridHit(RowAt(mask, width, y), xg);
        if (hit >= 0) xg = hit;
    }
    if (xg == width) return true;
    int64_t x0 = xg;
    if (xg > 0) {
        for (int64_t y = 0; y < height; ++y) {
            if (RowAt(mask, width, y)[xg - 1] != 0) {
                x0 = xg - 1;
                break;
            }
        }
    }

    // Top row: the first grid row with a hit on the grid columns, then the
    // row above it.
    int64_t yg = -1;
    for (int64_t y = rowFirst; y < height; y += 2) {
        if (GridRowHasObject(RowAt(mask, width, y), width)) {
            yg = y;
            break;
        }
    }
    if (yg < 0) return true;
    int64_t y0 = yg;
    if (yg > 0 && RowHasObject(RowAt(mask, width, yg - 1), width)) y0 = yg - 1;

    // Right column, on the grid counted down from the last column.
    int64_t xr = -1;
    for (int64_t y = rowFirst; y <= rowLast; y += 2) {
        const int64_t hit = LastGridHit(RowAt(mask, width, y), width - 1, xr);
        if (hit >= 0) xr = hit;
    }
    if (xr < 0) return true;
    int64_t x1 = xr;
    if (xr < width - 1) {
        for (int64_t y = 0; y < height; ++y) {
            if (RowAt(mask, width, y)[xr + 1] != 0) {
                x1 = xr + 1;
                break;
            }
        }
    }

    // Bottom row, on the grid counted up from the last row.
    int64_t yb = -1;
    for (int64_t y = height - 1; y >= 0; y -= 2) {
        if (GridRowHasObject(RowAt(mask, width, y), width)) {
            yb = y;
            break;
        }
    }
    if (yb < 0) return true;
    int64_t y1 = yb;
    if (yb < height - 1 && RowHasObject(RowAt(mask, width, yb + 1), width)) y1 = yb + 1;

    *topLeft = {static_cast<int32_t>(x0), static_cast<int32_t>(y0)};
    *bottomRight = {static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool FindMaskBoxSse2(const uint8_t*, int32_t, int32_t, PixelPoint*, PixelPoint*, int32_t) {
    return false;
}

bool FindObjectBoxSse2(const uint8_t*, int32_t, int32_t, PixelPoint*, PixelPoint*, bool*) {
    return false;
}

}  // namespace zefo

#endif
