// Sum of absolute differences between a block and a candidate parent's
// reduced pixels, bounded by the best cost so far.
#ifndef ZEFO_MATCHING_BLOCK_COST_H
#define ZEFO_MATCHING_BLOCK_COST_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/types.h"

namespace zefo {

constexpr int32_t NoMatchCost = 1048576;

// Exact SAD when it is below bound; otherwise some value >= bound.  Blocks
// made of whole 8 x 8 tiles are summed tile by tile, others pixel by pixel.
// singlePlane: plane 0 only, else all three.
// The parent is the top-left pixel of the candidate region of twice the
// block's size, in the level's pixels.
int32_t BlockCost(const LevelView& level, const BlockRect& block, PixelPoint parent,
                  bool singlePlane, int32_t bound);

// The inner loop of the parent search over a list of candidate parents, in
// order: each one's cost is bounded by best->cost and the candidate is taken
// when it is strictly cheaper, so ties go to the one met first.  A taken
// candidate cheaper than acceptBelow ends the list; the answer is then true.
// best->index is set to the last candidate taken, or -1.  Every parent must
// lie inside the phase images, as for BlockCost.  The plain loop has no use
// for the pack.
bool SearchCandidates(const LevelView& level, const BlockRect& block, bool singlePlane,
                      const PixelPoint* parents, int32_t count, int64_t acceptBelow,
                      CandidateBest* best, BlockPack* pack);

// SearchCandidates for blocks of any size, singlePlane fixed.
ListSearch PlainListSearch(int32_t width, int32_t height, bool singlePlane);

// Exact SAD of the 8x8 plane tile at (x, y) against the 8x8 phase-image
// window at (column, row).
int32_t TileCost(const uint8_t* phaseImage, int32_t wq, int32_t column,
                 int32_t row, const uint8_t* plane, int32_t width, int32_t x,
                 int32_t y);

}  // namespace zefo

#endif
