// Corner marks: regions, start points and refinement through the exports.
#include "corner_marks.h"

#include <algorithm>

namespace {

// Turns a mask into corner start points and moves such points onto refined corners through the
// library's exports. For the starts, the mask is padded by kCornerMargin, background is flooded
// inwards from the border, mark pixels are grouped into regions and each kept box gives its
// centre. For the refinement, the planes are padded by the same margin, phase images are built
// from that copy, and both go to GetCornerPosition point by point. The two halves share no state
// and meet only in image coordinates, so each applies and removes the margin itself.
struct Region {
    int32_t x0, y0, x1, y1;
};

// Background pixels reachable from outside the image through background
// (4-connected, the dual of 8-connected objects).  Object regions that touch
// none of them lie in a hole of another region.
std::vector<uint8_t> OutsideBackground(const std::vector<uint8_t>& mask, int32_t width,
                                       int32_t height) {
    std::vector<uint8_t> outside(mask.size(), 0);
    std::vector<int64_t> pending;
    // Does no bounds check, so callers must pass coordinates inside the image. Flagging a pixel as
    // it is pushed keeps it from entering pending twice, which also makes the repeated corner
    // visits below harmless.
    auto visit = [&](int32_t x, int32_t y) {
        const size_t i = static_cast<size_t>(y) * width + x;
        if (mask[i] == 0 && outside[i] == 0) {
            outside[i] = 1;
            pending.push_back(static_cast<int64_t>(i));
        }
    };
    for (int32_t x = 0; x < width; ++x) {
        visit(x, 0);
        visit(x, height - 1);
    }
    for (int32_t y = 0; y < height; ++y) {
        visit(0, y);
        visit(width - 1, y);
    }
    while (!pending.empty()) {
        const int64_t i = pending.back();
        pending.pop_back();
        const auto x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
        if (x > 0) visit(x - 1, y);
        if (x + 1 < width) visit(x + 1, y);
        if (y > 0) visit(x, y - 1);
        if (y + 1 < height) visit(x, y + 1);
    }
    return outside;
}

// The 8-connected regions in raster order of their first pixel, without the
// ones enclosed by another region.
std::vector<Region> FindRegions(const std::vector<uint8_t>& mask, int32_t width, int32_t height) {
    // Has to be complete before the scan, since each region is judged against it while it grows.
    const std::vector<uint8_t> outside = OutsideBackground(mask, width, height);
    std::vector<uint8_t> seen(mask.size(), 0);
    std::vector<Region> regions;
    std::vector<int64_t> pending;
    for (int32_t sy = 0; sy < height; ++sy) {
        for (int32_t sx = 0; sx < width; ++sx) {
            const size_t start = static_cast<size_t>(sy) * width + sx;
            if (mask[start] == 0 || seen[start] != 0) continue;
            Region region{sx, sy, sx, sy};
            bool reachesOutside = false;
            seen[start] = 1;
            pending.push_back(static_cast<int64_t>(start));
            while (!pending.empty()) {
                const int64_t i = pending.back();
                pending.pop_back();
                const auto x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
                region.x0 = std::min(region.x0, x);
                region.x1 = std::max(region.x1, x);
                region.y0 = std::min(region.y0, y);
                region.y1 = std::max(region.y1, y);
                // A pixel on the border has no neighbour beyond it that could be flagged as
                // outside, so it counts as open by itself.
                if (x == 0 || y == 0 || x == width - 1 || y == height - 1) reachesOutside = true;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                        const size_t n = static_cast<size_t>(ny) * width + nx;
                        if (mask[n] == 0) {
                            // Diagonal contact needs no test: of the two pixels beside the
                            // diagonal, a background one is itself outside, and a mark one joins
                            // this region and touches the outside with its side.
                            if ((dx == 0 || dy == 0) && outside[n] != 0) reachesOutside = true;
                        } else if (seen[n] == 0) {
                            seen[n] = 1;
                            pending.push_back(static_cast<int64_t>(n));
                        }
                    }
                }
            }
            // An enclosed region is dropped, but its pixels stay in seen, so the scan does not
            // start on them again.
            if (reachesOutside) regions.push_back(region);
        }
    }
    return regions;
}

}  // namespace

std::vector<CornerPoint> FindMarkStarts(const std::vector<uint8_t>& mask, int32_t width,
                                        int32_t height, int32_t* markCount) {
    // The library looks for marks on an edge-extended canvas, so a mark that
    // touches the border grows into the margin there; so it does here.
    const std::vector<uint8_t> padded = ExtendEdges(mask.data(), width, height, kCornerMargin);
    const std::vector<Region> regions =
        FindRegions(padded, width + 2 * kCornerMargin, height + 2 * kCornerMargin);
    if (markCount != nullptr) *markCount = static_cast<int32_t>(regions.size());
    std::vector<CornerPoint> starts;
    for (size_t k = 0; k < regions.size() && k < static_cast<size_t>(kMaxCornerMarks); ++k) {
        const Region& r = regions[k];
        // A mark on the single image pixel (0, 10) fills padded columns 0 to 32 in row 42, so its
        // start is (16 - 32, 42 - 32) = (-16, 10).
        starts.push_back({((r.x0 + r.x1) >> 1) - kCornerMargin, ((r.y0 + r.y1) >> 1) - kCornerMargin});
    }
    return starts;
}

// The pointers refer to this object's own storage, so a copied PhaseImages would still point into
// the original. Halves round down: 101 x 64 gives 50 x 32 = 1600 bytes an image.
int BuildPhaseImages(const PlaneSet& planes, PhaseImages* phases) {
    const size_t size = static_cast<size_t>(planes.width / 2) * static_cast<size_t>(planes.height / 2);
    for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) {
        // At least one byte, so that every pointer is valid even for an image
        // one pixel wide or high.
        phases->storage[i].assign(std::max<size_t>(size, 1), 0);
        phases->pointers[i] = phases->storage[i].data();
    }
    const ImagePlanes record{planes.plane[0].data(), planes.plane[1].data(), planes.plane[2].data()};
    return BuildPhaseImageSet(&record, planes.width, planes.height, phases->pointers);
}

int RefineCorners(const PlaneSet& planes, int32_t blockSize, std::vector<CornerPoint>* points) {
    const PlaneSet padded = ExtendEdges(planes, kCornerMargin);
    PhaseImages phases;
    int status = BuildPhaseImages(padded, &phases);
    if (status != ZEFO_OK) return status;
    for (CornerPoint& point : *points) {
        int x = point.x + kCornerMargin;
        int y = point.y + kCornerMargin;
        status = GetCornerPosition(&x, &y, padded.plane[0].data(), padded.plane[1].data(),
                                   padded.plane[2].data(), phases.pointers, padded.width,
                                   padded.height, blockSize, 0, 1);
        // Points before the failing one keep their refined values, while this one and those after
        // it are unchanged.
        if (status != ZEFO_OK) return status;
        point.x = x - kCornerMargin;
        point.y = y - kCornerMargin;
    }
    return ZEFO_OK;
}
