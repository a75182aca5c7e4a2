// The BoundaryFitting exports: decode the block-size code and the mode into
// the driver's settings; everything else is fixed.  The workspace form gives
// the driver the host's working memory and returns the same bytes.
#include "api/fitting_workspace.h"
#include "api/public_status.h"
#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "base/types.h"
#include "boundary/fit_boundary.h"
#include "zefo_obj.h"

namespace zefo {
namespace {

int32_t StartingBlockSize(int32_t sizeCode) {
    if (sizeCode == 3) return 32;
    if (sizeCode == 2) return 16;
    if (sizeCode == 1) return 8;
    return 4;
}

// Mode 0 is the fast fit (even positions, plain subsampling, early
// acceptance), mode 1 the balanced one; every other value, negative ones
// included, is the precise fit.
BoundarySettings SettingsFor(int32_t sizeCode, int32_t mode) {
    BoundarySettings settings{};
    settings.blockSize = StartingBlockSize(sizeCode);
    settings.minBlockSize = 4;
    if (mode == 0) {
        settings.acceptFactor = 16;
        settings.evenOnly = true;
        settings.averaging = false;
        settings.smoothBetweenLevels = false;
        settings.quarterSteps = true;
    } else if (mode == 1) {
        settings.acceptFactor = 8;
        settings.evenOnly = true;
        settings.averaging = true;
        settings.smoothBetweenLevels = true;
        settings.quarterSteps = true;
    } else {
        settings.acceptFactor = 0;
        settings.evenOnly = false;
        settings.averaging = true;
        settings.smoothBetweenLevels = true;
        settings.quarterSteps = false;
    }
    return settings;
}

int Fit(Workspace* workspace, unsigned char* mask, const ImagePlanes* planes, int width, int height,
        const int* topLeft, const int* bottomRight, int sizeCode, int mode) {
    if (mask == nullptr || planes == nullptr || planes->plane0 == nullptr ||
        planes->plane1 == nullptr || planes->plane2 == nullptr || topLeft == nullptr ||
        bottomRight == nullptr) {
        return ZEFO_INVALID_ARGUMENT;
    }
    if (CheckedArea(width, height) < 0) return ZEFO_INVALID_ARGUMENT;
    const BoundarySettings settings = SettingsFor(sizeCode, mode);
    // The kernels are chosen once; every pass and reduction of the call runs them.
    const Status status = FitBoundary(SelectKernels(DetectMmx()), mask, planes->plane0,
                                      planes->plane1, planes->plane2, width, height, topLeft,
                                      bottomRight, &settings, nullptr, workspace);
    return PublicStatus(status);
}

}  // namespace
}  // namespace zefo

extern "C" ZEFO_API int BoundaryFitting(unsigned char* mask, const ImagePlanes* planes, int width,
                                        int height, const int* topLeft, const int* bottomRight,
                                        int sizeCode, int mode) {
    return zefo::Fit(nullptr, mask, planes, width, height, topLeft, bottomRight, sizeCode, mode);
}

extern "C" ZEFO_API int BoundaryFittingWithWorkspace(FittingWorkspace* workspace,
                                                     unsigned char* mask, const ImagePlanes* planes,
                                                     int width, int height, const int* topLeft,
                                                     const int* bottomRight, int sizeCode,
                                                     int mode) {
    if (workspace == nullptr) return ZEFO_INVALID_ARGUMENT;
    return zefo::Fit(&workspace->memory, mask, planes, width, height, topLeft, bottomRight,
                     sizeCode, mode);
}
