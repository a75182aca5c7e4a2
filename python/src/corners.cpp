/*
 * Passes gathered planes to the library's corner functions and hands the resulting coordinates
 * back. Both functions write coordinates to the caller only after the last library call has
 * returned ZEFO_OK, so a failure leaves them as they were.
 */
#include "corners.h"

#include "zefo_obj.h"

namespace {

ImagePlanes RecordOf(const ContiguousPlanes& planes) {
    return ImagePlanes{planes.planes[0], planes.planes[1], planes.planes[2]};
}

}  // namespace

int32_t FitCornerMarks(uint8_t* mask, const ContiguousPlanes& planes, int32_t width, int32_t height,
                       int32_t* cornerX, int32_t* cornerY, int32_t* count) {
    *count = 0;
    const ImagePlanes record = RecordOf(planes);
    CornerPoint corners[kMaxCornerMarks];
    int32_t found = 0;
    // The corners have to be taken before CornerFitting runs, because that call replaces the marks
    // in the same mask by the filled polygon.
    int32_t status = FindMarkCorners(mask, record, width, height, corners, &found, nullptr);
    if (status != ZEFO_OK) return status;
    status = CornerFitting(mask, &record, width, height);
    if (status != ZEFO_OK) return status;
    for (int32_t k = 0; k < found; ++k) {
        cornerX[k] = corners[k].x;
        cornerY[k] = corners[k].y;
    }
    *count = found;
    return ZEFO_OK;
}

int32_t RefineOneCorner(const ContiguousPlanes& planes, int32_t width, int32_t height, int32_t* x,
                        int32_t* y, int32_t blockSize) {
    // The image as it is: no margins.
    CornerPoint corner{*x, *y};
    const int32_t status = RefineOnCanvas(RecordOf(planes), width, height, MarkMargins{0, 0, 0, 0},
                                          blockSize, &corner, 1);
    if (status != ZEFO_OK) return status;
    *x = corner.x;
    *y = corner.y;
    return ZEFO_OK;
}
