// The search over candidates with 256-bit lanes.  The block's pixels are
// packed once per block, strip by strip, so that the rows one instruction
// compares lie next to each other: one vpsadbw then takes two 16-byte rows of
// two tiles side by side, or four 8-byte rows of one tile, against the
// candidate's rows in the phase image.
//
// A search only asks whether a candidate costs less than the best so far,
// and the exact cost when it does.  Tile sums are exact and the running sum
// only grows, so a sum that has reached the bound after any tile already
// answers no; the tiles are still added in the plain order, plane by plane,
// tile row by tile row, so a candidate below the bound gets exactly its
// plain cost.  Blocks 4 pixels wide take four rows of every plane at once,
// and 4 x 4 blocks a whole row of neighbouring candidates.
#include "matching/block_cost_avx2.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstring>

#include "imaging/phase_images.h"

namespace zefo {

namespace {

constexpr int32_t TileSide = 8;
constexpr int32_t StripSide = 16;

int32_t ClampCost(int64_t sum) {
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

inline int32_t Load4(const uint8_t* p) {
    int32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline int64_t Load8(const uint8_t* p) {
    int64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Rows p and p + stride of 16 bytes.
inline __m256i RowPair(const uint8_t* p, size_t stride) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}
// Four rows of 8 bytes from p on.
inline __m256i FourRowsOfEight(const uint8_t* p, size_t stride) {
    const __m128i low = _mm_insert_epi64(_mm_cvtsi64_si128(Load8(p)), Load8(p + stride), 1);
    const __m128i high =
        _mm_insert_epi64(_mm_cvtsi64_si128(Load8(p + 2 * stride)), Load8(p + 3 * stride), 1);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
// Four rows of 4 bytes from p on.
inline __m128i FourRowsOfFour(const uint8_t* p, size_t stride) {
    __m128i v = _mm_cvtsi32_si128(Load4(p));
    v = _mm_insert_epi32(v, Load4(p + stride), 1);
    v = _mm_insert_epi32(v, Load4(p + 2 * stride), 2);
    return _mm_insert_epi32(v, Load4(p + 3 * stride), 3);
}
inline __m256i Packed32(const uint8_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

enum class Shape { Tiles, FourWide, Other };

Shape ShapeOf(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > PackedBlockSide || height > PackedBlockSide) {
        return Shape::Other;
    }
    if (width % TileSide == 0 && height % TileSide == 0) return Shape::Tiles;
    if (width == 4 && height % 4 == 0) return Shape::FourWide;
    return Shape::Other;
}

// Plane after plane; within a plane, strips of 16 columns and then one of 8
// (or the one strip of a block 4 wide), each strip's rows one after another.
// Every plane and strip starts on a 32-byte boundary, as the block's sides
// are multiples of 8 (or 4 x a multiple of 4, 16 bytes per four rows).
// Rows of one strip, side bytes each (a constant, so each row is one move).
template <int32_t side>
void PackStrip(const uint8_t* from, size_t stride, int32_t height, uint8_t* strip) {
    for (int32_t r = 0; r < height; ++r, from += stride, strip += side) {
        std::memcpy(strip, from, side);
    }
}

void PackBlock(const LevelView& level, const BlockRect& block, int32_t planeCount,
               BlockPack* pack) {
    const uint8_t* const sources[3] = {level.planes.plane0, level.planes.plane1,
                                       level.planes.plane2};
    const size_t stride = static_cast<size_t>(level.width);
    const size_t blockStart = static_cast<size_t>(block.y) * stride + static_cast<size_t>(block.x);
    const size_t planeBytes = static_cast<size_t>(block.width) * static_cast<size_t>(block.height);
    for (int32_t p = 0; p < planeCount; ++p) {
        const uint8_t* source = sources[p] + blockStart;
        uint8_t* plane = pack->bytes + static_cast<size_t>(p) * planeBytes;
        for (int32_t tx = 0; tx < block.width; tx += StripSide) {
            const int32_t side = block.width - tx >= StripSide ? StripSide : block.width - tx;
            uint8_t* strip = plane + static_cast<size_t>(tx) * static_cast<size_t>(block.height);
            const uint8_t* from = source + static_cast<size_t>(tx);
            if (side == StripSide) {
                PackStrip<StripSide>(from, stride, block.height, strip);
            } else if (side == TileSide) {
                PackStrip<TileSide>(from, stride, block.height, strip);
            } else {
                PackStrip<4>(from, stride, block.height, strip);
            }
        }
    }
    pack->packed = true;
}

// The same layout for the square blocks the fitting lays, whose one strip
// per plane is the block's rows one after another: with the side known the
// copies need no loop.
template <int32_t planeCount, int32_t side>
void PackSquare(const LevelView& level, const BlockRect& block, BlockPack* pack) {
    const uint8_t* const sources[3] = {level.planes.plane0, level.planes.plane1,
                                       level.planes.plane2};
    const size_t stride = static_cast<size_t>(level.width);
    const size_t blockStart = static_cast<size_t>(block.y) * stride + static_cast<size_t>(block.x);
    for (int32_t p = 0; p < planeCount; ++p) {
        const uint8_t* from = sources[p] + blockStart;
        uint8_t* to = pack->bytes + static_cast<size_t>(p) * side * side;
        for (int32_t r = 0; r < side; ++r) {
            std::memcpy(to + r * side, from + static_cast<size_t>(r) * stride, side);
        }
    }
    pack->packed = true;
}

// The candidate's cost when it is below bound, else some value >= bound;
// reduced: the candidate's first row in each compared plane's phase image.
template <int32_t planeCount>
inline __attribute__((always_inline)) int32_t TileCost(const BlockPack& pack, int32_t width, int32_t height,
                 const uint8_t* const* reduced, size_t reducedStride, int32_t bound) {
    const size_t planeBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    int64_t sum = 0;
    for (int32_t p = 0; p < planeCount; ++p) {
        const uint8_t* plane = pack.bytes + static_cast<size_t>(p) * planeBytes;
        for (int32_t ty = 0; ty < height; ty += TileSide) {
            const uint8_t* b = reduced[p] + static_cast<size_t>(ty) * reducedStride;
            int32_t tx = 0;
            for (; tx + StripSide <= width; tx += StripSide) {
                const uint8_t* a = plane + static_cast<size_t>(tx) * static_cast<size_t>(height) +
                                   static_cast<size_t>(ty) * StripSide;
                __m256i acc = _mm256_setzero_si256();
                for (int32_t r = 0; r < TileSide; r += 2) {
                    acc = _mm256_add_epi64(
                        acc, _mm256_sad_epu8(RowPair(b + static_cast<size_t>(r) * reducedStride + tx,
                                                     reducedStride),
                                             Packed32(a + r * StripSide)));
                }
                // Lanes: left and right tile of the even rows, then of the odd.
                const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(acc),
                                                   _mm256_extracti128_si256(acc, 1));
                sum += _mm_cvtsi128_si64(both);
                if (sum >= bound) return ClampCost(sum);
                sum += _mm_extract_epi64(both, 1);
                if (sum >= bound) return ClampCost(sum);
            }
            if (tx < width) {
                const uint8_t* a = plane + static_cast<size_t>(tx) * static_cast<size_t>(height) +
                                   static_cast<size_t>(ty) * TileSide;
                const uint8_t* c = b + tx;
                const __m256i acc = _mm256_add_epi64(
                    _mm256_sad_epu8(FourRowsOfEight(c, reducedStride), Packed32(a)),
                    _mm256_sad_epu8(FourRowsOfEight(c + 4 * reducedStride, reducedStride),
                                    Packed32(a + 4 * TileSide)));
                const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc),
                                                   _mm256_extracti128_si256(acc, 1));
                sum += _mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half)));
                if (sum >= bound) return ClampCost(sum);
            }
        }
    }
    return ClampCost(sum);
}

