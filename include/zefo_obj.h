/*
 * Zefo_obj: fits a rough object mask onto the object's true edges by
 * self-similar block matching.
 *
 * The module keeps no state between calls; every call works on the caller's
 * thread and allocates and frees its own working buffers.  Calls may run on
 * several threads at once as long as they do not share a mask.
 *
 * Images are three 8-bit planes of width x height bytes each, row-major,
 * stride equal to the width.  Masks have the same layout; 0 is background,
 * 1 is object.
 *
 * Status values.  Valid calls return ZEFO_OK.  Arguments that cannot be
 * valid (a null pointer the call would use, a width or height below 1, a
 * block size below 1, sizes whose byte counts do not fit in 32 bits) are
 * refused: such a call returns ZEFO_INVALID_ARGUMENT and touches nothing.  When a working buffer cannot be allocated a call returns
 * ZEFO_OUT_OF_MEMORY (the library's "Cannot get memory" condition) and leaves
 * the caller's mask exactly as it was on entry.  The library never prints and
 * never ends its host's process.
 */
#ifndef ZEFO_OBJ_H
#define ZEFO_OBJ_H

/* ZEFO_VERSION_MAJOR, _MINOR, _PATCH, _STRING and _NUMBER. */
#include "zefo_obj_version.h"

#if defined(_WIN32)
#  if defined(ZEFO_BUILDING_MODULE)
#    define ZEFO_API __declspec(dllexport)
#  else
#    define ZEFO_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZEFO_API __attribute__((visibility("default")))
#else
#  define ZEFO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZEFO_OK 0
#define ZEFO_INVALID_ARGUMENT 1
#define ZEFO_OUT_OF_MEMORY 2

/* Number of images in a phase image set: 3 planes x 4 sampling phases. */
#define ZEFO_PHASE_IMAGE_COUNT 12

/* The image: three planes of equal size.  Only read by the library. */
typedef struct ImagePlanes {
    const unsigned char* plane0;
    const unsigned char* plane1;
    const unsigned char* plane2;
} ImagePlanes;

/*
 * Moves the boundary of the rough object mask onto the object's edges.
 *
 * mask         in/out, width x height bytes.  Every nonzero byte counts as
 *              object (so a 0/255 mask fits exactly like its 0/1 copy); the
 *              result holds only 0 and 1.  The fit runs on a working copy,
 *              and the mask is written only once it is complete.
 * planes       the image; all three plane pointers must be non-null.
 * topLeft,     each two ints (x, y) of an inclusive box.  Both pointers must
 * bottomRight  be non-null; they are only read.  Pass -1 in all four for no
 *              box: every pass then works on the box of the mask itself.
 *              With all four values >= 0 only boundary pixels inside the box,
 *              or in the one column right of it or the one row below it,
 *              start blocks (a block may reach a little beyond it), and the
 *              half-resolution passes change nothing outside it.  When the
 *              first value (topLeft's x) is >= 0 but another is negative,
 *              the full-resolution passes still take the box, as passed and
 *              not moved by the margins of the working copy, and nothing
 *              else does.
 * sizeCode     starting block size: 3 -> 32, 2 -> 16, 1 -> 8, any other -> 4.
 * mode         0 fast, 1 balanced, any other value (negative ones included)
 *              precise.
 *
 * What the box does not confine: blocks reach past it, and outside mode 0
 * the smoothing between levels runs over the whole mask, so pixels well
 * outside the box can change too.  A host that wants nothing changed outside
 * the box puts those pixels back afterwards, as the zefo tool and the Python
 * package do.
 *
 * Every boundary pixel that a pass reaches gets its block, however long the
 * outline.  (Earlier releases stopped a pass at 4096 blocks and left the
 * rest of a long outline, such as a large frame's with small blocks, as it
 * was; fits that never need more blocks give the same bytes as before.)
 *
 * ZEFO_INVALID_ARGUMENT: a null pointer, a width or height below 1, a pixel
 * count beyond 32 bits, or an image whose working copy with its margins (up
 * to 48 pixels a side) would pass 32-bit byte counts.  ZEFO_OUT_OF_MEMORY: a
 * working buffer could not be allocated.  Either way the mask is exactly as
 * it was on entry.
 */
