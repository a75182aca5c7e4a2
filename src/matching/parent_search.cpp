// The parent-block search: a coarse-to-fine step search for the region of
// twice a block's size whose 2:1 reduction matches the block best.
//
// The first stage samples the whole displacement window with the initial
// step; each later stage halves the step and looks only at the neighbours of
// the best displacement so far.  A candidate replaces the best one only when
// it is strictly cheaper, so ties go to the candidate met first.  All window
// arithmetic is done in 64 bits: a host's block size or position can make the
// window far larger than the image.
#include "matching/parent_search.h"

#include <algorithm>

#include "base/status.h"
#include "matching/block_cost.h"

namespace zefo {

namespace {

// floor(v / 2) for either sign.
int64_t HalfDown(int64_t v) { return v >> 1; }

// The displacement window of one axis after widening.  A window whose inner
// end lies at or beyond a border of the image is stretched towards the
// inside, so that the search still meets candidates inside the image.
int64_t WidenRange(int64_t blockStart, int64_t parentOffset, int64_t range,
                   int64_t blockSide, int64_t reducedSide) {
    if (blockStart - parentOffset + range <= 0) {
        // Even the last candidate starts at or before pixel 0: move it to 1.
        return parentOffset - blockStart + 1;
    }
    const int64_t first = blockStart - parentOffset - range;
    if (HalfDown(first) + blockSide - 1 >= reducedSide - 1) {
        // Even the first candidate reaches the last reduced pixel: move it to
        // 2 * reducedSide - 2 * blockSide - 1.
        return 2 * blockSide - 2 * reducedSide - parentOffset + blockStart + 1;
    }
    return range;
}

// Displacements d of one axis whose candidate lies inside the phase images:
// floor(p / 2) >= 0 and floor(p / 2) + blockSide <= reducedSide, with
// p = blockStart - parentOffset + d.
struct AxisLimits {
    int64_t low;
    int64_t high;
};

AxisLimits ValidDisplacements(int64_t blockStart, int64_t parentOffset,
                              int64_t blockSide, int64_t reducedSide) {
    const int64_t base = blockStart - parentOffset;
    return {-base, 2 * (reducedSide - blockSide) + 1 - base};
}

// The first value low + k * step (k >= 0) that is not below floorValue.
int64_t FirstOnGrid(int64_t low, int64_t step, int64_t floorValue) {
    if (low >= floorValue) return low;
    return low + (floorValue - low + step - 1) / step * step;
}

// The displacements of one axis that a stage samples: count of them, from
// first on, step apart, inside both the stage's window [low, high] and the
// valid displacements.
struct StageLine {
    int64_t first;
    int64_t count;
};

StageLine LineOf(int64_t low, int64_t high, int64_t step, const AxisLimits& valid) {
    const int64_t first = FirstOnGrid(low, step, valid.low);
    const int64_t last = std::min(high, valid.high);
    if (first > last) return {first, 0};
    // Both ends are valid displacements, so the span is below 2^32 (twice
    // the phase images' side at most) and the step fits 32 bits: the
    // unsigned 32-bit division is exact, and quicker than a 64-bit one.
    const auto span = static_cast<uint32_t>(last - first);
    return {first, int64_t{span / static_cast<uint32_t>(step)} + 1};
}

// Lists rows of a stage from the list's count on: every row writes places
// candidates (columns rowX) and counts only its first n <= places; the
// list's new count.
template <int32_t places>
int32_t ListRows(const int32_t* rowX, int32_t n, int64_t firstY, int64_t step, int64_t rows,
                 PixelPoint* parents, int32_t count) {
    int64_t y = firstY;
    for (int64_t j = 0; j < rows; ++j, y += step) {
        PixelPoint* out = parents + count;
        const auto py = static_cast<int32_t>(y);
        for (int32_t k = 0; k < places; ++k) out[k] = PixelPoint{rowX[k], py};
        count += n;
    }
    return count;
}

}  // namespace

int32_t DefaultSearchRange(int32_t n) { return n >> 1; }

int32_t DefaultMappingIterations(int32_t n) {
    if (n > 32) return 6;
    if (n > 16) return 5;
    if (n > 8) return 4;
    if (n > 4) return 3;
    return 2;
}

namespace {

// What the pass's checks leave for each block's search.
struct PassFrame {
    LevelView level;
    int64_t wq;
    int64_t hq;
    int32_t acceptFactor;
    bool evenOnly;
    int64_t initialStep;
};

// The level's part of the checks: an image without pixels or buffers, or a
// search without a first step, has no parent for any block.
bool PassUsable(const LevelView& level, int32_t initialStep) {
    return level.width >= 1 && level.height >= 1 && level.phaseImages != nullptr &&
           level.planes.plane0 != nullptr && initialStep >= 1;
}

// One block's search; false (result->cost -1) when the block has no parent.
// Inline in the batch's loop, which then sets up its frame once per pass.
inline __attribute__((always_inline)) bool SearchBlock(const PassFrame& frame,
                                                       const ParentSearchBlock& request,
                                                       ListSearch searchCandidates,
                                                       ParentSearchResult* result) {
    const LevelView& level = frame.level;
    const BlockRect& b = request.block;

    // Threshold of early acceptance, from the request as given.
    const int64_t acceptBelow =
        static_cast<int64_t>(b.width) * b.height * frame.acceptFactor;

    // A block without pixels, or one that does not lie inside the image, has
    // no parent; refusing it keeps every read inside the caller's buffers.
    const bool blockInside =
        b.width >= 1 && b.height >= 1 && b.x >= 0 && b.y >= 0 &&
        static_cast<int64_t>(b.x) + b.width <= level.width &&
        static_cast<int64_t>(b.y) + b.height <= level.height;
    if (!blockInside) {
        result->cost = -1;
        return false;
    }

    const int64_t wq = frame.wq;
    const int64_t hq = frame.hq;
    const int64_t offsetX = 2 * (b.width / 4);
    const int64_t offsetY = 2 * (b.height / 4);
    const int64_t originX = static_cast<int64_t>(b.x) - offsetX;
    const int64_t originY = static_cast<int64_t>(b.y) - offsetY;

    int64_t rangeX = WidenRange(b.x, offsetX, request.rangeX, b.width, wq);
    int64_t rangeY = WidenRange(b.y, offsetY, request.rangeY, b.height, hq);
    if (frame.evenOnly) {
        // Even ranges keep every candidate of an even block on even pixels,
        // where only the phase-0 images are needed.
        rangeX = HalfDown(rangeX) * 2;
        rangeY = HalfDown(rangeY) * 2;
    }

    const AxisLimits validX = ValidDisplacements(b.x, offsetX, b.width, wq);
    const AxisLimits validY = ValidDisplacements(b.y, offsetY, b.height, hq);

    // The candidates go to the cost kernel a list at a time, in the order
    // of the loops below; the kernel compares each with the best so far, so
    // the lists change nothing but the number of calls.
    constexpr int32_t ListCapacity = 64;
    constexpr int32_t ShortRow = 4;
    PixelPoint parents[ListCapacity];
    int32_t count = 0;
    BlockPack pack;
    pack.packed = false;
    CandidateBest best{NoMatchCost, -1};
    int64_t bestX = 0;
    int64_t bestY = 0;
    // Hands the list to the kernel and takes its best; true when a candidate
    // was accepted.
    const auto searchList = [&]() {
        const bool taken = searchCandidates(level, b, parents, count, acceptBelow, &best, &pack);
        if (best.index >= 0) {
            bestX = parents[best.index].x - originX;
            bestY = parents[best.index].y - originY;
        }
        count = 0;
        return taken;
    };
    int64_t step = frame.initialStep;
    bool firstStage = true;
    bool accepted = false;
    while (!accepted) {
        int64_t lowX = -rangeX;
        int64_t highX = rangeX;
        int64_t lowY = -rangeY;
        int64_t highY = rangeY;
        if (!firstStage) {
            lowX = std::max(bestX - step, -rangeX);
            highX = std::min(bestX + step, rangeX);
            lowY = std::max(bestY - step, -rangeY);
            highY = std::min(bestY + step, rangeY);
        }
        // A later stage skips the displacement it is centred on: it was
        // evaluated before, or nothing has been taken yet.  The best may
        // move while the stage runs, the skipped place does not.
        const int64_t skipX = bestX;
        const int64_t skipY = bestY;

        // Rows and columns outside the phase images are passed over: the
        // stage runs from the first displacement on its grid that lies
        // inside to the last one that does, so every candidate it meets lies
        // inside the image and its coordinates fit 32 bits.
        const StageLine xs = LineOf(lowX, highX, step, validX);
        const StageLine ys = LineOf(lowY, highY, step, validY);
        if (xs.count <= ShortRow && ys.count <= ListCapacity / ShortRow) {
            // The stages of the fitting's searches: rows of at most four
            // candidates, all in one list.  Every row writes three places
            // (four if it has four) and counts only its own; the places past
            // a row's end hold no candidate until the next row overwrites
            // them.
            int32_t rowX[ShortRow];
            for (int32_t k = 0; k < ShortRow; ++k) {
                rowX[k] = static_cast<int32_t>(originX + xs.first + k * step);
            }
            const auto n = static_cast<int32_t>(xs.count);
            const int64_t firstY = originY + ys.first;
            count = n < ShortRow
                        ? ListRows<ShortRow - 1>(rowX, n, firstY, step, ys.count, parents, count)
                        : ListRows<ShortRow>(rowX, n, firstY, step, ys.count, parents, count);
            if (!firstStage) {
                // Takes the skipped place out of the list, if the stage
                // holds it; the candidates after it move up one.
                int64_t row = 0;
                while (row < ys.count && ys.first + row * step != skipY) ++row;
                int32_t column = 0;
                while (column < n && xs.first + column * step != skipX) ++column;
                if (row < ys.count && column < n) {
                    for (int32_t k = static_cast<int32_t>(row) * n + column; k + 1 < count; ++k) {
                        parents[k] = parents[k + 1];
                    }
                    --count;
                }
            }
        } else {
            // A first stage of longer rows, or of more rows, in lists of
            // ListCapacity; a later stage never comes here, as it samples at
            // most three displacements of each axis.
            for (int64_t j = 0; j < ys.count && !accepted; ++j) {
                const auto py = static_cast<int32_t>(originY + ys.first + j * step);
                for (int64_t k = 0; k < xs.count; ++k) {
                    parents[count++] =
                        PixelPoint{static_cast<int32_t>(originX + xs.first + k * step), py};
                    if (count == ListCapacity && searchList()) {
                        accepted = true;
                        break;
                    }
                }
            }
        }
        if (!accepted && count > 0) accepted = searchList();
        if (accepted) break;

        step /= 2;
        // Even-only searches never run a stage of step 1, which would reach
        // odd positions.
        if (frame.evenOnly && step == 1) break;
        if (step < 1) break;
        firstStage = false;
    }

    if (best.cost == NoMatchCost) {
        result->cost = -1;
        return false;
    }
    result->parentX = static_cast<int32_t>(originX + bestX);
    result->parentY = static_cast<int32_t>(originY + bestY);
    result->cost = best.cost;
    return true;
}

PassFrame FrameOf(const LevelView& level, int32_t acceptFactor, bool evenOnly,
                  int32_t initialStep) {
    return PassFrame{level, level.width / 2, level.height / 2, acceptFactor, evenOnly,
                     initialStep};
}

}  // namespace

Status FindParentBlock(const ParentSearchRequest* request,
                        ParentSearchResult* result) {
    if (request == nullptr || result == nullptr) return Status::Refused;
    const ParentSearchRequest& q = *request;
    if (!PassUsable(q.level, q.initialStep)) {
        result->cost = -1;
        return Status::Refused;
    }
    const PassFrame frame = FrameOf(q.level, q.acceptFactor, q.evenOnly, q.initialStep);
    const ParentSearchBlock block{q.block, q.rangeX, q.rangeY};
    const ListSearch search =
        q.kernels->listSearchFor(q.block.width, q.block.height, q.singlePlane);
    return SearchBlock(frame, block, search, result) ? Status::Done : Status::Refused;
}

void FindParentBlocks(const ParentSearchPass& pass, const ParentSearchBlock* blocks,
                      int32_t count, ParentSearchResult* results) {
    if (!PassUsable(pass.level, pass.initialStep)) {
        for (int32_t i = 0; i < count; ++i) results[i].cost = -1;
        return;
    }
    const PassFrame frame = FrameOf(pass.level, pass.acceptFactor, pass.evenOnly,
                                    pass.initialStep);
    // A pass lays blocks of one size but clips those at the image's right
    // and bottom, so the list search is chosen again whenever the size
    // changes.
    int32_t searchWidth = -1;
    int32_t searchHeight = -1;
    ListSearch search = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const BlockRect& b = blocks[i].block;
        if (b.width != searchWidth || b.height != searchHeight) {
            searchWidth = b.width;
            searchHeight = b.height;
            search = pass.kernels->listSearchFor(b.width, b.height, pass.singlePlane);
        }
        SearchBlock(frame, blocks[i], search, &results[i]);
    }
}

}  // namespace zefo
