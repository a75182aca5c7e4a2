// Labels 8-connected regions, with everything their outer contour encloses,
// by walking each contour run by run.
#ifndef ZEFO_CORNER_LABEL_REGIONS_H
#define ZEFO_CORNER_LABEL_REGIONS_H

#include <cstdint>

#include "interface/types.h"

constexpr uint8_t OutsideMark = 255;
constexpr int32_t MaxRegionLabel = 254;

// Returns 0 (no object), 1 (all labelled) or 2 (stopped after label 254).
// useMmx positive lets the SIMD scans run (same labels).
int32_t LabelRegions(const uint8_t* mask, uint8_t* labelImage, int32_t width,
                     int32_t height, int32_t* count, int32_t useMmx = 0);

// side 0: left side walking down; 1: right side walking up.  Returns the new
// side and moves pixel to the next contour pixel.
int32_t TraceStep(PixelPoint* pixel, const uint8_t* mask, int32_t width,
                  int32_t height, int32_t side);
int32_t DescendLeftEdge(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height);
int32_t DescendAlongRun(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height);
int32_t AscendRightEdge(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                        int32_t height);
int32_t AscendAlongRun(const uint8_t* mask, PixelPoint* pixel, int32_t width,
                       int32_t height);

#endif
