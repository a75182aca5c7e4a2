// The one place that fills a call's kernel table.  The SIMD twins answer
// false, touching nothing, where they do not apply; here each entry becomes
// a complete routine that then runs the plain one, so that every caller sees
// the plain routine's signature and result.
#include "api/select_kernels.h"

#include "corner/label_regions.h"
#include "corner/label_regions_sse2.h"
#include "corner/object_row.h"
#include "corner/object_row_avx2.h"
#include "corner/outline_fill.h"
#include "corner/outline_fill_sse2.h"
#include "corner/polygon_mask.h"
#include "corner/polygon_mask_sse2.h"
#include "imaging/canvas.h"
#include "imaging/canvas_avx2.h"
#include "imaging/canvas_sse2.h"
#include "imaging/half_level.h"
#include "imaging/half_level_avx2.h"
#include "imaging/half_level_sse2.h"
#include "imaging/phase_images.h"
#include "imaging/phase_images_avx2.h"
#include "imaging/phase_images_sse2.h"
#include "mapping/boundary_blocks.h"
#include "mapping/boundary_blocks_avx2.h"
#include "mapping/boundary_blocks_sse2.h"
#include "mapping/fitting_pass.h"
#include "mapping/fitting_pass_avx2.h"
#include "mapping/fitting_pass_sse2.h"
#include "matching/block_cost.h"
#include "matching/block_cost_avx2.h"
#include "matching/block_cost_sse2.h"
#include "smoothing/opening.h"
#include "smoothing/opening_avx2.h"
#include "smoothing/opening_sse2.h"

