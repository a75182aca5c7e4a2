// The SIMD variants against their plain routines on many random inputs, and
// whole calls with the variants forced off, held to 128 bits, and as wide as
// the processor allows: every result must be the same, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "base/simd_select.h"
#include "base/status.h"
#include "corner/fit_corners.h"
#include "corner/label_regions.h"
#include "corner/object_row.h"
#include "corner/outline_fill.h"
#include "corner/polygon_mask.h"
#include "imaging/canvas.h"
#include "imaging/half_level.h"
#include "imaging/phase_images.h"
#include "mapping/boundary_blocks.h"
#include "mapping/fitting_pass.h"
#include "matching/block_cost.h"
#include "smoothing/opening.h"
#include "support/kernels.h"
#include "support/level_image.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"
#include "zefo_obj.h"

using namespace zefo;

namespace {
int32_t forcedChoice = SimdAsDetected;
}  // namespace

// This program's answer replaces the library's own, which always lets the
// processor decide.
int32_t zefo::SimdOverride() { return forcedChoice; }

namespace {

// Forces the choice of every driver call while it lives.
struct ForcedSimd {
    explicit ForcedSimd(int32_t choice) { forcedChoice = choice; }
    ~ForcedSimd() { forcedChoice = SimdAsDetected; }
    ForcedSimd(const ForcedSimd&) = delete;
    ForcedSimd& operator=(const ForcedSimd&) = delete;
};

bool ProcessorHasWideLanes() {
#if defined(__i386__) || defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

TEST(SimdEquivalence, SelectionFollowsTheProcessorAndTheForcing) {
    struct Case {
        int32_t forced;
        int32_t detected;
        SimdLevel expected;
    };
    const SimdLevel widest = ProcessorHasWideLanes() ? SimdLevel::Avx2 : SimdLevel::Sse2;
    const Case cases[] = {
        {SimdAsDetected, 0, SimdLevel::Plain},  {SimdForceNarrow, 0, SimdLevel::Plain},
        {SimdForcePlain, 0, SimdLevel::Plain},  {SimdForcePlain, 3, SimdLevel::Plain},
        {SimdForcePlain, 1, SimdLevel::Plain},  {SimdForceNarrow, 3, SimdLevel::Sse2},
        {SimdForceNarrow, 1, SimdLevel::Sse2},  {SimdAsDetected, 3, widest},
        {SimdAsDetected, 1, widest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "forced " << c.forced << " detected " << c.detected);
        ForcedSimd scope(c.forced);
        EXPECT_EQ(SelectSimdLevel(c.detected), c.expected);
    }
}

// The level of a trace message.
int LevelNumber(SimdLevel level) { return static_cast<int>(level); }

// Random planes and phase images of exactly their sizes.
struct CostImages : LevelImage {
    CostImages(Rng& rng, int32_t w, int32_t h, int32_t lo, int32_t hi) : LevelImage(w, h) {
        Randomize(rng, lo, hi);
    }
};

struct CostQuery {
    int32_t bx, by, bw, bh, px, py;
    bool singlePlane;
};

int32_t Cost(const CostImages& im, const CostQuery& q, int32_t bound, SimdLevel level) {
    return KernelsFor(level).blockCost(im.View(), {q.bx, q.by, q.bw, q.bh}, {q.px, q.py},
                                       q.singlePlane, bound);
}

bool TilesFit(const CostQuery& q) { return q.bw % 8 == 0 && q.bh % 8 == 0; }

// The tile path as its definition runs it, on the plain TileCost: plane 0
// and then planes 1 and 2, tile rows from the top, tiles from the left,
// abandoned once the running sum reaches the bound.  sums receives the
// running sum after every tile of the complete walk.
int32_t TileReference(const CostImages& im, const CostQuery& q, int32_t bound,
                      std::vector<int64_t>* sums) {
    const int32_t phase = (q.px & 1) + 2 * (q.py & 1);
    const int32_t planeCount = q.singlePlane ? 1 : 3;
    int64_t sum = 0;
    int64_t result = -1;
    for (int32_t p = 0; p < planeCount; ++p) {
        for (int32_t ty = 0; ty < q.bh; ty += 8) {
            for (int32_t tx = 0; tx < q.bw; tx += 8) {
                sum += TileCost(im.phases[4 * p + phase].data(), im.width / 2, (q.px >> 1) + tx,
                                (q.py >> 1) + ty, im.planes[p].data(), im.width, q.bx + tx, q.by + ty);
                if (sums != nullptr) sums->push_back(sum);
                if (result < 0 && sum >= bound) result = sum;
            }
        }
    }
    if (result < 0) result = sum;
    return static_cast<int32_t>(std::min<int64_t>(result, INT32_MAX));
}

// Running sums of the per-pixel walk after a few of its pixels.
std::vector<int64_t> PixelRunningSums(const CostImages& im, const CostQuery& q, Rng& rng) {
    const int32_t phase = (q.px & 1) + 2 * (q.py & 1);
    const int32_t planeCount = q.singlePlane ? 1 : 3;
    const int32_t wq = im.width / 2;
    std::vector<int64_t> picked;
    int64_t sum = 0;
    for (int32_t r = 0; r < q.bh; ++r) {
        for (int32_t c = 0; c < q.bw; ++c) {
            for (int32_t p = 0; p < planeCount; ++p) {
                sum += std::abs(im.planes[p][static_cast<size_t>(q.by + r) * im.width + q.bx + c] -
                                im.phases[4 * p + phase][static_cast<size_t>((q.py >> 1) + r) * wq +
                                                         (q.px >> 1) + c]);
            }
            if (rng.Range(0, 7) == 0) picked.push_back(sum);
        }
    }
    picked.push_back(sum);
    return picked;
}

TEST(SimdEquivalence, BlockCostMatchesItsDefinitionOnEveryLevelShapeAndBound) {
    Rng rng(2024);
    for (int32_t bw = 1; bw <= 32; ++bw) {
        for (int32_t bh = 1; bh <= 32; ++bh) {
            // Sizes around the block, so that strides are and are not
            // multiples of 8 and 16; narrow value ranges give ties and small
            // costs, full ranges large ones.
            const int32_t width = 2 * bw + rng.Range(0, 37);
            const int32_t height = 2 * bh + rng.Range(0, 9);
            const bool narrow = (bw + bh) % 3 == 0;
            CostImages im(rng, width, height, 0, narrow ? 3 : 255);
            CostQuery q{};
            q.bw = bw;
            q.bh = bh;
            q.bx = rng.Range(0, width - bw);
            q.by = rng.Range(0, height - bh);
            // All four phases in turn, anywhere a candidate is valid.
            const int32_t phase = (bw * 32 + bh) % 4;
            q.px = rng.Range(0, width / 2 - bw) * 2 + (phase & 1);
            q.py = rng.Range(0, height / 2 - bh) * 2 + (phase >> 1);
            q.singlePlane = rng.Range(0, 1) == 1;

            const int32_t complete = Cost(im, q, INT32_MAX, SimdLevel::Plain);
            std::vector<int64_t> marks = PixelRunningSums(im, q, rng);
            if (TilesFit(q)) TileReference(im, q, INT32_MAX, &marks);
            std::vector<int32_t> bounds = {0, -1, 1, NoMatchCost, INT32_MAX, complete - 1, complete,
                                           complete + 1, rng.Range(0, complete + 1)};
            for (const int64_t m : marks) {
                for (int64_t d = -1; d <= 1; ++d) bounds.push_back(static_cast<int32_t>(m + d));
            }

            for (const int32_t bound : bounds) {
                const int32_t plain = Cost(im, q, bound, SimdLevel::Plain);
                if (TilesFit(q)) {
                    ASSERT_EQ(plain, TileReference(im, q, bound, nullptr));
                }
                // A candidate is taken exactly when its complete cost is below
                // the bound.
                ASSERT_EQ(plain < bound, complete < bound);
                for (const SimdLevel level : SimdLevels()) {
                    SCOPED_TRACE(testing::Message() << bw << "x" << bh << " at " << q.px << "," << q.py
                                                    << " single " << q.singlePlane << " bound " << bound
                                                    << " level " << LevelNumber(level));
                    ASSERT_EQ(Cost(im, q, bound, level), plain);
                }
            }
        }
    }
}

// One list's outcome: the answer, the best cost and the index taken.
struct ListOutcome {
    bool accepted;
    int32_t cost;
    int32_t index;
    bool operator==(const ListOutcome&) const = default;
};

// What the definition takes: a candidate whose complete cost is strictly
// below the best so far, until one is below acceptBelow.
ListOutcome TakenByDefinition(const std::vector<int32_t>& complete, int32_t start,
                              int64_t acceptBelow) {
    ListOutcome taken{false, start, -1};
    for (size_t i = 0; i < complete.size() && !taken.accepted; ++i) {
        if (complete[i] < taken.cost) {
            taken = {complete[i] < acceptBelow, complete[i], static_cast<int32_t>(i)};
        }
    }
    return taken;
}

// What a level's kernel takes from the list searched in two parts (the
// first split candidates, then the rest) with one pack, as the stages of a
// search are.
ListOutcome TakenByKernel(SimdLevel level, const CostImages& im, const BlockRect& block,
                          bool singlePlane, const std::vector<PixelPoint>& parents, int32_t split,
                          int32_t start, int64_t acceptBelow) {
    const KernelTable kernels = KernelsFor(level);
    const int32_t count = static_cast<int32_t>(parents.size());
    BlockPack pack;
    pack.packed = false;
    CandidateBest best{start, -1};
    ListOutcome got{false, start, -1};
    const ListSearch search = kernels.listSearchFor(block.width, block.height, singlePlane);
    got.accepted = search(im.View(), block, parents.data(), split, acceptBelow, &best, &pack);
    got.cost = best.cost;
    got.index = best.index;
    if (!got.accepted) {
        got.accepted = search(im.View(), block, parents.data() + split, count - split,
                              acceptBelow, &best, &pack);
        got.cost = best.cost;
        if (best.index >= 0) got.index = split + best.index;
    }
    return got;
}

TEST(SimdEquivalence, CandidateSearchTakesWhatTheCompleteCostsTakeOnEveryLevelAndShape) {
    Rng rng(77);
    for (int32_t bw = 1; bw <= 33; ++bw) {
        for (int32_t bh = 1; bh <= 33; bh += (bw % 4 == 0 ? 1 : 3)) {
            const int32_t width = 2 * bw + rng.Range(1, 37);
            const int32_t height = 2 * bh + rng.Range(1, 9);
            // Narrow values make ties and near-ties common, so that the
            // strict comparison and the abandoned candidates both matter.
            const bool narrow = (bw + bh) % 2 == 0;
            CostImages im(rng, width, height, 0, narrow ? 2 : 255);
            const BlockRect block{rng.Range(0, width - bw), rng.Range(0, height - bh), bw, bh};
            const bool singlePlane = rng.Range(0, 3) == 0;

            // Candidates of every phase anywhere inside, some repeated; the
            // list is searched in two parts with one pack, as the stages of
            // a search are.
            std::vector<PixelPoint> parents;
            std::vector<int32_t> complete;
            const int32_t count = rng.Range(1, 24);
            for (int32_t i = 0; i < count; ++i) {
                if (i > 0 && rng.Range(0, 5) == 0) {
                    parents.push_back(parents[rng.Range(0, i - 1)]);
                } else {
                    parents.push_back({rng.Range(0, 2 * (width / 2 - bw) + 1),
                                       rng.Range(0, 2 * (height / 2 - bh) + 1)});
                }
                complete.push_back(Cost(im, {block.x, block.y, bw, bh, parents[i].x, parents[i].y,
                                             singlePlane},
                                        INT32_MAX, SimdLevel::Plain));
            }
            const int32_t split = rng.Range(0, count);
            const int32_t some = complete[rng.Range(0, count - 1)];
            const int32_t startingBests[] = {NoMatchCost, INT32_MAX, 0, some, some + 1};
            const int64_t accepts[] = {0, some, int64_t{some} + 1, int64_t{INT32_MAX} + 5};

            for (const int32_t start : startingBests) {
                for (const int64_t acceptBelow : accepts) {
                    const ListOutcome expected = TakenByDefinition(complete, start, acceptBelow);
                    for (const SimdLevel level : EveryLevel()) {
                        SCOPED_TRACE(testing::Message()
                                     << bw << "x" << bh << " single " << singlePlane << " start "
                                     << start << " accept " << acceptBelow << " level "
                                     << LevelNumber(level));
                        ASSERT_EQ(TakenByKernel(level, im, block, singlePlane, parents, split,
                                                start, acceptBelow),
                                  expected);
                    }
                }
            }
        }
    }
}

// Lists made as a search's stages make them: rows of candidates a fixed
// step apart, row after row, sometimes without one candidate, placed so that
// the rows reach the phase images' first or last columns and rows (where a
// kernel that scores a row at once must not read past the images).
TEST(SimdEquivalence, CandidateSearchTakesWhatTheCompleteCostsTakeOnRowsOfNeighbours) {
    enum class Place { TopLeft, Middle, BottomRight };
    struct Case {
        int32_t bw, bh, step, length, rows;
        Place place;
    };
    const Case cases[] = {
        {4, 4, 2, 3, 3, Place::Middle},      {4, 4, 2, 3, 3, Place::BottomRight},
        {4, 4, 2, 8, 2, Place::BottomRight}, {4, 4, 2, 9, 2, Place::Middle},
        {4, 4, 2, 11, 1, Place::TopLeft},    {4, 4, 2, 2, 4, Place::TopLeft},
        {4, 4, 1, 3, 3, Place::BottomRight}, {4, 4, 4, 5, 2, Place::Middle},
        {4, 8, 2, 3, 3, Place::BottomRight}, {8, 8, 2, 3, 3, Place::BottomRight},
        {8, 8, 4, 3, 3, Place::Middle},      {16, 16, 2, 5, 2, Place::BottomRight},
    };
    Rng rng(913);
    for (const Case& c : cases) {
        for (int32_t trial = 0; trial < 12; ++trial) {
            // Phase images only a little wider than the rows, so that many
            // candidates sit at their last columns and rows.
            const int32_t width = 2 * c.bw + c.step * c.length + rng.Range(0, 5);
            const int32_t height = 2 * c.bh + 2 * c.rows + rng.Range(0, 3);
            const bool narrow = trial % 2 == 0;
            CostImages im(rng, width, height, 0, narrow ? 2 : 255);
            const BlockRect block{rng.Range(0, width - c.bw), rng.Range(0, height - c.bh), c.bw,
                                  c.bh};
            const bool singlePlane = trial % 3 == 0;
            const int32_t lastX = 2 * (width / 2 - c.bw) + 1;
            const int32_t lastY = 2 * (height / 2 - c.bh) + 1;
            const int32_t spanX = c.step * (c.length - 1);
            const int32_t spanY = 2 * (c.rows - 1);
            int32_t x0 = rng.Range(0, std::max(0, lastX - spanX));
            int32_t y0 = rng.Range(0, std::max(0, lastY - spanY));
            if (c.place == Place::TopLeft) {
                x0 = rng.Range(0, 1);
                y0 = rng.Range(0, 1);
            } else if (c.place == Place::BottomRight) {
                x0 = std::max(0, lastX - spanX - rng.Range(0, 1));
                y0 = std::max(0, lastY - spanY - rng.Range(0, 1));
            }
            const int32_t skipped = rng.Range(-1, c.length * c.rows - 1);

            std::vector<PixelPoint> parents;
            std::vector<int32_t> complete;
            for (int32_t r = 0; r < c.rows; ++r) {
                for (int32_t k = 0; k < c.length; ++k) {
                    const PixelPoint parent{x0 + c.step * k, y0 + 2 * r};
                    if (r * c.length + k == skipped || parent.x > lastX || parent.y > lastY) continue;
                    parents.push_back(parent);
                    complete.push_back(Cost(im, {block.x, block.y, c.bw, c.bh, parent.x, parent.y,
                                                 singlePlane},
                                            INT32_MAX, SimdLevel::Plain));
                }
            }
            const int32_t count = static_cast<int32_t>(parents.size());
            ASSERT_GT(count, 0);
            const int32_t split = rng.Range(0, count);
            const int32_t some = complete[rng.Range(0, count - 1)];
            const int32_t startingBests[] = {NoMatchCost, 0, some, some + 1};
            const int64_t accepts[] = {0, some, int64_t{some} + 1};
            for (const int32_t start : startingBests) {
                for (const int64_t acceptBelow : accepts) {
                    const ListOutcome expected = TakenByDefinition(complete, start, acceptBelow);
                    for (const SimdLevel level : EveryLevel()) {
                        SCOPED_TRACE(testing::Message()
                                     << c.bw << "x" << c.bh << " step " << c.step << " rows of "
                                     << c.length << " from " << x0 << "," << y0 << " in " << width
                                     << "x" << height << " single " << singlePlane << " start "
                                     << start << " accept " << acceptBelow << " level "
                                     << LevelNumber(level));
                        ASSERT_EQ(TakenByKernel(level, im, block, singlePlane, parents, split,
                                                start, acceptBelow),
                                  expected);
                    }
                }
            }
        }
    }
}

enum class Source { Plane, MaskBits, MaskBytes };

// Four destinations of exactly floor(w/2) x floor(h/2) bytes, filled with a
// value no builder writes everywhere.
struct Destinations {
    std::array<std::vector<uint8_t>, 4> images;
    std::array<uint8_t*, 4> pointers{};
    Destinations(int32_t w, int32_t h) {
        const size_t bytes = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
        for (int32_t q = 0; q < 4; ++q) {
            images[q].assign(std::max<size_t>(bytes, 1), 0xA5);
            pointers[q] = images[q].data();
        }
    }
};

void BuildWith(Source source, const std::vector<uint8_t>& image, int32_t w, int32_t h,
               bool averaging, bool phaseZeroOnly, SimdLevel level, Destinations* out) {
    const KernelTable kernels = KernelsFor(level);
    if (source == Source::Plane) {
        kernels.buildPhaseImages(image.data(), out->pointers.data(), w, h, averaging, phaseZeroOnly);
    } else {
        kernels.buildMaskPhases(image.data(), out->pointers.data(), w, h, averaging, phaseZeroOnly);
    }
}

TEST(SimdEquivalence, PhaseBuildersMatchThePlainBuildersOnEverySize) {
    // Widths that are and are not multiples of 8, 16 and 32, odd and even
    // heights, the smallest images with and without cells.
    const int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 34, 47, 48,
                              63, 64, 65, 66, 67, 96, 97, 127, 128, 129, 130, 200, 333};
    const int32_t heights[] = {1, 2, 3, 4, 5, 8, 9, 17};
    const Source sources[] = {Source::Plane, Source::MaskBits, Source::MaskBytes};
    Rng rng(99);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            for (const Source source : sources) {
                std::vector<uint8_t> image;
                if (source == Source::Plane) image = RandomBytes(rng, int64_t{w} * h);
                if (source == Source::MaskBits) image = RandomBytes(rng, int64_t{w} * h, 0, 1);
                if (source == Source::MaskBytes) {
                    // Other nonzero byte values count as object pixels too.
                    image = RandomBytes(rng, int64_t{w} * h, 0, 3);
                    for (auto& b : image) b = b == 3 ? 255 : b;
                }
                for (const bool averaging : {false, true}) {
                    for (const bool phaseZeroOnly : {false, true}) {
                        Destinations plain(w, h);
                        BuildWith(source, image, w, h, averaging, phaseZeroOnly, SimdLevel::Plain,
                                  &plain);
                        for (const SimdLevel level : SimdLevels()) {
                            SCOPED_TRACE(testing::Message()
                                         << w << "x" << h << " source " << static_cast<int>(source)
                                         << " averaging " << averaging << " phase0 " << phaseZeroOnly
                                         << " level " << LevelNumber(level));
                            Destinations simd(w, h);
                            BuildWith(source, image, w, h, averaging, phaseZeroOnly, level, &simd);
                            for (int32_t q = 0; q < 4; ++q) ASSERT_EQ(simd.images[q], plain.images[q]) << q;
                        }
                    }
                }
            }
        }
    }
}

