// Block costs with 128-bit lanes: psadbw forms the absolute differences of
// 16 bytes and their sums in one instruction.
//
// Both paths return exactly what the plain routines return, abandoned
// candidates included: the tile path adds its exact 8 x 8 tile sums in the
// same order and checks the bound after every tile; the per-pixel path sums
// whole rows at once and, in the one row where the running sum passes the
// bound, walks that row pixel by pixel to stop where the plain loop stops.
// The search over candidates prepares the block's rows once and needs no
// walk: a search only asks whether a cost is below the best so far, and a
// running sum that has passed the bound already answers that.
#include "matching/block_cost_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "imaging/phase_images.h"

namespace zefo {

namespace {

constexpr int32_t TileSide = 8;

int32_t ClampCost(int64_t sum) {
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

inline __m128i Load4(const uint8_t* p) {
    int32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}
inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Two rows of 8 bytes in one register.
inline __m128i LoadRowPair(const uint8_t* p, size_t stride) {
    return _mm_unpacklo_epi64(Load8(p), Load8(p + stride));
}
inline int64_t LaneTotal(__m128i v) {
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
    return static_cast<int64_t>(lanes[0] + lanes[1]);
}

// The block's rows in the planes and the candidate's rows in the phase
// images, for the one or three compared planes.
struct CostWindow {
    const uint8_t* block[3];
    const uint8_t* reduced[3];
    size_t stride;
    size_t reducedStride;
    int32_t planeCount;
    int32_t width;  // block width
    int32_t height;
};

// Sum of the absolute differences of one row of every compared plane.
int64_t RowSad(const CostWindow& w, int32_t r) {
    __m128i acc = _mm_setzero_si128();
    int64_t tail = 0;
    for (int32_t p = 0; p < w.planeCount; ++p) {
        const uint8_t* a = w.block[p] + static_cast<size_t>(r) * w.stride;
        const uint8_t* b = w.reduced[p] + static_cast<size_t>(r) * w.reducedStride;
        int32_t c = 0;
        for (; c + 16 <= w.width; c += 16) acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(a + c), Load16(b + c)));
        if (c + 8 <= w.width) {
            acc = _mm_add_epi64(acc, _mm_sad_epu8(Load8(a + c), Load8(b + c)));
            c += 8;
        }
        if (c + 4 <= w.width) {
            acc = _mm_add_epi64(acc, _mm_sad_epu8(Load4(a + c), Load4(b + c)));
            c += 4;
        }
        for (; c < w.width; ++c) tail += std::abs(a[c] - b[c]);
    }
    return LaneTotal(acc) + tail;
}

// The plain per-pixel loop over rows first .. last - 1, continuing the
// running sum; true when it passed the bound (the sum then holds the value
// at which the plain loop stops).
bool WalkRows(const CostWindow& w, int32_t first, int32_t last, int32_t bound, int64_t* sum) {
    for (int32_t r = first; r < last; ++r) {
        for (int32_t c = 0; c < w.width; ++c) {
            int32_t term = 0;
            for (int32_t p = 0; p < w.planeCount; ++p) {
                term += std::abs(w.block[p][static_cast<size_t>(r) * w.stride + c] -
                                 w.reduced[p][static_cast<size_t>(r) * w.reducedStride + c]);
            }
            *sum += term;
            if (*sum > bound) return true;
        }
    }
    return false;
}

// Rows r .. r + 3 of a block 4 pixels wide, as two 64-bit lanes holding the
// sums of rows r, r + 1 and of rows r + 2, r + 3.
__m128i FourRowsOfFour(const CostWindow& w, int32_t r) {
    __m128i acc = _mm_setzero_si128();
    for (int32_t p = 0; p < w.planeCount; ++p) {
        const uint8_t* a = w.block[p] + static_cast<size_t>(r) * w.stride;
        const uint8_t* b = w.reduced[p] + static_cast<size_t>(r) * w.reducedStride;
        const __m128i a01 = _mm_unpacklo_epi32(Load4(a), Load4(a + w.stride));
        const __m128i a23 = _mm_unpacklo_epi32(Load4(a + 2 * w.stride), Load4(a + 3 * w.stride));
        const __m128i b01 = _mm_unpacklo_epi32(Load4(b), Load4(b + w.reducedStride));
        const __m128i b23 =
            _mm_unpacklo_epi32(Load4(b + 2 * w.reducedStride), Load4(b + 3 * w.reducedStride));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_unpacklo_epi64(a01, a23), _mm_unpacklo_epi64(b01, b23)));
    }
    return acc;
}

