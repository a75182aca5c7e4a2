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
#include <cstring>

#include "base/allocate.h"
#include "base/status.h"
#include "corner/corner_crop.h"
#include "corner/label_regions.h"
#include "corner/outline_fill.h"
#include "corner/polygon_mask.h"
#include "corner/canvas_window.h"

namespace zefo {

namespace {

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
    // Room for one corner's crop of the planes and its phase images, reused
    // by every corner.
    uint8_t* cropRoom = nullptr;
    // The mask and the labels of one window, window-sized, in one block;
    // room for windowRoom bytes each.
    uint8_t* windowMask = nullptr;
    uint8_t* labels = nullptr;
    int64_t windowRoom = 0;
    // Room for the polygon's fill from its outline.
    void* outlineRoom = nullptr;
};

void ReleaseWork(CornerWork* work) {
    ReleaseBytes(work->cropRoom);
    work->cropRoom = nullptr;
    ReleaseBytes(work->windowMask);
    work->windowMask = nullptr;
    work->labels = nullptr;
    work->windowRoom = 0;
    ReleaseBytes(work->outlineRoom);
    work->outlineRoom = nullptr;
}

// Room for a window of area bytes, keeping what is there when it is enough.
bool ReserveWindow(CornerWork* work, int64_t area) {
    if (area <= work->windowRoom) return true;
    ReleaseBytes(work->windowMask);
    work->windowMask = static_cast<uint8_t*>(AllocateBytes(2 * static_cast<size_t>(area)));
    work->labels = work->windowMask == nullptr ? nullptr : work->windowMask + area;
    work->windowRoom = work->windowMask == nullptr ? 0 : area;
    return work->windowMask != nullptr;
}

bool AllocateWork(CornerWork* work, int64_t windowArea) {
    work->cropRoom =
        static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(CornerCropBytes(CornerBlockSize))));
    if (work->cropRoom == nullptr) return false;
    return ReserveWindow(work, windowArea);
}