// A block 4 wide, four rows of every plane per step: its cost when that is
// not above bound, else some value above bound.
template <int32_t planeCount>
inline __attribute__((always_inline)) int32_t FourWideCost(const BlockPack& pack, int32_t height, const uint8_t* const* reduced,
                     size_t reducedStride, int32_t bound) {
    const size_t planeBytes = static_cast<size_t>(4) * static_cast<size_t>(height);
    int64_t sum = 0;
    for (int32_t r = 0; r < height; r += 4) {
        __m128i acc = _mm_setzero_si128();
        for (int32_t p = 0; p < planeCount; ++p) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(
                pack.bytes + static_cast<size_t>(p) * planeBytes + static_cast<size_t>(r) * 4));
            acc = _mm_add_epi64(
                acc, _mm_sad_epu8(FourRowsOfFour(reduced[p] + static_cast<size_t>(r) * reducedStride,
                                                 reducedStride),
                                  a));
        }
        sum += _mm_cvtsi128_si64(_mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc)));
        if (sum > bound) return ClampCost(sum);
    }
    return ClampCost(sum);
}

// The list against one block of planeCount planes and one shape; a block
// side known here (side > 0) lets the compiler lay out the loops over tiles
// and rows in full.
template <int32_t planeCount, Shape shape, int32_t side>
bool SearchList(const LevelView& level, const BlockRect& block, const BlockPack& pack,
                const PixelPoint* parents, int32_t count, int64_t acceptBelow,
                CandidateBest* best) {
    const int32_t width = side > 0 ? (shape == Shape::FourWide ? 4 : side) : block.width;
    const int32_t height = side > 0 ? side : block.height;
    const size_t reducedStride = static_cast<size_t>(level.width / 2);
    best->index = -1;
    for (int32_t i = 0; i < count; ++i) {
        const PixelPoint parent = parents[i];
        const uint8_t* const* images = level.phaseImages + PhaseIndex(parent.x, parent.y);
        const size_t reducedStart = static_cast<size_t>(parent.y >> 1) * reducedStride +
                                    static_cast<size_t>(parent.x >> 1);
        const uint8_t* reduced[planeCount];
        for (int32_t p = 0; p < planeCount; ++p) reduced[p] = images[4 * p] + reducedStart;
        const int32_t bound = best->cost;
        const int32_t cost =
            shape == Shape::Tiles
                ? TileCost<planeCount>(pack, width, height, reduced, reducedStride, bound)
                : FourWideCost<planeCount>(pack, height, reduced, reducedStride, bound);
        if (cost < bound) {
            best->cost = cost;
            best->index = i;
            if (cost < acceptBelow) return true;
        }
    }
    return false;
}