// walk: stop where the plain loop stops, so that even an abandoned
// candidate's cost is the plain one; without it an abandoned candidate's cost
// is only known to pass the bound, which is all a search compares.
int32_t PixelPathCost(const CostWindow& w, int32_t bound, bool walk) {
    int64_t sum = 0;
    int32_t r = 0;
    if (w.width == 4) {
        for (; r + 4 <= w.height; r += 4) {
            const __m128i pairs = FourRowsOfFour(w, r);
            const int64_t upper = _mm_cvtsi128_si32(pairs);
            const int64_t lower = _mm_cvtsi128_si32(_mm_srli_si128(pairs, 8));
            if (sum + upper + lower <= bound) {
                sum += upper + lower;
                continue;
            }
            if (!walk) return ClampCost(sum + upper + lower);
            // The plain loop stops in these four rows: in the first pair
            // when that pair alone passes the bound, else in the second.
            if (sum + upper > bound) {
                WalkRows(w, r, r + 2, bound, &sum);
            } else {
                sum += upper;
                WalkRows(w, r + 2, r + 4, bound, &sum);
            }
            return ClampCost(sum);
        }
    }
    for (; r < w.height; ++r) {
        const int64_t row = RowSad(w, r);
        if (sum + row > bound) {
            if (!walk) return ClampCost(sum + row);
            WalkRows(w, r, r + 1, bound, &sum);
            return ClampCost(sum);
        }
        sum += row;
    }
    return ClampCost(sum);
}

// Exact tile sums of one plane added in the plain order (tile rows from the
// top, tiles from the left); false once the running sum reaches the bound.
bool AddPlaneTiles(const uint8_t* block, const uint8_t* reduced, size_t stride,
                   size_t reducedStride, int32_t blockWidth, int32_t blockHeight,
                   int32_t bound, int64_t* sum) {
    for (int32_t ty = 0; ty < blockHeight; ty += TileSide) {
        const uint8_t* a = block + static_cast<size_t>(ty) * stride;
        const uint8_t* b = reduced + static_cast<size_t>(ty) * reducedStride;
        int32_t tx = 0;
        // Two tiles side by side: one 16-byte row covers both, and the two
        // 64-bit lanes keep their sums apart.
        for (; tx + 2 * TileSide <= blockWidth; tx += 2 * TileSide) {
            __m128i acc = _mm_setzero_si128();
            for (int32_t r = 0; r < TileSide; ++r) {
                acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(a + r * stride + tx),
                                                      Load16(b + r * reducedStride + tx)));
            }
            *sum += _mm_cvtsi128_si32(acc);
            if (*sum >= bound) return false;
            *sum += _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
            if (*sum >= bound) return false;
        }
        if (tx < blockWidth) {
            // One tile left: two of its rows per register.
            __m128i acc = _mm_setzero_si128();
            for (int32_t r = 0; r < TileSide; r += 2) {
                acc = _mm_add_epi64(acc, _mm_sad_epu8(LoadRowPair(a + r * stride + tx, stride),
                                                      LoadRowPair(b + r * reducedStride + tx, reducedStride)));
            }
            *sum += _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
            if (*sum >= bound) return false;
        }
    }
    return true;
}

