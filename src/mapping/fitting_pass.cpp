// One fitting pass: blocks are laid along the mask boundary and matched once,
// then the mask inside every matched block is replaced by the reduced mask of
// its parent, several times over.  Each block is fed from a region twice its
// size around it, so the repetition pulls the mask edge onto the image edge
// that the matching found.
#include "mapping/fitting_pass.h"

#include <cstring>

#include "base/allocate.h"
#include "base/status.h"
#include "imaging/phase_images.h"
#include "mapping/fitting_pass_sse2.h"

int32_t MapBlockMasks(const BoundaryBlock* table, int32_t count, uint8_t* mask,
                      int32_t width, int32_t height, int32_t iterations,
                      int32_t evenOnly, int32_t averaging, int32_t useMmx) {
    if (iterations <= 0 || count <= 0 || CheckedArea(width, height) < 0) return StatusDone;
    const int32_t reducedWidth = width / 2;
    const int32_t reducedHeight = height / 2;

    // Without a mappable block no iteration would change a byte, so nothing
    // is allocated.  Even-aligned searches only ever match phase 0; should a
    // table hold another phase, all four are built rather than read unbuilt.
    bool anyMapped = false;
    bool phaseZeroOnly = evenOnly > 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!MapsInside(table[i], width, height, reducedWidth, reducedHeight)) continue;
        anyMapped = true;
        if (table[i].phase != 0) phaseZeroOnly = false;
    }
    if (!anyMapped) return StatusDone;

    // One buffer for the pass, rebuilt at the start of every iteration.
    const size_t phaseBytes = static_cast<size_t>(reducedWidth) * static_cast<size_t>(reducedHeight);
    const size_t phaseCount = phaseZeroOnly ? 1 : 4;
    auto* storage = static_cast<uint8_t*>(AllocateBytes(phaseCount * phaseBytes));
    if (storage == nullptr) return StatusNoMemory;
    uint8_t* phases[4] = {storage, nullptr, nullptr, nullptr};
    for (size_t q = 1; q < phaseCount; ++q) phases[q] = storage + q * phaseBytes;

    const size_t stride = static_cast<size_t>(width);
    for (int32_t iteration = 0; iteration < iterations; ++iteration) {
        if (useMmx <= 0 || !BuildMaskWindowsSse2(table, count, mask, width, height, averaging, phases)) {
            BuildMaskPhases(mask, phases, width, height, averaging, phaseZeroOnly ? 1 : 0, useMmx);
        }
        // Every block is cleared before any is filled, and every fill reads
        // the reduced images of this iteration's start, so the order of
        // overlapping blocks only decides which nonzero value a shared pixel
        // gets, never whether it is object.
        for (int32_t i = 0; i < count; ++i) {
            const BoundaryBlock& block = table[i];
            if (!MapsInside(block, width, height, reducedWidth, reducedHeight)) continue;
            uint8_t* out = mask + block.blockOffset;
            if (useMmx > 0 && ClearRowsSse2(out, stride, block.blockWidth, block.blockHeight)) continue;
            for (int32_t r = 0; r < block.blockHeight; ++r) {
                std::memset(out + r * stride, 0, static_cast<size_t>(block.blockWidth));
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            const BoundaryBlock& block = table[i];
            if (!MapsInside(block, width, height, reducedWidth, reducedHeight)) continue;
            const uint8_t* in = phases[block.phase] + block.reducedOffset;
            uint8_t* out = mask + block.blockOffset;
            if (useMmx > 0 && OverlayRowsSse2(in, static_cast<size_t>(reducedWidth), out, stride,
                                               block.blockWidth, block.blockHeight)) {
                continue;
            }
            for (int32_t r = 0; r < block.blockHeight; ++r) {
                const uint8_t* inRow = in + static_cast<size_t>(r) * static_cast<size_t>(reducedWidth);
                uint8_t* outRow = out + r * stride;
                for (int32_t c = 0; c < block.blockWidth; ++c) {
                    if (inRow[c] != 0) outRow[c] = inRow[c];
                }
            }
        }
    }
    ReleaseBytes(storage);
    return StatusDone;
}

int32_t RunFittingPass(uint8_t* mask, const uint8_t* plane0,
                       const uint8_t* plane1, const uint8_t* plane2,
                       const uint8_t* const* phaseImages, int32_t width,
                       int32_t height, PixelPoint boxMin, PixelPoint boxMax,
                       int32_t blockSize, int32_t iterations,
                       int32_t searchRange, int32_t acceptFactor,
                       int32_t evenOnly, int32_t averaging, int32_t useMmx) {
    // The table belongs to the pass and grows to the blocks it lays.
    BlockTable table{};
    int32_t status = ExtractBoundaryBlocks(&table, mask, plane0, plane1, plane2, phaseImages, width,
                                           height, blockSize, boxMin, boxMax, searchRange,
                                           acceptFactor, evenOnly, useMmx);
    if (status == StatusDone && table.count > 0) {
        status = MapBlockMasks(table.blocks, table.count, mask, width, height, iterations, evenOnly,
                               averaging, useMmx);
    }
    ReleaseBlockTable(&table);
    return status;
}
