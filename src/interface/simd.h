// The choice of SIMD variants and the one place that hands work to them.
//
// A driver asks once per call, next to DetectMmx, and passes the answer down
// as its useMmx flag; the plain routines then give their work to the
// variants below with one dispatch line each.  Every variant yields exactly
// the bytes and costs of its plain routine, which stays the readable
// definition; where a variant does not apply it returns false without
// touching anything and the plain code runs.
#ifndef ZEFO_INTERFACE_SIMD_H
#define ZEFO_INTERFACE_SIMD_H

#include <cstddef>
#include <cstdint>

#include "interface/types.h"

struct BoundaryBlock;

// Bit of a driver's useMmx flag: the processor and the operating system also
// support 256-bit integer lanes.  Only SelectSimd sets it, and only routines
// whose flag always comes from a driver look at it, so a flag handed in by a
// host can never reach an instruction the processor lacks.  Any positive
// flag allows the 128-bit variants, which every 64-bit x86 processor has.
constexpr int32_t SimdWideLanes = 0x100;

// Answers of SimdOverride.
constexpr int32_t SimdAsDetected = 0;   // what the processor allows
constexpr int32_t SimdForcePlain = 1;   // plain paths only
constexpr int32_t SimdForceNarrow = 2;  // 128-bit variants only

// Lets a program that compares the paths (the equivalence tests, the
// benchmarks) force the choice of whole driver calls.  The library's own
// definition is weak and always answers SimdAsDetected; such a program links
// a definition of its own.  Nothing is stored in the library.
int32_t SimdOverride();

// The useMmx flag of one driver call, from DetectMmx's answer: 0 stays 0
// (plain paths), any other answer stays positive and gains SimdWideLanes
// when the wide lanes are usable.  Reads the processor's features.
int32_t SelectSimd(int32_t detected);

// The flag with the wide lanes withheld: the 128-bit variants only.
inline int32_t NarrowSimd(int32_t useMmx) { return useMmx & ~SimdWideLanes; }

// Dispatch, called by the plain routines.  Each returns true when a variant
// did the whole work.

// BlockCost's work for useMmx positive; *cost is exactly what the plain
// routine returns, also for abandoned candidates.  Inline: it runs once per
// candidate of every search.
inline bool SimdBlockCost(const ImagePlanes* planes, const uint8_t* const* phaseImages,
                          int32_t width, int32_t blockX, int32_t blockY,
                          int32_t blockWidth, int32_t blockHeight, int32_t px,
                          int32_t py, int32_t singlePlane, int32_t bound,
                          int32_t* cost);

// TileCost by the 128-bit variant when there is one, else the plain routine.
int32_t SimdTileCost(const uint8_t* phaseImage, int32_t wq, int32_t column,
                     int32_t row, const uint8_t* plane, int32_t width,
                     int32_t x, int32_t y);

// BuildPhaseImages (maskVote 0) or BuildMaskPhases (maskVote 1).
bool SimdBuildPhases(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote, int32_t useMmx);

// The first column of x .. last whose mask byte differs from the byte above
// it or the byte left of it (the boundary pixels that start blocks), or
// last + 1 when there is none; row[x - 1] must exist.  Without a variant it
// returns x, and the caller's own test decides.
int64_t SimdNextEdgePixel(const uint8_t* row, const uint8_t* above, int64_t x, int64_t last);

// OpenMask's work for r >= 1 and a square that fits the mask: its status,
// or -1 when no variant applies.
int32_t SimdOpenMask(uint8_t* mask, int32_t width, int32_t height, int32_t r);

// The mask mapping's steps for the blocks of a table.  Building the windows
// reduces, from the mask as it stands, every parent window that the mapping
// reads (the rest of the mask phases is left as it was); clearing zeroes a
// block's rows; overlaying copies the nonzero bytes of a parent's rows.
bool SimdBuildMaskWindows(const BoundaryBlock* table, int32_t count, const uint8_t* mask,
                          int32_t width, int32_t height, int32_t averaging,
                          uint8_t* const* maskPhases);
bool SimdClearRows(uint8_t* out, size_t stride, int32_t width, int32_t height);
bool SimdOverlayRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t width, int32_t height);

