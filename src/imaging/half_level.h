// The half-resolution level: 2:1 reductions of planes and masks, and the
// 2x expansion of a mask.
#ifndef ZEFO_IMAGING_HALF_LEVEL_H
#define ZEFO_IMAGING_HALF_LEVEL_H

#include <cstdint>

void HalvePlane(const uint8_t* source, uint8_t* destination, int32_t width,
                int32_t height, int32_t averaging);
void HalveMask(const uint8_t* source, uint8_t* destination, int32_t width,
               int32_t height, int32_t vote);
// w x h source, (2w) x (2h) destination at stride 2w.
void DoubleMask(const uint8_t* source, uint8_t* destination, int32_t w,
                int32_t h);

#endif
