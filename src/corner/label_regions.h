// Labels 8-connected regions, with everything their outer contour encloses,
// by walking each contour run by run.
#ifndef ZEFO_CORNER_LABEL_REGIONS_H
#define ZEFO_CORNER_LABEL_REGIONS_H

#include <cstdint>

constexpr uint8_t OutsideMark = 255;
constexpr int32_t MaxRegionLabel = 254;

// Returns 0 (no object), 1 (all labelled) or 2 (stopped after label 254).
// useMmx positive lets the SIMD scans run (same labels).
int32_t LabelRegions(const uint8_t* mask, uint8_t* labelImage, int32_t width,
                     int32_t height, int32_t* count, int32_t useMmx = 0);

#endif
