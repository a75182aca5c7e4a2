// One fitting pass: block extraction and matching, then the iterated mapping
// of every matched block's mask from its reduced parent.
#ifndef ZEFO_MAPPING_FITTING_PASS_H
#define ZEFO_MAPPING_FITTING_PASS_H

#include <cstddef>
#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"
#include "base/types.h"
#include "mapping/boundary_blocks.h"
#include "mapping/pass_settings.h"

namespace zefo {

// A block's rows: cleared, or given every nonzero byte of its parent's rows.
void ClearRows(uint8_t* out, size_t stride, int32_t width, int32_t height);
void OverlayRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                 int32_t width, int32_t height);

// One iteration's moves: every block of the list is cleared, then each in
// list order is given every nonzero byte of its parent's rows (phase images
// phaseStride bytes a row, the mask stride).
void MoveBlocks(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                size_t phaseStride, uint8_t* mask, size_t stride);

// The same for phase images of 0 and 1 bytes alone (mask votes): each block
// in turn gives its parent's bytes or'ed in, which ends the same.
void MoveVotedBlocks(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                     size_t phaseStride, uint8_t* mask, size_t stride);

// Memory a caller keeps for the mask phases of its passes on one level, so
// that a pass does not take a frame's worth of it afresh (which the system
// then clears page by page) when the pass before it has just given it back.
struct MaskPhaseRoom {
    uint8_t* bytes = nullptr;
    size_t size = 0;
};

// Bytes of the mask phases of a width x height level: one phase image, or
// four where a search may leave even alignment.
size_t MaskPhaseRoomBytes(int32_t width, int32_t height, bool evenOnly);

// Maps every block's mask from its parent, settings.iterations times (the
// settings' evenOnly and averaging decide the mask phases).  The mask phases
// live in the room when it is large enough, else in memory of the pass's
// own.  Returns Done, or NoMemory with the mask unchanged.
Status MapBlockMasks(const KernelTable& kernels, const BoundaryBlock* table, int32_t count,
                     uint8_t* mask, int32_t width, int32_t height, const PassSettings& settings,
                     const MaskPhaseRoom* room = nullptr);

// Runs between the laying of a pass's blocks and their matching, for a
// caller that prepares only what the matching of those blocks reads; any
// status but Done ends the pass with it.
struct LaidBlocksHook {
    Status (*run)(void* context, const BlockTable& table);
    void* context;
};

// Lays and matches the blocks of the box, then maps them (the mask phases in
// the room, when there is one).  Returns Done, or NoMemory with the mask
// unchanged (or the hook's status).
Status RunFittingPass(const KernelTable& kernels, uint8_t* mask, const LevelView& level,
                      PixelPoint boxMin, PixelPoint boxMax, const PassSettings& settings,
                      const LaidBlocksHook* hook = nullptr, const MaskPhaseRoom* room = nullptr);

}  // namespace zefo

#endif
