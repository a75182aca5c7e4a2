// The scan for uncovered boundary pixels that both SIMD scans share,
// around the tests of the includer's own lane width.  Before including
// this, the scan defines, in its unnamed namespace:
//   constexpr int32_t Group;  // pixels a test, 16 or 32
//   RowVector(y): the row number in every 32-bit lane;
//   EdgeBits(row, above, x): one bit per pixel of the Group at x, set where
//     the pixel differs from the one above or to its left;
//   OpenBits(coveredThrough, rowVector, x): one bit per column of the Group
//     at x, set where no block covers the column on this row;
//   SkipFlat(row, above, x, last): the first x of x, x + 4 Group, ... whose
//     4 Group pixels hold a boundary pixel, or the first whose do not fit
//     before last.
//
// Internal linkage on purpose: each scan compiles this for its own
// instruction set.
#ifndef ZEFO_MAPPING_EDGE_SCAN_STEPS_H
#define ZEFO_MAPPING_EDGE_SCAN_STEPS_H

#include <cstdint>

#include "mapping/boundary_blocks.h"

namespace zefo {

namespace {

inline int64_t NextUncoveredEdgeInGroups(const EdgeScanRow& scan, int64_t x) {
    const uint8_t* row = scan.row;
    const uint8_t* above = scan.above;
    const int32_t* coveredThrough = scan.coveredThrough;
    const int64_t last = scan.last;
    const auto rowY = RowVector(scan.y);
    constexpr uint32_t GroupBits = Group == 32 ? ~0u : (1u << Group) - 1;
    while (x + Group - 1 <= last) {
        // Stretches without any boundary pixel, most of a mask, go 4 Group
        // pixels a step; a step that holds one is looked at a Group at a
        // time, and its boundary pixels are passed when earlier blocks
        // cover them.
        x = SkipFlat(row, above, x, last);
        if (x + Group - 1 > last) break;
        const int64_t end = x + 4 * Group - 1 <= last ? x + 4 * Group : x + Group;
        for (; x < end; x += Group) {
            uint32_t edges = EdgeBits(row, above, x);
            if (edges != 0) edges &= OpenBits(coveredThrough, rowY, x);
            if (edges != 0) return x + __builtin_ctz(edges);
        }
    }
    if (x > last) return x;
    // Fewer than a Group of pixels are left.  With room to the left the last
    // Group of the stretch are tested at once and the columns before x
    // masked off; reading past last could leave the mask.
    if (last >= Group) {
        const int64_t start = last - (Group - 1);
        uint32_t edges = EdgeBits(row, above, start) & ((GroupBits << (x - start)) & GroupBits);
        if (edges != 0) edges &= OpenBits(coveredThrough, rowY, start);
        return edges != 0 ? start + __builtin_ctz(edges) : last + 1;
    }
    return NextUncoveredEdge(scan, x);
}

}  // namespace

}  // namespace zefo

#endif