TEST(SimdEquivalence, PhaseWindowsMatchThePlainWindowBuilder) {
    // Windows of every phase anywhere in images of odd and even sizes: at
    // the phase images' last columns and rows (the odd phases' edge cells),
    // narrower and wider than a vector, and windows reaching past the image,
    // which write nothing.  Bytes outside the window stay as they were.
    const int32_t sizes[][2] = {{67, 41}, {200, 33}, {333, 17}, {130, 130}, {9, 5}, {3, 2}, {35, 24}};
    Rng rng(4242);
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1], wq = w / 2, hq = h / 2;
        const std::vector<uint8_t> plane = RandomBytes(rng, int64_t{w} * h);
        std::vector<uint8_t> mask = RandomBytes(rng, int64_t{w} * h, 0, 3);
        for (auto& b : mask) b = b == 3 ? 255 : b;
        for (int32_t trial = 0; trial < 60; ++trial) {
            const int32_t x0 = trial % 5 == 0 ? 0 : rng.Range(0, wq - 1);
            const int32_t y0 = trial % 7 == 0 ? 0 : rng.Range(0, hq - 1);
            // Every fourth window runs to the last column, one in ten past it.
            const int32_t ww = trial % 4 == 0 ? wq - x0 : rng.Range(1, wq - x0 + (trial % 10 == 1));
            const int32_t wh = rng.Range(1, hq - y0);
            const int32_t phase = trial % 4;
            for (const bool averaging : {false, true}) {
                for (const bool maskVote : {false, true}) {
                    const std::vector<uint8_t>& source = maskVote ? mask : plane;
                    std::vector<uint8_t> plain(static_cast<size_t>(wq) * hq + 1, 0xA5);
                    BuildPhaseWindow(source.data(), w, h, phase, averaging, maskVote, x0, y0, ww,
                                     wh, plain.data());
                    for (const SimdLevel level : SimdLevels()) {
                        SCOPED_TRACE(testing::Message() << w << "x" << h << " window " << x0 << ","
                                                        << y0 << " " << ww << "x" << wh << " phase "
                                                        << phase << " averaging " << averaging
                                                        << " vote " << maskVote << " level "
                                                        << LevelNumber(level));
                        std::vector<uint8_t> simd(plain.size(), 0xA5);
                        KernelsFor(level).buildPhaseWindow(source.data(), w, h, phase, averaging,
                                                           maskVote, x0, y0, ww, wh, simd.data());
                        ASSERT_EQ(simd, plain);
                    }
                }
            }
        }
    }
}

