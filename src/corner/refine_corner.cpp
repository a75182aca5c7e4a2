// Corner refinement: a square block is laid on the corner estimate and
// matched with the region of twice its size that looks most like it after a
// 2:1 reduction.  Two straight edges meeting at an apex look the same after a
// 2:1 scaling about the apex, so the fixed point of the contraction that maps
// the matched region onto the block is taken as the corner.
#include "corner/refine_corner.h"

#include <algorithm>

#include "base/status.h"
#include "matching/parent_search.h"

namespace zefo {

Status RefineCornerAtSize(const KernelTable& kernels, PixelPoint* corner,
                           const PlaneSet* planes, const uint8_t* const* phaseImages,
                           int32_t width, int32_t height, int32_t s, bool singlePlane) {
    if (corner == nullptr || planes == nullptr || s < 1) return Status::Refused;

    // The block is centred on the corner and clipped to the image: at the
    // left and top it is shifted to start at 0, at the right and bottom cut.
    const int64_t half = s >> 1;
    const int64_t blockX = std::max<int64_t>(0, static_cast<int64_t>(corner->x) - half);
    const int64_t blockY = std::max<int64_t>(0, static_cast<int64_t>(corner->y) - half);
    const int64_t blockWidth = std::min<int64_t>(blockX + s - 1, static_cast<int64_t>(width) - 1) - blockX + 1;
    const int64_t blockHeight = std::min<int64_t>(blockY + s - 1, static_cast<int64_t>(height) - 1) - blockY + 1;
    // A corner beyond the right or bottom border leaves no block to match (a
    // refinement can end a pixel or two outside the image): it stays put.
    if (blockWidth < 1 || blockHeight < 1) return Status::Done;

    ParentSearchRequest request{};
    request.level = LevelView{*planes, phaseImages, width, height};
    request.block = BlockRect{static_cast<int32_t>(blockX), static_cast<int32_t>(blockY),
                              static_cast<int32_t>(blockWidth), static_cast<int32_t>(blockHeight)};
    request.rangeX = DefaultSearchRange(s);
    request.rangeY = DefaultSearchRange(s);
    request.acceptFactor = 0;
    request.singlePlane = singlePlane;
    request.evenOnly = false;
    // One exhaustive stage over the whole window.
    request.initialStep = 1;
    request.kernels = &kernels;

    ParentSearchResult found{};
    // Without a parent there is no contraction to take the fixed point of;
    // the corner keeps its position.
    if (FindParentBlock(&request, &found) != Status::Done) return Status::Done;

    corner->x = static_cast<int32_t>(2 * blockX - found.parentX);
    corner->y = static_cast<int32_t>(2 * blockY - found.parentY);
    return Status::Done;
}

Status RefineCorner(const KernelTable& kernels, PixelPoint* corner, const PlaneSet* planes,
                     const uint8_t* const* phaseImages, int32_t width, int32_t height,
                     int32_t blockSize, int32_t smallestBlockSize, bool singlePlane) {
    // Sizes below 1 would halve forever without reaching the smallest size.
    if (corner == nullptr || planes == nullptr || blockSize < 1 || smallestBlockSize < 1) {
        return Status::Refused;
    }
    for (int32_t s = blockSize; s >= smallestBlockSize; s >>= 1) {
        // Every size of the loop is at least 1, so no step is refused.
        (void)RefineCornerAtSize(kernels, corner, planes, phaseImages, width, height, s,
                                 singlePlane);
    }
    return Status::Done;
}

}  // namespace zefo
