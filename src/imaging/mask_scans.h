// The row scans of the mask box and the exact object box with SIMD lanes,
// shared by the 128-bit and 256-bit twins around a lane type of their own:
// Lanes::Step bytes are tested for object pixels at once (Lanes::Bits, one
// bit per byte) and four steps ORed (Lanes::Bits4), so the long empty
// stretches around an object are passed over quickly.  Steps of an even
// number of bytes keep the grid's parity, so a bit mask keeps the grid
// columns.  The four scans of the mask box, their order and their
// refinements are those of the plain routine.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set.
#ifndef ZEFO_IMAGING_MASK_SCANS_H
#define ZEFO_IMAGING_MASK_SCANS_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

namespace {

inline const uint8_t* MaskRowAt(const uint8_t* mask, int64_t stride, int64_t y) {
    return mask + y * stride;
}

template <typename Lanes>
struct MaskScans {
    static constexpr int64_t Step = Lanes::Step;
    static constexpr int64_t Wide = 4 * Step;
    // Bits of the even bytes of a step that starts on the grid.
    static constexpr unsigned int GridBits =
        static_cast<unsigned int>(0x5555555555555555ull & ((uint64_t{1} << Step) - 1));

    // Smallest even column below limit with an object pixel, or -1.
    static int64_t FirstGridHit(const uint8_t* row, int64_t limit) {
        int64_t x = 0;
        // Empty stretches, most of the rows around an object, go four steps
        // at a time.
        while (x + Wide <= limit && (Lanes::Bits4(row + x) & GridBits) == 0) x += Wide;
        for (; x + Step <= limit; x += Step) {
            const unsigned int hits = Lanes::Bits(row + x) & GridBits;
            if (hits != 0) return x + __builtin_ctz(hits);
        }
        if (x < limit && limit >= Step) {
            // The last columns in one step that ends at limit: its bytes
            // before x were passed already, and its grid columns are its
            // even or odd bytes as the step starts on an even column or not.
            const int64_t start = limit - Step;
            const unsigned int grid = (start & 1) == 0 ? GridBits : GridBits << 1;
            const unsigned int hits = (Lanes::Bits(row + start) & grid) >> (x - start);
            return hits != 0 ? x + __builtin_ctz(hits) : -1;
        }
        for (; x < limit; x += 2) {
            if (row[x] != 0) return x;
        }
        return -1;
    }

    // Largest column from, from - 2, ... above floor with an object pixel,
    // or -1.  A step covers from - Step + 1 .. from, whose grid columns are
    // its odd bytes.
    static int64_t LastGridHit(const uint8_t* row, int64_t from, int64_t floor) {
        int64_t x = from;
        while (x - (Wide - 1) > floor && x - (Wide - 1) >= 0 &&
               (Lanes::Bits4(row + x - (Wide - 1)) & (GridBits << 1)) == 0) {
            x -= Wide;
        }
        for (; x - (Step - 1) > floor && x - (Step - 1) >= 0; x -= Step) {
            const unsigned int hits = Lanes::Bits(row + x - (Step - 1)) & (GridBits << 1);
            if (hits != 0) return x - (Step - 1) + (31 - __builtin_clz(hits));
        }
        if (x > floor && x - (Step - 1) >= 0) {
            // The last columns in the step that ends at x, which reaches
            // floor (the loop above runs while floor lies below a step):
            // its bytes up to floor are cut off.
            const int64_t start = x - (Step - 1);
            const unsigned int hits =
                Lanes::Bits(row + start) & (GridBits << 1) & (~0u << (floor + 1 - start));
            return hits != 0 ? start + (31 - __builtin_clz(hits)) : -1;
        }
        for (; x > floor; x -= 2) {
            if (row[x] != 0) return x;
        }
        return -1;
    }

    static bool GridRowHasObject(const uint8_t* row, int32_t width) {
        return FirstGridHit(row, width) >= 0;
    }

    // First column below limit with a nonzero byte, or limit, in a row of
    // width bytes.  The long empty stretches of a mask with a small object
    // go eight steps a test.
    static int64_t FirstObjectColumn(const uint8_t* row, int64_t limit, int64_t width) {
        int64_t x = 0;
        while (x + 2 * Wide <= limit && (Lanes::Bits4(row + x) | Lanes::Bits4(row + x + Wide)) == 0)
            x += 2 * Wide;
        while (x + Wide <= limit && Lanes::Bits4(row + x) == 0) x += Wide;
        for (; x + Step <= limit; x += Step) {
            const unsigned int hits = Lanes::Bits(row + x);
            if (hits != 0) return x + __builtin_ctz(hits);
        }
        if (x < limit && limit >= Step) {
            // The last bytes in one step that ends at limit; its bytes
            // before x were passed already.
            const int64_t start = limit - Step;
            const unsigned int hits = Lanes::Bits(row + start) >> (x - start);
            return hits != 0 ? x + __builtin_ctz(hits) : limit;
        }
        if (x < limit && width >= Step) {
            // A limit below one step, x still 0: the row's first step with
            // its bytes from limit on cut off.
            const unsigned int hits = Lanes::Bits(row) & ((1u << limit) - 1);
            return hits != 0 ? __builtin_ctz(hits) : limit;
        }
        while (x < limit && row[x] == 0) ++x;
        return x;
    }

