// The corner fitting export: marks near the corners of a polygonal object
// become the filled polygon of the refined corners.
//
// Every pointer the driver reads is checked first, and the sizes must give
// 32-bit byte counts; a refused call touches nothing.
#include "api/public_status.h"
#include "base/types.h"
#include "corner/fit_corners.h"
#include "zefo_obj.h"

extern "C" ZEFO_API int CornerFitting(unsigned char* mask, const ImagePlanes* planes,
                                      int width, int height) {
    if (mask == nullptr || planes == nullptr || planes->plane0 == nullptr ||
        planes->plane1 == nullptr || planes->plane2 == nullptr) {
        return ZEFO_INVALID_ARGUMENT;
    }
    if (CheckedArea(width, height) < 0) return ZEFO_INVALID_ARGUMENT;
    // The driver's settings are fixed: 16 x 16 corner blocks refined at that
    // one size, all three planes, averaged phase images in all four phases.
    return PublicStatus(FitCorners(mask, planes->plane0, planes->plane1, planes->plane2, width, height,
                      /*corners=*/nullptr, /*cornerCount=*/nullptr));
}
