// The ColourFitting export: checks the arguments and the options record and
// hands the fit to the colour driver.
#include "api/public_status.h"
#include "base/types.h"
#include "colour/fit_colour.h"
#include "zefo_obj.h"

namespace {

// Both ends count as inside, so an option of 0 passes and reaches the tests that keep a default.
bool InRange(int32_t value, int32_t lo, int32_t hi) { return value >= lo && value <= hi; }

}  // namespace

extern "C" ZEFO_API int ColourFitting(unsigned char* mask, const ImagePlanes* planes, int width,
                                      int height, const int* topLeft, const int* bottomRight,
                                      const ColourOptions* options) {
    if (mask == nullptr || planes == nullptr || planes->plane0 == nullptr ||
        planes->plane1 == nullptr || planes->plane2 == nullptr || topLeft == nullptr ||
        bottomRight == nullptr) {
        return ZEFO_INVALID_ARGUMENT;
    }
    if (zefo::CheckedArea(width, height) < 0) return ZEFO_INVALID_ARGUMENT;
    // With a null options pointer these three values go to the driver unchanged: band width 0 and
    // the two library defaults.
    zefo::ColourSettings settings{0, zefo::DefaultSmoothness, zefo::DefaultIterations};
    if (options != nullptr) {
        if (!InRange(options->bandWidth, 0, zefo::MaxBandWidth) ||
            !InRange(options->smoothness, 0, ZEFO_COLOUR_MAX_SMOOTHNESS) ||
            !InRange(options->iterations, 0, ZEFO_COLOUR_MAX_ITERATIONS)) {
            return ZEFO_INVALID_ARGUMENT;
        }
        // The band width is copied even when it is 0, whereas 0 in the next two fields means the
        // default stays. Negative values were refused above.
        settings.bandWidth = options->bandWidth;
        if (options->smoothness > 0) settings.smoothness = options->smoothness;
        if (options->iterations > 0) settings.iterations = options->iterations;
    }
    // The box includes its last column and row: a 640 x 480 image gives 0, 0 to 639, 479.
    zefo::PixelBox box{0, 0, width - 1, height - 1};
    // One negative coordinate among the four is enough to ignore both points and fit within the
    // full image.
    if (topLeft[0] >= 0 && topLeft[1] >= 0 && bottomRight[0] >= 0 && bottomRight[1] >= 0) {
        box = zefo::GrowBox({topLeft[0], topLeft[1], bottomRight[0], bottomRight[1]}, 0, box);
    }
    const zefo::ColourImage image{{planes->plane0, planes->plane1, planes->plane2}, width, height};
    return zefo::PublicStatus(zefo::FitColour(mask, image, box, settings));
}
