// Labels 8-connected regions, with everything their outer contour encloses,
// by walking each contour run by run.
#ifndef ZEFO_CORNER_LABEL_REGIONS_H
#define ZEFO_CORNER_LABEL_REGIONS_H

#include <cstdint>

#include "base/kernel_table.h"

namespace zefo {

constexpr uint8_t OutsideMark = 255;
constexpr int32_t MaxRegionLabel = 254;

// How a labelling ended.
enum class Labelling : int32_t {
    NoObject,      // the mask holds no object pixel
    AllLabelled,   // every region has a label
    LabelsUsedUp,  // stopped after label MaxRegionLabel
};

// *count receives the number of labels given.  The scans are the call's
// kernels.
Labelling LabelRegions(const KernelTable& kernels, const uint8_t* mask, uint8_t* labelImage,
                     int32_t width, int32_t height, int32_t* count);

// The labelling's scans.  The next column of x .. width - 1 that holds an
// object pixel without a label (width when there is none).
int32_t NextUnlabelled(const uint8_t* maskRow, const uint8_t* labelRow, int32_t x,
                       int32_t width);
// Within the box, every pixel after one of this label and before the next
// outside mark takes the label: the region's runs, its holes, and whatever
// lies inside them.
void FillInterior(uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                  int32_t maxY, uint8_t label);

}  // namespace zefo

#endif