// The part of the canvas that a labelling has to see: the box of the object
// pixels grown by one pixel on each side, within the canvas.  A contour walk
// never looks further than one pixel past an object pixel, so labelling the
// window alone gives the labels of the whole canvas inside it, and none
// outside.
struct Window {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

Window AroundBox(const PixelBox& box, int32_t width, int32_t height) {
    const int32_t x0 = std::max(box.minX - 1, 0);
    const int32_t y0 = std::max(box.minY - 1, 0);
    const int32_t x1 = std::min(box.maxX + 1, width - 1);
    const int32_t y1 = std::min(box.maxY + 1, height - 1);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

int64_t WindowArea(const Window& w) { return static_cast<int64_t>(w.width) * w.height; }

// Clears the part of the canvas box that lies on the image.
void ClearBox(uint8_t* mask, const CanvasShape& canvas, const Window& box) {
    const int32_t x0 = std::max(box.x - canvas.left, 0);
    const int32_t x1 = std::min(box.x + box.width - canvas.left, canvas.width);
    const int32_t y0 = std::max(box.y - canvas.top, 0);
    const int32_t y1 = std::min(box.y + box.height - canvas.top, canvas.height);
    for (int32_t y = y0; y < y1 && x0 < x1; ++y) {
        std::memset(mask + static_cast<int64_t>(y) * canvas.width + x0, 0,
                    static_cast<size_t>(x1 - x0));
    }
}

// Labels the window of the canvas mask in work's window buffers.
Labelling LabelWindow(const KernelTable& kernels, const uint8_t* mask, const CanvasShape& canvas,
                      const Window& window, CornerWork* work, int32_t* count) {
    CopyCanvasWindow(mask, canvas, window.x, window.y, window.width, window.height,
                     work->windowMask);
    return LabelRegions(kernels, work->windowMask, work->labels, window.width, window.height,
                        count);
}

// Where the polygon is drawn and filled: the image itself when the canvas
// has no margins, otherwise the polygon's window in work's window mask,
// which is then copied onto the image.  A contour walk never looks further
// than one pixel past an object pixel, so the window, one pixel larger than
// the outline on each side, sees what the whole canvas would.
OutlineWindow PolygonTarget(uint8_t* mask, const CanvasShape& canvas, const Window& polygon,
                            CornerWork* work) {
    const int32_t widthC = CanvasWidth(canvas);
    const int32_t heightC = CanvasHeight(canvas);
    if (widthC == canvas.width && heightC == canvas.height) {
        return {mask, 0, 0, widthC, heightC, widthC, heightC};
    }
    std::memset(work->windowMask, 0, static_cast<size_t>(WindowArea(polygon)));
    return {work->windowMask, polygon.x, polygon.y, polygon.width, polygon.height, widthC,
            heightC};
}

// Fills the polygon by labelling its window and setting what the regions
// cover; outside the window there is nothing to fill.
void FillByLabelling(const KernelTable& kernels, const OutlineWindow& target,
                     const Window& polygon, CornerWork* work) {
    const bool inWindow = target.mask == work->windowMask;
    if (!inWindow) {
        const CanvasShape image{target.width, target.height, 0, 0, 0, 0};
        CopyCanvasWindow(target.mask, image, polygon.x, polygon.y, polygon.width, polygon.height,
                         work->windowMask);
    }
    int32_t ignored = 0;
    (void)LabelRegions(kernels, work->windowMask, work->labels, polygon.width, polygon.height,
                       &ignored);
    kernels.fillLabelledRegions(work->windowMask, work->labels, polygon.width, polygon.height);
    if (inWindow) return;
    for (int32_t r = 0; r < polygon.height; ++r) {
        std::memcpy(target.mask + static_cast<int64_t>(polygon.y + r) * target.width + polygon.x,
                    work->windowMask + static_cast<int64_t>(r) * polygon.width,
                    static_cast<size_t>(polygon.width));
    }
}

// Copies the part of the polygon's window that lies on the image.
void CopyWindowToImage(const OutlineWindow& target, const CanvasShape& canvas, uint8_t* mask) {
    const int32_t x0 = std::max(target.x - canvas.left, 0);
    const int32_t x1 = std::min(target.x + target.width - canvas.left, canvas.width);
    const int32_t y0 = std::max(target.y - canvas.top, 0);
    const int32_t y1 = std::min(target.y + target.height - canvas.top, canvas.height);
    for (int32_t y = y0; y < y1 && x0 < x1; ++y) {
        const int64_t fromRow = int64_t{y} + canvas.top - target.y;
        const int64_t fromColumn = int64_t{x0} + canvas.left - target.x;
        std::memcpy(mask + static_cast<int64_t>(y) * canvas.width + x0,
                    target.mask + fromRow * target.width + fromColumn,
                    static_cast<size_t>(x1 - x0));
    }
}

// The bands of the mask: the runs of rows that hold an object pixel, each
// with the box of its object pixels, top to bottom.  Each band holds a
// region at least, so the first MaxCorners bands hold every mark that is
// kept; those are stored, and the box of all object pixels is returned
// (false when there are none).  One pass over the mask: every row is read
// whole once, and only a row that holds an object pixel is read again from
// both ends up to its first and its last one.
bool FindBands(const KernelTable& kernels, const uint8_t* mask, int32_t width, int32_t height,
               PixelBox* bands, int32_t* bandCount, PixelBox* objectBox) {
    int32_t count = 0;
    bool inBand = false;
    PixelBox all{width, height, -1, -1};
    PixelBox band{0, 0, -1, -1};
    for (int32_t y = 0; y < height; ++y) {
        PixelPoint first{};
        PixelPoint last{};
        const uint8_t* row = mask + static_cast<int64_t>(y) * width;
        if (!kernels.rowHoldsObject(row, width) ||
            !kernels.findObjectBox(row, width, 1, &first, &last)) {
            if (inBand && count < MaxCorners) bands[count++] = band;
            inBand = false;
            continue;
        }
        if (!inBand) band = {first.x, y, last.x, y};
        band.minX = std::min(band.minX, first.x);
        band.maxX = std::max(band.maxX, last.x);
        band.maxY = y;
        inBand = true;
        all = {std::min(all.minX, first.x), std::min(all.minY, y), std::max(all.maxX, last.x), y};
    }
    if (inBand && count < MaxCorners) bands[count++] = band;
    *bandCount = count;
    *objectBox = all;
    return all.maxY >= 0;
}

// The margins repeat the edge pixels, so an object pixel on an edge of the
// mask reaches across the margin on that side.
PixelBox OnCanvas(const PixelBox& box, int32_t width, int32_t height, const CornerMargins& m,
                  int32_t widthC, int32_t heightC) {
    return {box.minX == 0 ? 0 : box.minX + m.left, box.minY == 0 ? 0 : box.minY + m.top,
            box.maxX == width - 1 ? widthC - 1 : box.maxX + m.left,
            box.maxY == height - 1 ? heightC - 1 : box.maxY + m.top};
}

// The boxes of the first MaxCorners regions of the mask in the raster order
// of their first pixels; returns their number.  Regions of different bands
// never meet, so each band is labelled on its own, in order, until enough
// regions are found: the marks' rows, not the space between them.
int32_t FindMarkBoxes(const KernelTable& kernels, const uint8_t* mask, const CanvasShape& canvas,
                      const PixelBox* bands, int32_t bandCount, CornerWork* work,
                      PixelBox* boxes) {
    int32_t found = 0;
    for (int32_t i = 0; i < bandCount && found < MaxCorners; ++i) {
        const Window bandWindow = AroundBox(bands[i], CanvasWidth(canvas), CanvasHeight(canvas));
        int32_t count = 0;
        (void)LabelWindow(kernels, mask, canvas, bandWindow, work, &count);
        for (int32_t label = 1; label <= count && found < MaxCorners; ++label) {
            PixelPoint a{};
            PixelPoint b{};
            kernels.findLabelBox(work->labels, bandWindow.width, bandWindow.height, &a, &b,
                                 label);
            boxes[found++] = {a.x + bandWindow.x, a.y + bandWindow.y, b.x + bandWindow.x,
                              b.y + bandWindow.y};
        }
    }
    return found;
}

// Whether an object pixel of the box lies on a row of parity yOdd and a
// column of parity xOdd.
bool GridMeetsObject(const uint8_t* mask, int32_t width, PixelPoint topLeft,
                     PixelPoint bottomRight, int32_t xOdd, int32_t yOdd) {
    const int32_t firstY = topLeft.y + ((topLeft.y & 1) != yOdd ? 1 : 0);
    const int32_t firstX = topLeft.x + ((topLeft.x & 1) != xOdd ? 1 : 0);
    for (int32_t y = firstY; y <= bottomRight.y; y += 2) {
        const uint8_t* row = mask + static_cast<int64_t>(y) * width;
        for (int32_t x = firstX; x <= bottomRight.x; x += 2) {
            if (row[x] != 0) return true;
        }
    }
    return false;
}

// True when the margins of the coarse box are all 0, judged from the exact
// box of the object.  The coarse box lies inside the exact box whenever its
// four grid scans meet the object (the grid of even rows and columns, the
// columns counted down from the last one, the rows counted up from the last
// one); when one of them misses, its box is empty and margins follow.
bool NeedsNoMargins(const uint8_t* mask, int32_t width, int32_t height, PixelPoint topLeft,
                    PixelPoint bottomRight) {
    if (topLeft.x < MarginReach || topLeft.y < MarginReach) return false;
    if (int64_t{bottomRight.x} > int64_t{width} - MarginReach ||
        int64_t{bottomRight.y} > int64_t{height} - MarginReach) {
        return false;
    }
    const int32_t lastColumnOdd = (width - 1) & 1;
    const int32_t lastRowOdd = (height - 1) & 1;
    return GridMeetsObject(mask, width, topLeft, bottomRight, 0, 0) &&
           GridMeetsObject(mask, width, topLeft, bottomRight, lastColumnOdd, 0) &&
           GridMeetsObject(mask, width, topLeft, bottomRight, 0, lastRowOdd);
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

    PixelBox bands[MaxCorners] = {};
    int32_t bandCount = 0;
    PixelBox object{};
    const bool hasObject = FindBands(kernels, mask, width, height, bands, &bandCount, &object);
    const PixelPoint objectTopLeft{object.minX, object.minY};
    const PixelPoint objectBottomRight{object.maxX, object.maxY};
    // Marks far from every border need no margins, which the exact box
    // shows without a second pass over the mask; otherwise the margins
    // come from the coarse box.
    CornerMargins margins{0, 0, 0, 0};
    if (!hasObject || !NeedsNoMargins(mask, width, height, objectTopLeft, objectBottomRight)) {
        PixelPoint boxTopLeft{};
        PixelPoint boxBottomRight{};
        kernels.findMaskBox(mask, width, height, &boxTopLeft, &boxBottomRight, 2);
        margins = ChooseCornerMargins(boxTopLeft, boxBottomRight, width, height);
    }
    const int32_t left = margins.left;
    const int32_t top = margins.top;
    const int32_t right = margins.right;
    const int32_t bottom = margins.bottom;
    const int64_t canvasWidth = static_cast<int64_t>(width) + left + right;
    const int64_t canvasHeight = static_cast<int64_t>(height) + top + bottom;
    const int64_t area = CheckedArea(canvasWidth, canvasHeight);
    if (area < 0) return Status::Invalid;
    const int32_t widthC = static_cast<int32_t>(canvasWidth);
    const int32_t heightC = static_cast<int32_t>(canvasHeight);

    // The canvas is never built: only the windows the fit reads are copied
    // out of it, and the polygon is drawn in a window of its own.
    const CanvasShape canvas{width, height, left, top, right, bottom};
    if (!hasObject) return Status::Done;
    const PixelBox canvasObject = OnCanvas(object, width, height, margins, widthC, heightC);
    const Window marks = AroundBox(canvasObject, widthC, heightC);

    // The labelling sees one band's window at a time.
    int64_t bandArea = 0;
    for (int32_t i = 0; i < bandCount; ++i) {
        bands[i] = OnCanvas(bands[i], width, height, margins, widthC, heightC);
        bandArea = std::max(bandArea, WindowArea(AroundBox(bands[i], widthC, heightC)));
    }
    CornerWork work;
    if (!AllocateWork(&work, bandArea)) {
        ReleaseWork(&work);
        return Status::NoMemory;
    }

    PixelBox markBoxes[MaxCorners] = {};
    const int32_t n = FindMarkBoxes(kernels, mask, canvas, bands, bandCount, &work, markBoxes);
    if (n > 0) {
        // Regions are counted in the raster order of their first pixels, so
        // the marks kept are the first ones met from the top.
        PixelPoint found[MaxCorners] = {};
        const PlaneSet planes{plane0, plane1, plane2};
        for (int32_t k = 0; k < n; ++k) {
            const PixelBox& box = markBoxes[k];
            PixelPoint corner{(box.minX + box.maxX) >> 1, (box.minY + box.maxY) >> 1};
            // One refinement at the one block size, on the crop around the
            // corner; the centre of a box in the canvas is always served.
            (void)RefineCornerInCrop(kernels, &corner, planes, canvas, CornerBlockSize,
                                     /*singlePlane=*/false, work.cropRoom);
            found[k] = corner;
        }

        // Every pair is joined, always from the lower-indexed corner, so the
        // drawn outline does not depend on the direction of a line.  A line
        // with an end outside the canvas is left out.  The polygon's window
        // is measured before the mask is cleared, so that a failed
        // allocation still leaves the mask as it was.
        PixelBox outline{widthC, heightC, -1, -1};
        for (int32_t i = 0; i + 1 < n; ++i) {
            for (int32_t j = i + 1; j < n; ++j) {
                WidenByLine(found[i].x, found[i].y, found[j].x, found[j].y, widthC, heightC,
                            &outline);
            }
        }
        const bool drawn = outline.maxX >= 0;
        const Window polygon = drawn ? AroundBox(outline, widthC, heightC) : Window{0, 0, 0, 0};
        const int64_t outlineBytes = drawn ? OutlineFillRoomSize(found, n, outline) : 0;
        if (drawn) {
            work.outlineRoom = AllocateBytes(static_cast<size_t>(outlineBytes));
            if (work.outlineRoom == nullptr || !ReserveWindow(&work, WindowArea(polygon))) {
                ReleaseWork(&work);
                return Status::NoMemory;
            }
        }

        // Outside the marks' window the mask holds no object pixel, so
        // clearing the window clears the mask.  With fewer marks than the
        // most that are kept, every region was found, so each object pixel
        // lies in a mark's box and clearing the boxes is enough.
        if (n < MaxCorners) {
            for (int32_t k = 0; k < n; ++k) {
                const PixelBox& box = markBoxes[k];
                ClearBox(mask, canvas, {box.minX, box.minY, box.maxX - box.minX + 1,
                                        box.maxY - box.minY + 1});
            }
        } else {
            ClearBox(mask, canvas, marks);
        }
        if (drawn) {
            const OutlineWindow target = PolygonTarget(mask, canvas, polygon, &work);
            // Drawn in canvas coordinates, so that each line's rows are
            // those of the canvas.
            for (int32_t i = 0; i + 1 < n; ++i) {
                for (int32_t j = i + 1; j < n; ++j) {
                    (void)WalkLine(found[i].x, found[i].y, found[j].x, found[j].y, widthC, heightC,
                                   [&](int32_t x, int32_t y) {
                                       target.mask[static_cast<int64_t>(y - target.y) *
                                                       target.width +
                                                   (x - target.x)] = 1;
                                   });
                }
            }
            // The fill from the outline's spans gives the labelling's bytes
            // whenever it accepts the outline; the labelling decides the rest.
            if (!FillOutlineSpans(kernels, target, found, n, outline,
                                  {work.outlineRoom, outlineBytes})) {
                FillByLabelling(kernels, target, polygon, &work);
            }
            if (target.mask != mask) CopyWindowToImage(target, canvas, mask);
        }

        if (corners != nullptr) {
            for (int32_t k = 0; k < n; ++k) corners[k] = {found[k].x - left, found[k].y - top};
        }
        if (cornerCount != nullptr) *cornerCount = n;
    }

    ReleaseWork(&work);
    return Status::Done;
}

}  // namespace zefo
