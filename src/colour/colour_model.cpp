#include "colour/colour_model.h"

#include <cmath>
#include <cstring>

#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

namespace {

constexpr size_t HistogramBytes = sizeof(float) * ColourBins;

// [1 2 1] / 4 along one axis of the cube (stride 1, ColourLevels or
// ColourLevels^2), from source into target; the ends repeat themselves.
void SmoothAxis(const float* source, float* target, int32_t stride) {
    const int32_t span = stride * ColourLevels;
    for (int32_t base = 0; base < ColourBins; base += span) {
        for (int32_t level = 0; level < ColourLevels; ++level) {
            const int32_t at = base + level * stride;
            const float* here = source + at;
            const float* before = level > 0 ? here - stride : here;
            const float* after = level < ColourLevels - 1 ? here + stride : here;
            float* out = target + at;
            for (int32_t i = 0; i < stride; ++i) {
                out[i] = 0.25f * before[i] + 0.5f * here[i] + 0.25f * after[i];
            }
        }
    }
}

// counts -> target, with scratch for the middle pass.
void SmoothCube(const float* counts, float* target, float* scratch) {
    SmoothAxis(counts, target, 1);
    SmoothAxis(target, scratch, ColourLevels);
    SmoothAxis(scratch, target, ColourLevels * ColourLevels);
}

}  // namespace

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
    int64_t objectCount = 0;
    int64_t backgroundCount = 0;
    const int32_t w = BoxWidth(box);
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        const int64_t row = static_cast<int64_t>(y) * image.width;
        const uint8_t* p0 = image.planes[0] + row;
        const uint8_t* p1 = image.planes[1] + row;
        const uint8_t* p2 = image.planes[2] + row;
        const uint8_t* m = mask + row;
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
    if (!(model->objectTotal > 0.0f) || !(model->backgroundTotal > 0.0f)) return false;
    SmoothCube(model->object, model->smoothObject, model->scratch);
    SmoothCube(model->background, model->smoothBackground, model->scratch);
    return true;
}

int32_t ComputeLogOdds(const ColourModel& model, int32_t bin) {
    // A colour never seen on one side still has a small chance there.
    constexpr float Floor = 0.05f;
    const float object = (model.smoothObject[bin] + Floor) / model.objectTotal;
    const float background = (model.smoothBackground[bin] + Floor) / model.backgroundTotal;
    float odds = std::log(object / background) * static_cast<float>(ColourCostScale);
    if (odds > ColourMaxLogOdds) odds = ColourMaxLogOdds;
    if (odds < -ColourMaxLogOdds) odds = -ColourMaxLogOdds;
    return static_cast<int32_t>(std::lround(odds));
}

}  // namespace zefo
