// Finding corner marks and refining them through the library's exports, the
// way the library's own corner fitting does: marks are the 8-connected
// regions of a mask (a region lying in another one's hole belongs to that
// one), taken in raster order of their first pixel, at most eight; each
// starts at the centre of its bounding box and is refined with 16-pixel
// blocks on an edge-extended copy of the image.
#ifndef ZEFO_TOOLS_CORNER_MARKS_H
#define ZEFO_TOOLS_CORNER_MARKS_H

#include <cstdint>
#include <vector>

#include "render.h"
#include "zefo_obj.h"

// Margin of edge repetition around the image while corners are refined.
constexpr int32_t kCornerMargin = 32;
constexpr int32_t kMaxCornerMarks = 8;
constexpr int32_t kCornerBlockSize = 16;

struct CornerPoint {
    int32_t x;
    int32_t y;
};

// Start points of the marks of a 0/1 mask, in image coordinates (a mark that
// touches the border reaches into the margin, so its start point may lie
// outside the image).  *markCount receives the number of marks before the
// limit of eight.
std::vector<CornerPoint> FindMarkStarts(const std::vector<uint8_t>& mask, int32_t width,
                                        int32_t height, int32_t* markCount);

// The phase images of planes, built by BuildPhaseImageSet.
struct PhaseImages {
    std::vector<uint8_t> storage[ZEFO_PHASE_IMAGE_COUNT];
    unsigned char* pointers[ZEFO_PHASE_IMAGE_COUNT] = {};
};

// Builds the phase images of planes; returns the library's status.
int BuildPhaseImages(const PlaneSet& planes, PhaseImages* phases);

// Refines points (image coordinates, in place) with GetCornerPosition on an
// edge-extended copy of planes.  Returns the first failed status, or ZEFO_OK.
int RefineCorners(const PlaneSet& planes, int32_t blockSize, std::vector<CornerPoint>* points);

#endif