// One plane of a 4 x 4 block (its 16 packed bytes) against the windows that
// start in columns c .. c + 7 of four phase-image rows: eight 16-bit sums
// (lane 0 takes block rows 0 and 2, lane 1 rows 1 and 3).
inline __m256i FourByFourWindows(const uint8_t* block, const uint8_t* c, size_t stride) {
    const __m256i rows =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
    const __m256i top = _mm256_mpsadbw_epu8(RowPair(c, stride), rows, 0 | (1 << 3));
    const __m256i bottom = _mm256_mpsadbw_epu8(RowPair(c + 2 * stride, stride), rows, 2 | (3 << 3));
    return _mm256_add_epi16(top, bottom);
}

// The list against a 4 x 4 block.  A stage of step 2 hands over rows of
// candidates one reduced column apart (same row, x rising by 2); up to
// eight of them are scored by one vmpsadbw per two block rows and plane,
// their exact costs (at most 3 * 16 * 255, so 16 bits hold them) then taken
// or passed over in order.  A run whose 16-byte row reads would pass the
// phase image's end, and every other candidate, is scored on its own.
template <int32_t planeCount>
bool SearchFourByFour(const LevelView& level, const BlockPack& pack, const PixelPoint* parents,
                      int32_t count, int64_t acceptBelow, CandidateBest* best) {
    const size_t stride = static_cast<size_t>(level.width / 2);
    const size_t imageBytes = stride * static_cast<size_t>(level.height / 2);
    best->index = -1;
    int32_t i = 0;
    while (i < count) {
        const PixelPoint first = parents[i];
        const uint8_t* const* images = level.phaseImages + PhaseIndex(first.x, first.y);
        const size_t start = static_cast<size_t>(first.y >> 1) * stride +
                             static_cast<size_t>(first.x >> 1);
        // The run's next candidate is compared as one 8-byte value: adding
        // the bits of (2, 0) moves x on by 2 without touching y, as x lies
        // inside the image and cannot wrap.
        const int32_t runEnd = count - i < 8 ? count - i : 8;
        const auto nextColumn = std::bit_cast<uint64_t>(PixelPoint{2, 0});
        uint64_t next = std::bit_cast<uint64_t>(first) + nextColumn;
        int32_t n = 1;
        while (n < runEnd && std::bit_cast<uint64_t>(parents[i + n]) == next) {
            ++n;
            next += nextColumn;
        }
        if (n > 1 && start + 3 * stride + 16 <= imageBytes) {
            __m256i acc = FourByFourWindows(pack.bytes, images[0] + start, stride);
            for (int32_t p = 1; p < planeCount; ++p) {
                acc = _mm256_add_epi16(
                    acc, FourByFourWindows(pack.bytes + 16 * p, images[4 * p] + start, stride));
            }
            alignas(16) uint16_t costs[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(costs),
                            _mm_add_epi16(_mm256_castsi256_si128(acc),
                                          _mm256_extracti128_si256(acc, 1)));
            for (int32_t k = 0; k < n; ++k) {
                const int32_t cost = costs[k];
                if (cost < best->cost) {
                    best->cost = cost;
                    best->index = i + k;
                    if (cost < acceptBelow) return true;
                }
            }
            i += n;
            continue;
        }
        const uint8_t* reduced[planeCount];
        for (int32_t p = 0; p < planeCount; ++p) reduced[p] = images[4 * p] + start;
        const int32_t bound = best->cost;
        const int32_t cost = FourWideCost<planeCount>(pack, 4, reduced, stride, bound);
        if (cost < bound) {
            best->cost = cost;
            best->index = i;
            if (cost < acceptBelow) return true;
        }
        ++i;
    }
    return false;
}

