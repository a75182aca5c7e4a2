#include "colour/fit_colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/band_cut.h"
#include "colour/band_distance.h"
#include "colour/colour_model.h"
#include "colour/rough_stretches.h"
#include "colour/smoothness_weights.h"
#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

namespace {

// The band when the caller leaves it open: wide enough for the larger
// errors of a hand-drawn or tracked mask.
constexpr int32_t AutomaticBand = 16;

// Pixels this far (in pixels) from the boundary of the mask the colours
// are learnt from count fully; nearer ones, which the mask is less sure of,
// count less.
constexpr int32_t TrustDistance = 6;

constexpr int32_t NarrowBand = 2;
// The narrow cut may lie on edges a quarter weaker than the wide one's and
// still be kept: a wide cut finds some weaker path almost always, which for
// a nearly right mask is more often the colours' noise than a better edge.
constexpr double NarrowPreference = 1.25;
// The narrow cut keeps the rough label unless the colours disagree by more
// than a natural log per pixel of depth.
constexpr int32_t NarrowHold = ColourCostScale;

// A cut that moves the rough boundary by less than this on average (pixels
// relabelled per neighbour pair the rough boundary separates) has found a
// nearly right mask: the rough mask is kept whole when its boundary lies on
// edges at most RoughPreference times weaker.  Moves that small are mostly
// the cut trading a drawn outline for a slightly shorter one.
constexpr double SmallMove = 0.35;
constexpr double RoughPreference = 1.2;

// The colours are learnt again from a cut only when it relabelled more
// than 1 / MovedShare of the rough object: below that the benchmark finds
// the second model no better than the first.
constexpr int64_t MovedShare = 10;

// Learns the colours of labels inside sampled afresh.  Only region can hold
// pixels nearer than TrustDistance to the labels' boundary (everything
// beyond it lies farther than the band from the mask); near holds their
// distances (a limit of at least TrustDistance), or is null to have them
// measured into scratch.  False when a side has no samples.
bool LearnColours(ColourModel* model, const ColourImage& image, const uint8_t* labels,
                  const PixelBox& sampled, const PixelBox& region, const uint16_t* near,
                  uint16_t* scratch, uint16_t* trust) {
    constexpr int32_t Far = TrustDistance * DistanceStep;
    if (near == nullptr) {
        BoundaryDistance(labels, image.width, image.height, region, Far, scratch);
        near = scratch;
    }
    const int32_t sw = BoxWidth(sampled);
    const int32_t rw = BoxWidth(region);
    for (int32_t y = sampled.y0; y <= sampled.y1; ++y) {
        uint16_t* row = trust + static_cast<int64_t>(y - sampled.y0) * sw;
        for (int32_t x = 0; x < sw; ++x) row[x] = Far + DistanceStep;
        if (y < region.y0 || y > region.y1) continue;
        const uint16_t* inner = near + static_cast<int64_t>(y - region.y0) * rw;
        uint16_t* out = row + (region.x0 - sampled.x0);
        for (int32_t x = 0; x < rw; ++x) {
            out[x] = static_cast<uint16_t>(std::min<int32_t>(inner[x], Far) + DistanceStep);
        }
    }
    ClearColourModel(model);
    AddMaskSamples(model, image, labels, sampled, trust);
    return PrepareColourCosts(model);
}

// Whether the eight labels from at equal those one to the right of each and,
// when below is not null, the eight below.
bool SameLabels(const uint8_t* at, const uint8_t* below) {
    uint64_t here, right, under;
    std::memcpy(&here, at, sizeof(here));
    std::memcpy(&right, at + 1, sizeof(right));
    if (here != right) return false;
    if (below == nullptr) return true;
    std::memcpy(&under, below, sizeof(under));
    return here == under;
}

// How weak the image's edges are along the labels' boundary inside box: the
// mean of exp(-d^2 / 2m) over the neighbour pairs the boundary separates,
// d their colour difference and m the box's mean.  Labels without a
// boundary there count as weaker than any: a cut that loses the object
// must not win for having no edge to judge.
double BoundaryWeakness(const uint8_t* labels, const ColourImage& image, const PixelBox& box,
                        double meanSquared) {
    double sum = 0.0;
    int64_t pairs = 0;
    const double beta = meanSquared > 0.0 ? 0.5 / meanSquared : 0.0;
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        const uint8_t* row = labels + static_cast<int64_t>(y) * image.width;
        for (int32_t x = box.x0; x <= box.x1; ++x) {
            // Eight pixels at a time where no label changes to the right or
            // below: most of the box lies away from any boundary.
            if (x + 8 <= box.x1 && SameLabels(row + x, y < box.y1 ? row + x + image.width : nullptr)) {
                x += 7;
                continue;
            }
            const int64_t p = static_cast<int64_t>(y) * image.width + x;
            if (x < box.x1 && labels[p] != labels[p + 1]) {
                sum += std::exp(-beta * SquaredDifference(image.planes, p, p + 1));
                ++pairs;
            }
            if (y < box.y1 && labels[p] != labels[p + image.width]) {
                sum += std::exp(-beta * SquaredDifference(image.planes, p, p + image.width));
                ++pairs;
            }
        }
    }
    return pairs > 0 ? sum / static_cast<double>(pairs) : HUGE_VAL;
}

