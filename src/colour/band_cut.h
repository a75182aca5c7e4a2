// One cut of the colour fit: the pixels near a mask's boundary are relabelled
// by a minimum cut that weighs the colour model's costs against
// contrast-sensitive smoothness; pixels farther in stay object, pixels
// farther out stay background.
#ifndef ZEFO_COLOUR_BAND_CUT_H
#define ZEFO_COLOUR_BAND_CUT_H

#include <cstddef>
#include <cstdint>

#include "base/status.h"

#include "colour/colour_image.h"
#include "colour/colour_model.h"
#include "colour/grid_cut.h"

namespace zefo {

struct BandCutSettings {
    int32_t bandWidth;   // pixels on each side of the boundary that may change, >= 1
    int32_t smoothness;  // weight of a cut between alike neighbours, in log units, >= 0
    // How strongly a pixel keeps the mask's label, in cost units per pixel
    // of distance from the boundary beyond the first: a mask that is
    // roughly right should move far only where the colours say so clearly.
    int32_t anchor = 0;
    // Like anchor, from the boundary pixels on (which count one pixel deep):
    // for a narrow band, which holds little beyond its first pixels.
    int32_t hold = 0;
    // 0: a wide band is cut on coarse cells only, enough to learn colours
    // from; otherwise the pixels near the coarse boundary are cut again.
    int32_t refine = 1;
    // 1: the mask already holds the coarse cut that the last cut with the
    // same workspace made of this band (the same mask, region, model and
    // settings, refine 0), so only the refining cut runs: a fit whose
    // colours did not change would otherwise cut the same cells again.
    int32_t coarseKept = 0;
};

// Buffers that several cuts of one call share: sized by the first cut that
// needs them and reused by the next, so that a fit allocates once.  Start
// zeroed ({}); ReleaseBandWorkspace frees it.
// The workspace's buffers, one slot each.
enum BandSlot : int32_t {
    DistanceSlot,
    NodeOfSlot,
    OddsSlot,
    PixelsSlot,
    CellOfSlot,
    CellColourSlot,
    CellLabelSlot,
    ContrastSlot,
    CellSumsSlot,
    PullAtSlot,
    BandSlotCount,
};

struct BandWorkspace {
    void* block[BandSlotCount];
    size_t bytes[BandSlotCount];
    GridGraph graph;
    int32_t bandCount;  // pixels of the last cut's band
};
void ReleaseBandWorkspace(BandWorkspace* workspace);

// mask: image.width x image.height bytes of 0/1.  Relabels the pixels of
// region (inside the image) that lie within bandWidth of the mask's
// boundary; everything else is only read, and pixels outside region hold
// their labels like the rest.  The model must have been prepared
// (PrepareColourCosts).  Done or NoMemory (then the mask is as
// it was); the region's pixel count must fit 32 bits.  distances, when not
// null, holds BoundaryDistance of the mask over region with a limit of at
// least bandWidth * DistanceStep, so that several cuts of one mask measure
// its band once.  workspace, when not null, lends the cut its buffers.
Status CutBand(uint8_t* mask, const ColourImage& image, ColourModel* model, const PixelBox& region,
               const BandCutSettings& settings, const uint16_t* distances = nullptr,
               BandWorkspace* workspace = nullptr);

}  // namespace zefo

#endif
