// The half-resolution level: 2:1 reductions of planes and masks, and the
// 2x expansion of a mask.
#ifndef ZEFO_IMAGING_HALF_LEVEL_H
#define ZEFO_IMAGING_HALF_LEVEL_H

#include <cstdint>

// useMmx nonzero lets the SIMD phase builders do the work (same bytes): a
// half-level image is phase 0 of the same reduction.
void HalvePlane(const uint8_t* source, uint8_t* destination, int32_t width,
                int32_t height, int32_t averaging, int32_t useMmx = 0);
void HalveMask(const uint8_t* source, uint8_t* destination, int32_t width,
               int32_t height, int32_t vote, int32_t useMmx = 0);
// w x h source, (2w) x (2h) destination at stride 2w.
void DoubleMask(const uint8_t* source, uint8_t* destination, int32_t w,
                int32_t h);

#endif