// The mean squared colour difference of horizontal and vertical neighbours
// in box, from every fourth row: enough for a scale.
double MeanSquaredDifference(const ColourImage& image, const PixelBox& box) {
    double sum = 0.0;
    int64_t pairs = 0;
    for (int32_t y = box.y0; y < box.y1; y += 4) {
        for (int32_t x = box.x0; x < box.x1; ++x) {
            const int64_t p = static_cast<int64_t>(y) * image.width + x;
            sum += SquaredDifference(image.planes, p, p + 1) +
                   SquaredDifference(image.planes, p, p + image.width);
            pairs += 2;
        }
    }
    return pairs > 0 ? sum / static_cast<double>(pairs) : 0.0;
}

// How labels differ from rough inside box: the pixels they differ at, the
// rough object's pixels and the neighbour pairs rough's boundary separates.
struct Moves {
    int64_t changed = 0;
    int64_t object = 0;
    int64_t pairs = 0;
};

Moves CountMoves(const uint8_t* labels, const uint8_t* rough, int32_t width,
                 const PixelBox& box) {
    Moves moves;
    const int32_t w = BoxWidth(box);
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        const uint8_t* at = labels + static_cast<int64_t>(y) * width + box.x0;
        const uint8_t* was = rough + static_cast<int64_t>(y) * width + box.x0;
        // Row sums of at most a box's width fit 32 bits; plain loops over
        // a row vectorise.
        int32_t changed = 0, object = 0, pairs = 0;
        for (int32_t x = 0; x < w; ++x) {
            changed += at[x] != was[x];
            object += was[x];
        }
        for (int32_t x = 0; x + 1 < w; ++x) pairs += was[x] != was[x + 1];
        if (y < box.y1) {
            for (int32_t x = 0; x < w; ++x) pairs += was[x] != was[x + width];
        }
        moves.changed += changed;
        moves.object += object;
        moves.pairs += pairs;
    }
    return moves;
}

// Whether the labels differ from the rough ones inside box at more than
// MovedShare of the rough object's pixels there.
bool MovedMuch(const uint8_t* labels, const uint8_t* rough, int32_t width, const PixelBox& box) {
    const Moves moves = CountMoves(labels, rough, width, box);
    return moves.changed * MovedShare > moves.object;
}

// How far labels moved rough's boundary inside box on average: the pixels
// relabelled per neighbour pair that boundary separates.
double MeanMove(const uint8_t* labels, const uint8_t* rough, int32_t width, const PixelBox& box) {
    const Moves moves = CountMoves(labels, rough, width, box);
    return moves.pairs > 0 ? static_cast<double>(moves.changed) / static_cast<double>(moves.pairs)
                           : HUGE_VAL;
}

void CopyBox(uint8_t* target, const uint8_t* source, int32_t width, const PixelBox& box) {
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        const int64_t row = static_cast<int64_t>(y) * width + box.x0;
        std::memcpy(target + row, source + row, static_cast<size_t>(BoxWidth(box)));
    }
}

}  // namespace