TEST(SimdEquivalence, PhaseWindowsMatchAtStepWidthsAndImageEdges) {
    // Rows one cell short of a step (4, 8, 16 or 32 cells), exactly one
    // step and one step plus one, whose last step overlaps the one before;
    // windows away from the edges and at the right and bottom edges of odd-
    // and even-sized images, where the odd phases have their edge cells and
    // a subsampled row of an odd phase lacks its last pair's second byte,
    // which no step may read.  Every phase; mean, vote and subsampling.
    struct Kind {
        bool averaging, maskVote;
    };
    const Kind kinds[] = {{false, false}, {true, false}, {true, true}};
    const int32_t sizes[][2] = {{141, 37}, {140, 36}, {75, 21}};
    const int32_t columns[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65};
    Rng rng(4444);
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1], wq = w / 2, hq = h / 2;
        const std::vector<uint8_t> plane = RandomBytes(rng, int64_t{w} * h);
        std::vector<uint8_t> mask = RandomBytes(rng, int64_t{w} * h, 0, 3);
        for (auto& b : mask) b = b == 3 ? 255 : b;
        for (const int32_t ww : columns) {
            if (ww > wq) continue;
            for (const bool right : {false, true}) {
                for (const bool bottom : {false, true}) {
                    const int32_t wh = 3;
                    const int32_t x0 = right ? wq - ww : 1;
                    const int32_t y0 = bottom ? hq - wh : 2;
                    for (int32_t phase = 0; phase < 4; ++phase) {
                        for (const Kind kind : kinds) {
                            const std::vector<uint8_t>& source = kind.maskVote ? mask : plane;
                            std::vector<uint8_t> plain(static_cast<size_t>(wq) * hq, 0xA5);
                            BuildPhaseWindow(source.data(), w, h, phase, kind.averaging,
                                             kind.maskVote, x0, y0, ww, wh, plain.data());
                            for (const SimdLevel level : SimdLevels()) {
                                SCOPED_TRACE(testing::Message()
                                             << w << "x" << h << " window " << x0 << "," << y0
                                             << " " << ww << "x" << wh << " phase " << phase
                                             << " averaging " << kind.averaging << " vote "
                                             << kind.maskVote << " level " << LevelNumber(level));
                                std::vector<uint8_t> simd(plain.size(), 0xA5);
                                KernelsFor(level).buildPhaseWindow(source.data(), w, h, phase,
                                                                   kind.averaging, kind.maskVote,
                                                                   x0, y0, ww, wh, simd.data());
                                ASSERT_EQ(simd, plain);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(SimdEquivalence, PhaseWindowListsMatchThePlainListBuilder) {
    // Lists of windows of all four phases at once, narrower and wider than a
    // 256-bit step, overlapping, at the last columns and rows (the odd
    // phases' edge cells), with windows outside their phase image and
    // phases out of range among them, which write nothing.
    const int32_t sizes[][2] = {{67, 41}, {333, 17}, {130, 130}, {9, 5}, {3, 2}};
    Rng rng(4343);
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1], wq = w / 2, hq = h / 2;
        const size_t quarter = static_cast<size_t>(wq) * hq;
        const std::vector<uint8_t> plane = RandomBytes(rng, int64_t{w} * h);
        std::vector<uint8_t> mask = RandomBytes(rng, int64_t{w} * h, 0, 3);
        for (auto& b : mask) b = b == 3 ? 255 : b;
        for (int32_t list = 0; list < 12; ++list) {
            std::vector<PhaseRect> windows;
            for (int32_t k = 0; k < 1 + list * 3; ++k) {
                PhaseRect r{};
                r.phase = k % 9 == 8 ? 4 : rng.Range(0, 3);
                r.x0 = k % 5 == 0 ? wq - rng.Range(1, std::min(wq, 40)) : rng.Range(0, wq - 1);
                r.y0 = k % 3 == 0 ? hq - rng.Range(1, hq) : rng.Range(0, hq - 1);
                r.width = rng.Range(1, wq - r.x0 + (k % 7 == 3));
                r.height = rng.Range(1, hq - r.y0 + (k % 11 == 5));
                windows.push_back(r);
            }
            for (const bool averaging : {false, true}) {
                for (const bool maskVote : {false, true}) {
                    const std::vector<uint8_t>& source = maskVote ? mask : plane;
                    std::vector<uint8_t> plain(4 * quarter + 1, 0xA5);
                    uint8_t* plainPhases[4] = {&plain[0], &plain[quarter], &plain[2 * quarter],
                                               &plain[3 * quarter]};
                    BuildPhaseWindows(source.data(), w, h, averaging, maskVote, windows.data(),
                                      static_cast<int32_t>(windows.size()), plainPhases);
                    for (const SimdLevel level : SimdLevels()) {
                        SCOPED_TRACE(testing::Message()
                                     << w << "x" << h << " list " << list << " averaging "
                                     << averaging << " vote " << maskVote << " level "
                                     << LevelNumber(level));
                        std::vector<uint8_t> simd(plain.size(), 0xA5);
                        uint8_t* simdPhases[4] = {&simd[0], &simd[quarter], &simd[2 * quarter],
                                                  &simd[3 * quarter]};
                        KernelsFor(level).buildPhaseWindows(source.data(), w, h, averaging,
                                                            maskVote, windows.data(),
                                                            static_cast<int32_t>(windows.size()),
                                                            simdPhases);
                        ASSERT_EQ(simd, plain);
                    }
                }
            }
        }
    }
}

TEST(SimdEquivalence, PhaseBuildersMatchOnFrameSizedImages) {
    // Long rows take many wide steps; a mask from a real shape has long runs
    // where the vote is unanimous and boundary cells where it is not.
    struct Size {
        int32_t w, h;
    };
    Rng rng(5);
    for (const Size s : {Size{640, 480}, Size{641, 361}, Size{1000, 7}}) {
        const std::vector<uint8_t> plane = RandomBytes(rng, int64_t{s.w} * s.h);
        const std::vector<uint8_t> mask = EllipseMask(s.w, s.h, s.w / 2.0, s.h / 2.0, s.w / 3.0, s.h / 3.0);
        for (const bool averaging : {false, true}) {
            Destinations plainPlane(s.w, s.h), plainMask(s.w, s.h);
            BuildWith(Source::Plane, plane, s.w, s.h, averaging, false, SimdLevel::Plain, &plainPlane);
            BuildWith(Source::MaskBits, mask, s.w, s.h, averaging, false, SimdLevel::Plain, &plainMask);
            for (const SimdLevel level : SimdLevels()) {
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " averaging " << averaging
                                                << " level " << LevelNumber(level));
                Destinations simdPlane(s.w, s.h), simdMask(s.w, s.h);
                BuildWith(Source::Plane, plane, s.w, s.h, averaging, false, level, &simdPlane);
                BuildWith(Source::MaskBits, mask, s.w, s.h, averaging, false, level, &simdMask);
                EXPECT_EQ(simdPlane.images, plainPlane.images);
                EXPECT_EQ(simdMask.images, plainMask.images);
            }
        }
    }
}

// Masks that exercise the box scans: empty, single pixels on and off the
// grid, sparse noise, solid rectangles, and objects on odd lines only.
std::vector<uint8_t> BoxMask(Rng& rng, int32_t w, int32_t h, int32_t kind) {
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
    auto set = [&](int32_t x, int32_t y) { mask[static_cast<size_t>(y) * w + x] = 1 + (x + y) % 3; };
    switch (kind) {
        case 0:
            break;
        case 1:
            set(rng.Range(0, w - 1), rng.Range(0, h - 1));
            break;
        case 2:
            for (int32_t i = 0; i < 1 + w * h / 50; ++i) set(rng.Range(0, w - 1), rng.Range(0, h - 1));
            break;
        case 3: {
            const int32_t x0 = rng.Range(0, w - 1), y0 = rng.Range(0, h - 1);
            const int32_t x1 = rng.Range(x0, w - 1), y1 = rng.Range(y0, h - 1);
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) set(x, y);
            break;
        }
        default:
            for (int32_t y = 1; y < h; y += 2)
                for (int32_t x = 1; x < w; x += 2)
                    if (rng.Range(0, 3) == 0) set(x, y);
            break;
    }
    return mask;
}

TEST(SimdEquivalence, FindMaskBoxMatchesThePlainScans) {
    // Past 128 and 256 for the 256-bit lanes' four-step strides.
    const int32_t sides[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 34, 47, 64, 65, 130, 257, 300};
    Rng rng(12);
    for (const int32_t w : sides) {
        for (const int32_t h : sides) {
            for (int32_t kind = 0; kind < 5; ++kind) {
                const std::vector<uint8_t> mask = BoxMask(rng, w, h, kind);
                for (const int32_t step : {2, 1, 3}) {
                    PixelPoint plainMin{-7, -7}, plainMax{-7, -7};
                    FindMaskBox(mask.data(), w, h, &plainMin, &plainMax, step);
                    for (const SimdLevel level : SimdLevels()) {
                        SCOPED_TRACE(testing::Message() << w << "x" << h << " kind " << kind << " step "
                                                        << step << " level " << LevelNumber(level));
                        PixelPoint simdMin{-9, -9}, simdMax{-9, -9};
                        KernelsFor(level).findMaskBox(mask.data(), w, h, &simdMin, &simdMax, step);
                        ASSERT_EQ(simdMin.x, plainMin.x);
                        ASSERT_EQ(simdMin.y, plainMin.y);
                        ASSERT_EQ(simdMax.x, plainMax.x);
                        ASSERT_EQ(simdMax.y, plainMax.y);
                    }
                }
            }
        }
    }
}

// A pixel that bounds the box so far on the first row and a lone pixel at
// every column of a later row, on and off the grid rows: the scans stop on
// the right column also in the last, partial step of a row, whatever its
// length and the parity of where that step starts.
TEST(SimdEquivalence, FindMaskBoxMeetsALonePixelAtEveryColumn) {
    for (const int32_t w : {1, 2, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 97, 129, 255, 300}) {
        for (const int32_t h : {4, 5}) {
            std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
            for (const int32_t bound : {0, w / 2, w - 1}) {
                mask[static_cast<size_t>(bound)] = 1;
                for (const int32_t row : {1, 2, h - 1}) {
                    for (int32_t c = 0; c < w; ++c) {
                        uint8_t& lone = mask[static_cast<size_t>(row) * w + c];
                        const uint8_t kept = lone;
                        lone = 0x80;
                        PixelPoint plainMin{-7, -7}, plainMax{-7, -7};
                        FindMaskBox(mask.data(), w, h, &plainMin, &plainMax, 2);
                        for (const SimdLevel level : SimdLevels()) {
                            SCOPED_TRACE(testing::Message() << w << "x" << h << " bound " << bound
                                                            << " row " << row << " column " << c
                                                            << " level " << LevelNumber(level));
                            PixelPoint simdMin{-9, -9}, simdMax{-9, -9};
                            KernelsFor(level).findMaskBox(mask.data(), w, h, &simdMin, &simdMax, 2);
                            ASSERT_EQ(simdMin.x, plainMin.x);
                            ASSERT_EQ(simdMin.y, plainMin.y);
                            ASSERT_EQ(simdMax.x, plainMax.x);
                            ASSERT_EQ(simdMax.y, plainMax.y);
                        }
                        lone = kept;
                    }
                }
                mask[static_cast<size_t>(bound)] = 0;
            }
        }
    }
}

TEST(SimdEquivalence, ObjectMaskCopyMatchesThePlainRoutine) {
    // Lengths around the 32-, 64- and 128-byte steps, from unaligned starts,
    // into another buffer and in place; the guard bytes past the end must
    // stay.
    const int64_t lengths[] = {0,   1,   31,  32,  33,  63,  64,  65,  95,  96,
                               127, 128, 129, 159, 160, 161, 255, 256, 257, 1000};
    constexpr int64_t Guard = 40;
    Rng rng(45);
    for (const int64_t n : lengths) {
        for (int64_t offset = 0; offset < 4; ++offset) {
            std::vector<uint8_t> source = RandomBytes(rng, offset + n + Guard, 0, 3);
            for (auto& b : source) b = b == 3 ? static_cast<uint8_t>(rng.Range(1, 255)) : b % 2 == 0 ? 0 : b;
            std::vector<uint8_t> plain(static_cast<size_t>(offset + n + Guard), 0x5A);
            CopyObjectMask(source.data() + offset, plain.data() + offset, n);
            for (const bool inPlace : {false, true}) {
                for (const SimdLevel level : SimdLevels()) {
                    SCOPED_TRACE(testing::Message() << "length " << n << " offset " << offset
                                                    << " in place " << inPlace << " level "
                                                    << LevelNumber(level));
                    std::vector<uint8_t> out = inPlace ? source : std::vector<uint8_t>(plain.size(), 0x5A);
                    if (inPlace) std::fill(out.begin(), out.begin() + offset, uint8_t{0x5A});
                    if (inPlace) std::fill(out.end() - Guard, out.end(), uint8_t{0x5A});
                    const uint8_t* from = inPlace ? out.data() + offset : source.data() + offset;
                    KernelsFor(level).copyObjectMask(from, out.data() + offset, n);
                    ASSERT_EQ(out, plain);
                }
            }
        }
    }
}

TEST(SimdEquivalence, HalfLevelMaskMatchesThePlainRoutine) {
    const int32_t widths[] = {1, 2, 3, 16, 17, 31, 32, 33, 64, 65, 66, 97, 255};
    const int32_t heights[] = {1, 2, 3, 4, 7, 8};
    Rng rng(44);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            std::vector<uint8_t> mask = RandomBytes(rng, int64_t{w} * h, 0, 2);
            for (auto& b : mask) b = b == 2 ? 200 : b;
            const size_t half = std::max<size_t>(static_cast<size_t>(w / 2) * (h / 2), 1);
            for (const bool reduce : {false, true}) {
                std::vector<uint8_t> plainMask(half, 0x5A);
                HalveMask(PlainKernels(), mask.data(), plainMask.data(), w, h, reduce);
                for (const SimdLevel level : SimdLevels()) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " averaging/vote " << reduce
                                                    << " level " << LevelNumber(level));
                    std::vector<uint8_t> simdMask(half, 0x5A);
                    HalveMask(KernelsFor(level), mask.data(), simdMask.data(), w, h, reduce);
                    ASSERT_EQ(simdMask, plainMask);
                }
            }
        }
    }
}

