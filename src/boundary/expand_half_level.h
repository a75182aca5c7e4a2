// Carrying the half-resolution mask back into the full-resolution mask.
#ifndef ZEFO_BOUNDARY_EXPAND_HALF_LEVEL_H
#define ZEFO_BOUNDARY_EXPAND_HALF_LEVEL_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"

namespace zefo {

// An inclusive box in canvas coordinates.  A host's box moved by the margins
// can pass the 32-bit range, so it is held in 64 bits.
struct CanvasBox {
    int64_t minX;
    int64_t minY;
    int64_t maxX;
    int64_t maxY;
};

// Half-level rows [firstRow, endRow) and columns [firstColumn, endColumn),
// outside which the half mask holds no object pixel.
struct HalfLines {
    int64_t firstRow;
    int64_t endRow;
    int64_t firstColumn;
    int64_t endColumn;
};

// Replaces the width x height mask by the 2x pixel replication of the
// floor(width/2) x floor(height/2) half mask; an odd last row or column
// repeats the one before it.  With keepOutside, every pixel outside that box
// keeps its value.  With lines, only the pixels of the lines' cells (and of
// an odd last row or column beside them) are replicated: the rest of the
// mask must already be background, or, inside clearWithin, is made so;
// outside clearWithin it is left as it was, for a caller that never reads
// it.  Returns Done, or NoMemory with the mask unchanged.
Status ExpandHalfLevel(const KernelTable& kernels, const uint8_t* halfMask, uint8_t* mask,
                       int32_t width, int32_t height, const CanvasBox* keepOutside,
                       const HalfLines* lines = nullptr, const CanvasBox* clearWithin = nullptr);

// The exact box of the mask that ExpandHalfLevel makes, without keepOutside,
// of a half mask whose exact box is halfMin .. halfMax: every half pixel
// becomes a 2 x 2 square, and an odd last column or row repeats the one
// before it.  It is also the mask's box on the grid of step 2 (FindMaskBox):
// each square holds a pixel of every grid and parity, so the grid scans
// meet the box's first and last lines, or the line next to them.
CanvasBox CarriedBackBox(PixelPoint halfMin, PixelPoint halfMax, int32_t width, int32_t height);

}  // namespace zefo

#endif