// Region labelling's scans.  The next column of x .. width - 1 that holds
// an object pixel without a label (width when there is none; x without a
// variant); and the interior fill of a region's box, as the plain fill does
// it.
int32_t SimdNextUnlabelled(const uint8_t* maskRow, const uint8_t* labelRow, int32_t x,
                           int32_t width);
bool SimdFillInterior(uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                      int32_t maxY, uint8_t label, uint8_t outsideMark);

// FindMaskBox's work (step 2 only); the box of one label and the filling of
// the labelled regions of the polygon mask.
bool SimdFindMaskBox(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step);
bool SimdFindLabelBox(const uint8_t* labelImage, int32_t width, int32_t height, PixelPoint* topLeft,
                      PixelPoint* bottomRight, int32_t label);
bool SimdFillLabelledRegions(uint8_t* mask, const uint8_t* labelImage, int32_t width, int32_t height,
                             uint8_t outsideMark);

// The variants by instruction set, called from the dispatch above and from
// the equivalence tests.  A build without the instruction set keeps the
// declarations and answers false.
bool BlockCostSse2(const ImagePlanes* planes, const uint8_t* const* phaseImages,
                   int32_t width, int32_t blockX, int32_t blockY,
                   int32_t blockWidth, int32_t blockHeight, int32_t px,
                   int32_t py, int32_t singlePlane, int32_t bound,
                   int32_t* cost);
bool TileCostSse2(const uint8_t* phaseImage, int32_t wq, int32_t column,
                  int32_t row, const uint8_t* plane, int32_t width, int32_t x,
                  int32_t y, int32_t* cost);
bool NextEdgePixelSse2(const uint8_t* row, const uint8_t* above, int64_t x, int64_t last,
                       int64_t* found);
bool FindMaskBoxSse2(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                     PixelPoint* bottomRight, int32_t step);
int32_t OpenMaskSse2(uint8_t* mask, int32_t width, int32_t height, int32_t r);
bool BuildPhaseWindowSse2(const uint8_t* source, int32_t width, int32_t height, int32_t phase,
                          int32_t averaging, int32_t maskVote, int32_t x0, int32_t y0, int32_t w,
                          int32_t h, uint8_t* destination);
bool BuildMaskWindowsSse2(const BoundaryBlock* table, int32_t count, const uint8_t* mask,
                          int32_t width, int32_t height, int32_t averaging,
                          uint8_t* const* maskPhases);
bool ClearRowsSse2(uint8_t* out, size_t stride, int32_t width, int32_t height);
bool OverlayRowsSse2(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t width, int32_t height);
bool NextUnlabelledSse2(const uint8_t* maskRow, const uint8_t* labelRow, int32_t x, int32_t width,
                        int32_t* found);
bool FillInteriorSse2(uint8_t* labels, int32_t width, int32_t minX, int32_t maxX, int32_t minY,
                      int32_t maxY, uint8_t label, uint8_t outsideMark);
bool FindLabelBoxSse2(const uint8_t* labelImage, int32_t width, int32_t height, PixelPoint* topLeft,
                      PixelPoint* bottomRight, int32_t label);
bool FillLabelledRegionsSse2(uint8_t* mask, const uint8_t* labelImage, int32_t width, int32_t height,
                             uint8_t outsideMark);
bool BuildPhasesSse2(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote);
bool BuildPhasesAvx2(const uint8_t* source, uint8_t* const* destinations,
                     int32_t width, int32_t height, int32_t averaging,
                     int32_t phaseZeroOnly, int32_t maskVote);

// A host's flag reaches BlockCost, so it never takes the wide lanes.
inline bool SimdBlockCost(const ImagePlanes* planes, const uint8_t* const* phaseImages,
                          int32_t width, int32_t blockX, int32_t blockY,
                          int32_t blockWidth, int32_t blockHeight, int32_t px,
                          int32_t py, int32_t singlePlane, int32_t bound,
                          int32_t* cost) {
    return BlockCostSse2(planes, phaseImages, width, blockX, blockY, blockWidth, blockHeight,
                         px, py, singlePlane, bound, cost);
}

#endif