// The square blocks the fitting lays (16, 8 and 4 a side) with their sides
// fixed, every other shape with its own; the block is packed here when the
// search meets it first.
enum class Layout { FourByFour, Sixteen, Eight, FourWide, Tiles };

template <int32_t planeCount, Layout layout>
bool SearchLayout(const LevelView& level, const BlockRect& block, const PixelPoint* parents,
                  int32_t count, int64_t acceptBelow, CandidateBest* best, BlockPack* pack) {
    if constexpr (layout == Layout::FourByFour) {
        if (!pack->packed) PackSquare<planeCount, 4>(level, block, pack);
        return SearchFourByFour<planeCount>(level, *pack, parents, count, acceptBelow, best);
    } else if constexpr (layout == Layout::Sixteen) {
        if (!pack->packed) PackSquare<planeCount, 16>(level, block, pack);
        return SearchList<planeCount, Shape::Tiles, 16>(level, block, *pack, parents, count,
                                                        acceptBelow, best);
    } else if constexpr (layout == Layout::Eight) {
        if (!pack->packed) PackSquare<planeCount, 8>(level, block, pack);
        return SearchList<planeCount, Shape::Tiles, 8>(level, block, *pack, parents, count,
                                                       acceptBelow, best);
    } else {
        if (!pack->packed) PackBlock(level, block, planeCount, pack);
        constexpr Shape shape = layout == Layout::FourWide ? Shape::FourWide : Shape::Tiles;
        return SearchList<planeCount, shape, 0>(level, block, *pack, parents, count, acceptBelow,
                                                best);
    }
}

template <int32_t planeCount>
ListSearch LayoutSearch(int32_t width, int32_t height) {
    const Shape shape = ShapeOf(width, height);
    if (shape == Shape::Other) return nullptr;
    if (shape == Shape::FourWide) {
        return height == 4 ? SearchLayout<planeCount, Layout::FourByFour>
                           : SearchLayout<planeCount, Layout::FourWide>;
    }
    if (width == 16 && height == 16) return SearchLayout<planeCount, Layout::Sixteen>;
    if (width == 8 && height == 8) return SearchLayout<planeCount, Layout::Eight>;
    return SearchLayout<planeCount, Layout::Tiles>;
}

}  // namespace

ListSearch Avx2ListSearch(int32_t width, int32_t height, bool singlePlane) {
    return singlePlane ? LayoutSearch<1>(width, height) : LayoutSearch<3>(width, height);
}

}  // namespace zefo

#else

namespace zefo {

ListSearch Avx2ListSearch(int32_t, int32_t, bool) { return nullptr; }

}  // namespace zefo

#endif
