// The tracker: each frame's mask is the previous result moved by the
// object's own motion, then fitted within a band around it.
#include "tracking/tracker.h"

#include <cstring>

#include "colour/band_cut.h"
#include "colour/fit_colour.h"
#include "imaging/phase_images.h"
#include "base/allocate.h"
#include "base/status.h"
#include "tracking/motion.h"

namespace zefo {

namespace {

// The colours are learnt again from every fourth frame's result, the old
// counts kept at this weight: the first frames still count after a hundred
// frames, and the costs are not prepared again for every frame.
constexpr int32_t ColourRefresh = 4;
constexpr float ColourKeep = 0.7f;
// The cut's smoothness for tracking: stiffer than the colour fit's own, as
// the moved mask is already close; on the video benchmark it kept the worst
// sequence highest.
constexpr int32_t TrackerSmoothness = 25;
// A fit that changes fewer pixels than this share of the object agrees with
// the moved mask, and the reference stays, with its fraction of a pixel.
constexpr int32_t AgreementShare = 200;

// Colours whose odds are within two natural logs of even are doubtful.
constexpr int32_t DoubtfulLogOdds = 2 * ColourCostScale;

ColourImage ImageOf(const PlaneSet* planes, int32_t width, int32_t height) {
    return ColourImage{{planes->plane0, planes->plane1, planes->plane2}, width, height};
}

PixelBox WholeImage(const Tracker* t) {
    return PixelBox{0, 0, t->width - 1, t->height - 1};
}

PixelBox AsPixelBox(const ObjectBox& box) {
    return PixelBox{box.x0, box.y0, box.x1, box.y1};
}

// The colours of the newest mask's surroundings, in a ring wider than the
// band.
PixelBox SampledBox(const Tracker* t) {
    const PixelBox bounds = AsPixelBox(t->maskBox);
    if (BoxEmpty(bounds)) return bounds;
    return GrowBox(bounds, 2 * t->settings.bandWidth + 8, WholeImage(t));
}

size_t Area(const Tracker* t) {
    return static_cast<size_t>(t->width) * static_cast<size_t>(t->height);
}

size_t HalfArea(const Tracker* t) {
    return static_cast<size_t>(t->width / 2) * static_cast<size_t>(t->height / 2);
}

void ReleaseBuffers(Tracker* t) {
    ReleaseBytes(t->previousHalf);
    ReleaseBytes(t->phases);
    ReleaseBytes(t->mask);
    ReleaseBytes(t->moved);
    ReleaseBytes(t->reference);
    ReleaseBytes(t->result);
    ReleaseColourModel(&t->colours);
    ReleaseBandWorkspace(&t->cuts);
}

// The new frame's phase images, into t->phases.
void BuildFramePhases(Tracker* t, const PlaneSet* planes) {
    const uint8_t* sources[3] = {planes->plane0, planes->plane1, planes->plane2};
    const size_t half = HalfArea(t);
    for (int32_t p = 0; p < 3; ++p) {
        uint8_t* destinations[4];
        for (int32_t q = 0; q < 4; ++q)
            destinations[q] = t->phases + static_cast<size_t>(4 * p + q) * half;
        t->kernels.buildPhaseImages(sources[p], destinations, t->width, t->height, true, false);
    }
}

// Keeps the newest frame's phase-0 images as the previous frame's planes,
// each row followed by as many unused bytes, the layout the block cost
// reads a half-size block from.
void KeepHalfPlanes(Tracker* t) {
    const size_t halfWidth = static_cast<size_t>(t->width / 2);
    const size_t halfHeight = static_cast<size_t>(t->height / 2);
    const size_t half = HalfArea(t);
    for (int32_t p = 0; p < 3; ++p) {
        const uint8_t* source = t->phases + static_cast<size_t>(4 * p) * half;
        uint8_t* target = t->previousHalf + static_cast<size_t>(p) * 2 * half;
        for (size_t y = 0; y < halfHeight; ++y)
            std::memcpy(target + y * 2 * halfWidth, source + y * halfWidth, halfWidth);
    }
}

void ToBinary(const uint8_t* source, uint8_t* target, size_t count) {
    for (size_t i = 0; i < count; ++i) target[i] = source[i] != 0 ? 1 : 0;
}

// Fades the colour counts and adds those of the newest result.
void LearnColours(Tracker* t, const ColourImage& image) {
    FadeColourModel(&t->colours, ColourKeep);
    const PixelBox sampled = SampledBox(t);
    if (!BoxEmpty(sampled)) AddMaskSamples(&t->colours, image, t->mask, sampled);
    t->coloursReady = PrepareColourCosts(&t->colours);
}

}  // namespace

Status CreateTracker(const KernelTable& kernels, const PlaneSet* planes, int32_t width,
                     int32_t height, uint8_t* mask, const TrackerSettings* settings,
                     Tracker** tracker) {
    *tracker = nullptr;
    Tracker* t = static_cast<Tracker*>(AllocateBytes(sizeof(Tracker)));
    if (t == nullptr) return Status::NoMemory;
    std::memset(t, 0, sizeof(Tracker));
    t->width = width;
    t->height = height;
    t->settings = *settings;
    t->kernels = kernels;
    const size_t half = HalfArea(t);
    t->previousHalf = static_cast<uint8_t*>(AllocateBytes(6 * half));
    t->phases = static_cast<uint8_t*>(AllocateBytes(12 * half));
    t->mask = static_cast<uint8_t*>(AllocateBytes(Area(t)));
    t->moved = static_cast<uint8_t*>(AllocateBytes(Area(t)));
    t->reference = static_cast<uint8_t*>(AllocateBytes(Area(t)));
    t->result = static_cast<uint8_t*>(AllocateBytes(Area(t)));
    if (t->previousHalf == nullptr || t->phases == nullptr || t->mask == nullptr ||
        t->moved == nullptr || t->reference == nullptr || t->result == nullptr) {
        ReleaseBuffers(t);
        ReleaseBytes(t);
        return Status::NoMemory;
    }
    if (CreateColourModel(&t->colours) != Status::Done) {
        ReleaseBuffers(t);
        ReleaseBytes(t);
        return Status::NoMemory;
    }
    std::memset(t->previousHalf, 0, 6 * half);
    const ColourImage image = ImageOf(planes, width, height);
    ToBinary(mask, t->mask, Area(t));
    if (t->settings.firstBandWidth > 0) {
        const ColourSettings first{t->settings.firstBandWidth, TrackerSmoothness,
                                         DefaultIterations};
        if (FitColour(t->mask, image, WholeImage(t), first) != Status::Done) {
            ReleaseBuffers(t);
            ReleaseBytes(t);
            return Status::NoMemory;
        }
    }
    t->maskBox = FindObjectBox(t->mask, width, height);
    t->referenceBox = t->maskBox;
    LearnColours(t, image);
    BuildFramePhases(t, planes);
    KeepHalfPlanes(t);
    std::memcpy(t->reference, t->mask, Area(t));
    t->sinceReference = StillMotion();
    t->lastMotion = StillMotion();
    std::memcpy(mask, t->mask, Area(t));
    t->frames = 1;
    *tracker = t;
    return Status::Done;
}

Status TrackNextFrame(Tracker* t, const PlaneSet* planes, uint8_t* mask) {
    BuildFramePhases(t, planes);
    MotionFrames frames{};
    const size_t half = HalfArea(t);
    for (int32_t p = 0; p < 3; ++p) frames.previous[p] = t->previousHalf + static_cast<size_t>(p) * 2 * half;
    const uint8_t* current[12];
    for (int32_t i = 0; i < 12; ++i) current[i] = t->phases + static_cast<size_t>(i) * half;
    frames.current = current;
    frames.previousMask = t->mask;
    frames.maskBox[0] = t->maskBox.x0;
    frames.maskBox[1] = t->maskBox.y0;
    frames.maskBox[2] = t->maskBox.x1;
    frames.maskBox[3] = t->maskBox.y1;
    frames.width = t->width;
    frames.height = t->height;
    const MotionSettings motionSettings{t->settings.searchRange, &t->kernels};
    SimilarityMotion motion{};
    // Refused (no block to match): the motion stays the predicted one.
    static_cast<void>(EstimateMotion(&frames, &motionSettings, &t->lastMotion, &motion));
    const SimilarityMotion sinceReference = ComposeMotions(t->sinceReference, motion);
    const ObjectBox movedBox =
        WarpMask(t->reference, t->width, t->height, t->referenceBox, &sinceReference, t->moved);

    // The band around the moved mask, cut by the colours learnt so far.
    // The state and the host's mask change only once nothing can fail.
    const ColourImage image = ImageOf(planes, t->width, t->height);
    uint8_t* const result = t->result;
    std::memcpy(result, t->moved, Area(t));
    const PixelBox bounds = AsPixelBox(movedBox);
    const PixelBox region = GrowBox(bounds, t->settings.bandWidth + 1, WholeImage(t));
    if (!BoxEmpty(bounds) && t->coloursReady) {
        const BandCutSettings cut{t->settings.bandWidth, TrackerSmoothness};
        if (CutBand(result, image, &t->colours, region, cut, nullptr, &t->cuts) != Status::Done)
            return Status::NoMemory;
    }

    // Only the region can differ.  A pixel whose colour says little either
    // way keeps its moved label: the motion is the better witness there,
    // and a cut that wore such pixels away would keep them away.
    int64_t changed = 0, object = 0;
    for (int32_t y = region.y0; y <= region.y1 && !BoxEmpty(region); ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(t->width);
        for (int32_t x = region.x0; x <= region.x1; ++x) {
            const size_t at = row + static_cast<size_t>(x);
            if (result[at] != t->moved[at]) {
                const int32_t odds = ObjectLogOdds(
                    t->colours, ColourBin(planes->plane0[at], planes->plane1[at], planes->plane2[at]));
                if (result[at] != 0 ? odds < DoubtfulLogOdds : odds > -DoubtfulLogOdds)
                    result[at] = t->moved[at];
            }
            changed += result[at] != t->moved[at];
            object += t->moved[at];
        }
    }
    const size_t area = Area(t);
    // The result differs from the moved mask, whose object lies inside its
    // box, only within the region.
    const ObjectBox resultBox =
        BoxEmpty(region) ? movedBox
                               : FindObjectBoxWithin(result, t->width,
                                                     ObjectBox{region.x0, region.y0, region.x1, region.y1});
    if (changed * AgreementShare > object) {
        std::memcpy(t->reference, result, area);
        t->referenceBox = resultBox;
        t->sinceReference = StillMotion();
    } else {
        t->sinceReference = sinceReference;
    }
    std::memcpy(t->mask, result, area);
    t->maskBox = resultBox;
    std::memcpy(mask, result, area);
    t->lastMotion = motion;
    if (t->frames % ColourRefresh == 0) LearnColours(t, image);
    KeepHalfPlanes(t);
    ++t->frames;
    return Status::Done;
}

void DestroyTracker(Tracker* tracker) {
    if (tracker == nullptr) return;
    ReleaseBuffers(tracker);
    ReleaseBytes(tracker);
}

}  // namespace zefo
