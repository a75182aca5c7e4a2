// One fitting pass: blocks are laid along the mask boundary and matched once,
// then the mask inside every matched block is replaced by the reduced mask of
// its parent, several times over.  Each block is fed from a region twice its
// size around it, so the repetition pulls the mask edge onto the image edge
// that the matching found.
#include "mapping/fitting_pass.h"

#include <cstring>

#include "base/allocate.h"
#include "base/status.h"
#include "mapping/parent_windows.h"

namespace zefo {

void ClearRows(uint8_t* out, size_t stride, int32_t width, int32_t height) {
    for (int32_t r = 0; r < height; ++r) {
        std::memset(out + static_cast<size_t>(r) * stride, 0, static_cast<size_t>(width));
    }
}

void OverlayRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                 int32_t width, int32_t height) {
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* inRow = in + static_cast<size_t>(r) * inStride;
        uint8_t* outRow = out + static_cast<size_t>(r) * outStride;
        for (int32_t c = 0; c < width; ++c) {
            if (inRow[c] != 0) outRow[c] = inRow[c];
        }
    }
}

void MoveBlocks(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                size_t phaseStride, uint8_t* mask, size_t stride) {
    for (int32_t n = 0; n < count; ++n) {
        ClearRows(mask + moves[n].maskOffset, stride, moves[n].width, moves[n].height);
    }
    for (int32_t n = 0; n < count; ++n) {
        const BlockMove& move = moves[n];
        OverlayRows(phases[move.phase] + move.parentOffset, phaseStride, mask + move.maskOffset,
                    stride, move.width, move.height);
    }
}

size_t MaskPhaseRoomBytes(int32_t width, int32_t height, bool evenOnly) {
    const size_t phaseBytes = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
    return phaseBytes * (evenOnly ? 1 : 4);
}

Status MapBlockMasks(const KernelTable& kernels, const BoundaryBlock* table, int32_t count,
                     uint8_t* mask, int32_t width, int32_t height, const PassSettings& settings,
                     const MaskPhaseRoom* room) {
    const int32_t iterations = settings.iterations;
    if (iterations <= 0 || count <= 0 || CheckedArea(width, height) < 0) return Status::Done;
    const int32_t reducedWidth = width / 2;
    const int32_t reducedHeight = height / 2;

    // Without a mappable block no iteration would change a byte, so nothing
    // is allocated.  Even-aligned searches only ever match phase 0; should a
    // mappable block of the table have another phase, all four are kept.
    // Only the blocks that can still change either answer are checked, so
    // the scan is over once both are settled: the list below checks every
    // block, once.
    bool anyMapped = false;
    bool phaseZeroOnly = settings.evenOnly;
    for (int32_t i = 0; i < count; ++i) {
        const bool decidesPhases = phaseZeroOnly && table[i].phase != 0;
        if (anyMapped && !decidesPhases) {
            if (!phaseZeroOnly) break;
            continue;
        }
        if (!MapsInside(table[i], width, height, reducedWidth, reducedHeight)) continue;
        anyMapped = true;
        if (table[i].phase != 0) phaseZeroOnly = false;
    }
    if (!anyMapped) return Status::Done;

    // One buffer for the pass: the mappable blocks' parent windows and row
    // moves (room for the whole table), checked and worked out once here
    // rather than in every iteration (divisions are slow, and neither
    // changes between iterations), each iteration's moves then one kernel
    // call; and the mask phases, rebuilt at the start of every iteration,
    // unless the caller's room holds them.
    const size_t moveBytes = sizeof(BlockMove) * static_cast<size_t>(count);
    const size_t windowBytes = sizeof(PhaseRect) * static_cast<size_t>(count);
    const size_t phaseBytes = static_cast<size_t>(reducedWidth) * static_cast<size_t>(reducedHeight);
    const size_t phaseCount = phaseZeroOnly ? 1 : 4;
    const bool inRoom =
        room != nullptr && room->bytes != nullptr && room->size >= phaseCount * phaseBytes;
    auto* storage = static_cast<uint8_t*>(
        AllocateBytes(windowBytes + moveBytes + (inRoom ? 0 : phaseCount * phaseBytes)));
    if (storage == nullptr) return Status::NoMemory;
    auto* windows = reinterpret_cast<PhaseRect*>(storage);
    auto* moves = reinterpret_cast<BlockMove*>(storage + windowBytes);
    int32_t mappedCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const BoundaryBlock& block = table[i];
        int64_t parentX, parentY;
        if (!MapsInsideAt(block, width, height, reducedWidth, reducedHeight, &parentX, &parentY)) {
            continue;
        }
        windows[mappedCount] = PhaseRect{block.phase, static_cast<int32_t>(parentX),
                                         static_cast<int32_t>(parentY), block.blockWidth,
                                         block.blockHeight};
        moves[mappedCount++] = BlockMove{block.blockOffset, block.reducedOffset, block.blockWidth,
                                         block.blockHeight, block.phase};
    }
    uint8_t* phases[4] = {inRoom ? room->bytes : storage + windowBytes + moveBytes, nullptr,
                          nullptr, nullptr};
    for (size_t q = 1; q < phaseCount; ++q) phases[q] = phases[0] + q * phaseBytes;

    // In phase 0 alone neighbouring parents overlap about threefold, so the
    // union of their windows, in whole groups of columns, is reduced
    // instead, each byte once (every byte a block reads is the same).
    // Spread over four phase images they overlap too little to pay for it,
    // and each window is reduced on its own.
    WindowUnion parents{};
    const PhaseRect* builds = windows;
    int32_t buildCount = mappedCount;
    if (phaseZeroOnly) {
        if (UniteWindows(windows, mappedCount, reducedWidth, reducedHeight, &parents) !=
            Status::Done) {
            ReleaseBytes(storage);
            return Status::NoMemory;
        }
        builds = parents.rects;
        buildCount = parents.count;
    }

    const size_t stride = static_cast<size_t>(width);
    const size_t reducedStride = static_cast<size_t>(reducedWidth);
    for (int32_t iteration = 0; iteration < iterations; ++iteration) {
        // Only the parent windows are read, so only they are reduced, from
        // the mask as it stands at the iteration's start.
        kernels.buildPhaseWindows(mask, width, height, settings.averaging, /*maskVote=*/true,
                                  builds, buildCount, phases);
        // Every block is cleared before any is filled, and every fill reads
        // the reduced images of this iteration's start, so the order of
        // overlapping blocks only decides which nonzero value a shared pixel
        // gets, never whether it is object.
        kernels.moveBlocks(moves, mappedCount, phases, reducedStride, mask, stride);
    }
    ReleaseWindowUnion(&parents);
    ReleaseBytes(storage);
    return Status::Done;
}

Status RunFittingPass(const KernelTable& kernels, uint8_t* mask, const LevelView& level,
                      PixelPoint boxMin, PixelPoint boxMax, const PassSettings& settings,
                      const LaidBlocksHook* hook, const MaskPhaseRoom* room) {
    // The table belongs to the pass and grows to the blocks it lays.
    BlockTable table{};
    Status status = LayBoundaryBlocks(kernels, &table, mask, level.width, level.height, boxMin,
                                      boxMax, settings);
    if (status == Status::Done && table.count > 0 && hook != nullptr) {
        status = hook->run(hook->context, table);
    }
    if (status == Status::Done && table.count > 0) {
        MatchBoundaryBlocks(kernels, &table, mask, level, settings);
        status = MapBlockMasks(kernels, table.blocks, table.count, mask, level.width, level.height,
                               settings, room);
    }
    ReleaseBlockTable(&table);
    return status;
}

}  // namespace zefo
