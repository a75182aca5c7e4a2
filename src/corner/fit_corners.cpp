// The corner fitting driver: the marks of the mask become regions, the
// centre of each region's box is moved onto the image's own corner, and the
// mask is replaced by the filled polygon that the refined corners span.
//
// Work happens on a canvas with margins wherever the marks come close to the
// image border, so that every 16 x 16 corner block and its search window stay
// inside the buffers.  Every buffer is allocated before anything is written,
// so a failed allocation leaves the caller's mask as it was.
#include "corner/fit_corners.h"

#include <algorithm>
#include <cstdint>

#include "base/allocate.h"
#include "base/status.h"
#include "corner/label_regions.h"
#include "corner/polygon_mask.h"
#include "corner/refine_corner.h"
#include "imaging/canvas.h"

namespace zefo {

namespace {

constexpr int32_t PhaseImageCount = 12;
constexpr int32_t PhasesPerPlane = 4;
constexpr int32_t CornerBlockSize = 16;
// Distance from the marks' box to the border below which a margin is added.
constexpr int32_t MarginReach = 48;
constexpr int32_t MaxMargin = 32;

// 0, 16 or 32: the shortfall limited to 0 .. 32, rounded up to a multiple
// of 16.
int32_t MarginFor(int64_t shortfall) {
    const int64_t clamped = shortfall < 0 ? 0 : (shortfall > MaxMargin ? MaxMargin : shortfall);
    return static_cast<int32_t>((clamped + 15) / 16 * 16);
}

struct CornerWork {
    uint8_t* canvas[4] = {nullptr, nullptr, nullptr, nullptr};  // planes 0..2, mask
    uint8_t* phases[PhaseImageCount] = {};
    uint8_t* labels = nullptr;
};

void ReleaseWork(CornerWork* work) {
    for (uint8_t*& phase : work->phases) {
        ReleaseBytes(phase);
        phase = nullptr;
    }
    for (uint8_t*& buffer : work->canvas) {
        ReleaseBytes(buffer);
        buffer = nullptr;
    }
    ReleaseBytes(work->labels);
    work->labels = nullptr;
}

bool AllocateWork(CornerWork* work, bool withCanvas, int64_t area, int64_t phaseArea) {
    if (withCanvas) {
        for (uint8_t*& buffer : work->canvas) {
            buffer = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
            if (buffer == nullptr) return false;
        }
    }
    for (uint8_t*& phase : work->phases) {
        phase = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(phaseArea)));
        if (phase == nullptr) return false;
    }
    work->labels = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
    return work->labels != nullptr;
}

// The phase image rows that a corner's refinement can read: those of the
// parents of its block, which starts half a block above the corner, with
// the search range around them; a search window that meets the top or the
// bottom of the image is stretched along that border, which the clamping
// covers.  Generous by a few rows.
struct RowSpan {
    int32_t first;
    int32_t end;
};

RowSpan CornerPhaseRows(int32_t cornerY, int32_t height) {
    const int64_t reach = 2 * int64_t{CornerBlockSize};
    const int64_t first = ((int64_t{cornerY} - reach - CornerBlockSize) >> 1) - 2;
    const int64_t end = ((int64_t{cornerY} + reach) >> 1) + CornerBlockSize + 2;
    const int64_t last = height / 2;
    return {static_cast<int32_t>(std::clamp<int64_t>(first, 0, last)),
            static_cast<int32_t>(std::clamp<int64_t>(end, 0, last))};
}

// Builds the rows of span that none of the spans built so far holds, in
// all twelve phase images; the images are read only around the corners.
void BuildCornerRows(const KernelTable& kernels, const uint8_t* const planes[3],
                     uint8_t* const* phases, int32_t width, int32_t height, RowSpan span,
                     RowSpan* built, int32_t* builtCount) {
    auto isBuilt = [&](int32_t row) {
        for (int32_t i = 0; i < *builtCount; ++i) {
            if (row >= built[i].first && row < built[i].end) return true;
        }
        return false;
    };
    for (int32_t row = span.first; row < span.end;) {
        if (isBuilt(row)) {
            ++row;
            continue;
        }
        int32_t end = row + 1;
        while (end < span.end && !isBuilt(end)) ++end;
        for (int32_t p = 0; p < 3; ++p) {
            kernels.buildPhaseImageRows(planes[p], phases + PhasesPerPlane * p, width, height,
                                        /*averaging=*/true, /*phaseZeroOnly=*/false, row, end);
        }
        row = end;
    }
    built[(*builtCount)++] = span;
}

}  // namespace

CornerMargins ChooseCornerMargins(PixelPoint topLeft, PixelPoint bottomRight,
                                  int32_t width, int32_t height) {
    // The right and bottom rules count the box's last column or row as free,
    // so they give the margin the left rule gives for one more free column.
    return {MarginFor(static_cast<int64_t>(MarginReach) - topLeft.x),
            MarginFor(static_cast<int64_t>(MarginReach) - topLeft.y),
            MarginFor(static_cast<int64_t>(bottomRight.x) - width + MarginReach),
            MarginFor(static_cast<int64_t>(bottomRight.y) - height + MarginReach)};
}

