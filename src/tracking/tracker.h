// The tracker's state for one sequence and its steps.  The state is the
// host's object: it is made by CreateTracker, handed to every frame and
// released by DestroyTracker; nothing else survives between frames.
#ifndef ZEFO_TRACKING_TRACKER_H
#define ZEFO_TRACKING_TRACKER_H

#include <cstdint>

#include "base/kernel_table.h"
#include "base/status.h"
#include "base/types.h"
#include "colour/band_cut.h"
#include "colour/colour_model.h"
#include "tracking/mask_warp.h"
#include "tracking/motion.h"

namespace zefo {

struct TrackerSettings {
    int32_t searchRange;     // largest shift of the object between frames
    int32_t bandWidth;       // how far a frame's fit may move the moved mask
    int32_t firstBandWidth;  // the same for the first frame; 0 keeps its mask
};

}  // namespace zefo

// The state is the public header's opaque Tracker.
struct Tracker {
    int32_t width;
    int32_t height;
    zefo::TrackerSettings settings;
    zefo::KernelTable kernels;  // chosen when the tracker is made
    int32_t frames;              // frames seen so far
    zefo::SimilarityMotion lastMotion;  // between the last two frames
    uint8_t* previousHalf;       // 3 planes, half size, row stride 2 * (width / 2)
    uint8_t* phases;             // 12 phase images of the newest frame
    uint8_t* mask;               // the previous frame's result, 0/1
    uint8_t* moved;              // the reference moved onto the new frame
    uint8_t* result;             // the new frame's fit, until it is kept
    // The newest mask that the fit changed, and how the object has moved
    // since: a mask is moved from its reference in one step, because a
    // whole-pixel mask moved frame by frame would lose every frame's
    // fraction of a pixel.
    uint8_t* reference;
    zefo::SimilarityMotion sinceReference;
    zefo::ObjectBox referenceBox;
    zefo::ObjectBox maskBox;           // of the previous frame's result
    // What the object and its surroundings look like: learnt from the first
    // frame's fit and refreshed from every frame's result, old counts
    // fading, so that no one frame's errors decide the next.
    zefo::ColourModel colours;
    bool coloursReady;           // both sides have colours, costs prepared
    zefo::BandWorkspace cuts;    // the frames' cut buffers, kept for the next
};

namespace zefo {

// Makes the state and fits the first frame's mask (in place, 0/1 out).
// Status::NoMemory leaves *tracker null and the mask as it was.
Status CreateTracker(const KernelTable& kernels, const PlaneSet* planes, int32_t width,
                     int32_t height, uint8_t* mask, const TrackerSettings* settings,
                     Tracker** tracker);

// Fits the next frame; mask receives its 0/1 result.  Status::NoMemory
// leaves the mask and the state as they were.
Status TrackNextFrame(Tracker* tracker, const PlaneSet* planes, uint8_t* mask);

void DestroyTracker(Tracker* tracker);

}  // namespace zefo

#endif
