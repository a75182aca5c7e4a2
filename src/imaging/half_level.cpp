// The half-resolution level's masks: the 2:1 reduction over the cells
// (2c .. 2c+1, 2r .. 2r+1), and the 2x pixel replication.
// An odd last column or row belongs to no cell and is never read.
#include "imaging/half_level.h"

#include <cstddef>
#include <cstring>

#include "imaging/phase_images.h"

void HalveMask(const uint8_t* source, uint8_t* destination, int32_t width,
               int32_t height, int32_t vote, int32_t useMmx) {
    if (BuildPhasesSimd(source, &destination, width, height, vote, /*phaseZeroOnly=*/1,
                        /*maskVote=*/1, useMmx)) {
        return;
    }
    const int32_t halfWidth = width / 2;
    const int32_t halfHeight = height / 2;
    if (halfWidth < 1 || halfHeight < 1) return;
    const size_t stride = static_cast<size_t>(width);
    for (int32_t r = 0; r < halfHeight; ++r) {
        const uint8_t* top = source + static_cast<size_t>(2) * r * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* out = destination + static_cast<size_t>(r) * static_cast<size_t>(halfWidth);
        if (vote != 0) {
            // Every nonzero byte is an object pixel; a tie of two stays background.
            for (int32_t c = 0; c < halfWidth; ++c) {
                const int32_t x = 2 * c;
                const int32_t count = (top[x] != 0) + (top[x + 1] != 0) +
                                      (bottom[x] != 0) + (bottom[x + 1] != 0);
                out[c] = count >= 3 ? 1 : 0;
            }
        } else {
            for (int32_t c = 0; c < halfWidth; ++c) out[c] = top[2 * c];
        }
    }
}

void DoubleMask(const uint8_t* source, uint8_t* destination, int32_t w,
                int32_t h) {
    if (w < 1 || h < 1) return;
    const size_t inStride = static_cast<size_t>(w);
    const size_t outStride = 2 * inStride;
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = source + static_cast<size_t>(r) * inStride;
        uint8_t* out = destination + static_cast<size_t>(2) * r * outStride;
        for (int32_t c = 0; c < w; ++c) {
            out[2 * static_cast<size_t>(c)] = in[c];
            out[2 * static_cast<size_t>(c) + 1] = in[c];
        }
        std::memcpy(out + outStride, out, outStride);
    }
}
