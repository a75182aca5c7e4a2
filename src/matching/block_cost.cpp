// Block difference costs: the sum of absolute differences between a block of
// the working planes and a candidate parent's 2:1-reduced pixels, read from
// the phase image that holds the candidate's sampling phase.
//
// The cost is bounded by the best cost found so far.  The per-pixel path
// stops as soon as its running sum exceeds the bound; the tile path adds
// exact 8 x 8 tile sums and abandons the candidate once the running sum
// reaches the bound.  Either way a result below the bound is the exact SAD
// and any other result is not below the bound, so a search takes the same
// candidates on both paths.
#include "matching/block_cost.h"

#include <cstddef>
#include <cstdlib>

#include "imaging/phase_images.h"

namespace zefo {

namespace {

constexpr int32_t TileSide = 8;

// The running sums are kept in 64 bits, so that a caller's bound near the
// 32-bit limit cannot make them overflow; a sum that does not fit is reported
// as the largest cost, which is still not below any bound.
int32_t ClampCost(int64_t sum) {
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

int32_t PixelPathCost(const PlaneSet* planes, const uint8_t* const* phaseImages,
                      int32_t width, int32_t blockX, int32_t blockY,
                      int32_t blockWidth, int32_t blockHeight, int32_t phase,
                      int32_t qx, int32_t qy, bool threePlanes, int32_t bound) {
    const size_t stride = static_cast<size_t>(width);
    const size_t wq = static_cast<size_t>(width / 2);
    const uint8_t* const plane0 = planes->plane0;
    const uint8_t* const reduced0 = phaseImages[phase];
    const uint8_t* const plane1 = threePlanes ? planes->plane1 : nullptr;
    const uint8_t* const plane2 = threePlanes ? planes->plane2 : nullptr;
    const uint8_t* const reduced1 = threePlanes ? phaseImages[4 + phase] : nullptr;
    const uint8_t* const reduced2 = threePlanes ? phaseImages[8 + phase] : nullptr;

    int64_t sum = 0;
    for (int32_t r = 0; r < blockHeight; ++r) {
        const size_t rowStart = static_cast<size_t>(blockY + r) * stride + static_cast<size_t>(blockX);
        const size_t reducedStart = static_cast<size_t>(qy + r) * wq + static_cast<size_t>(qx);
        for (int32_t c = 0; c < blockWidth; ++c) {
            const size_t at = rowStart + static_cast<size_t>(c);
            const size_t reducedAt = reducedStart + static_cast<size_t>(c);
            // The terms of all compared planes at one pixel go in together.
            int32_t term = std::abs(plane0[at] - reduced0[reducedAt]);
            if (threePlanes) {
                term += std::abs(plane1[at] - reduced1[reducedAt]);
                term += std::abs(plane2[at] - reduced2[reducedAt]);
            }
            sum += term;
            if (sum > bound) return ClampCost(sum);
        }
    }
    return ClampCost(sum);
}

// Adds the tiles of one plane to the running sum, tile row by tile row;
// returns false as soon as the sum reaches the bound.
bool AddPlaneTiles(const uint8_t* plane, const uint8_t* reduced, int32_t width,
                   int32_t blockX, int32_t blockY, int32_t blockWidth,
                   int32_t blockHeight, int32_t qx, int32_t qy, int32_t bound,
                   int64_t* sum) {
    const int32_t wq = width / 2;
    for (int32_t ty = 0; ty < blockHeight; ty += TileSide) {
        for (int32_t tx = 0; tx < blockWidth; tx += TileSide) {
            *sum += TileCost(reduced, wq, qx + tx, qy + ty, plane, width, blockX + tx, blockY + ty);
            if (*sum >= bound) return false;
        }
    }
    return true;
}

int32_t TilePathCost(const PlaneSet* planes, const uint8_t* const* phaseImages,
                     int32_t width, int32_t blockX, int32_t blockY,
                     int32_t blockWidth, int32_t blockHeight, int32_t phase,
                     int32_t qx, int32_t qy, bool threePlanes, int32_t bound) {
    int64_t sum = 0;
    if (!AddPlaneTiles(planes->plane0, phaseImages[phase], width, blockX, blockY,
                       blockWidth, blockHeight, qx, qy, bound, &sum)) {
        return ClampCost(sum);
    }
    if (threePlanes) {
        if (!AddPlaneTiles(planes->plane1, phaseImages[4 + phase], width, blockX, blockY,
                           blockWidth, blockHeight, qx, qy, bound, &sum) ||
            !AddPlaneTiles(planes->plane2, phaseImages[8 + phase], width, blockX, blockY,
                           blockWidth, blockHeight, qx, qy, bound, &sum)) {
            return ClampCost(sum);
        }
    }
    return ClampCost(sum);
}

bool TilesFit(int32_t blockWidth, int32_t blockHeight) {
    return blockWidth >= TileSide && blockHeight >= TileSide &&
           blockWidth % TileSide == 0 && blockHeight % TileSide == 0;
}

}  // namespace

int32_t TileCost(const uint8_t* phaseImage, int32_t wq, int32_t column,
                 int32_t row, const uint8_t* plane, int32_t width, int32_t x,
                 int32_t y) {
    int32_t sum = 0;
    for (int32_t r = 0; r < TileSide; ++r) {
        const uint8_t* a = plane + static_cast<size_t>(y + r) * static_cast<size_t>(width) +
                           static_cast<size_t>(x);
        const uint8_t* b = phaseImage + static_cast<size_t>(row + r) * static_cast<size_t>(wq) +
                           static_cast<size_t>(column);
        for (int32_t c = 0; c < TileSide; ++c) sum += std::abs(a[c] - b[c]);
    }
    return sum;
}

int32_t BlockCost(const LevelView& level, const BlockRect& block, PixelPoint parent,
                  bool singlePlane, int32_t bound) {
    const int32_t phase = PhaseIndex(parent.x, parent.y);
    // Arithmetic shifts: the reduced window starts at floor(px / 2).
    const int32_t qx = parent.x >> 1;
    const int32_t qy = parent.y >> 1;
    const bool threePlanes = !singlePlane;
    if (TilesFit(block.width, block.height)) {
        return TilePathCost(&level.planes, level.phaseImages, level.width, block.x, block.y,
                            block.width, block.height, phase, qx, qy, threePlanes, bound);
    }
    return PixelPathCost(&level.planes, level.phaseImages, level.width, block.x, block.y,
                         block.width, block.height, phase, qx, qy, threePlanes, bound);
}

bool SearchCandidates(const LevelView& level, const BlockRect& block, bool singlePlane,
                      const PixelPoint* parents, int32_t count, int64_t acceptBelow,
                      CandidateBest* best, BlockPack* /*pack*/) {
    best->index = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t cost = BlockCost(level, block, parents[i], singlePlane, best->cost);
        if (cost < best->cost) {
            best->cost = cost;
            best->index = i;
            if (cost < acceptBelow) return true;
        }
    }
    return false;
}

namespace {

template <bool singlePlane>
bool SearchListOfPlanes(const LevelView& level, const BlockRect& block, const PixelPoint* parents,
                        int32_t count, int64_t acceptBelow, CandidateBest* best, BlockPack* pack) {
    return SearchCandidates(level, block, singlePlane, parents, count, acceptBelow, best, pack);
}

}  // namespace

ListSearch PlainListSearch(int32_t /*width*/, int32_t /*height*/, bool singlePlane) {
    return singlePlane ? SearchListOfPlanes<true> : SearchListOfPlanes<false>;
}

}  // namespace zefo