TEST(SimdEquivalence, HalfLevelReplicationMatchesThePlainRoutine) {
    // Widths around the 16-, 32- and 64-byte steps, from unaligned starts,
    // compact and inside wider rows; the guard bytes past both ends and the
    // bytes between the output rows must stay.
    const int32_t widths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 97, 100, 127, 128, 129};
    const int32_t heights[] = {1, 2, 3, 5};
    constexpr size_t Guard = 40;
    Rng rng(46);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            for (size_t offset = 0; offset < 4; ++offset) {
                const int64_t inStride = w + static_cast<int64_t>(offset % 2) * 3;
                const int64_t outStride = 2 * w + static_cast<int64_t>(offset / 2) * 5;
                const std::vector<uint8_t> source = RandomBytes(rng, offset + inStride * h, 0, 255);
                const size_t bytes = static_cast<size_t>(2 * outStride * h);
                std::vector<uint8_t> plain(offset + bytes + Guard, 0x5A);
                DoubleMask(source.data() + offset, inStride, plain.data() + offset, outStride, w, h);
                for (const SimdLevel level : SimdLevels()) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " offset " << offset
                                                    << " level " << LevelNumber(level));
                    std::vector<uint8_t> out(plain.size(), 0x5A);
                    KernelsFor(level).doubleMask(source.data() + offset, inStride, out.data() + offset,
                                                 outStride, w, h);
                    ASSERT_EQ(out, plain);
                }
            }
        }
    }
}