Status FitCorners(const KernelTable& kernels, uint8_t* mask, const uint8_t* plane0, const uint8_t* plane1,
                   const uint8_t* plane2, int32_t width, int32_t height,
                   PixelPoint* corners, int32_t* cornerCount) {
    if (cornerCount != nullptr) *cornerCount = 0;
    if (CheckedArea(width, height) < 0) return Status::Invalid;

    PixelPoint boxTopLeft{};
    PixelPoint boxBottomRight{};
    kernels.findMaskBox(mask, width, height, &boxTopLeft, &boxBottomRight, 2);
    const CornerMargins margins = ChooseCornerMargins(boxTopLeft, boxBottomRight, width, height);
    const int32_t left = margins.left;
    const int32_t top = margins.top;
    const int32_t right = margins.right;
    const int32_t bottom = margins.bottom;
    const bool withCanvas = left > 0 || top > 0 || right > 0 || bottom > 0;

    const int64_t canvasWidth = static_cast<int64_t>(width) + left + right;
    const int64_t canvasHeight = static_cast<int64_t>(height) + top + bottom;
    const int64_t area = CheckedArea(canvasWidth, canvasHeight);
    if (area < 0) return Status::Invalid;
    const int32_t widthC = static_cast<int32_t>(canvasWidth);
    const int32_t heightC = static_cast<int32_t>(canvasHeight);
    // Each phase image is floor(width'/2) x floor(height'/2); the canvas is
    // always at least 17 pixels each way, so none of them is empty.
    const int64_t phaseArea = static_cast<int64_t>(widthC / 2) * (heightC / 2);

    CornerWork work;
    if (!AllocateWork(&work, withCanvas, area, phaseArea)) {
        ReleaseWork(&work);
        return Status::NoMemory;
    }

    const uint8_t* planes[3] = {plane0, plane1, plane2};
    uint8_t* workMask = mask;
    if (withCanvas) {
        for (int32_t p = 0; p < 3; ++p) {
            AddEdgeMargins(planes[p], width, height, work.canvas[p], top, bottom, left, right);
            planes[p] = work.canvas[p];
        }
        workMask = work.canvas[3];
        AddEdgeMargins(mask, width, height, workMask, top, bottom, left, right);
    }

    int32_t regionCount = 0;
    if (LabelRegions(kernels, workMask, work.labels, widthC, heightC, &regionCount) !=
        Labelling::NoObject) {
        // Labels follow the raster order of each region's first pixel, so the
        // marks kept are the first ones met from the top.
        const int32_t n = regionCount < MaxCorners ? regionCount : MaxCorners;
        PixelPoint found[MaxCorners] = {};
        const PlaneSet canvasPlanes{planes[0], planes[1], planes[2]};
        RowSpan built[MaxCorners] = {};
        int32_t builtCount = 0;
        for (int32_t k = 1; k <= n; ++k) {
            PixelPoint labelTopLeft{};
            PixelPoint labelBottomRight{};
            kernels.findLabelBox(work.labels, widthC, heightC, &labelTopLeft, &labelBottomRight, k);
            PixelPoint corner{(labelTopLeft.x + labelBottomRight.x) >> 1,
                              (labelTopLeft.y + labelBottomRight.y) >> 1};
            BuildCornerRows(kernels, planes, work.phases, widthC, heightC,
                            CornerPhaseRows(corner.y, heightC), built, &builtCount);
            // The fixed block size is valid, so the refinement is never refused.
            (void)RefineCorner(kernels, &corner, &canvasPlanes, work.phases, widthC, heightC,
                               CornerBlockSize, CornerBlockSize, /*singlePlane=*/false);
            found[k - 1] = corner;
        }

        FillBytes(workMask, widthC, heightC, 0);
        // Every pair is joined, always from the lower-indexed corner, so the
        // drawn outline does not depend on the direction of a line.  A line
        // with an end outside the canvas is left out.
        for (int32_t i = 0; i + 1 < n; ++i) {
            for (int32_t j = i + 1; j < n; ++j) {
                (void)DrawLine(found[i].x, found[i].y, found[j].x, found[j].y, workMask, widthC,
                               heightC, 1);
            }
        }
        int32_t ignored = 0;
        (void)LabelRegions(kernels, workMask, work.labels, widthC, heightC, &ignored);
        kernels.fillLabelledRegions(workMask, work.labels, widthC, heightC);

        if (corners != nullptr) {
            for (int32_t k = 0; k < n; ++k) corners[k] = {found[k].x - left, found[k].y - top};
        }
        if (cornerCount != nullptr) *cornerCount = n;
    }

    if (withCanvas) CropMargins(workMask, widthC, heightC, mask, left, top, width, height);
    ReleaseWork(&work);
    return Status::Done;
}

}  // namespace zefo
