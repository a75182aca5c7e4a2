// Plain records shared by every layer of the library.
#ifndef ZEFO_BASE_TYPES_H
#define ZEFO_BASE_TYPES_H

#include <cstdint>

namespace zefo {

// One pixel position or one corner of an inclusive box.
struct PixelPoint {
    int32_t x;
    int32_t y;
};

// The three planes of an image, each width x height bytes at stride width.
// Laid out like the public planes record, which the exports copy into it.
struct PlaneSet {
    const uint8_t* plane0;
    const uint8_t* plane1;
    const uint8_t* plane2;
};

// A rectangle of pixels: its top-left pixel and its size.
struct BlockRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// A window of one phase image: outputs x0 .. x0 + width - 1 of rows
// y0 .. y0 + height - 1 of phase image `phase`.
struct PhaseRect {
    int32_t phase;
    int32_t x0;
    int32_t y0;
    int32_t width;
    int32_t height;
};

// A block the mask mapping moves: its rows in the mask, width x height
// from maskOffset, and its parent's rows of the same size in phase image
// `phase`, from parentOffset.
struct BlockMove {
    int32_t maskOffset;
    int32_t parentOffset;
    int32_t width;
    int32_t height;
    int32_t phase;
};

// One mask row as the boundary scan reads it: the row y, the row above it,
// the last row each column is covered through by the blocks laid so far
// (-1: none), and the last column scanned.
struct EdgeScanRow {
    const uint8_t* row;
    const uint8_t* above;
    const int32_t* coveredThrough;
    int64_t last;
    int32_t y;
};

// The columns first .. last of one row of a fill.
struct FillSpan {
    int32_t first;
    int32_t last;
};

// One resolution level as the matching reads it: the three planes, their
// twelve phase images (image 4 * plane + phase, each floor(width/2) x
// floor(height/2)) and the level's size.
struct LevelView {
    PlaneSet planes;
    const uint8_t* const* phaseImages;
    int32_t width;
    int32_t height;
};

// width * height as a byte count, or -1 when either is below 1 or the product
// does not fit in a 32-bit signed integer.
inline int64_t CheckedArea(int64_t width, int64_t height) {
    if (width < 1 || height < 1) return -1;
    const int64_t area = width * height;
    return area > INT32_MAX ? -1 : area;
}

}  // namespace zefo

#endif
