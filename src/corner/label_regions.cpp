// Region labelling by contour tracing: each 8-connected region of object
// pixels gets its own label, together with everything its outer contour
// encloses.  Instead of a flood fill (which would need a pixel stack), the
// outer contour is walked once, an outside mark is left beside every visited
// contour pixel, and each row of the region's box is then filled from a
// labelled pixel to the next outside mark.
#include "corner/label_regions.h"

#include <cstring>

#include "corner/trace_moves.h"

namespace zefo {

namespace {

struct RegionBox {
    int32_t minX;
    int32_t maxX;
    int32_t minY;
    int32_t maxY;
};

void Widen(RegionBox* box, PixelPoint p) {
    if (p.x < box->minX) box->minX = p.x;
    if (p.x > box->maxX) box->maxX = p.x;
    if (p.y < box->minY) box->minY = p.y;
    if (p.y > box->maxY) box->maxY = p.y;
}

// Walks the outer contour from start (its leftmost pixel in its top row)
// until it comes back there, labelling the visited pixels and marking their
// outer neighbours; returns the box of the visited pixels.
RegionBox TraceContour(const uint8_t* mask, uint8_t* labels, int32_t width,
                       int32_t height, PixelPoint start, uint8_t label) {
    RegionBox box{start.x, start.x, start.y, start.y};
    PixelPoint p = start;
    int32_t side = 0;
    do {
        side = TraceStep(&p, mask, width, height, side);
        Widen(&box, p);
        uint8_t* row = labels + static_cast<int64_t>(p.y) * width;
        row[p.x] = label;
        if (side == 0 && p.x > 0) row[p.x - 1] = OutsideMark;
        if (side == 1 && p.x < width - 1) row[p.x + 1] = OutsideMark;
    } while (p.x != start.x || p.y != start.y);
    return box;
}

}  // namespace

int32_t NextUnlabelled(const uint8_t* maskRow, const uint8_t* labelRow, int32_t x,
                       int32_t width) {
    while (x < width && (maskRow[x] == 0 || labelRow[x] != 0)) ++x;
    return x;
}

void FillInterior(uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                  int32_t maxY, uint8_t label) {
    for (int32_t r = minY; r <= maxY; ++r) {
        uint8_t* row = labels + static_cast<int64_t>(r) * width;
        bool inside = false;
        for (int32_t c = minX; c <= maxX; ++c) {
            if (row[c] == label) {
                inside = true;
            } else if (row[c] == OutsideMark) {
                inside = false;
            } else if (inside) {
                row[c] = label;
            }
        }
    }
}

Labelling LabelRegions(const KernelTable& kernels, const uint8_t* mask, uint8_t* labelImage,
                     int32_t width, int32_t height, int32_t* count) {
    *count = 0;
    if (width < 1 || height < 1) return Labelling::NoObject;
    std::memset(labelImage, 0, static_cast<size_t>(width) * static_cast<size_t>(height));

    int32_t label = 1;
    for (int32_t y = 0; y < height; ++y) {
        const int64_t rowStart = static_cast<int64_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            x = kernels.nextUnlabelled(mask + rowStart, labelImage + rowStart, x, width);
            if (x >= width) break;
            // Pixels that an earlier region's walk or fill labelled never
            // start a region, so a region in another's hole takes its label.
            if (mask[rowStart + x] == 0 || labelImage[rowStart + x] != 0) continue;
            const uint8_t value = static_cast<uint8_t>(label);
            labelImage[rowStart + x] = value;
            if (x > 0) labelImage[rowStart + x - 1] = OutsideMark;
            const RegionBox box = TraceContour(mask, labelImage, width, height, {x, y}, value);
            kernels.fillInterior(labelImage, width, box.minX, box.maxX, box.minY, box.maxY,
                                 value);
            if (label == MaxRegionLabel) {
                *count = MaxRegionLabel;
                return Labelling::LabelsUsedUp;
            }
            ++label;
        }
    }
    *count = label - 1;
    return label > 1 ? Labelling::AllLabelled : Labelling::NoObject;
}

}  // namespace zefo
