// The tracker: each frame's mask is the previous result moved by the
// object's own motion, then fitted within a band around it.
#include "tracking/tracker.h"

#include <cstring>

#include "imaging/phase_images.h"
#include "interface/detect_mmx.h"
#include "interface/simd.h"
#include "tracking/mask_warp.h"
#include "tracking/motion.h"

namespace {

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
}

// The new frame's phase images, into t->phases.
void BuildFramePhases(Tracker* t, const ImagePlanes* planes) {
    const uint8_t* sources[3] = {planes->plane0, planes->plane1, planes->plane2};
    const size_t half = HalfArea(t);
    for (int32_t p = 0; p < 3; ++p) {
        uint8_t* destinations[4];
        for (int32_t q = 0; q < 4; ++q)
            destinations[q] = t->phases + static_cast<size_t>(4 * p + q) * half;
        BuildPhaseImages(sources[p], destinations, t->width, t->height, 1, 0, t->useMmx);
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

}  // namespace

int32_t CreateTracker(const ImagePlanes* planes, int32_t width, int32_t height,
                      uint8_t* mask, const TrackerSettings* settings, Tracker** tracker) {
    *tracker = nullptr;
    Tracker* t = static_cast<Tracker*>(AllocateBytes(sizeof(Tracker)));
    if (t == nullptr) return StatusNoMemory;
    std::memset(t, 0, sizeof(Tracker));
    t->width = width;
    t->height = height;
    t->settings = *settings;
    t->useMmx = SelectSimd(DetectMmx());
    const size_t half = HalfArea(t);
    t->previousHalf = static_cast<uint8_t*>(AllocateBytes(6 * half));
    t->phases = static_cast<uint8_t*>(AllocateBytes(12 * half));
    t->mask = static_cast<uint8_t*>(AllocateBytes(Area(t)));
    t->moved = static_cast<uint8_t*>(AllocateBytes(Area(t)));
    t->reference = static_cast<uint8_t*>(AllocateBytes(Area(t)));
    if (t->previousHalf == nullptr || t->phases == nullptr || t->mask == nullptr ||
        t->moved == nullptr || t->reference == nullptr) {
        ReleaseBuffers(t);
        ReleaseBytes(t);
        return StatusNoMemory;
    }
    std::memset(t->previousHalf, 0, 6 * half);
    BuildFramePhases(t, planes);
    KeepHalfPlanes(t);
    ToBinary(mask, t->mask, Area(t));
    std::memcpy(t->reference, t->mask, Area(t));
    t->sinceReference = StillMotion();
    std::memcpy(mask, t->mask, Area(t));
    t->frames = 1;
    *tracker = t;
    return StatusDone;
}

int32_t TrackNextFrame(Tracker* t, const ImagePlanes* planes, uint8_t* mask) {
    BuildFramePhases(t, planes);
    MotionFrames frames{};
    const size_t half = HalfArea(t);
    for (int32_t p = 0; p < 3; ++p) frames.previous[p] = t->previousHalf + static_cast<size_t>(p) * 2 * half;
    const uint8_t* current[12];
    for (int32_t i = 0; i < 12; ++i) current[i] = t->phases + static_cast<size_t>(i) * half;
    frames.current = current;
    frames.previousMask = t->mask;
    frames.width = t->width;
    frames.height = t->height;
    const MotionSettings motionSettings{t->settings.searchRange, t->useMmx};
    SimilarityMotion motion{};
    EstimateMotion(&frames, &motionSettings, t->velocityX, t->velocityY, &motion);
    t->velocityX = motion.tx;
    t->velocityY = motion.ty;
    t->sinceReference = ComposeMotions(t->sinceReference, motion);
    WarpMask(t->reference, t->width, t->height, &t->sinceReference, t->moved);

    std::memcpy(t->mask, t->moved, Area(t));
    KeepHalfPlanes(t);
    std::memcpy(mask, t->mask, Area(t));
    ++t->frames;
    return StatusDone;
}

void DestroyTracker(Tracker* tracker) {
    if (tracker == nullptr) return;
    ReleaseBuffers(tracker);
    ReleaseBytes(tracker);
}