int32_t TilePathCost(const CostWindow& w, int32_t bound) {
    int64_t sum = 0;
    for (int32_t p = 0; p < w.planeCount; ++p) {
        if (!AddPlaneTiles(w.block[p], w.reduced[p], w.stride, w.reducedStride, w.width, w.height,
                           bound, &sum)) {
            break;
        }
    }
    return ClampCost(sum);
}

// The block's rows of the compared planes; false for an empty block, which
// is left to the plain routine.
bool PrepareWindow(const LevelView& level, const BlockRect& block, bool singlePlane,
                   CostWindow* w) {
    if (block.width < 1 || block.height < 1) return false;
    w->stride = static_cast<size_t>(level.width);
    w->reducedStride = static_cast<size_t>(level.width / 2);
    w->planeCount = singlePlane ? 1 : 3;
    w->width = block.width;
    w->height = block.height;
    const uint8_t* const sources[3] = {level.planes.plane0, level.planes.plane1,
                                       level.planes.plane2};
    const size_t blockStart =
        static_cast<size_t>(block.y) * w->stride + static_cast<size_t>(block.x);
    for (int32_t p = 0; p < w->planeCount; ++p) w->block[p] = sources[p] + blockStart;
    return true;
}

// The candidate's rows in the phase images of its sampling phase.
void PointWindow(const LevelView& level, PixelPoint parent, CostWindow* w) {
    const int32_t phase = PhaseIndex(parent.x, parent.y);
    const size_t reducedStart = static_cast<size_t>(parent.y >> 1) * w->reducedStride +
                                static_cast<size_t>(parent.x >> 1);
    for (int32_t p = 0; p < w->planeCount; ++p) {
        w->reduced[p] = level.phaseImages[4 * p + phase] + reducedStart;
    }
}

bool TilesFit(const CostWindow& w) {
    return w.width >= TileSide && w.height >= TileSide && w.width % TileSide == 0 &&
           w.height % TileSide == 0;
}

}  // namespace

bool BlockCostSse2(const LevelView& level, const BlockRect& block, PixelPoint parent,
                   bool singlePlane, int32_t bound, int32_t* cost) {
    CostWindow w;
    if (!PrepareWindow(level, block, singlePlane, &w)) return false;
    PointWindow(level, parent, &w);
    *cost = TilesFit(w) ? TilePathCost(w, bound) : PixelPathCost(w, bound, /*walk=*/true);
    return true;
}

namespace {

template <bool singlePlane>
bool SearchList(const LevelView& level, const BlockRect& block, const PixelPoint* parents,
                int32_t count, int64_t acceptBelow, CandidateBest* best, BlockPack* pack) {
    CostWindow w;
    if (!PrepareWindow(level, block, singlePlane, &w)) {
        return SearchCandidates(level, block, singlePlane, parents, count, acceptBelow, best,
                                pack);
    }
    const bool tiles = TilesFit(w);
    best->index = -1;
    for (int32_t i = 0; i < count; ++i) {
        PointWindow(level, parents[i], &w);
        const int32_t bound = best->cost;
        const int32_t cost = tiles ? TilePathCost(w, bound) : PixelPathCost(w, bound, false);
        if (cost < bound) {
            best->cost = cost;
            best->index = i;
            if (cost < acceptBelow) return true;
        }
    }
    return false;
}

}  // namespace

ListSearch Sse2ListSearch(int32_t width, int32_t height, bool singlePlane) {
    if (width < 1 || height < 1) return nullptr;
    return singlePlane ? SearchList<true> : SearchList<false>;
}

}  // namespace zefo

#else

namespace zefo {

bool BlockCostSse2(const LevelView&, const BlockRect&, PixelPoint, bool, int32_t, int32_t*) {
    return false;
}

ListSearch Sse2ListSearch(int32_t, int32_t, bool) { return nullptr; }

}  // namespace zefo

#endif
