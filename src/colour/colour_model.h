// The colour model of the colour fit: one histogram of the object's colours
// and one of the background's, and from them the cost of calling a colour
// object rather than background.  A model is built from a mask and can be
// carried from frame to frame: fade the old counts, add the new frame's.
#ifndef ZEFO_COLOUR_COLOUR_MODEL_H
#define ZEFO_COLOUR_COLOUR_MODEL_H

#include <cstdint>

#include "base/status.h"

#include "colour/colour_image.h"

namespace zefo {

// 32 levels per plane: fine enough to tell close colours apart, coarse
// enough that a few thousand pixels fill the bins they need.
constexpr int32_t ColourBinShift = 3;
constexpr int32_t ColourLevels = 256 >> ColourBinShift;
constexpr int32_t ColourBins = ColourLevels * ColourLevels * ColourLevels;

// Costs are integers in units of 1/ColourCostScale of a natural log.
constexpr int32_t ColourCostScale = 16;

struct ColourModel {
    float* object;        // ColourBins counts each
    float* background;
    float objectTotal;
    float backgroundTotal;
    // Filled by PrepareColourCosts: the smoothed counts (the counts
    // themselves stay raw, so that a model carried over frames is not
    // smoothed again and again) and the object's log-odds per bin, computed
    // on demand.  The smoothed counts are kept for the box of bins that
    // smoothing reaches from the counted ones (first level and extent per
    // plane, packed in that box); every bin outside it smooths to 0.
    float* smoothObject;
    float* smoothBackground;
    int16_t* costs;
    float* scratch;
    int32_t smoothLow[3];
    int32_t smoothSize[3];
};

inline int32_t ColourBin(uint8_t a, uint8_t b, uint8_t c) {
    return ((a >> ColourBinShift) * ColourLevels + (b >> ColourBinShift)) * ColourLevels +
           (c >> ColourBinShift);
}

// Allocates an empty model; Done or NoMemory (then the model
// holds nothing to release).
Status CreateColourModel(ColourModel* model);
void ReleaseColourModel(ColourModel* model);

// Forgets every count.
void ClearColourModel(ColourModel* model);
// Multiplies every count by keep (0..1), so that newer frames weigh more.
void FadeColourModel(ColourModel* model, float keep);
// Counts every pixel of box: a nonzero mask byte as object, zero as
// background; weights (BoxWidth x BoxHeight, or null for 1 each) says how
// much each pixel counts.
void AddMaskSamples(ColourModel* model, const ColourImage& image, const uint8_t* mask,
                    const PixelBox& box, const uint16_t* weights = nullptr);

// Smooths the counts lightly and readies the costs; call after the counts
// change and before ObjectLogOdds.  False when either side has no samples.
bool PrepareColourCosts(ColourModel* model);

// How much more likely the colour is on the object than in the background,
// as a scaled natural log clamped to +-ColourMaxLogOdds.
constexpr int32_t ColourMaxLogOdds = 8 * ColourCostScale;
int32_t ComputeLogOdds(const ColourModel& model, int32_t bin);
inline int32_t ObjectLogOdds(ColourModel& model, int32_t bin) {
    int16_t& cached = model.costs[bin];
    if (cached == INT16_MIN) cached = static_cast<int16_t>(ComputeLogOdds(model, bin));
    return cached;
}

}  // namespace zefo

#endif