Status FitColour(uint8_t* mask, const ColourImage& image, const PixelBox& box,
                  const ColourSettings& settings) {
    const int64_t area = static_cast<int64_t>(image.width) * image.height;
    auto* rough = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
    auto* result = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
    ColourModel model{};
    Status status = rough != nullptr && result != nullptr ? CreateColourModel(&model)
                                                           : Status::NoMemory;
    if (status != Status::Done) {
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
        auto* trust = static_cast<uint16_t*>(AllocateBytes(
            sizeof(uint16_t) * static_cast<size_t>(BoxWidth(sampled)) * BoxHeight(sampled)));
        // Every cut starts from the rough mask: its band is measured once.
        const size_t regionBytes =
            sizeof(uint16_t) * static_cast<size_t>(BoxWidth(region)) * BoxHeight(region);
        auto* distances = static_cast<uint16_t*>(AllocateBytes(regionBytes));
        auto* scratch = static_cast<uint16_t*>(AllocateBytes(regionBytes));
        if (trust == nullptr || distances == nullptr || scratch == nullptr) {
            status = Status::NoMemory;
        } else {
            BoundaryDistance(rough, image.width, image.height, region,
                             std::min(std::max(band, TrustDistance) * DistanceStep, 65535),
                             distances);
        }
        // The cuts share their buffers.
        BandWorkspace workspace{};
        BandCutSettings cut{band, settings.smoothness, settings.anchor};
        bool ready = status == Status::Done && LearnColours(&model, image, rough, sampled, region, distances,
                                                             scratch, trust);
        for (int32_t i = 0; ready && i < settings.iterations && status == Status::Done; ++i) {
            cut.coarseKept = 0;
            if (i > 0) {
                // A cut that moved little would teach the model little new;
                // with the colours as they were, the coarse cut would come
                // out as it did.
                if (!MovedMuch(result, rough, image.width, region)) {
                    cut.coarseKept = 1;
                } else {
                    if (!LearnColours(&model, image, result, sampled, region, nullptr, scratch,
                                      trust)) {
                        break;
                    }
                    CopyBox(result, rough, image.width, region);
                }
            }
            // The colours are learnt well enough from a coarse cut; only the
            // last one is refined.
            cut.refine = i + 1 == settings.iterations ? 1 : 0;
            status = CutBand(result, image, &model, region, cut, distances, &workspace);
        }
        if (status == Status::Done && ready) {
            status = KeepRoughStretches(result, rough, image, &model, region);
        }
        // With the band left open, a cut that stays within NarrowBand of
        // the rough boundary is kept instead when its boundary lies on
        // edges about as strong: a wide band lets the cut wander where the
        // object and the background share colours, which a nearly right
        // mask does not need.
        if (settings.bandWidth == 0 && status == Status::Done && ready) {
            auto* narrow = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
            if (narrow == nullptr) {
                status = Status::NoMemory;
            } else {
                std::memcpy(narrow, rough, static_cast<size_t>(area));
                BandCutSettings near{NarrowBand, settings.smoothness, settings.anchor};
                near.hold = NarrowHold;
                status = CutBand(narrow, image, &model, region, near, distances, &workspace);
                // Both cuts are compared as they come back, with the rough
                // boundary kept wherever it was the better one.
                if (status == Status::Done) {
                    status = KeepRoughStretches(narrow, rough, image, &model, region);
                }
                const double contrast = MeanSquaredDifference(image, region);
                if (status == Status::Done) {
                    // The result's weakness is that of whichever cut it keeps.
                    double resultWeakness = BoundaryWeakness(result, image, region, contrast);
                    const double narrowWeakness = BoundaryWeakness(narrow, image, region, contrast);
                    if (narrowWeakness < NarrowPreference * resultWeakness) {
                        CopyBox(result, narrow, image.width, region);
                        resultWeakness = narrowWeakness;
                    }
                    if (MeanMove(result, rough, image.width, region) <= SmallMove &&
                        BoundaryWeakness(rough, image, region, contrast) <
                            RoughPreference * resultWeakness) {
                        CopyBox(result, rough, image.width, region);
                    }
                }
                ReleaseBytes(narrow);
            }
        }
        ReleaseBandWorkspace(&workspace);
        ReleaseBytes(trust);
        ReleaseBytes(distances);
        ReleaseBytes(scratch);
    }
    if (status == Status::Done) std::memcpy(mask, result, static_cast<size_t>(area));
    ReleaseColourModel(&model);
    ReleaseBytes(rough);
    ReleaseBytes(result);
    return status;
}

}  // namespace zefo