TEST(SimdEquivalence, MappingRowMovesMatchThePlainRoutine) {
    // Widths around the 4-, 8- and 16-byte steps, square blocks of those
    // sides among them, odd strides and unaligned starts; bytes between the
    // rows and past the last one must stay.  A second block, fed from another
    // phase image, lies against the first in each of the ways a pass's blocks
    // meet; where its own parent is 0 it keeps what the first one gave.
    const int32_t widths[] = {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 20, 24, 28, 31, 32, 33, 40};
    const int32_t heights[] = {1, 2, 4, 5, 8, 16};
    Rng rng(47);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            for (int32_t offset = 0; offset < 3; ++offset) {
                const int32_t phaseStride = w + 2 * offset + 1;
                const int32_t stride = 2 * w + offset + 3;
                const std::vector<uint8_t> first =
                    RandomBytes(rng, offset + int64_t{phaseStride} * (h + 1) + 8, 0, 3);
                const std::vector<uint8_t> second =
                    RandomBytes(rng, offset + int64_t{phaseStride} * (h + 1) + 8, 0, 3);
                const uint8_t* phases[4] = {first.data(), nullptr, second.data(), nullptr};
                const std::vector<uint8_t> start =
                    RandomBytes(rng, offset + int64_t{stride} * (2 * h + 1) + 8, 0, 255);
                const BlockMove block = {offset, offset, w, h, 0};
                const struct {
                    const char* name;
                    BlockMove second;
                } layouts[] = {
                    {"overlapping", {offset + stride + 1, offset + 1, w, h, 2}},
                    {"touching on the right", {offset + w, offset, w, h, 2}},
                    {"touching below", {offset + h * stride, offset + 1, w, h, 2}},
                    {"nested", {offset + (h / 4) * stride + w / 4, offset, (w + 1) / 2,
                                (h + 1) / 2, 2}},
                    {"the same rectangle", {offset, offset + 1, w, h, 2}},
                    {"as wide, fewer rows", {offset + stride, offset + 1, w, (h + 1) / 2, 2}},
                    {"as tall, fewer columns", {offset + 1, offset, (w + 1) / 2, h, 2}},
                };
                for (const auto& layout : layouts) {
                    const BlockMove moves[] = {block, layout.second};
                    for (const int32_t count : {1, 2}) {
                        std::vector<uint8_t> plain = start;
                        MoveBlocks(moves, count, phases, phaseStride, plain.data(), stride);
                        for (const SimdLevel level : SimdLevels()) {
                            SCOPED_TRACE(testing::Message()
                                         << w << "x" << h << " offset " << offset << " "
                                         << layout.name << " blocks " << count << " level "
                                         << LevelNumber(level));
                            std::vector<uint8_t> simd = start;
                            KernelsFor(level).moveBlocks(moves, count, phases, phaseStride,
                                                         simd.data(), stride);
                            ASSERT_EQ(simd, plain);
                        }
                    }
                }
            }
        }
    }
}

