/*
 * Learns how object and background colours differ from two weighted histograms over a cube of
 * colour bins, and turns them into log odds per bin. Samples pile up through AddMaskSamples, with
 * clearing or fading between rounds. PrepareColourCosts then resets the costs and smooths both
 * histograms inside the box of bins in use, and ComputeLogOdds reads those smoothed tables
 * together with the totals. Any change to the counts therefore needs a new PrepareColourCosts
 * before odds are asked for, and its false return means there are no usable odds.
 */
#include "colour/colour_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

namespace {

constexpr size_t HistogramBytes = sizeof(float) * ColourBins;

// What a bin just outside the smoothed box holds.
constexpr float NoCounts[ColourLevels * ColourLevels] = {};

// [1 2 1] / 4 along one axis of a box of bins packed from the cube (extent
// size, the axis's stride in the box stride), from source into target.  At
// the cube's ends a bin repeats itself; beyond the box's other ends lie bins
// without counts.
void SmoothAxis(const float* source, float* target, int32_t count, int32_t size,
                int32_t stride, bool cubeStart, bool cubeEnd) {
    const int32_t span = stride * size;
    for (int32_t base = 0; base < count; base += span) {
        for (int32_t level = 0; level < size; ++level) {
            const int32_t at = base + level * stride;
            const float* here = source + at;
            // A missing neighbour is the bin itself at the cube's end, so no weight is lost there:
            // counts 4, 0 become 3, 1. Elsewhere it is NoCounts, which is long enough because
            // stride never exceeds two full axes of levels.
            const float* before = level > 0 ? here - stride : cubeStart ? here : NoCounts;
            const float* after = level < size - 1 ? here + stride : cubeEnd ? here : NoCounts;
            float* out = target + at;
            for (int32_t i = 0; i < stride; ++i) {
                out[i] = 0.25f * before[i] + 0.5f * here[i] + 0.25f * after[i];
            }
        }
    }
}

// counts (the whole cube) -> target, packed in the box low / size, with
// scratch for the middle passes: along the third plane's levels, the
// second's, then the first's.
void SmoothCube(const float* counts, float* target, float* scratch, const int32_t* low,
                const int32_t* size) {
    const int32_t count = size[0] * size[1] * size[2];
    float* packed = scratch;
    for (int32_t a = 0; a < size[0]; ++a) {
        for (int32_t b = 0; b < size[1]; ++b) {
            const float* from = counts + ((low[0] + a) * ColourLevels + low[1] + b) * ColourLevels + low[2];
            float* to = packed + (a * size[1] + b) * size[2];
            for (int32_t c = 0; c < size[2]; ++c) to[c] = from[c];
        }
    }
    auto start = [&](int32_t axis) { return low[axis] == 0; };
    auto end = [&](int32_t axis) { return low[axis] + size[axis] == ColourLevels; };
    // Each pass reads unsmoothed neighbours, so source and target must differ. The data goes from
    // scratch to target, back to scratch, and ends in target; the second pass overwrites the
    // packed counts, which are no longer needed by then.
    SmoothAxis(packed, target, count, size[2], 1, start(2), end(2));
    SmoothAxis(target, scratch, count, size[1], size[2], start(1), end(1));
    SmoothAxis(scratch, target, count, size[0], size[1] * size[2], start(0), end(0));
}

}  // namespace

// On NoMemory whatever was obtained is given back and the model is left reset. On Done only the
// histograms and totals are set; the costs and smoothed tables hold nothing meaningful until
// PrepareColourCosts.
Status CreateColourModel(ColourModel* model) {
    *model = ColourModel{};
    model->object = static_cast<float*>(AllocateBytes(HistogramBytes));
    model->background = static_cast<float*>(AllocateBytes(HistogramBytes));
    model->costs = static_cast<int16_t*>(AllocateBytes(sizeof(int16_t) * ColourBins));
    model->smoothObject = static_cast<float*>(AllocateBytes(HistogramBytes));
    model->smoothBackground = static_cast<float*>(AllocateBytes(HistogramBytes));
    model->scratch = static_cast<float*>(AllocateBytes(HistogramBytes));
    if (model->object == nullptr || model->background == nullptr || model->costs == nullptr ||
        model->smoothObject == nullptr || model->smoothBackground == nullptr || model->scratch == nullptr) {
        ReleaseColourModel(model);
        return Status::NoMemory;
    }
    ClearColourModel(model);
    return Status::Done;
}

void ReleaseColourModel(ColourModel* model) {
    ReleaseBytes(model->object);
    ReleaseBytes(model->background);
    ReleaseBytes(model->costs);
    ReleaseBytes(model->smoothObject);
    ReleaseBytes(model->smoothBackground);
    ReleaseBytes(model->scratch);
    *model = ColourModel{};
}

void ClearColourModel(ColourModel* model) {
    std::memset(model->object, 0, HistogramBytes);
    std::memset(model->background, 0, HistogramBytes);
    model->objectTotal = 0.0f;
    model->backgroundTotal = 0.0f;
}

// Scales counts and totals alike, so each bin keeps its share while later samples weigh more: with
// keep 0.5, 8 of 100 becomes 4 of 50. Costs and smoothed tables stay as they were.
void FadeColourModel(ColourModel* model, float keep) {
    for (int32_t bin = 0; bin < ColourBins; ++bin) {
        model->object[bin] *= keep;
        model->background[bin] *= keep;
    }
    model->objectTotal *= keep;
    model->backgroundTotal *= keep;
}

