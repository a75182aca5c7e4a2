// Turns a front end's image, three 8-bit planes with any byte strides (an
// interleaved decoded file, numpy views), into the three row-major planes of
// width x height bytes that the library reads, converted to YCbCr when asked.
// The tool and the Python package both go through here, so the same pixels
// give the same planes in both.
#ifndef ZEFO_FRONTEND_PLANES_H
#define ZEFO_FRONTEND_PLANES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "options.h"

namespace zefo {

// One plane as numpy lays it out: byte strides, possibly negative or zero.
struct StridedPlane {
    const uint8_t* data;
    ptrdiff_t rowStride;
    ptrdiff_t columnStride;
};

// Each plane pointer either borrows the caller's memory (when it already has
// the library's layout and no conversion is asked for) or points into owned.
struct ContiguousPlanes {
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    std::vector<uint8_t> owned[3];
};

// The planes of an interleaved image (channels 1 to 4, stride width *
// channels): its first three channels, or its grey channel three times for
// one or two channels (alpha is never read).
void InterleavedPlanes(const uint8_t* pixels, int32_t width, int32_t channels,
                       StridedPlane out[3]);

// Gathers the planes.  Three views of the same plane are a grey image: it
// fills all three planes with its grey value whatever kind asks for.
// Throws std::bad_alloc when a copy cannot be made.  Touches nothing but the
// planes, so a binding may run it without holding its interpreter's lock.
void GatherPlanes(const StridedPlane source[3], int32_t width, int32_t height,
                  PlaneKind kind, ContiguousPlanes& out);

// The full-range conversion that JPEG uses, rounded half up and clamped.
void RgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* cb, uint8_t* cr);

}  // namespace zefo

#endif