ZEFO_API int BoundaryFitting(unsigned char* mask, const ImagePlanes* planes,
                             int width, int height, const int* topLeft,
                             const int* bottomRight, int sizeCode, int mode);

/*
 * Working memory for hosts that fit many frames (video, worker threads): a
 * BoundaryFittingWithWorkspace call keeps its working images in the
 * workspace for the next call, so that repeated calls of one frame size
 * reuse them instead of asking the heap again (only a pass's small tables
 * still come from the heap).  The result is byte for byte that of BoundaryFitting
 * with the same arguments, whatever the workspace held before.
 *
 * A workspace serves one call at a time: use one per thread (or guard it).
 * It grows to the largest frame it has seen and keeps that memory until it
 * is destroyed.  CreateFittingWorkspace returns NULL when memory cannot be
 * had; DestroyFittingWorkspace accepts NULL.
 *
 * BoundaryFittingWithWorkspace returns ZEFO_INVALID_ARGUMENT for a null
 * workspace and otherwise what BoundaryFitting returns; after
 * ZEFO_OUT_OF_MEMORY the workspace is empty but still usable.
 */
typedef struct FittingWorkspace FittingWorkspace;

ZEFO_API FittingWorkspace* CreateFittingWorkspace(void);
ZEFO_API void DestroyFittingWorkspace(FittingWorkspace* workspace);
ZEFO_API int BoundaryFittingWithWorkspace(FittingWorkspace* workspace,
                                          unsigned char* mask,
                                          const ImagePlanes* planes, int width,
                                          int height, const int* topLeft,
                                          const int* bottomRight, int sizeCode,
                                          int mode);

/*
 * Replaces a mask of up to eight small corner marks (nonzero bytes) by the
 * filled polygon (value 1 on 0) spanned by the refined corners.  A mark is
 * an 8-connected group of nonzero bytes (with whatever it encloses); marks
 * are taken in raster order of their first pixel and those beyond the eighth
 * are ignored.  A mask without marks is returned unchanged; a single mark
 * gives an all-zero mask.
 *
 * Returns ZEFO_INVALID_ARGUMENT, touching nothing, for a null mask, planes
 * record or plane pointer, a width or height below 1, or an image whose byte
 * count, or that of its working copy (up to 32 pixels wider on each side),
 * does not fit in 32 bits.  ZEFO_OUT_OF_MEMORY leaves the mask exactly as it
 * was on entry.
 */
ZEFO_API int CornerFitting(unsigned char* mask, const ImagePlanes* planes,
                           int width, int height);

/* The most corners a corner fitting refines: one per mark, up to eight. */
#define ZEFO_MAX_CORNERS 8

/*
 * Exactly CornerFitting's work on the mask, with the refined corners handed
 * back.
 *
 * corners      out: room for capacity corners as (x, y) pairs, corner k at
 *              corners[2k] and corners[2k + 1], in image coordinates.  May
 *              be null when capacity is 0.
 * capacity     how many corners fit in corners, at least 0; with
 *              ZEFO_MAX_CORNERS every corner fits.  Only the first capacity
 *              corners are written.
 * cornerCount  out, non-null: the number of refined corners, 0 to
 *              ZEFO_MAX_CORNERS, also when capacity is smaller.
 *
 * The order is the one the polygon uses: one corner per mark, the marks in
 * raster order of their first pixel (the first eight).  Every pair of
 * corners is joined by a straight line drawn from the earlier corner to the
 * later one, and the regions the lines enclose are filled; so with no mark
 * the count is 0 and the mask unchanged, with one mark the count is 1 and
 * the mask all zero, with two the mask is the line from corner 0 to corner
 * 1.  A corner may lie outside the image when its mark is near the border:
 * there the image is extended by repeating its edge pixels.
 *
 * Refuses what CornerFitting refuses, and a null cornerCount, a negative
 * capacity or a null corners with a positive capacity, with
 * ZEFO_INVALID_ARGUMENT.  On any status other than ZEFO_OK the mask, the
 * corners and the count are exactly as they were on entry.
 */
ZEFO_API int CornerFittingWithCorners(unsigned char* mask,
                                      const ImagePlanes* planes, int width,
                                      int height, int* corners, int capacity,
                                      int* cornerCount);

