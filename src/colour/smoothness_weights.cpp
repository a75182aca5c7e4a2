#include "colour/smoothness_weights.h"

#include <cmath>

#include "colour/colour_model.h"

namespace zefo {

void FillSmoothnessWeights(SmoothnessWeights* weights, double meanSquaredDifference,
                           int32_t strength) {
    const double beta = meanSquaredDifference > 0.0 ? 0.5 / meanSquaredDifference : 0.0;
    const double scale = static_cast<double>(strength) * ColourCostScale;
    int32_t level = 0;
    for (; level < WeightLevels; ++level) {
        // The middle of the step the level stands for.
        const double d2 = (static_cast<double>(level) + 0.5) * (1 << WeightShift);
        const double w = scale * std::exp(-beta * d2);
        weights->straight[level] = static_cast<int32_t>(std::lround(w));
        weights->diagonal[level] = static_cast<int32_t>(std::lround(w * std::sqrt(0.5)));
        // The weights only fall with the difference: once both round to
        // nothing, so do all the rest.
        if (weights->straight[level] == 0 && weights->diagonal[level] == 0) break;
    }
    for (++level; level < WeightLevels; ++level) {
        weights->straight[level] = 0;
        weights->diagonal[level] = 0;
    }
}

}  // namespace zefo
