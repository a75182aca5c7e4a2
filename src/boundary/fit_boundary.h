// The coarse-to-fine driver behind BoundaryFitting.
#ifndef ZEFO_BOUNDARY_FIT_BOUNDARY_H
#define ZEFO_BOUNDARY_FIT_BOUNDARY_H

#include <cstdint>

#include "base/status.h"
#include "base/kernel_table.h"
#include "base/types.h"
#include "base/workspace.h"

namespace zefo {

// What one pass of the schedule ran with; filled only when the caller asks
// for a log, so production calls pay nothing for it.
struct PassRecord {
    bool halfLevel;       // on the half-resolution level
    int32_t blockSize;    // working block size of the pass
    int32_t width;        // size of the level's image
    int32_t height;
    int32_t searchRange;
    int32_t iterations;
    bool smoothed;        // the mask was opened before the pass
    PixelPoint boxMin;    // the pass's levelBox
    PixelPoint boxMax;
};

// Enough for any schedule: the block size at least halves from pass to pass.
constexpr int32_t PassLogCapacity = 32;

struct PassLog {
    PassRecord passes[PassLogCapacity];
    int32_t count;        // passes run
    // The canvas margins the call chose.
    int32_t top, bottom, left, right;
};

struct BoundarySettings {
    int32_t blockSize;       // 32, 16, 8 or 4
    int32_t minBlockSize;    // 4
    int32_t acceptFactor;    // 16, 8 or 0
    bool evenOnly;             // blocks and parents at even positions only
    bool averaging;            // phase images by rounded means, else subsampled
    bool smoothBetweenLevels;  // the mask is opened before each pass but the first
    bool quarterSteps;         // the block size falls by four (8 to 4 by two)
    // Work on the whole canvas, build whole phase images, find every box on
    // the mask itself and open the whole mask between levels, even where
    // the object and what the schedule can reach from it leave most of the
    // canvas untouched, or where only the tiles near the last pass's blocks
    // can change; the result is the same, so this only serves to hold the
    // window, the phase tiles, the boxes carried from level to level and
    // the reopened tiles to the whole-image definition.
    bool wholeCanvas = false;
};

// The mask counts every nonzero byte as object and comes back 0/1.  Returns
// Done; Invalid for a null pointer, an image without pixels or whose byte
// count does not fit 32 bits, a minBlockSize below 1, or a working canvas
// that would not fit 32-bit byte counts; or NoMemory.  On any failure the
// mask is exactly as it was on entry.  log may be null.  The working images
// come from the workspace, which keeps them for the next call; without one
// the call uses a block of its own and releases it.  The result never
// depends on the workspace.
Status FitBoundary(const KernelTable& kernels, uint8_t* mask, const uint8_t* plane0,
                    const uint8_t* plane1, const uint8_t* plane2,
                    int32_t width, int32_t height, const int32_t* topLeft,
                    const int32_t* bottomRight,
                    const BoundarySettings* settings, PassLog* log,
                    Workspace* workspace = nullptr);

}  // namespace zefo

#endif
