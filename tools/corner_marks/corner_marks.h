// The corner marks of a mask as the library's corner fitting sees them, and
// their refined corners, computed through the public exports alone.
//
// CornerFitting hands back only the filled polygon.  A host that wants the
// corners themselves repeats what the fitting does before it draws: it
// enlarges the image by the same edge-repeating margins (0, 16 or 32 a side,
// from a quick box scan of the marks), finds the marks on that enlarged copy
// (8-connected regions, a region lying in another one's hole belonging to
// that one, taken in raster order of their first pixel, at most eight),
// starts each at the centre of its box and refines it with 16-pixel blocks
// on all three planes.  The results are the polygon's corners exactly.
//
// The routines never throw and never print: bad arguments give
// ZEFO_INVALID_ARGUMENT and a failed allocation ZEFO_OUT_OF_MEMORY, and on
// any failure the caller's outputs are left as they were.
#ifndef ZEFO_CORNER_MARKS_H
#define ZEFO_CORNER_MARKS_H

#include <cstdint>

#include "zefo_obj.h"

// The corner fitting uses at most this many marks and refines them with
// blocks of this size.
constexpr int32_t kMaxCornerMarks = 8;
constexpr int32_t kCornerBlockSize = 16;

struct CornerPoint {
    int32_t x;
    int32_t y;
};

// Widths of the edge-repeating margins around an image, in pixels.
struct MarkMargins {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The margins the corner fitting gives these marks (nonzero bytes of a
// width x height mask).  Its box scan tests every second row and column
// first, so marks lying only between those lines can be missed; a missed
// side counts as a box at 0.  Each margin is 0, 16 or 32.
MarkMargins ChooseMarkMargins(const uint8_t* marks, int32_t width, int32_t height);

// Fills destination, (left + width + right) x (top + height + bottom) bytes,
// so that every pixel repeats the nearest source pixel.
void PadWithEdges(const uint8_t* source, int32_t width, int32_t height, const MarkMargins& margins,
                  uint8_t* destination);

// The marks of a mask, on the enlarged copy the corner fitting works on.
struct CornerMarks {
    MarkMargins margins;
    int32_t markCount;   // every mark, also those beyond the eighth
    int32_t startCount;  // the marks used: markCount, at most kMaxCornerMarks
    // Start points in image coordinates; a mark that touches the border
    // reaches into the margin there, so its start may lie outside the image.
    CornerPoint starts[kMaxCornerMarks];
};

// Finds the marks (nonzero bytes).  ZEFO_INVALID_ARGUMENT for a null mask or
// record, a width or height below 1, or an image whose pixel count, or that
// of its enlarged copy, passes 2**31 - 1.
int FindCornerMarks(const uint8_t* marks, int32_t width, int32_t height, CornerMarks* found);

// Refines count points (image coordinates, rewritten in place) with
// GetCornerPosition at blockSize on all three planes, on a copy of the image
// enlarged by margins.  Each point must lie inside the enlarged copy.
// Returns ZEFO_OK or the first failed status, with the points unchanged.
int RefineOnCanvas(const ImagePlanes& planes, int32_t width, int32_t height,
                   const MarkMargins& margins, int32_t blockSize, CornerPoint* points,
                   int32_t count);

// The corners CornerFitting refines for these marks, in its order: up to
// kMaxCornerMarks into corners, their number into *cornerCount and the
// number of all marks into *markCount (markCount may be null).
int FindMarkCorners(const uint8_t* marks, const ImagePlanes& planes, int32_t width, int32_t height,
                    CornerPoint* corners, int32_t* cornerCount, int32_t* markCount);

#endif
