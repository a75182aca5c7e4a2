// Boundary blocks: square blocks laid along the mask boundary inside a box,
// each matched afterwards to the region of twice its size whose 2:1
// reduction looks most like it in the image.
//
// Every block is laid first and searched afterwards; the mask is only read.
// A pixel already covered by an earlier block starts no block, so a straight
// boundary gets about one block per block length.
#include "mapping/boundary_blocks.h"

#include <algorithm>

#include "base/allocate.h"
#include "base/status.h"
#include "imaging/phase_images.h"
#include "matching/parent_search.h"

namespace zefo {

int32_t ClassifyBlockCorners(const uint8_t* mask, int32_t x0, int32_t x1,
                             int32_t y0, int32_t y1, int32_t width) {
    const int64_t stride = width;
    const uint8_t topLeft = mask[y0 * stride + x0];
    const uint8_t topRight = mask[y0 * stride + x1];
    const uint8_t bottomLeft = mask[y1 * stride + x0];
    const uint8_t bottomRight = mask[y1 * stride + x1];
    // An edge running straight across the block: the parent then only needs
    // to move across it.
    if (topLeft == topRight && bottomLeft == bottomRight && topLeft != bottomLeft) {
        return TopBottom;
    }
    if (topLeft == bottomLeft && topRight == bottomRight && topLeft != topRight) {
        return LeftRight;
    }
    return Other;
}

void ReleaseBlockTable(BlockTable* table) {
    ReleaseBytes(table->blocks);
    *table = BlockTable{};
}

namespace {

// Room for one more block, the first room for firstCapacity.  A count
// cannot pass the number of pixels, which fits 32 bits.
bool MakeRoom(BlockTable* table, int32_t firstCapacity) {
    return RoomForOneMore(&table->blocks, table->count, &table->capacity, firstCapacity);
}

// Lays the blocks in raster order of their starting boundary pixels into
// the table; false when the table cannot grow.
//
// The coverage of the pixels already passed is kept per column, as the last
// row that a block covers in that column (-1: none).  Every block starts at
// or above the row being scanned, so a pixel is covered exactly when its
// column's last covered row reaches it: the same answer as a byte per pixel,
// in 4 bytes per column.
bool LayBlocks(const KernelTable& kernels, BlockTable* table, int32_t* coveredThrough,
               const uint8_t* mask, int32_t width, int32_t height, int32_t blockSize,
               PixelPoint boxMin, PixelPoint boxMax, bool evenOnly) {
    const int64_t stride = width;
    const int64_t half = blockSize / 2;
    // Every pixel is compared with the one above and the one left of it, so
    // the scan starts at row and column 1; it reaches one column right of and
    // one row below the box so that the first background pixel after the
    // object counts too.  The box may come from a host, hence 64 bits.
    const int64_t xFirst = std::max<int64_t>(1, boxMin.x);
    const int64_t xLast = std::min<int64_t>(width - 1, int64_t{boxMax.x} + 1);
    const int64_t yFirst = std::max<int64_t>(1, boxMin.y);
    const int64_t yLast = std::min<int64_t>(height - 1, int64_t{boxMax.y} + 1);
    // One outline lays about 1.4 to 1.7 blocks per block length of its
    // box's perimeter, so room for twice that length spares a pass the
    // copies of a growing table; a table that needs more still grows.
    const int64_t perimeterBlocks = 4 * (xLast - xFirst + yLast - yFirst + 2) / blockSize;
    const auto firstCapacity =
        static_cast<int32_t>(std::clamp<int64_t>(perimeterBlocks, 256, 65536));

    EdgeScanRow scan{};
    scan.coveredThrough = coveredThrough;
    scan.last = xLast;
    for (int64_t y = yFirst; y <= yLast; ++y) {
        scan.row = mask + y * stride;
        scan.above = scan.row - stride;
        scan.y = static_cast<int32_t>(y);
        // No covered pixel starts a block, edge or not; the scan passes the
        // edges that earlier blocks already hold without stopping.
        for (int64_t x = xFirst; x <= xLast; ++x) {
            x = kernels.nextUncoveredEdge(scan, x);
            if (x > xLast) break;

            int64_t x0 = std::max<int64_t>(0, x - half);
            int64_t y0 = std::max<int64_t>(0, y - half);
            if (evenOnly) {
                x0 &= ~int64_t{1};
                y0 &= ~int64_t{1};
            }
            const int64_t x1 = std::min<int64_t>(x0 + blockSize - 1, width - 1);
            const int64_t y1 = std::min<int64_t>(y0 + blockSize - 1, height - 1);
            // A block's last row never falls as the scan goes down, so it is
            // the new last covered row of all its columns.
            std::fill(coveredThrough + x0, coveredThrough + x1 + 1, static_cast<int32_t>(y1));

            if (!MakeRoom(table, firstCapacity)) return false;
            BoundaryBlock& block = table->blocks[table->count++];
            block.blockX = static_cast<int32_t>(x0);
            block.blockY = static_cast<int32_t>(y0);
            block.blockWidth = static_cast<int32_t>(x1 - x0 + 1);
            block.blockHeight = static_cast<int32_t>(y1 - y0 + 1);
            block.blockOffset = static_cast<int32_t>(y0 * stride + x0);
            block.reducedX = -1;
            block.reducedY = -1;
            block.phase = -1;
            block.reducedOffset = -1;
            // The block's columns are covered on this row when it reaches
            // the row, so the scan goes on after them.
            if (y1 >= y) x = std::max(x, x1);
        }
    }
    return true;
}

}  // namespace

int64_t NextUncoveredEdge(const EdgeScanRow& scan, int64_t x) {
    const uint8_t* row = scan.row;
    const uint8_t* above = scan.above;
    for (; x <= scan.last; ++x) {
        const bool edge = row[x] != above[x] || row[x] != row[x - 1];
        if (edge && scan.coveredThrough[x] < scan.y) break;
    }
    return x;
}

Status LayBoundaryBlocks(const KernelTable& kernels, BlockTable* table, const uint8_t* mask,
                         int32_t width, int32_t height, PixelPoint boxMin, PixelPoint boxMax,
                         const PassSettings& settings) {
    table->count = 0;
    const int32_t blockSize = settings.blockSize;
    const int64_t area = CheckedArea(width, height);
    // An image without pixels, or a block without pixels, has no boundary to
    // cover.
    if (area < 0 || blockSize < 1) return Status::Done;

    auto* coveredThrough =
        static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * static_cast<size_t>(width)));
    if (coveredThrough == nullptr) return Status::NoMemory;
    std::fill(coveredThrough, coveredThrough + width, -1);
    const bool laid = LayBlocks(kernels, table, coveredThrough, mask, width, height, blockSize,
                                boxMin, boxMax, settings.evenOnly);
    ReleaseBytes(coveredThrough);
    if (!laid) {
        table->count = 0;
        return Status::NoMemory;
    }
    return Status::Done;
}