/*
 * Refines one corner position.  The signature is the one existing hosts
 * call, kept so that they keep working unchanged; it has no place for the
 * result, so the refined position is computed but not handed back, and
 * reserved1 and reserved2 are never read.  New hosts use GetCornerPosition.
 *
 * x, y         the starting corner; it must lie inside the image.
 * phaseImages  ZEFO_PHASE_IMAGE_COUNT images as BuildPhaseImageSet fills
 *              them; with a positive singlePlane only the first four are
 *              read, and plane1, plane2 and images 4..11 may be null.
 * blockSize    side of the square block laid on the corner, at least 1; the
 *              corner moves by at most about blockSize / 2 (farther only
 *              where the search window is stretched at the image border).
 * singlePlane  positive: compare plane 0 only; 0 or negative: all three.
 * useMmx       positive: the SIMD cost path may be used; results never
 *              depend on it.
 *
 * Returns ZEFO_INVALID_ARGUMENT, touching nothing, for a null pointer it
 * would read, a width or height below 1, width * height beyond 32 bits, a
 * block size below 1 or a starting corner outside the image.
 */
ZEFO_API int GetCornerAdress(void* reserved1, void* reserved2, int x, int y,
                             const unsigned char* plane0,
                             const unsigned char* plane1,
                             const unsigned char* plane2,
                             unsigned char* const* phaseImages, int width,
                             int height, int blockSize, int singlePlane,
                             int useMmx);

/*
 * The same refinement as GetCornerAdress, with the result handed back: the
 * starting corner is read from *x, *y (it must lie inside the image) and the
 * refined corner written there.  When no parent region can be matched (the
 * phase images are smaller than the block, or the block is so large, from
 * 38 x 38 on three planes or 65 x 65 on one, that every candidate may differ
 * by 1048576 or more) the corner stays where it was.  Refuses the same
 * arguments as GetCornerAdress, and null x or y, leaving *x and *y as they
 * were.
 *
 * The refined corner can lie outside the image: near the border the search
 * takes only parents inside the image, which pulls the corner onto the
 * border or past it, and on a flat area every candidate ties and the first
 * one wins, which moves the corner by up to blockSize / 2 on each axis.  It
 * ends at most 1 pixel before the left or top edge and at most
 * max(3, blockSize / 4 + 1) pixels beyond the right or bottom edge (x up to
 * width - 1 + that, y up to height - 1 + that).  A host that needs a pixel
 * of the image clamps the result.
 */
ZEFO_API int GetCornerPosition(int* x, int* y, const unsigned char* plane0,
                               const unsigned char* plane1,
                               const unsigned char* plane2,
                               unsigned char* const* phaseImages, int width,
                               int height, int blockSize, int singlePlane,
                               int useMmx);

/*
 * Fills the ZEFO_PHASE_IMAGE_COUNT caller-provided images that
 * GetCornerPosition and GetCornerAdress read: image 4 * plane + phase is the
 * 2:1 reduction (rounded averages) of that plane in sampling phase 0..3, each
 * floor(width / 2) x floor(height / 2) bytes.  An image one pixel wide or high
 * has empty phase images and nothing is written.  Returns
 * ZEFO_INVALID_ARGUMENT, touching nothing, for a null planes record, plane,
 * image list or image, a width or height below 1, or width * height beyond
 * 32 bits.
 */
ZEFO_API int BuildPhaseImageSet(const ImagePlanes* planes, int width,
                                int height, unsigned char* const* phaseImages);

/*
 * Options of ColourFitting.  Zero in any field means its default, so a
 * zero-filled record (or a null pointer) asks for the defaults.
 *
 * bandWidth    how far, in pixels on each side of the rough boundary, the
 *              result may differ from the rough mask: 0 (the default)
 *              lets the fit choose from the image and the mask, otherwise
 *              1 to 1024.  Set it to about twice the largest error
 *              expected.
 * smoothness   how strongly the boundary follows image edges rather than
 *              single pixels' colours: 1 to ZEFO_COLOUR_MAX_SMOOTHNESS,
 *              default 4.
 * iterations   how many times the colours are learnt again from the last
 *              result and the band cut again: 1 to
 *              ZEFO_COLOUR_MAX_ITERATIONS, default 2.
 */
typedef struct ColourOptions {
    int bandWidth;
    int smoothness;
    int iterations;
} ColourOptions;