void AddMaskSamples(ColourModel* model, const ColourImage& image, const uint8_t* mask,
                    const PixelBox& box, const uint16_t* weights) {
    // Totals are gathered as integers and converted once, since a float at 16777216 no longer
    // changes when 1 is added.
    int64_t objectCount = 0;
    int64_t backgroundCount = 0;
    const int32_t w = BoxWidth(box);
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        const int64_t row = static_cast<int64_t>(y) * image.width;
        const uint8_t* p0 = image.planes[0] + row;
        const uint8_t* p1 = image.planes[1] + row;
        const uint8_t* p2 = image.planes[2] + row;
        const uint8_t* m = mask + row;
        // Weights are packed to the box while the mask and planes span the image; taking off
        // box.x0 lets the image's x index all of them.
        const uint16_t* weight =
            weights != nullptr ? weights + static_cast<int64_t>(y - box.y0) * w - box.x0 : nullptr;
        for (int32_t x = box.x0; x <= box.x1; ++x) {
            const int32_t bin = ColourBin(p0[x], p1[x], p2[x]);
            const int32_t count = weight != nullptr ? weight[x] : 1;
            if (m[x] != 0) {
                model->object[bin] += static_cast<float>(count);
                objectCount += count;
            } else {
                model->background[bin] += static_cast<float>(count);
                backgroundCount += count;
            }
        }
    }
    model->objectTotal += static_cast<float>(objectCount);
    model->backgroundTotal += static_cast<float>(backgroundCount);
}

bool PrepareColourCosts(ColourModel* model) {
    for (int32_t bin = 0; bin < ColourBins; ++bin) model->costs[bin] = INT16_MIN;
    // ComputeLogOdds divides by both totals, so each side needs samples. The negated test also
    // turns away NaN.
    if (!(model->objectTotal > 0.0f) || !(model->backgroundTotal > 0.0f)) return false;
    // The box of bins either side counted, grown by the one level that
    // smoothing reaches along each plane.
    int32_t first[3] = {ColourLevels, ColourLevels, ColourLevels};
    int32_t last[3] = {-1, -1, -1};
    for (int32_t bin = 0; bin < ColourBins; ++bin) {
        if (model->object[bin] == 0.0f && model->background[bin] == 0.0f) continue;
        const int32_t level[3] = {bin / (ColourLevels * ColourLevels),
                                  bin / ColourLevels % ColourLevels, bin % ColourLevels};
        for (int32_t i = 0; i < 3; ++i) {
            first[i] = std::min(first[i], level[i]);
            last[i] = std::max(last[i], level[i]);
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (last[i] < 0) {
            model->smoothLow[i] = 0;
            model->smoothSize[i] = 0;
            continue;
        }
        // Counted levels 5 to 7 give low 4 and size 5, or size 4 if 7 is the cube's last level.
        // Beyond this box the smoothed counts are exactly zero, so they need no storage.
        model->smoothLow[i] = std::max(first[i] - 1, 0);
        model->smoothSize[i] = std::min(last[i] + 1, ColourLevels - 1) - model->smoothLow[i] + 1;
    }
    // Positive totals can outlast the bins, for instance when repeated fading rounds small counts
    // down to zero. Every bin then lies outside the box and gets its odds from the floor alone.
    if (model->smoothSize[0] == 0) return true;
    SmoothCube(model->object, model->smoothObject, model->scratch, model->smoothLow,
               model->smoothSize);
    SmoothCube(model->background, model->smoothBackground, model->scratch, model->smoothLow,
               model->smoothSize);
    return true;
}

int32_t ComputeLogOdds(const ColourModel& model, int32_t bin) {
    // A colour never seen on one side still has a small chance there.
    constexpr float Floor = 0.05f;
    float smoothObject = 0.0f;
    float smoothBackground = 0.0f;
    const int32_t level[3] = {bin / (ColourLevels * ColourLevels), bin / ColourLevels % ColourLevels,
                              bin % ColourLevels};
    int32_t packed = 0;
    bool inside = true;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t at = level[i] - model.smoothLow[i];
        inside = inside && at >= 0 && at < model.smoothSize[i];
        // Same index order as SmoothCube's packing; the value is meaningful only while inside
        // holds.
        packed = packed * model.smoothSize[i] + at;
    }
    if (inside) {
        smoothObject = model.smoothObject[packed];
        smoothBackground = model.smoothBackground[packed];
    }
    // Positive odds favour the object. The floor keeps the logarithm finite, but a colour unseen
    // on both sides is not neutral: with totals of 100 object and 300 background, the ratio is 3,
    // leaning towards the object.
    const float object = (smoothObject + Floor) / model.objectTotal;
    const float background = (smoothBackground + Floor) / model.backgroundTotal;
    float odds = std::log(object / background) * static_cast<float>(ColourCostScale);
    if (odds > ColourMaxLogOdds) odds = ColourMaxLogOdds;
    if (odds < -ColourMaxLogOdds) odds = -ColourMaxLogOdds;
    return static_cast<int32_t>(std::lround(odds));
}

}  // namespace zefo
