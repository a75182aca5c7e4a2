// Blocks laid along the mask boundary, each with its matched parent region.
#ifndef ZEFO_MAPPING_BOUNDARY_BLOCKS_H
#define ZEFO_MAPPING_BOUNDARY_BLOCKS_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"
#include "base/types.h"
#include "mapping/pass_settings.h"

namespace zefo {

// Nine 32-bit fields in this order; the parent fields are -1 when no parent
// was found.
struct BoundaryBlock {
    int32_t blockX;
    int32_t blockY;
    int32_t reducedX;
    int32_t reducedY;
    int32_t blockWidth;
    int32_t blockHeight;
    int32_t phase;
    int32_t blockOffset;
    int32_t reducedOffset;
};

// A pass's blocks in the order they were laid.  The table grows as the scan
// lays them, so every boundary pixel the scan reaches gets its block; it is
// released with ReleaseBlockTable.
struct BlockTable {
    BoundaryBlock* blocks = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

void ReleaseBlockTable(BlockTable* table);

enum CornerSplit : int32_t { TopBottom = 0, LeftRight = 1, Other = 2 };

int32_t ClassifyBlockCorners(const uint8_t* mask, int32_t x0, int32_t x1,
                             int32_t y0, int32_t y1, int32_t width);

// Column and row of offset >= 0 in rows of width >= 1.  A block carries its
// own column and row beside each offset; when they give the offset they are
// the answer, and the division (slow, and asked for every block of a pass)
// is left for tables whose fields disagree.
inline void OffsetPlace(int64_t offset, int64_t width, int64_t x, int64_t y, int64_t* column,
                        int64_t* row) {
    if (x >= 0 && x < width && y >= 0 && y * width + x == offset) {
        *column = x;
        *row = y;
        return;
    }
    *column = offset % width;
    *row = offset / width;
}

// A block the mapping may touch: it has a parent, and both its rectangle in
// the mask and its parent's rectangle in the reduced images lie inside their
// buffers.  Shared by the plain and the SIMD mapping.  The library's own
// tables always pass; the test keeps a foreign table from writing past the
// mask.  Inline, as it is asked for every block of every pass; a block that
// maps also has its parent's column and row worked out.
inline bool MapsInsideAt(const BoundaryBlock& block, int64_t width, int64_t height,
                         int64_t reducedWidth, int64_t reducedHeight, int64_t* parentX,
                         int64_t* parentY) {
    // The library's own blocks carry fields that give both offsets, which
    // leaves fewer tests: a column below its row's width is not negative,
    // and neither is an offset it gives.
    const int64_t bx = block.blockX, by = block.blockY;
    const int64_t px = block.reducedX, py = block.reducedY;
    if (static_cast<uint64_t>(bx) < static_cast<uint64_t>(width) && by >= 0 &&
        static_cast<uint64_t>(px) < static_cast<uint64_t>(reducedWidth) && py >= 0 &&
        by * width + bx == block.blockOffset && py * reducedWidth + px == block.reducedOffset) {
        *parentX = px;
        *parentY = py;
        return block.blockWidth >= 1 && block.blockHeight >= 1 &&
               static_cast<uint32_t>(block.phase) <= 3 && bx + block.blockWidth <= width &&
               by + block.blockHeight <= height && px + block.blockWidth <= reducedWidth &&
               py + block.blockHeight <= reducedHeight;
    }
    if (block.reducedX < 0 || block.blockWidth < 1 || block.blockHeight < 1) return false;
    if (static_cast<uint32_t>(block.phase) > 3) return false;
    if (block.blockOffset < 0 || block.reducedOffset < 0) return false;
    if (reducedWidth < 1) return false;
    int64_t blockX, blockY;
    OffsetPlace(block.blockOffset, width, block.blockX, block.blockY, &blockX, &blockY);
    OffsetPlace(block.reducedOffset, reducedWidth, block.reducedX, block.reducedY, parentX,
                parentY);
    return blockX + block.blockWidth <= width && blockY + block.blockHeight <= height &&
           *parentX + block.blockWidth <= reducedWidth &&
           *parentY + block.blockHeight <= reducedHeight;
}
inline bool MapsInside(const BoundaryBlock& block, int64_t width, int64_t height,
                       int64_t reducedWidth, int64_t reducedHeight) {
    int64_t parentX, parentY;
    return MapsInsideAt(block, width, height, reducedWidth, reducedHeight, &parentX, &parentY);
}

// The first column of x .. scan.last that starts a block, or scan.last + 1
// when there is none: its mask byte differs from the byte above it or the
// byte left of it (a boundary pixel), and no earlier block covers it on the
// row, that is coveredThrough[column] < y (see LayBlocks).  row[x - 1] must
// exist.  Covered boundary pixels are passed inside the scan, so it stops
// once per block laid and once per row.
int64_t NextUncoveredEdge(const EdgeScanRow& scan, int64_t x);

// The two halves of ExtractBoundaryBlocks: the blocks laid (no parents
// yet; Done, or NoMemory with the count 0), then their parents found,
// which reads the level's planes and phase images.
Status LayBoundaryBlocks(const KernelTable& kernels, BlockTable* table, const uint8_t* mask,
                         int32_t width, int32_t height, PixelPoint boxMin, PixelPoint boxMax,
                         const PassSettings& settings);
void MatchBoundaryBlocks(const KernelTable& kernels, BlockTable* table, const uint8_t* mask,
                         const LevelView& level, const PassSettings& settings);

// Fills the table, replacing what it held, with a block for every uncovered
// boundary pixel in the box (both halves above, in order).  All three planes
// are compared, every search starts with a step equal to the search range,
// and blocks larger than 8 get the corner test; the settings' iterations and
// averaging play no part.  Returns Done, or NoMemory (the count then 0) when
// the coverage or the table cannot be allocated.
Status ExtractBoundaryBlocks(const KernelTable& kernels, BlockTable* table, const uint8_t* mask,
                             const LevelView& level, PixelPoint boxMin, PixelPoint boxMax,
                             const PassSettings& settings);

}  // namespace zefo

#endif
