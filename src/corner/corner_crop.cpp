// A corner's refinement on a crop of the image.  The search of one
// refinement at block size s reads the block, which starts s/2 before the
// corner, and parents that start at most s before the block and reach 2s
// past their start.  The crop holds all of that, with its origin on even
// coordinates so that its phase images are those of the whole image,
// shifted.  Each side of the crop is either the image's own border or far
// enough from what is read that no rule of the search meets it: the window
// is not stretched, no candidate is dropped as lying outside the phase
// images, and the last phase column or row (whose cells, in the odd phases,
// keep only the pixels inside the image) is never read.  The search then
// compares the same candidates with the same bytes in the same order.
#include "corner/corner_crop.h"

#include <algorithm>
#include <cstddef>

#include "corner/refine_corner.h"

namespace zefo {

namespace {

constexpr int32_t PlaneCount = 3;
constexpr int32_t PhasesPerPlane = 4;
// Crops stay small; larger blocks are not refined this way.
constexpr int32_t LargestCropBlock = 256;

// The longest side of a crop for block size s (see CropAxis).
int64_t LongestCropSide(int64_t s) { return 3 * s + (s >> 1) + 3; }

// One axis of the crop: pixels first .. end - 1 of a side of side pixels,
// for a corner at `at` on that axis (0 <= at < side).
struct CropSpan {
    int64_t first;
    int64_t end;
};

CropSpan CropAxis(int64_t at, int64_t side, int64_t s) {
    const int64_t half = s >> 1;
    const int64_t blockStart = std::max<int64_t>(0, at - half);
    // Parents reach 2s past their start, which is at most s/2 after the
    // block's; two more keep the last phase column out of reach.
    const int64_t end = std::min(side, blockStart + 2 * s + half + 2);
    // A parent starts at most s before the block.  Near the far border the
    // search window is stretched back until it meets a parent inside the
    // image, one that starts 2s + 1 before the end of the image's even part.
    int64_t low = at - half - s;
    if (end == side) low = std::min(low, 2 * (side / 2) - 2 * s - 1);
    // Rounded down to even.
    const int64_t first = low <= 0 ? 0 : low & ~int64_t{1};
    return {first, end};
}

}  // namespace

int64_t CornerCropBytes(int32_t s) {
    if (s < 1 || s > LargestCropBlock) return -1;
    const int64_t side = LongestCropSide(s);
    const int64_t quarter = (side / 2) * (side / 2);
    return PlaneCount * side * side + PlaneCount * PhasesPerPlane * quarter;
}

bool RefineCornerInCrop(const KernelTable& kernels, PixelPoint* corner, const PlaneSet& planes,
                        const CanvasShape& canvas, int32_t s, bool singlePlane, uint8_t* room) {
    const int32_t width = CanvasWidth(canvas);
    const int32_t height = CanvasHeight(canvas);
    if (corner == nullptr || room == nullptr || CornerCropBytes(s) < 0) return false;
    if (corner->x < 0 || corner->y < 0 || corner->x >= width || corner->y >= height) return false;

    const CropSpan columns = CropAxis(corner->x, width, s);
    const CropSpan rows = CropAxis(corner->y, height, s);
    const int32_t cropWidth = static_cast<int32_t>(columns.end - columns.first);
    const int32_t cropHeight = static_cast<int32_t>(rows.end - rows.first);
    const size_t area = static_cast<size_t>(cropWidth) * static_cast<size_t>(cropHeight);
    const size_t quarter = static_cast<size_t>(cropWidth / 2) * static_cast<size_t>(cropHeight / 2);

    const uint8_t* const source[PlaneCount] = {planes.plane0, planes.plane1, planes.plane2};
    uint8_t* cropPlanes[PlaneCount] = {};
    uint8_t* phases[PlaneCount * PhasesPerPlane] = {};
    uint8_t* next = room;
    for (uint8_t*& plane : cropPlanes) {
        plane = next;
        next += area;
    }
    for (uint8_t*& phase : phases) {
        phase = next;
        next += quarter;
    }
    const int32_t compared = singlePlane ? 1 : PlaneCount;
    for (int32_t p = 0; p < compared; ++p) {
        CopyCanvasWindow(source[p], canvas, static_cast<int32_t>(columns.first),
                         static_cast<int32_t>(rows.first), cropWidth, cropHeight, cropPlanes[p]);
        kernels.buildPhaseImages(cropPlanes[p], phases + PhasesPerPlane * p, cropWidth,
                                 cropHeight, /*averaging=*/true, /*phaseZeroOnly=*/false);
    }

    PixelPoint local{corner->x - static_cast<int32_t>(columns.first),
                     corner->y - static_cast<int32_t>(rows.first)};
    const PlaneSet cropSet{cropPlanes[0], cropPlanes[1], cropPlanes[2]};
    // A valid size is never refused.
    (void)RefineCornerAtSize(kernels, &local, &cropSet, phases, cropWidth, cropHeight, s,
                             singlePlane);
    *corner = {local.x + static_cast<int32_t>(columns.first),
               local.y + static_cast<int32_t>(rows.first)};
    return true;
}

}  // namespace zefo
