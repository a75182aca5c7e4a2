// The SIMD choice of one call as a record of the kernels the routines run.
//
// The exports fill one table per call from the call's SIMD level and pass it
// down as const; a routine that needs a kernel takes the table and calls
// through it, and never asks for the level itself.  Each entry has the
// signature of a plain routine and gives exactly that routine's result: the
// plain table holds the plain routines, the others their SIMD twins (each
// falling back to the plain routine where it does not apply).
#ifndef ZEFO_BASE_KERNEL_TABLE_H
#define ZEFO_BASE_KERNEL_TABLE_H

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "base/types.h"

namespace zefo {

// The best candidate so far of one block's parent search: its cost and its
// index in the last list of candidates searched, or -1 when that list held
// none cheaper.
struct CandidateBest {
    int32_t cost;
    int32_t index;
};

// Room for one block's pixels, which a search packs when it meets the block
// in its first list of candidates and reads again for the later lists; the
// caller clears packed for every new block.
constexpr int32_t PackedBlockSide = 32;
struct BlockPack {
    alignas(32) uint8_t bytes[3 * PackedBlockSide * PackedBlockSide];
    bool packed;
};

// The search's inner loop over a list of candidate parents (see
// SearchCandidates) for blocks of one size and one plane count.
using ListSearch = bool (*)(const LevelView& level, const BlockRect& block,
                            const PixelPoint* parents, int32_t count, int64_t acceptBelow,
                            CandidateBest* best, BlockPack* pack);

struct KernelTable {
    // Image preparation.  The four-phase 2:1 reductions of a plane (all of
    // it, or some rows of its phase images) and of a mask; one window of one
    // phase image, or a list of windows; the box of a mask, and the exact
    // box of its object.
    void (*buildPhaseImages)(const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                             int32_t height, bool averaging, bool phaseZeroOnly);
    void (*buildPhaseImageRows)(const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                                int32_t height, bool averaging, bool phaseZeroOnly,
                                int32_t rowFirst, int32_t rowEnd);
    void (*buildMaskPhases)(const uint8_t* mask, uint8_t* const* maskPhases, int32_t width,
                            int32_t height, bool averaging, bool phaseZeroOnly);
    void (*buildPhaseWindow)(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                             bool averaging, bool maskVote, int32_t x0, int32_t y0, int32_t w,
                             int32_t h, uint8_t* destination);
    void (*buildPhaseWindows)(const uint8_t* source, int32_t width, int32_t height,
                              bool averaging, bool maskVote, const PhaseRect* windows,
                              int32_t count, uint8_t* const* destinations);
    void (*findMaskBox)(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                        PixelPoint* bottomRight, int32_t step);
    bool (*findObjectBox)(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                          PixelPoint* bottomRight);
    // The box on the grid of step 2 of a region of a larger mask, its rows
    // stride apart: true when there is one.
    bool (*findMaskBoxIn)(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                          PixelPoint* topLeft, PixelPoint* bottomRight);
    // The exact box of a region of a larger mask, its rows stride apart.
    bool (*findObjectBoxIn)(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                            PixelPoint* topLeft, PixelPoint* bottomRight);
    // Bytes of a mask as 0/1, every nonzero byte object; source and
    // destination may be the same buffer.
    void (*copyObjectMask)(const uint8_t* source, uint8_t* destination, int64_t bytes);
    // The 2x pixel replication of a w x h region of a mask into a (2w) x (2h)
    // region of another, each with its own row stride.
    void (*doubleMask)(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                       int64_t destinationStride, int32_t w, int32_t h);

    // Matching: a candidate parent's cost, bounded by the best so far.
    int32_t (*blockCost)(const LevelView& level, const BlockRect& block, PixelPoint parent,
                         bool singlePlane, int32_t bound);
    // The list search for blocks of width x height: a search asks once for
    // all blocks of a size, so each list goes straight to the loop made for
    // its shape.
    ListSearch (*listSearchFor)(int32_t width, int32_t height, bool singlePlane);

    // Smoothing: the opening of a mask that a (2r + 1) square fits, r >= 1,
    // its rows stride bytes apart; a status.
    Status (*openSquares)(uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                          int32_t r);

    // Mapping: the next boundary pixel of a row that no block covers yet,
    // and one iteration's row moves of a list of blocks (see MoveBlocks).
    int64_t (*nextUncoveredEdge)(const EdgeScanRow& scan, int64_t x);
    void (*moveBlocks)(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                       size_t phaseStride, uint8_t* mask, size_t stride);

    // Corners: the labelling's scans, the polygon mask's passes and the
    // spans of a fill too large for the caches, and the band search's test
    // of a row for an object pixel.
    int32_t (*nextUnlabelled)(const uint8_t* maskRow, const uint8_t* labelRow, int32_t x,
                              int32_t width);
    void (*fillInterior)(uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                         int32_t maxY, uint8_t label);
    void (*findLabelBox)(const uint8_t* labelImage, int32_t width, int32_t height,
                         PixelPoint* topLeft, PixelPoint* bottomRight, int32_t label);
    void (*fillLabelledRegions)(uint8_t* mask, const uint8_t* labelImage, int32_t width,
                                int32_t height);
    void (*setLargeSpans)(uint8_t* mask, int32_t width, int32_t firstRow, int32_t rows,
                          const int64_t* rowStarts, const FillSpan* spans, uint8_t value);
    bool (*rowHoldsObject)(const uint8_t* row, int32_t width);
};

}  // namespace zefo

#endif
