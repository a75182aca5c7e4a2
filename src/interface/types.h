// Plain records shared by every subsystem of the library.
#ifndef ZEFO_INTERFACE_TYPES_H
#define ZEFO_INTERFACE_TYPES_H

#include <cstddef>
#include <cstdint>

#include "zefo_obj.h"

// One pixel position or one corner of an inclusive box.
struct PixelPoint {
    int32_t x;
    int32_t y;
};

// Status of the internal routines: 0 done, 1 refused or nothing found.
constexpr int32_t StatusDone = 0;
constexpr int32_t StatusRefused = 1;
// Internal routines that allocate report a failed allocation with this value;
// the exports turn it into ZEFO_OUT_OF_MEMORY.
constexpr int32_t StatusNoMemory = ZEFO_OUT_OF_MEMORY;

// Every allocation of the library goes through these, so that tests and
// benchmarks can link their own versions (to inject failures or to count the
// peak of bytes in use).  The module links plain malloc/free.
void* AllocateBytes(size_t size);
void ReleaseBytes(void* pointer);

// width * height as a byte count, or -1 when either is below 1 or the product
// does not fit in a 32-bit signed integer.
inline int64_t CheckedArea(int64_t width, int64_t height) {
    if (width < 1 || height < 1) return -1;
    const int64_t area = width * height;
    return area > INT32_MAX ? -1 : area;
}

#endif
