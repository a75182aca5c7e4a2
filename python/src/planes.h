// Turns the caller's image, three 8-bit planes with any numpy strides, into
// the three row-major planes of width x height bytes that the library reads.
#ifndef ZEFO_PYTHON_PLANES_H
#define ZEFO_PYTHON_PLANES_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One plane as numpy lays it out: byte strides, possibly negative or zero.
struct StridedPlane {
    const uint8_t* data;
    ptrdiff_t rowStride;
    ptrdiff_t columnStride;
};

enum class PlaneKind { Rgb, YCbCr };

// Each plane pointer either borrows the caller's memory (when it already has
// the library's layout and no conversion is asked for) or points into owned.
struct ContiguousPlanes {
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    std::vector<uint8_t> owned[3];
};

// Throws std::bad_alloc when a copy cannot be made.  Runs without the GIL:
// it touches no Python object.
void GatherPlanes(const StridedPlane source[3], int32_t width, int32_t height,
                  PlaneKind kind, ContiguousPlanes& out);

// The full-range conversion that JPEG uses, rounded half up and clamped.
void RgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* cb, uint8_t* cr);

#endif
