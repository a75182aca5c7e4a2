// The parent windows of a pass's mapped blocks, united per phase image.
// Neighbouring blocks' parents overlap, so reducing every window on its own
// reduces most bytes several times over; their union reduces each once.
#ifndef ZEFO_MAPPING_PARENT_WINDOWS_H
#define ZEFO_MAPPING_PARENT_WINDOWS_H

#include <cstdint>

#include "base/status.h"
#include "base/types.h"

namespace zefo {

// Disjoint rectangles; released with ReleaseWindowUnion.
struct WindowUnion {
    PhaseRect* rects = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

void ReleaseWindowUnion(WindowUnion* windowUnion);

// The union is laid on groups of UnionGroupColumns columns, from column 0.
constexpr int32_t UnionGroupColumns = 32;

// Fills the union, replacing what it held, with disjoint rectangles of the
// phase images (columnCount x rowCount each) that hold every byte of the
// windows, phase by phase, and otherwise only bytes that share their row
// and their group of columns with a byte of a window of the same phase.
// Every window has a phase 0 .. 3 and lies inside its phase image with at
// least one byte.  Returns Done, or NoMemory with the count 0.
Status UniteWindows(const PhaseRect* windows, int32_t count, int32_t columnCount,
                    int32_t rowCount, WindowUnion* windowUnion);

}  // namespace zefo

#endif
