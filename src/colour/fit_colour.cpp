#include "colour/fit_colour.h"

#include <cstring>

#include "colour/band_cut.h"
#include "colour/colour_model.h"
#include "base/allocate.h"
#include "base/status.h"
#include "base/types.h"

namespace zefo {

namespace {

// The band when the caller leaves it open: wide enough for the larger
// errors of a hand-drawn or tracked mask.
constexpr int32_t AutomaticBand = 16;

void CopyBox(uint8_t* target, const uint8_t* source, int32_t width, const PixelBox& box) {
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        const int64_t row = static_cast<int64_t>(y) * width + box.x0;
        std::memcpy(target + row, source + row, static_cast<size_t>(BoxWidth(box)));
    }
}

}  // namespace

int32_t FitColour(uint8_t* mask, const ColourImage& image, const PixelBox& box,
                  const ColourSettings& settings) {
    const int64_t area = static_cast<int64_t>(image.width) * image.height;
    auto* rough = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
    auto* result = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
    ColourModel model{};
    int32_t status = rough != nullptr && result != nullptr ? CreateColourModel(&model)
                                                           : StatusNoMemory;
    if (status != StatusDone) {
        ReleaseBytes(rough);
        ReleaseBytes(result);
        return status;
    }
    for (int64_t i = 0; i < area; ++i) rough[i] = mask[i] != 0 ? 1 : 0;
    std::memcpy(result, rough, static_cast<size_t>(area));

    const PixelBox bounds = MaskBounds(rough, image.width, box);
    if (!BoxEmpty(bounds)) {
        const int32_t band = settings.bandWidth > 0 ? settings.bandWidth : AutomaticBand;
        const PixelBox region = GrowBox(bounds, band + 1, box);
        // The background's colours from a wider ring than the band, so that
        // the model knows what lies just beyond it.
        const PixelBox sampled = GrowBox(bounds, 2 * band + 8, box);
        AddMaskSamples(&model, image, rough, sampled);
        const BandCutSettings cut{band, settings.smoothness};
        bool ready = PrepareColourCosts(&model);
        for (int32_t i = 0; ready && i < settings.iterations && status == StatusDone; ++i) {
            if (i > 0) {
                ClearColourModel(&model);
                AddMaskSamples(&model, image, result, sampled);
                ready = PrepareColourCosts(&model);
                if (!ready) break;
                CopyBox(result, rough, image.width, region);
            }
            status = CutBand(result, image, &model, region, cut);
        }
    }
    if (status == StatusDone) std::memcpy(mask, result, static_cast<size_t>(area));
    ReleaseColourModel(&model);
    ReleaseBytes(rough);
    ReleaseBytes(result);
    return status;
}

}  // namespace zefo
