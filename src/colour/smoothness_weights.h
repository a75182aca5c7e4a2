// Contrast-sensitive smoothness: what it costs to cut between two
// neighbouring pixels, high where their colours are alike and low across an
// edge, scaled to the image's own contrast.
#ifndef ZEFO_COLOUR_SMOOTHNESS_WEIGHTS_H
#define ZEFO_COLOUR_SMOOTHNESS_WEIGHTS_H

#include <cstdint>

namespace zefo {

// Squared colour differences are looked up in steps of 1 << WeightShift.
constexpr int32_t WeightShift = 4;
constexpr int32_t WeightLevels = 4096;

struct SmoothnessWeights {
    int32_t straight[WeightLevels];   // for a horizontal or vertical pair
    int32_t diagonal[WeightLevels];   // for a diagonal pair (farther apart)
};

inline int32_t SquaredDifference(const uint8_t* const* planes, int64_t a, int64_t b) {
    const int32_t d0 = planes[0][a] - planes[0][b];
    const int32_t d1 = planes[1][a] - planes[1][b];
    const int32_t d2 = planes[2][a] - planes[2][b];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Fills the tables for pairs whose mean squared difference is
// meanSquaredDifference: weight = strength * exp(-d^2 / (2 mean)) / distance,
// in the cost units of the colour model.
void FillSmoothnessWeights(SmoothnessWeights* weights, double meanSquaredDifference,
                           int32_t strength);

inline int32_t PairWeight(const SmoothnessWeights& weights, int32_t squaredDifference,
                          bool diagonal) {
    int32_t level = squaredDifference >> WeightShift;
    if (level >= WeightLevels) level = WeightLevels - 1;
    return diagonal ? weights.diagonal[level] : weights.straight[level];
}

}  // namespace zefo

#endif
