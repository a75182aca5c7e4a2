// The corner fitting driver and the polygon drawing around it.
#ifndef ZEFO_CORNER_FIT_CORNERS_H
#define ZEFO_CORNER_FIT_CORNERS_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"
#include "base/types.h"

namespace zefo {

constexpr int32_t MaxCorners = 8;

// Canvas margins for marks whose box (from FindMaskBox) is given: 0, 16 or
// 32 on each side, so that at least 32 pixels lie between the box and every
// canvas border.
struct CornerMargins {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
CornerMargins ChooseCornerMargins(PixelPoint topLeft, PixelPoint bottomRight,
                                  int32_t width, int32_t height);

// Returns Done, Invalid when the canvas would not fit 32-bit byte
// counts, or NoMemory with the mask unchanged.  When corners is not
// null it receives the refined corners in host coordinates (up to
// MaxCorners) and *cornerCount their number.
Status FitCorners(const KernelTable& kernels, uint8_t* mask, const uint8_t* plane0, const uint8_t* plane1,
                   const uint8_t* plane2, int32_t width, int32_t height,
                   PixelPoint* corners, int32_t* cornerCount);

}  // namespace zefo

#endif