void MatchBoundaryBlocks(const KernelTable& kernels, BlockTable* table, const uint8_t* mask,
                         const LevelView& level, const PassSettings& settings) {
    const int32_t width = level.width;
    const int32_t blockSize = settings.blockSize;
    const int32_t searchRange = settings.searchRange;
    ParentSearchPass pass{};
    pass.level = level;
    pass.acceptFactor = settings.acceptFactor;
    pass.singlePlane = false;
    pass.evenOnly = settings.evenOnly;
    // The first stage samples the window's ends and centre, also when the
    // corner test has closed one axis.
    pass.initialStep = searchRange;
    pass.kernels = &kernels;
    const int32_t reducedWidth = width / 2;

    // The blocks go to the search a batch at a time, which keeps the
    // requests and results on the stack.
    constexpr int32_t Batch = 64;
    ParentSearchBlock requests[Batch];
    ParentSearchResult results[Batch];
    for (int32_t first = 0; first < table->count; first += Batch) {
        BoundaryBlock* const blocks = table->blocks + first;
        const int32_t n = table->count - first < Batch ? table->count - first : Batch;
        for (int32_t i = 0; i < n; ++i) {
            const BoundaryBlock& block = blocks[i];
            ParentSearchBlock& request = requests[i];
            request.block =
                BlockRect{block.blockX, block.blockY, block.blockWidth, block.blockHeight};
            request.rangeX = searchRange;
            request.rangeY = searchRange;
            // The corner test narrows the search to one axis; it is only
            // worth its reads for blocks larger than 8.
            if (blockSize > 8) {
                const int32_t split = ClassifyBlockCorners(
                    mask, block.blockX, block.blockX + block.blockWidth - 1, block.blockY,
                    block.blockY + block.blockHeight - 1, width);
                if (split == TopBottom) request.rangeX = 0;
                if (split == LeftRight) request.rangeY = 0;
            }
        }
        FindParentBlocks(pass, requests, n, results);
        for (int32_t i = 0; i < n; ++i) {
            BoundaryBlock& block = blocks[i];
            const ParentSearchResult& result = results[i];
            if (result.cost < 0) {
                block.reducedX = -1;
                block.reducedY = -1;
                block.phase = -1;
                block.reducedOffset = -1;
                continue;
            }
            block.reducedX = result.parentX >> 1;
            block.reducedY = result.parentY >> 1;
            block.phase = PhaseIndex(result.parentX, result.parentY);
            block.reducedOffset = block.reducedY * reducedWidth + block.reducedX;
        }
    }
}

Status ExtractBoundaryBlocks(const KernelTable& kernels, BlockTable* table, const uint8_t* mask,
                             const LevelView& level, PixelPoint boxMin, PixelPoint boxMax,
                             const PassSettings& settings) {
    const Status status = LayBoundaryBlocks(kernels, table, mask, level.width, level.height,
                                            boxMin, boxMax, settings);
    if (status == Status::Done) MatchBoundaryBlocks(kernels, table, mask, level, settings);
    return status;
}

}  // namespace zefo