#define ZEFO_COLOUR_MAX_SMOOTHNESS 1000
#define ZEFO_COLOUR_MAX_ITERATIONS 8

/*
 * Fits the rough object mask onto the object by its colours: the colours
 * inside and outside the rough mask are learnt, and the pixels near the
 * rough boundary are relabelled by a minimum cut that weighs how well each
 * pixel's colour fits either side against the cost of a boundary between
 * alike neighbours.  Where the cut moved the boundary, the rough boundary
 * comes back wherever it already runs along edges about as strong as the
 * cut's, or the colours do not bear the move out, so a mask that is nearly
 * right stays so.  Suits masks several pixels off and thin structures such
 * as lettering; pixels farther than the band from the rough boundary keep
 * their labels.
 *
 * mask, planes, width, height, topLeft, bottomRight  as for BoundaryFitting:
 *              every nonzero byte of the mask counts as object, the result
 *              holds only 0 and 1, and with a box in force (all four values
 *              >= 0; it is clipped to the image) only pixels inside it are
 *              relabelled and only its pixels teach the colours.  An empty
 *              mask stays empty.
 * options      null for the defaults, or a record as above.
 *
 * ZEFO_INVALID_ARGUMENT: a null pointer (other than options), a width or
 * height below 1, a pixel count beyond 32 bits, or an option out of its
 * range.  ZEFO_OUT_OF_MEMORY: a working buffer could not be allocated.
 * Either way the mask is exactly as it was on entry.
 */
ZEFO_API int ColourFitting(unsigned char* mask, const ImagePlanes* planes, int width,
                           int height, const int* topLeft, const int* bottomRight,
                           const ColourOptions* options);

/*
 * Tracking an object through a sequence of frames.  The tracker is the
 * host's object: TrackerCreate makes it from the first frame, TrackerNext
 * fits each following frame, TrackerDestroy releases it.  Each frame's mask
 * is the previous result moved by the object's own motion (measured on the
 * object, so that a panning background does not drag it), then cut within
 * a band around it by the colours of the object and its surroundings,
 * learnt from the first frame's fit and refreshed as the sequence goes on.  One tracker serves one sequence on
 * one thread at a time; separate trackers may run on separate threads.  The
 * frames' planes are only read, and only during the call.
 */
typedef struct Tracker Tracker;

/* Zero in any field takes its default. */
typedef struct TrackerOptions {
    int searchRange;    /* largest change of the object's motion from one
                           frame to the next (the first motion counts from
                           rest), in pixels, 1 to 64; default 16 */
    int bandWidth;      /* how far a frame's fit may move the moved mask, in
                           pixels, 1 to 64; default 4 */
    int firstBandWidth; /* the same for the first frame's rough mask, 1 to 64,
                           default 8 (about twice the largest error
                           expected); negative: the first mask is taken as
                           it is */
} TrackerOptions;

/*
 * Makes a tracker from the first frame and its rough mask, and fits that
 * mask (in place, 0/1 out; every nonzero byte counts as object).  options
 * may be null for the defaults.  On success *tracker holds the new tracker.
 *
 * ZEFO_INVALID_ARGUMENT: a null pointer (other than options), a width or
 * height below 1, a pixel count beyond 32 bits, or an option out of its
 * range.  ZEFO_OUT_OF_MEMORY: the tracker could not be allocated.  Either
 * way *tracker is set to null (when tracker itself is not null) and the
 * mask is as it was.
 */
ZEFO_API int TrackerCreate(Tracker** tracker, const ImagePlanes* planes, int width,
                           int height, unsigned char* mask,
                           const TrackerOptions* options);

/*
 * Fits the next frame, of the first frame's size: mask (width x height
 * bytes, only written) receives its 0/1 mask.  ZEFO_INVALID_ARGUMENT for a
 * null pointer; ZEFO_OUT_OF_MEMORY when a working buffer could not be
 * allocated.  Either way the mask is as it was and the tracker still holds
 * the previous frame, so the frame may be given again.
 */
ZEFO_API int TrackerNext(Tracker* tracker, const ImagePlanes* planes, unsigned char* mask);

/* Releases a tracker; null is allowed. */
ZEFO_API void TrackerDestroy(Tracker* tracker);

#ifdef __cplusplus
}
#endif

#endif /* ZEFO_OBJ_H */