namespace zefo {

namespace {

// The base of every table: the SSE2 table starts as a copy of this one and the AVX2 table as a
// copy of the SSE2 one. An entry that neither replaces keeps the routine named here, so each new
// member of KernelTable needs a line in this list. Designated initialisers must follow the order
// in which the members are declared.
constexpr KernelTable PlainKernels{
    .buildPhaseImages = BuildPhaseImages,
    .buildPhaseImageRows = BuildPhaseImageRows,
    .buildMaskPhases = BuildMaskPhases,
    .buildPhaseWindow = BuildPhaseWindow,
    .buildPhaseWindows = BuildPhaseWindows,
    .findMaskBox = FindMaskBox,
    .findObjectBox = FindObjectBox,
    .findMaskBoxIn = FindMaskBoxIn,
    .findObjectBoxIn = FindObjectBoxIn,
    .copyObjectMask = CopyObjectMask,
    .doubleMask = DoubleMask,
    .blockCost = BlockCost,
    .listSearchFor = PlainListSearch,
    .openSquares = OpenSquares,
    .nextUncoveredEdge = NextUncoveredEdge,
    .moveBlocks = MoveBlocks,
    .nextUnlabelled = NextUnlabelled,
    .fillInterior = FillInterior,
    .findLabelBox = FindLabelBox,
    .fillLabelledRegions = FillLabelledRegions,
    .setLargeSpans = SetLargeSpans,
    .rowHoldsObject = RowHoldsObject,
};

// A grouped phase builder of one lane width: source, destinations, width,
// height, averaging, phase 0 only, mask vote, first row, end row.
using GroupedBuilder = bool (*)(const uint8_t*, uint8_t* const*, int32_t, int32_t, int32_t, int32_t,
                                int32_t, int32_t, int32_t);

// The plane and mask phase builders on one grouped builder, each falling
// back to the plain builder where the grouped one does not apply.
template <GroupedBuilder build>
void SetPhaseBuilders(KernelTable* k) {
    // The lambdas capture nothing: build is a template argument, so each lane width gets its own
    // set of three functions and no state has to travel with the table.
    k->buildPhaseImages = [](const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                             int32_t height, bool averaging, bool phaseZeroOnly) {
        // The three values at the end are mask vote 0, first row 0 and end row INT32_MAX, a range
        // that leaves no row of the image out. The two flags arrive as bool and are passed on as 0
        // or 1.
        if (!build(plane, destinations, width, height, averaging, phaseZeroOnly, 0, 0, INT32_MAX)) {
            BuildPhaseImages(plane, destinations, width, height, averaging, phaseZeroOnly);
        }
    };
    k->buildPhaseImageRows = [](const uint8_t* plane, uint8_t* const* destinations, int32_t width,
                                int32_t height, bool averaging, bool phaseZeroOnly,
                                int32_t rowFirst, int32_t rowEnd) {
        // Here the caller's row range takes the place of 0 and INT32_MAX, and the fallback gets
        // the same range, so both routes are asked for the same rows.
        if (!build(plane, destinations, width, height, averaging, phaseZeroOnly, 0, rowFirst,
                   rowEnd)) {
            BuildPhaseImageRows(plane, destinations, width, height, averaging, phaseZeroOnly,
                                rowFirst, rowEnd);
        }
    };
    k->buildMaskPhases = [](const uint8_t* mask, uint8_t* const* maskPhases, int32_t width,
                            int32_t height, bool averaging, bool phaseZeroOnly) {
        // The mask vote of 1 is the only fixed argument that differs from the image builder above.
        // The fallback is BuildMaskPhases, not BuildPhaseImages, because the plain side keeps the
        // two jobs in separate routines.
        if (!build(mask, maskPhases, width, height, averaging, phaseZeroOnly, 1, 0, INT32_MAX)) {
            BuildMaskPhases(mask, maskPhases, width, height, averaging, phaseZeroOnly);
        }
    };
}

// Only the SSE2 table uses this function. The AVX2 table installs a lambda of its own that goes
// from the AVX2 builder straight to the plain one.
void BuildPhaseWindowSse2OrPlain(const uint8_t* source, int32_t width, int32_t height,
                                 int32_t phase, bool averaging, bool maskVote, int32_t x0,
                                 int32_t y0, int32_t w, int32_t h, uint8_t* destination) {
    if (!BuildPhaseWindowSse2(source, width, height, phase, averaging, maskVote, x0, y0, w, h,
                              destination)) {
        BuildPhaseWindow(source, width, height, phase, averaging, maskVote, x0, y0, w, h,
                         destination);
    }
}

// A window list of one lane width, falling back to the plain builder.
template <auto build>
void BuildPhaseWindowsOrPlain(const uint8_t* source, int32_t width, int32_t height,
                              bool averaging, bool maskVote, const PhaseRect* windows,
                              int32_t count, uint8_t* const* destinations) {
    // The list is taken or refused as a whole: after a false the plain builder gets all count
    // windows again, from the first one.
    if (!build(source, width, height, averaging, maskVote, windows, count, destinations)) {
        BuildPhaseWindows(source, width, height, averaging, maskVote, windows, count,
                          destinations);
    }
}

// The box scanners of one lane width, falling back to the plain scan.
template <auto scan>
void FindMaskBoxOrPlain(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                        PixelPoint* bottomRight, int32_t step) {
    // The scan returns nothing but whether it ran; the box itself comes back through topLeft and
    // bottomRight on both routes.
    if (!scan(mask, width, height, topLeft, bottomRight, step)) {
        FindMaskBox(mask, width, height, topLeft, bottomRight, step);
    }
}

// Two answers must be kept apart: the scan's return value says whether it ran, found says what it
// saw. If it ran and found stays false, false goes back to the caller at once, with no plain scan
// after it.
template <auto scan>
bool FindObjectBoxOrPlain(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                          PixelPoint* bottomRight) {
    bool found = false;
    // The scanner takes a stride and then a width. Rows of a whole mask follow one another without
    // a gap, so width is passed for both.
    if (scan(mask, width, width, height, topLeft, bottomRight, &found)) return found;
    return FindObjectBox(mask, width, height, topLeft, bottomRight);
}

// The form for a mask whose rows lie stride bytes apart, which lets a caller scan a part of a
// wider mask. It keeps ran and found apart as FindObjectBoxOrPlain does.
template <auto scan>
bool FindMaskBoxInOrPlain(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                          PixelPoint* topLeft, PixelPoint* bottomRight) {
    bool found = false;
    if (scan(mask, stride, width, height, topLeft, bottomRight, &found)) return found;
    return FindMaskBoxIn(mask, stride, width, height, topLeft, bottomRight);
}

// This takes the same scanner as FindObjectBoxOrPlain, since that scanner already has a stride
// parameter. The mask box forms differ: they are given two separate scanners, one with a step and
// one with a stride.
template <auto scan>
bool FindObjectBoxInOrPlain(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                            PixelPoint* topLeft, PixelPoint* bottomRight) {
    bool found = false;
    if (scan(mask, stride, width, height, topLeft, bottomRight, &found)) return found;
    return FindObjectBoxIn(mask, stride, width, height, topLeft, bottomRight);
}

// Starts from the plain table and replaces what has an SSE2 routine. copyObjectMask and
// rowHoldsObject are not replaced, so at this level they stay plain.
KernelTable Sse2Kernels() {
    KernelTable k = PlainKernels;
    SetPhaseBuilders<BuildPhasesSse2>(&k);
    k.buildPhaseWindow = BuildPhaseWindowSse2OrPlain;
    k.buildPhaseWindows = BuildPhaseWindowsOrPlain<BuildPhaseWindowsSse2>;
    k.findMaskBox = FindMaskBoxOrPlain<FindMaskBoxSse2>;
    k.findObjectBox = FindObjectBoxOrPlain<FindObjectBoxSse2>;
    k.findObjectBoxIn = FindObjectBoxInOrPlain<FindObjectBoxSse2>;
    k.findMaskBoxIn = FindMaskBoxInOrPlain<FindMaskBoxInSse2>;
    k.doubleMask = [](const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                      int64_t destinationStride, int32_t w, int32_t h) {
        if (!DoubleMaskSse2(source, sourceStride, destination, destinationStride, w, h)) {
            DoubleMask(source, sourceStride, destination, destinationStride, w, h);
        }
    };
    k.blockCost = [](const LevelView& level, const BlockRect& block, PixelPoint parent,
                     bool singlePlane, int32_t bound) {
        // The cost has its own variable because the return value only tells whether the SSE2
        // routine took the block; a cost of 0 is therefore an ordinary result and does not lead to
        // the fallback.
        int32_t cost = 0;
        if (BlockCostSse2(level, block, parent, singlePlane, bound, &cost)) return cost;
        return BlockCost(level, block, parent, singlePlane, bound);
    };
    // This entry does no search itself. It returns the search routine for one block shape, so the
    // choice is made once per request and a null pointer, not false, is the sign that the shape is
    // not taken.
    k.listSearchFor = [](int32_t width, int32_t height, bool singlePlane) {
        const ListSearch search = Sse2ListSearch(width, height, singlePlane);
        return search != nullptr ? search : PlainListSearch(width, height, singlePlane);
    };
    k.openSquares = [](uint8_t* mask, int64_t stride, int32_t width, int32_t height, int32_t r) {
        // The bool tells whether the SSE2 opening ran, the status how it ended. A status other
        // than Done from an opening that ran goes to the caller as it is; the plain opening is not
        // tried after it.
        Status status = Status::Done;
        if (OpenMaskSse2(mask, stride, width, height, r, &status)) return status;
        return OpenSquares(mask, stride, width, height, r);
    };
    k.nextUncoveredEdge = [](const EdgeScanRow& scan, int64_t x) {
        // found is used only when the SSE2 scan ran; otherwise the plain scan starts again from
        // the same x.
        int64_t found = x;
        if (NextUncoveredEdgeSse2(scan, x, &found)) return found;
        return NextUncoveredEdge(scan, x);
    };
    k.moveBlocks = [](const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                      size_t phaseStride, uint8_t* mask, size_t stride) {
        if (!MoveBlocksSse2(moves, count, phases, phaseStride, mask, stride)) {
            MoveBlocks(moves, count, phases, phaseStride, mask, stride);
        }
    };
    k.nextUnlabelled = [](const uint8_t* maskRow, const uint8_t* labelRow, int32_t x,
                          int32_t width) {
        int32_t found = x;
        if (NextUnlabelledSse2(maskRow, labelRow, x, width, &found)) return found;
        return NextUnlabelled(maskRow, labelRow, x, width);
    };
    k.fillInterior = [](uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                        int32_t maxY, uint8_t label) {
        // OutsideMark is an argument of the SSE2 fill but not of the plain one. The two give the
        // same labels only while the plain fill works with that same mark.
        if (!FillInteriorSse2(labels, width, minX, maxX, minY, maxY, label, OutsideMark)) {
            FillInterior(labels, width, minX, maxX, minY, maxY, label);
        }
    };
    k.findLabelBox = [](const uint8_t* labelImage, int32_t width, int32_t height,
                        PixelPoint* topLeft, PixelPoint* bottomRight, int32_t label) {
        if (!FindLabelBoxSse2(labelImage, width, height, topLeft, bottomRight, label)) {
            FindLabelBox(labelImage, width, height, topLeft, bottomRight, label);
        }
    };
    k.fillLabelledRegions = [](uint8_t* mask, const uint8_t* labelImage, int32_t width,
                               int32_t height) {
        // As with fillInterior, the mark is handed over explicitly here and must stay the one that
        // the plain routine uses.
        if (!FillLabelledRegionsSse2(mask, labelImage, width, height, OutsideMark)) {
            FillLabelledRegions(mask, labelImage, width, height);
        }
    };
    k.setLargeSpans = [](uint8_t* mask, int32_t width, int32_t firstRow, int32_t rows,
                         const int64_t* rowStarts, const FillSpan* spans, uint8_t value) {
        // The fallback repeats the full range of rows, so a false must mean that no span has been
        // set yet.
        if (!SetLargeSpansSse2(mask, width, firstRow, rows, rowStarts, spans, value)) {
            SetLargeSpans(mask, width, firstRow, rows, rowStarts, spans, value);
        }
    };
    return k;
}

// Starts from the SSE2 table, so blockCost, nextUnlabelled, fillInterior, findLabelBox,
// fillLabelledRegions and setLargeSpans keep their SSE2 form. An entry replaced here falls back to
// the plain routine without trying SSE2 in between; listSearchFor is the one exception.
KernelTable Avx2Kernels() {
    KernelTable k = Sse2Kernels();
    SetPhaseBuilders<BuildPhasesAvx2>(&k);
    k.buildPhaseWindow = [](const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                            bool averaging, bool maskVote, int32_t x0, int32_t y0, int32_t w,
                            int32_t h, uint8_t* destination) {
        if (!BuildPhaseWindowAvx2(source, width, height, phase, averaging, maskVote, x0, y0, w, h,
                                  destination)) {
            BuildPhaseWindow(source, width, height, phase, averaging, maskVote, x0, y0, w, h,
                             destination);
        }
    };
    k.buildPhaseWindows = BuildPhaseWindowsOrPlain<BuildPhaseWindowsAvx2>;
    k.findMaskBox = FindMaskBoxOrPlain<FindMaskBoxAvx2>;
    k.findObjectBox = FindObjectBoxOrPlain<FindObjectBoxAvx2>;
    k.findObjectBoxIn = FindObjectBoxInOrPlain<FindObjectBoxAvx2>;
    k.findMaskBoxIn = FindMaskBoxInOrPlain<FindMaskBoxInAvx2>;
    // Replaces a plain entry, as the SSE2 table has none for it. holds is the answer about the
    // row, and the return value only says whether the AVX2 test ran.
    k.rowHoldsObject = [](const uint8_t* row, int32_t width) {
        bool holds = false;
        if (RowHoldsObjectAvx2(row, width, &holds)) return holds;
        return RowHoldsObject(row, width);
    };
    // Also plain until this level. It works on a run of bytes with no width or stride, so source
    // and destination must both be contiguous over that length.
    k.copyObjectMask = [](const uint8_t* source, uint8_t* destination, int64_t bytes) {
        if (!CopyObjectMaskAvx2(source, destination, bytes)) {
            CopyObjectMask(source, destination, bytes);
        }
    };
    k.doubleMask = [](const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                      int64_t destinationStride, int32_t w, int32_t h) {
        if (!DoubleMaskAvx2(source, sourceStride, destination, destinationStride, w, h)) {
            DoubleMask(source, sourceStride, destination, destinationStride, w, h);
        }
    };
    k.nextUncoveredEdge = [](const EdgeScanRow& scan, int64_t x) {
        int64_t found = x;
        if (NextUncoveredEdgeAvx2(scan, x, &found)) return found;
        return NextUncoveredEdge(scan, x);
    };
    k.moveBlocks = [](const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                      size_t phaseStride, uint8_t* mask, size_t stride) {
        if (!MoveBlocksAvx2(moves, count, phases, phaseStride, mask, stride)) {
            MoveBlocks(moves, count, phases, phaseStride, mask, stride);
        }
    };
    // The status is treated as in the SSE2 entry: once the AVX2 opening has run, its status is
    // final, failure included.
    k.openSquares = [](uint8_t* mask, int64_t stride, int32_t width, int32_t height, int32_t r) {
        Status status = Status::Done;
        if (OpenMaskAvx2(mask, stride, width, height, r, &status)) return status;
        return OpenSquares(mask, stride, width, height, r);
    };
    // Shapes the wide search does not take go to the 128-bit one.
    k.listSearchFor = [](int32_t width, int32_t height, bool singlePlane) {
        // Three steps: a shape the AVX2 search refuses with null is offered to SSE2, and one
        // refused there too gets the plain search. Without the middle step such shapes would drop
        // from SSE2 speed to plain on a processor with AVX2.
        ListSearch search = Avx2ListSearch(width, height, singlePlane);
        if (search == nullptr) search = Sse2ListSearch(width, height, singlePlane);
        return search != nullptr ? search : PlainListSearch(width, height, singlePlane);
    };
    return k;
}

}  // namespace

// Any level other than the two named gets the plain table. The table is returned by value, so each
// caller holds its own copy and PlainKernels stays unchanged.
KernelTable KernelsFor(SimdLevel level) {
    if (level == SimdLevel::Avx2) return Avx2Kernels();
    if (level == SimdLevel::Sse2) return Sse2Kernels();
    return PlainKernels;
}

// No table is cached between calls: the detected value becomes a level and the table is filled
// anew. The corner queries pass 0 instead of the DetectMmx result when the host's flag is not
// positive.
KernelTable SelectKernels(int32_t detected) { return KernelsFor(SelectSimdLevel(detected)); }

}  // namespace zefo