TEST(SimdEquivalence, EdgePixelScanFindsTheUncoveredPixelsThePlainTestFinds) {
    // Rows of every kind, with every kind of coverage, scanned from every
    // start column: the scan must land exactly on the next pixel that
    // differs from the pixel above or the pixel left of it and that no block
    // covers on the row.  Rows reach 400 pixels, so that the widest
    // variant's four-vector steps over long stretches run too; each row and
    // the coverage sit in buffers of their exact size, so that a read past
    // the row's end leaves the buffer.
    enum RowKind { Sparse, Runs, OtherBytes, FlatButOne };
    enum Coverage { None, Scattered, Stretches, All };
    Rng rng(71);
    for (const RowKind rowKind : {Sparse, Runs, OtherBytes, FlatButOne}) {
        for (const Coverage coverage : {None, Scattered, Stretches, All}) {
            for (int32_t trial = 0; trial < 40; ++trial) {
                const int32_t w = rng.Range(2, 400);
                const int32_t y = rng.Range(1, 50);
                std::vector<uint8_t> above(static_cast<size_t>(w));
                std::vector<uint8_t> row(static_cast<size_t>(w));
                std::vector<int32_t> covered(static_cast<size_t>(w), -1);
                if (rowKind == Sparse) {
                    for (auto* line : {&above, &row}) {
                        for (auto& b : *line)
                            b = static_cast<uint8_t>(rng.Range(0, 9) == 0 ? rng.Range(0, 2) : 0);
                    }
                } else if (rowKind == Runs || rowKind == OtherBytes) {
                    // Long stretches of object and of background, as a mask
                    // has them; the other bytes are nonzero bytes besides 1.
                    const uint8_t object =
                        rowKind == Runs ? 1 : static_cast<uint8_t>(rng.Range(2, 255));
                    uint8_t value = static_cast<uint8_t>(rng.Range(0, 1) * object);
                    for (auto* line : {&above, &row}) {
                        for (auto& b : *line) {
                            if (rng.Range(0, 20) == 0) value = value == 0 ? object : 0;
                            b = value;
                        }
                    }
                } else {
                    // One byte throughout but for a single pixel, often near
                    // the end, in one of the two rows.
                    const auto value = static_cast<uint8_t>(rng.Range(0, 1) * rng.Range(1, 255));
                    std::fill(above.begin(), above.end(), value);
                    std::fill(row.begin(), row.end(), value);
                    const int32_t at = rng.Range(0, 1) == 0 ? rng.Range(0, w - 1)
                                                            : std::max(0, w - rng.Range(1, 3));
                    (rng.Range(0, 1) == 0 ? row : above)[static_cast<size_t>(at)] =
                        static_cast<uint8_t>(value ^ 1);
                }
                if (coverage == Scattered) {
                    for (auto& c : covered) c = y + rng.Range(-3, 3);
                } else if (coverage == Stretches) {
                    int32_t through = -1;
                    for (auto& c : covered) {
                        if (rng.Range(0, 15) == 0)
                            through = rng.Range(0, 1) == 0 ? -1 : y + rng.Range(0, 20);
                        c = through;
                    }
                } else if (coverage == All) {
                    std::fill(covered.begin(), covered.end(), y);
                }
                const int64_t last = rng.Range(0, 2) == 0 ? w - 1 : rng.Range(1, w - 1);
                const EdgeScanRow scan{row.data(), above.data(), covered.data(), last, y};
                for (int64_t x = 1; x <= last; ++x) {
                    int64_t expected = x;
                    while (expected <= last && !((row[expected] != above[expected] ||
                                                  row[expected] != row[expected - 1]) &&
                                                 covered[expected] < y)) {
                        ++expected;
                    }
                    for (const SimdLevel level : EveryLevel()) {
                        SCOPED_TRACE(testing::Message()
                                     << "rows " << rowKind << " coverage " << coverage << " trial "
                                     << trial << " from " << x << " level " << LevelNumber(level));
                        ASSERT_EQ(KernelsFor(level).nextUncoveredEdge(scan, x), expected);
                    }
                }
            }
        }
    }
}

// Masks for the opening: noise of every density, solid blobs, and objects
// touching each border, as 0/1 or with other nonzero bytes.
std::vector<uint8_t> OpeningMask(Rng& rng, int32_t w, int32_t h, int32_t kind) {
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
    if (kind == 0) {
        const int32_t density = rng.Range(1, 9);
        for (auto& b : mask) b = rng.Range(0, 9) < density ? static_cast<uint8_t>(rng.Range(1, 3)) : 0;
    } else if (kind == 1) {
        for (int32_t i = 0; i < 4; ++i) {
            const std::vector<uint8_t> blob =
                EllipseMask(w, h, rng.Range(0, w - 1), rng.Range(0, h - 1), rng.Range(1, w + 1), rng.Range(1, h + 1));
            for (size_t j = 0; j < mask.size(); ++j) mask[j] |= blob[j];
        }
    } else if (kind == 2) {
        std::fill(mask.begin(), mask.end(), 1);
        for (int32_t i = 0; i < w * h / 6; ++i) mask[static_cast<size_t>(rng.Range(0, w * h - 1))] = 0;
    } else {
        // Large blobs of a byte other than 1, which the opening must still
        // write as 1 where they stay object.
        for (int32_t i = 0; i < 2; ++i) {
            const std::vector<uint8_t> blob = EllipseMask(w, h, rng.Range(0, w - 1), rng.Range(0, h - 1),
                                                          rng.Range(w / 2, w + 1), rng.Range(h / 2, h + 1));
            for (size_t j = 0; j < mask.size(); ++j) mask[j] |= static_cast<uint8_t>(blob[j] * 200);
        }
    }
    return mask;
}

TEST(SimdEquivalence, OpeningMatchesThePlainOpening) {
    // Rows of four and more words for the 256-bit combination down the rows.
    const int32_t widths[] = {3, 5, 7, 15, 16, 17, 31, 32, 33, 64, 65, 100, 161, 257, 300};
    const int32_t heights[] = {3, 5, 6, 7, 17, 40};
    Rng rng(57);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            for (int32_t kind = 0; kind < 4; ++kind) {
                const std::vector<uint8_t> mask = OpeningMask(rng, w, h, kind);
                for (const int32_t r : {1, 2, 3, 7}) {
                    std::vector<uint8_t> plain = mask;
                    ASSERT_EQ(OpenMask(PlainKernels(), plain.data(), w, h, r), Status::Done);
                    for (const SimdLevel level : SimdLevels()) {
                        SCOPED_TRACE(testing::Message() << w << "x" << h << " kind " << kind << " r " << r
                                                        << " level " << LevelNumber(level));
                        std::vector<uint8_t> opened = mask;
                        ASSERT_EQ(OpenMask(KernelsFor(level), opened.data(), w, h, r), Status::Done);
                        ASSERT_EQ(opened, plain);
                    }
                }
            }
        }
    }
}

// A region of a larger mask, at an odd place and with an odd stride, opens
// as the same mask on its own, and not one byte around it changes.
TEST(SimdEquivalence, OpeningARegionOpensOnlyTheRegion) {
    const int32_t widths[] = {5, 17, 33, 65, 161, 300};
    const int32_t heights[] = {5, 7, 40};
    Rng rng(58);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            const std::vector<uint8_t> mask = OpeningMask(rng, w, h, 1);
            std::vector<uint8_t> alone = mask;
            ASSERT_EQ(OpenMask(PlainKernels(), alone.data(), w, h, 2), Status::Done);
            const int32_t stride = w + 7, left = 3, top = 2;
            std::vector<uint8_t> outer = RandomBytes(rng, int64_t{stride} * (h + 5));
            for (int32_t y = 0; y < h; ++y) {
                std::copy_n(mask.begin() + int64_t{y} * w, w,
                            outer.begin() + int64_t{y + top} * stride + left);
            }
            for (const SimdLevel level : EveryLevel()) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " level " << LevelNumber(level));
                std::vector<uint8_t> opened = outer;
                uint8_t* region = opened.data() + top * stride + left;
                ASSERT_EQ(OpenMaskRegion(KernelsFor(level), region, stride, w, h, 2), Status::Done);
                std::vector<uint8_t> expected = outer;
                for (int32_t y = 0; y < h; ++y) {
                    std::copy_n(alone.begin() + int64_t{y} * w, w,
                                expected.begin() + int64_t{y + top} * stride + left);
                }
                ASSERT_EQ(opened, expected);
            }
        }
    }
}

TEST(SimdEquivalence, OpeningFastPathLeavesTheMaskAsItWasWhenMemoryRunsOut) {
    Rng rng(3);
    const int32_t w = 90, h = 40;
    const std::vector<uint8_t> mask = OpeningMask(rng, w, h, 0);
    const KernelTable kernels = KernelsFor(SimdLevels().back());
    std::vector<uint8_t> work;
    const int64_t before = BytesInUse();
    ForEachAllocationFailure(
        [&] {
            work = mask;
            return OpenMask(kernels, work.data(), w, h, 2);
        },
        [&](int64_t index, Status status) {
            SCOPED_TRACE(testing::Message() << "failing allocation " << index);
            EXPECT_EQ(status, Status::NoMemory);
            EXPECT_EQ(work, mask);
            EXPECT_EQ(BytesInUse(), before);
        });
}