    // Last column above floor with a nonzero byte, or floor.  Read forward
    // from floor: the bytes right of the box so far run on into the next
    // row's bytes left of it, so the box walk streams through one stretch
    // of memory per row instead of two read in opposite directions.  Past
    // the first rows the stretch is empty and read in full either way.
    static int64_t LastObjectColumn(const uint8_t* row, int64_t width, int64_t floor) {
        int64_t last = floor;
        int64_t x = floor + 1;
        for (; x + 2 * Wide <= width; x += 2 * Wide) {
            if ((Lanes::Bits4(row + x) | Lanes::Bits4(row + x + Wide)) != 0)
                last = LastInStretch(row, x, last);
        }
        for (; x + Step <= width; x += Step) {
            const unsigned int hits = Lanes::Bits(row + x);
            if (hits != 0) last = x + (31 - __builtin_clz(hits));
        }
        if (x < width && width >= Step) {
            // The last bytes in one step that ends at the row's end; its
            // bytes before x, which can hold the box's own pixels, are cut
            // off.
            const int64_t start = width - Step;
            const unsigned int hits = Lanes::Bits(row + start) >> (x - start);
            return hits != 0 ? x + (31 - __builtin_clz(hits)) : last;
        }
        for (; x < width; ++x) {
            if (row[x] != 0) last = x;
        }
        return last;
    }

    // The last nonzero byte of the eight steps from x on, or last when
    // they hold none.
    static int64_t LastInStretch(const uint8_t* row, int64_t x, int64_t last) {
        for (int64_t k = 2 * Wide - Step; k >= 0; k -= Step) {
            const unsigned int hits = Lanes::Bits(row + x + k);
            if (hits != 0) return x + k + (31 - __builtin_clz(hits));
        }
        return last;
    }

    static bool RowHasObject(const uint8_t* row, int32_t width) {
        int64_t x = 0;
        for (; x + Wide <= width; x += Wide) {
            if (Lanes::Bits4(row + x) != 0) return true;
        }
        for (; x + Step <= width; x += Step) {
            if (Lanes::Bits(row + x) != 0) return true;
        }
        // The bytes before x are background: the step that ends at the
        // row's end tests the rest.
        if (x < width && width >= Step) return Lanes::Bits(row + width - Step) != 0;
        for (; x < width; ++x) {
            if (row[x] != 0) return true;
        }
        return false;
    }
};

// The box of the mask on the grid of step 2, width and height >= 1, its
// rows stride bytes apart; true when the grid scans met a box.
template <typename Lanes>
bool ScanMaskBox(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                 PixelPoint* topLeft, PixelPoint* bottomRight) {
    using S = MaskScans<Lanes>;
    *topLeft = {0, 0};
    *bottomRight = {0, 0};

    // The grid rows that hold any object pixel at all: the column scans
    // below find nothing on the others, so they pass over them.
    int64_t rowFirst = 0;
    while (rowFirst < height && !S::RowHasObject(MaskRowAt(mask, stride, rowFirst), width)) rowFirst += 2;
    if (rowFirst >= height) rowFirst = height;
    int64_t rowLast = (height - 1) & ~int64_t{1};
    while (rowLast >= rowFirst && !S::RowHasObject(MaskRowAt(mask, stride, rowLast), width)) rowLast -= 2;

    // Left column: the first grid column with a hit on a grid row, then the
    // column between it and the previous grid column, over every row.
    int64_t xg = width;
    for (int64_t y = rowFirst; y <= rowLast; y += 2) {
        const int64_t hit = S::FirstGridHit(MaskRowAt(mask, stride, y), xg);
        if (hit >= 0) xg = hit;
    }
    if (xg == width) return false;
    int64_t x0 = xg;
    if (xg > 0) {
        for (int64_t y = 0; y < height; ++y) {
            if (MaskRowAt(mask, stride, y)[xg - 1] != 0) {
                x0 = xg - 1;
                break;
            }
        }
    }

    // Top row: the first grid row with a hit on the grid columns, then the
    // row above it.
    int64_t yg = -1;
    for (int64_t y = rowFirst; y < height; y += 2) {
        if (S::GridRowHasObject(MaskRowAt(mask, stride, y), width)) {
            yg = y;
            break;
        }
    }
    if (yg < 0) return false;
    int64_t y0 = yg;
    if (yg > 0 && S::RowHasObject(MaskRowAt(mask, stride, yg - 1), width)) y0 = yg - 1;

    // Right column, on the grid counted down from the last column.
    int64_t xr = -1;
    for (int64_t y = rowFirst; y <= rowLast; y += 2) {
        const int64_t hit = S::LastGridHit(MaskRowAt(mask, stride, y), width - 1, xr);
        if (hit >= 0) xr = hit;
    }
    if (xr < 0) return false;
    int64_t x1 = xr;
    if (xr < width - 1) {
        for (int64_t y = 0; y < height; ++y) {
            if (MaskRowAt(mask, stride, y)[xr + 1] != 0) {
                x1 = xr + 1;
                break;
            }
        }
    }

    // Bottom row, on the grid counted up from the last row.
    int64_t yb = -1;
    for (int64_t y = height - 1; y >= 0; y -= 2) {
        if (S::GridRowHasObject(MaskRowAt(mask, stride, y), width)) {
            yb = y;
            break;
        }
    }
    if (yb < 0) return false;
    int64_t y1 = yb;
    if (yb < height - 1 && S::RowHasObject(MaskRowAt(mask, stride, yb + 1), width)) y1 = yb + 1;

    *topLeft = {static_cast<int32_t>(x0), static_cast<int32_t>(y0)};
    *bottomRight = {static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
    return true;
}

}  // namespace

}  // namespace zefo

#endif
