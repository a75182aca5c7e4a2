// Region labelling by contour tracing: each 8-connected region of object
// pixels gets its own label, together with everything its outer contour
// encloses.  Instead of a flood fill (which would need a pixel stack), the
// outer contour is walked once, an outside mark is left beside every visited
// contour pixel, and each row of the region's box is then filled from a
// labelled pixel to the next outside mark.
#include "corner/label_regions.h"

#include <cstring>

#include "corner/label_regions_sse2.h"
#include "corner/trace_moves.h"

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

// Within the box, every pixel after one of this label and before the next
// outside mark takes the label: the region's runs, its holes, and whatever
// lies inside them.
void FillInterior(uint8_t* labels, int32_t width, const RegionBox& box, uint8_t label,
                  int32_t useMmx) {
    if (useMmx > 0 &&
        FillInteriorSse2(labels, width, box.minX, box.maxX, box.minY, box.maxY, label, OutsideMark)) {
        return;
    }
    for (int32_t r = box.minY; r <= box.maxY; ++r) {
        uint8_t* row = labels + static_cast<int64_t>(r) * width;
        bool inside = false;
        for (int32_t c = box.minX; c <= box.maxX; ++c) {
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

}  // namespace

int32_t LabelRegions(const uint8_t* mask, uint8_t* labelImage, int32_t width,
                     int32_t height, int32_t* count, int32_t useMmx) {
    *count = 0;
    if (width < 1 || height < 1) return 0;
    std::memset(labelImage, 0, static_cast<size_t>(width) * static_cast<size_t>(height));

    int32_t label = 1;
    for (int32_t y = 0; y < height; ++y) {
        const int64_t rowStart = static_cast<int64_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            int32_t found = x;
            if (useMmx > 0 && NextUnlabelledSse2(mask + rowStart, labelImage + rowStart, x, width,
                                                 &found)) {
                x = found;
            }
            if (x >= width) break;
            // Pixels that an earlier region's walk or fill labelled never
            // start a region, so a region in another's hole takes its label.
            if (mask[rowStart + x] == 0 || labelImage[rowStart + x] != 0) continue;
            const uint8_t value = static_cast<uint8_t>(label);
            labelImage[rowStart + x] = value;
            if (x > 0) labelImage[rowStart + x - 1] = OutsideMark;
            const RegionBox box = TraceContour(mask, labelImage, width, height, {x, y}, value);
            FillInterior(labelImage, width, box, value, useMmx);
            if (label == MaxRegionLabel) {
                *count = MaxRegionLabel;
                return 2;
            }
            ++label;
        }
    }
    *count = label - 1;
    return label > 1 ? 1 : 0;
}