TEST(SimdEquivalence, RegionLabelsMatchThePlainLabelling) {
    // Noise of every density (up to the label limit and past it), blobs
    // with holes and islands in them, and nearly full masks.
    const int32_t widths[] = {1, 2, 15, 16, 17, 33, 64, 97};
    const int32_t heights[] = {1, 3, 16, 41};
    Rng rng(88);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            for (int32_t kind = 0; kind < 3; ++kind) {
                std::vector<uint8_t> mask = OpeningMask(rng, w, h, kind);
                if (kind == 1) {
                    // Holes, and islands inside the holes.
                    for (int32_t i = 0; i < 3; ++i) {
                        const std::vector<uint8_t> hole = EllipseMask(w, h, rng.Range(0, w - 1), rng.Range(0, h - 1),
                                                                      rng.Range(1, w / 3 + 1), rng.Range(1, h / 3 + 1));
                        for (size_t j = 0; j < mask.size(); ++j) mask[j] = hole[j] ? (j % 7 == 0) : mask[j];
                    }
                }
                std::vector<uint8_t> plain(mask.size(), 0x33);
                int32_t plainCount = -1;
                const Labelling plainResult =
                    LabelRegions(PlainKernels(), mask.data(), plain.data(), w, h, &plainCount);
                for (const SimdLevel level : SimdLevels()) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " kind " << kind << " level "
                                                    << LevelNumber(level));
                    std::vector<uint8_t> labels(mask.size(), 0x33);
                    int32_t count = -1;
                    ASSERT_EQ(LabelRegions(KernelsFor(level), mask.data(), labels.data(), w, h, &count),
                              plainResult);
                    ASSERT_EQ(count, plainCount);
                    ASSERT_EQ(labels, plain);
                }
            }
        }
    }
}

TEST(SimdEquivalence, PolygonMaskPassesMatchThePlainPasses) {
    // Label images of every byte value, so that labels, the outside mark and
    // empty pixels all occur, beside masks of 0, 1 and other bytes.
    const int32_t widths[] = {1, 15, 16, 17, 40, 97};
    const int32_t heights[] = {1, 2, 9};
    Rng rng(19);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            std::vector<uint8_t> labels = RandomBytes(rng, int64_t{w} * h, 0, 255);
            for (auto& b : labels) {
                if (rng.Range(0, 2) == 0) b = static_cast<uint8_t>(rng.Range(0, 1) == 0 ? 0 : OutsideMark);
            }
            for (const int32_t label : {0, 1, 7, 254, 255, -1, 300, static_cast<int32_t>(labels[0])}) {
                PixelPoint plainMin{-5, -5}, plainMax{-5, -5}, simdMin{-6, -6}, simdMax{-6, -6};
                FindLabelBox(labels.data(), w, h, &plainMin, &plainMax, label);
                KernelsFor(SimdLevels().back())
                    .findLabelBox(labels.data(), w, h, &simdMin, &simdMax, label);
                SCOPED_TRACE(testing::Message() << w << "x" << h << " label " << label);
                EXPECT_EQ(simdMin.x, plainMin.x);
                EXPECT_EQ(simdMin.y, plainMin.y);
                EXPECT_EQ(simdMax.x, plainMax.x);
                EXPECT_EQ(simdMax.y, plainMax.y);
            }
            const std::vector<uint8_t> mask = RandomBytes(rng, int64_t{w} * h, 0, 2);
            std::vector<uint8_t> plain = mask;
            FillLabelledRegions(plain.data(), labels.data(), w, h);
            for (const SimdLevel level : SimdLevels()) {
                std::vector<uint8_t> filled = mask;
                KernelsFor(level).fillLabelledRegions(filled.data(), labels.data(), w, h);
                EXPECT_EQ(filled, plain) << w << "x" << h << " level " << LevelNumber(level);
            }
        }
    }
}

TEST(SimdEquivalence, LargeFillsSetTheBytesThePlainRoutineSets) {
    // Rows of odd widths, so that spans start anywhere against the lanes;
    // rows without spans, short and long spans, spans of one pixel and of a
    // whole row.  The bytes outside the spans stay as they were.
    Rng rng(23);
    for (const int32_t w : {1, 63, 64, 65, 301, 1037, 4099}) {
        const int32_t h = 40;
        std::vector<int64_t> rowStarts{0};
        std::vector<FillSpan> spans;
        for (int32_t r = 0; r < h; ++r) {
            int32_t x = 0;
            for (int32_t k = rng.Range(0, 3); k > 0 && x < w; --k) {
                const int32_t first = rng.Range(x, w - 1);
                const int32_t longest = w - first;
                const int32_t length = rng.Range(0, 2) == 0 ? rng.Range(1, std::min(longest, 70))
                                                            : rng.Range(1, longest);
                spans.push_back({first, first + length - 1});
                x = first + length + 1;
            }
            if (r == 7) {
                while (rowStarts.back() < static_cast<int64_t>(spans.size())) spans.pop_back();
                spans.push_back({0, w - 1});
            }
            rowStarts.push_back(static_cast<int64_t>(spans.size()));
        }
        const std::vector<uint8_t> before = RandomBytes(rng, int64_t{w} * (h + 2));
        const uint8_t value = static_cast<uint8_t>(rng.Range(0, 255));
        std::vector<uint8_t> plain = before;
        SetLargeSpans(plain.data(), w, 1, h, rowStarts.data(), spans.data(), value);
        for (const SimdLevel level : SimdLevels()) {
            std::vector<uint8_t> set = before;
            KernelsFor(level).setLargeSpans(set.data(), w, 1, h, rowStarts.data(), spans.data(),
                                            value);
            EXPECT_EQ(set, plain) << "width " << w << ", level " << LevelNumber(level);
        }
    }
}

TEST(SimdEquivalence, RowObjectTestFindsALoneObjectByteAnywhere) {
    // Widths around the 8-, 32- and 128-byte blocks, from unaligned starts:
    // an empty row, then one nonzero byte at each column in turn (each bit
    // of a byte once), between neighbours that are all object bytes and
    // must not count.
    const int32_t widths[] = {1, 7, 8, 31, 32, 33, 127, 128, 129, 161, 1037};
    constexpr int32_t Guard = 40;
    for (const int32_t w : widths) {
        for (int32_t offset = 0; offset < 4; ++offset) {
            std::vector<uint8_t> bytes(static_cast<size_t>(offset + w + Guard), 0xFF);
            uint8_t* row = bytes.data() + offset;
            std::fill(row, row + w, uint8_t{0});
            const auto answers = [&](bool expected, int32_t x) {
                SCOPED_TRACE(testing::Message() << "width " << w << " offset " << offset
                                                << " object at " << x);
                EXPECT_EQ(RowHoldsObject(row, w), expected);
                for (const SimdLevel level : SimdLevels()) {
                    EXPECT_EQ(KernelsFor(level).rowHoldsObject(row, w), expected)
                        << "level " << LevelNumber(level);
                }
            };
            answers(false, -1);
            for (int32_t x = 0; x < w; ++x) {
                row[x] = static_cast<uint8_t>(1u << (x % 8));
                answers(true, x);
                row[x] = 0;
            }
        }
    }
}

// A block table as a pass could leave it, and a few it could not: blocks of
// every size up to 16 (clipped ones too), overlapping, in every phase,
// without a parent, and reaching outside the mask or the reduced images.
std::vector<BoundaryBlock> RandomTable(Rng& rng, int32_t w, int32_t h, bool phaseZero) {
    std::vector<BoundaryBlock> table;
    const int32_t wq = w / 2, hq = h / 2;
    for (int32_t i = 0; i < 60; ++i) {
        BoundaryBlock b{};
        b.blockWidth = rng.Range(1, std::min(16, wq));
        b.blockHeight = rng.Range(1, std::min(16, hq));
        b.blockX = rng.Range(0, w - b.blockWidth);
        b.blockY = rng.Range(0, h - b.blockHeight);
        b.blockOffset = b.blockY * w + b.blockX;
        b.phase = phaseZero ? 0 : rng.Range(0, 3);
        b.reducedX = rng.Range(0, wq - b.blockWidth);
        b.reducedY = rng.Range(0, hq - b.blockHeight);
        b.reducedOffset = b.reducedY * wq + b.reducedX;
        const int32_t odd = rng.Range(0, 19);
        if (odd == 0) b.reducedX = b.reducedY = b.phase = b.reducedOffset = -1;
        if (odd == 1) b.reducedOffset = (hq - 1) * wq + wq - 1;  // window past the reduced image
        if (odd == 2) b.blockOffset = (h - 1) * w + w - 1;       // block past the mask
        table.push_back(b);
    }
    return table;
}

