// The half-resolution level's masks: the 2:1 reduction over the cells
// (2c .. 2c+1, 2r .. 2r+1), and the 2x pixel replication.
// An odd last column or row belongs to no cell and is never read.
#include "imaging/half_level.h"

#include <cstddef>
#include <cstring>

#include "base/kernel_table.h"

namespace zefo {

void HalveMask(const KernelTable& kernels, const uint8_t* source, uint8_t* destination,
               int32_t width, int32_t height, bool vote) {
    kernels.buildMaskPhases(source, &destination, width, height, vote, /*phaseZeroOnly=*/true);
}

void DoubleMask(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                int64_t destinationStride, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return;
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = source + r * sourceStride;
        uint8_t* out = destination + 2 * r * destinationStride;
        for (int32_t c = 0; c < w; ++c) {
            out[2 * static_cast<size_t>(c)] = in[c];
            out[2 * static_cast<size_t>(c) + 1] = in[c];
        }
        std::memcpy(out + destinationStride, out, 2 * static_cast<size_t>(w));
    }
}

}  // namespace zefo