TEST(SimdEquivalence, MaskMappingMatchesThePlainMapping) {
    struct Size {
        int32_t w, h;
    };
    Rng rng(63);
    for (const Size s : {Size{40, 34}, Size{41, 35}, Size{97, 64}, Size{130, 77}}) {
        for (int32_t trial = 0; trial < 6; ++trial) {
            std::vector<uint8_t> mask = EllipseMask(s.w, s.h, rng.Range(0, s.w), rng.Range(0, s.h),
                                                    rng.Range(5, s.w), rng.Range(5, s.h));
            for (auto& b : mask) {
                if (rng.Range(0, 30) == 0) b = static_cast<uint8_t>(1 - b);
            }
            for (const bool evenOnly : {true, false}) {
                const std::vector<BoundaryBlock> table = RandomTable(rng, s.w, s.h, evenOnly);
                for (const bool averaging : {false, true}) {
                    for (int32_t iterations : {1, 3}) {
                        const PassSettings settings{0, iterations, 0, 0, evenOnly, averaging};
                        std::vector<uint8_t> plain = mask;
                        ASSERT_EQ(MapBlockMasks(PlainKernels(), table.data(), static_cast<int32_t>(table.size()),
                                                plain.data(), s.w, s.h, settings),
                                  Status::Done);
                        for (const SimdLevel level : SimdLevels()) {
                            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " trial " << trial << " even "
                                                            << evenOnly << " averaging " << averaging
                                                            << " iterations " << iterations << " level "
                                                            << LevelNumber(level));
                            std::vector<uint8_t> simd = mask;
                            ASSERT_EQ(MapBlockMasks(KernelsFor(level), table.data(),
                                                    static_cast<int32_t>(table.size()), simd.data(), s.w, s.h,
                                                    settings),
                                      Status::Done);
                            ASSERT_EQ(simd, plain);
                        }
                    }
                }
            }
        }
    }
}

// One frame for the whole-call comparisons: a textured object and a rough
// mask a few pixels off its outline.
struct Scene {
    TestImage image;
    std::vector<uint8_t> rough;
};

Scene MakeScene(int32_t w, int32_t h, double cx, double cy, double rx, double ry, uint64_t seed) {
    Scene scene;
    const std::vector<uint8_t> truth = EllipseMask(w, h, cx, cy, rx, ry);
    scene.image = RenderObject(truth, w, h, seed, 6);
    scene.rough = Morph(Shift(truth, w, h, 3, -2), w, h, 2);
    return scene;
}

// With a workspace, the workspace form of the export; it is shared by all
// the calls of a test, whatever their frame sizes.
std::vector<uint8_t> FitWith(const Scene& scene, int32_t choice, int32_t sizeCode, int32_t mode,
                             const int32_t* topLeft, const int32_t* bottomRight,
                             FittingWorkspace* workspace = nullptr) {
    ForcedSimd scope(choice);
    std::vector<uint8_t> mask = scene.rough;
    const ImagePlanes planes = PlanesOf(scene.image);
    const int32_t w = scene.image.width, h = scene.image.height;
    EXPECT_EQ(workspace != nullptr
                  ? BoundaryFittingWithWorkspace(workspace, mask.data(), &planes, w, h, topLeft,
                                                 bottomRight, sizeCode, mode)
                  : BoundaryFitting(mask.data(), &planes, w, h, topLeft, bottomRight, sizeCode, mode),
              ZEFO_OK);
    return mask;
}

TEST(SimdEquivalence, BoundaryFittingGivesTheSameMaskWithAndWithoutSimd) {
    // A centred object (no margins), one touching the left and top borders
    // (margins), and odd frame sizes (odd half level).
    const Scene scenes[] = {
        MakeScene(192, 144, 96, 72, 50, 38, 1),
        MakeScene(161, 119, 30, 25, 45, 40, 2),
        MakeScene(203, 97, 120, 50, 70, 30, 3),
    };
    const int32_t noBox[2] = {-1, -1};
    FittingWorkspace* workspace = CreateFittingWorkspace();
    ASSERT_NE(workspace, nullptr);
    for (size_t s = 0; s < std::size(scenes); ++s) {
        const Scene& scene = scenes[s];
        const int32_t boxMin[2] = {10, 8};
        const int32_t boxMax[2] = {scene.image.width - 30, scene.image.height - 20};
        for (int32_t sizeCode = 0; sizeCode <= 3; ++sizeCode) {
            for (int32_t mode : {0, 1, 2}) {
                for (const bool boxed : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "scene " << s << " sizeCode " << sizeCode
                                                    << " mode " << mode << " box " << boxed);
                    const int32_t* tl = boxed ? boxMin : noBox;
                    const int32_t* br = boxed ? boxMax : noBox;
                    const std::vector<uint8_t> plain = FitWith(scene, SimdForcePlain, sizeCode, mode, tl, br);
                    EXPECT_NE(plain, scene.rough);
                    EXPECT_EQ(FitWith(scene, SimdForceNarrow, sizeCode, mode, tl, br), plain);
                    EXPECT_EQ(FitWith(scene, SimdAsDetected, sizeCode, mode, tl, br), plain);
                    for (const int32_t choice : {SimdForcePlain, SimdForceNarrow, SimdAsDetected}) {
                        SCOPED_TRACE(testing::Message() << "workspace, choice " << choice);
                        EXPECT_EQ(FitWith(scene, choice, sizeCode, mode, tl, br, workspace), plain);
                    }
                }
            }
        }
    }
    DestroyFittingWorkspace(workspace);
}

TEST(SimdEquivalence, CornerFittingGivesTheSamePolygonWithAndWithoutSimd) {
    const int32_t w = 180, h = 150;
    const std::vector<double> xs = {30.5, 150.5, 140.5, 20.5}, ys = {20.5, 30.5, 130.5, 120.5};
    const TestImage image = RenderObject(PolygonMask(w, h, xs, ys), w, h, 11, 4);
    const ImagePlanes planes = PlanesOf(image);
    // Marks of 5 x 5 pixels a few pixels off each corner, one on the border.
    std::vector<uint8_t> marks(static_cast<size_t>(w) * h, 0);
    const int32_t mx[] = {33, 146, 137, 0}, my[] = {22, 27, 127, 118};
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t y = my[i]; y < my[i] + 5; ++y)
            for (int32_t x = mx[i]; x < mx[i] + 5; ++x) marks[static_cast<size_t>(y) * w + x] = 1;
    std::vector<std::vector<uint8_t>> results;
    for (const int32_t choice : {SimdForcePlain, SimdForceNarrow, SimdAsDetected}) {
        ForcedSimd scope(choice);
        std::vector<uint8_t> mask = marks;
        ASSERT_EQ(CornerFitting(mask.data(), &planes, w, h), ZEFO_OK);
        results.push_back(mask);
    }
    EXPECT_NE(results[0], marks);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

TEST(SimdEquivalence, HostFlagsOfAnyValueRefineTheSameCorner) {
    // A host's flag only allows the SIMD kernels; every value must give the
    // plain result.
    const int32_t w = 96, h = 80;
    const TestImage image = RenderObject(RectangleMask(w, h, 30, 25, 70, 60), w, h, 4, 3);
    std::vector<std::vector<uint8_t>> phases(ZEFO_PHASE_IMAGE_COUNT,
                                             std::vector<uint8_t>(static_cast<size_t>(w / 2) * (h / 2)));
    std::vector<unsigned char*> pointers;
    for (auto& p : phases) pointers.push_back(p.data());
    const ImagePlanes planes = PlanesOf(image);
    ASSERT_EQ(BuildPhaseImageSet(&planes, w, h, pointers.data()), ZEFO_OK);
    for (const int32_t blockSize : {5, 8, 16}) {
        for (const int32_t singlePlane : {0, 1}) {
            int32_t x0 = 33, y0 = 22;
            ASSERT_EQ(GetCornerPosition(&x0, &y0, planes.plane0, planes.plane1, planes.plane2,
                                        pointers.data(), w, h, blockSize, singlePlane, 0),
                      ZEFO_OK);
            for (const int32_t flag : {1, 3, 0x100, 0x103, INT32_MAX, -1}) {
                SCOPED_TRACE(testing::Message() << "block " << blockSize << " single " << singlePlane
                                                << " flag " << flag);
                int32_t x = 33, y = 22;
                ASSERT_EQ(GetCornerPosition(&x, &y, planes.plane0, planes.plane1, planes.plane2,
                                            pointers.data(), w, h, blockSize, singlePlane, flag),
                          ZEFO_OK);
                EXPECT_EQ(x, x0);
                EXPECT_EQ(y, y0);
            }
        }
    }
}

}  // namespace
