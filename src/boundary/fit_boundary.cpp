// The coarse-to-fine driver behind BoundaryFitting.
//
// The mask is fitted on working copies: the planes and the mask enlarged by
// margins wherever the object comes near the image border, so that blocks
// and search windows near the object stay inside the buffers.  Block sizes of
// 16 and more run first on a half-resolution copy, whose mask is carried back
// to full resolution when the schedule leaves it.  The caller's mask is only
// written at the very end, so a failure leaves it exactly as it came.
#include "boundary/fit_boundary.h"

#include <algorithm>
#include <cstring>

#include "base/allocate.h"
#include "base/status.h"
#include "boundary/expand_half_level.h"
#include "imaging/canvas.h"
#include "imaging/half_level.h"
#include "mapping/fitting_pass.h"
#include "matching/parent_search.h"
#include "smoothing/opening.h"

namespace zefo {

namespace {

// Side of the opening's square between levels: 5 x 5.
constexpr int32_t SmoothingRadius = 2;
// Block sizes from this one up run on the half-resolution level.
constexpr int32_t HalfLevelBlockSize = 16;

// The phase images are built in square tiles of this many cells a side,
// each the first time a pass's matching can read it.
constexpr int32_t TileShift = 4;
constexpr int32_t TileCells = 1 << TileShift;
// A tile's flags: phase 0 of the three planes built, the other phases built.
constexpr uint8_t PhaseZeroBuilt = 1;
constexpr uint8_t OtherPhasesBuilt = 2;
// A tile's mark while a pass gathers what its blocks' matching reads; no
// tile keeps it once the pass's tiles are built.
constexpr uint8_t Requested = 4;

// One resolution level: its planes, its mask and the phase images of its
// planes, which are shared by every pass.  Only the tiles that the passes'
// matching can read are built: blocks sit along the boundary, and most of
// a large frame is never compared.
struct Level {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* planes[3] = {};
    uint8_t* ownedPlanes[3] = {};
    uint8_t* mask = nullptr;
    uint8_t* phases[12] = {};
    int32_t builtPhases = 0;  // 0, 1 (phase 0 of each plane) or 4 allocated
    uint8_t* tiles = nullptr;  // the flags of each tile, row by row
    int32_t tileColumns = 0;
    int32_t tileRows = 0;
    // The phase images live in one block per build (phase 0 of the planes,
    // then the other phases if they are ever needed): one large allocation
    // instead of up to twelve.
    uint8_t* phaseBlocks[2] = {};
};

void ReleasePhases(const Workspace* work, Level* level) {
    for (auto& block : level->phaseBlocks) {
        GiveBackBuffer(work, block);
        block = nullptr;
    }
    GiveBackBuffer(work, level->tiles);
    level->tiles = nullptr;
    for (auto& image : level->phases) image = nullptr;
    level->builtPhases = 0;
}

// The level's planes and their phase images; the mask stays.
void ReleasePlanes(const Workspace* work, Level* level) {
    ReleasePhases(work, level);
    for (int32_t p = 0; p < 3; ++p) {
        GiveBackBuffer(work, level->ownedPlanes[p]);
        level->ownedPlanes[p] = nullptr;
        level->planes[p] = nullptr;
    }
}

void ReleaseLevel(const Workspace* work, Level* level) {
    ReleasePlanes(work, level);
    GiveBackBuffer(work, level->mask);
    level->mask = nullptr;
}

// Bytes of one phase image of a level; a level may be too small to hold a
// reduced pixel, and one byte keeps its buffer real.
int64_t PhaseBytes(int32_t width, int32_t height) {
    return std::max<int64_t>(1, int64_t{width / 2} * (height / 2));
}

int32_t TileCount(int32_t cells) { return (cells + TileCells - 1) / TileCells; }

// Bytes of a level's tile flags.
int64_t TileBytes(int32_t width, int32_t height) {
    return int64_t{TileCount(width / 2)} * TileCount(height / 2);
}

// Allocates phase 0, or all four phases, of the level's three planes (no
// pixel is built) and the tile flags.
Status AllocatePhases(Workspace* work, Level* level, bool allPhases) {
    if (level->tiles == nullptr) {
        level->tileColumns = TileCount(level->width / 2);
        level->tileRows = TileCount(level->height / 2);
        const int64_t count = int64_t{level->tileColumns} * level->tileRows;
        level->tiles = TakeBuffer(work, count);
        if (level->tiles == nullptr) return Status::NoMemory;
        std::memset(level->tiles, 0, static_cast<size_t>(count));
    }
    const int32_t wanted = allPhases ? 4 : 1;
    if (level->builtPhases >= wanted) return Status::Done;
    const int64_t bytes = PhaseBytes(level->width, level->height);
    uint8_t* block = TakeBuffer(work, bytes * 3 * (wanted - level->builtPhases));
    if (block == nullptr) return Status::NoMemory;
    level->phaseBlocks[level->builtPhases == 0 ? 0 : 1] = block;
    for (int32_t p = 0; p < 3; ++p) {
        for (int32_t q = level->builtPhases; q < wanted; ++q) {
            level->phases[4 * p + q] = block;
            block += bytes;
        }
    }
    level->builtPhases = wanted;
    return Status::Done;
}

// Even-aligned blocks meet only even parents, and so only phase 0, when
// every step of their search is even: an initial step that is a power of two
// of at least 2 (the search stops before step 1).  A range below 1 searches
// nothing.
bool SearchStaysEven(int32_t range) {
    return range < 1 || (range >= 2 && (range & (range - 1)) == 0);
}

int32_t NextBlockSize(int32_t cur, bool quarterSteps) {
    if (quarterSteps) return cur == 8 ? 4 : cur / 4;
    return cur / 2;
}

// A box as a pass receives it.  Saturating keeps the pass's scan limits
// exactly as the 64-bit box gives them.
PixelPoint Saturated(int64_t x, int64_t y) {
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return PixelPoint{clamp(x), clamp(y)};
}

bool IsEmpty(const CanvasBox& box) { return box.minX >= box.maxX || box.minY >= box.maxY; }

int64_t RoundUpTo16(int64_t v) { return v <= 0 ? 0 : (v + 15) / 16 * 16; }

struct Margins {
    int64_t top;
    int64_t bottom;
    int64_t left;
    int64_t right;
};

struct FitContext {
    Workspace* work;
    const BoundarySettings* settings;
    const KernelTable* kernels;
    bool boxFlag;
    // Whether the full level scans the held box instead of the mask's box:
    // decided by the box in canvas coordinates, before it moves into the
    // window.
    bool useHeldBox;
    CanvasBox workingBox;  // window coordinates
    Level full;
    Level half;
    PassLog* log;
    // The window's place in the canvas and the canvas's size, for the log,
    // which speaks of the canvas.
    int64_t originX;
    int64_t originY;
    int32_t canvasWidth;
    int32_t canvasHeight;
    // When the caller's object box is known: that box in window coordinates
    // and how far, in full-level pixels, the passes run so far can have moved
    // the object beyond it.  Rows further away hold no object pixel, and the
    // scans of the mask pass them over.
    bool objectKnown;
    CanvasBox startBox;
    int64_t growth;
    // The exact box of the full level's object, while the mask is as it was
    // carried back from the half level.
    bool fullBoxKnown;
    PixelPoint fullBoxMin;
    PixelPoint fullBoxMax;
    // The tiles of the level whose mask is opened next (ReopenTileCount a
    // side) that the last pass's blocks (carried back, for a half-level pass
    // followed by the full level), grown by the opening's reach, meet; while
    // changesKnown, that level's mask is its own opening everywhere else.
    // The flags are sized for the full level, the larger one.
    uint8_t* changedTiles;
    bool changesKnown;
    bool changesOnHalf;  // the flags are the half level's
    // The mask phases of every pass, on either level, sized for the full
    // one: taken at the first pass and kept to the end of the call.
    uint8_t* maskPhaseRoom;
    // While the full level's mask is not needed before the half level is
    // carried back, it is not copied from the caller's: the half mask is
    // reduced from the caller's rows (pendingMask, the window's first row;
    // the window is then a band of whole rows of the image), and the
    // carrying back writes every pixel of the window once.
    const uint8_t* pendingMask;
};

// The full level's mask from the caller's rows, when its copy was put off.
// Outside the object's box the caller's mask is background, as the copy
// would have made it.
void FillPendingMask(FitContext* ctx) {
    if (ctx->pendingMask == nullptr) return;
    ctx->kernels->copyObjectMask(ctx->pendingMask, ctx->full.mask,
                                 int64_t{ctx->full.width} * ctx->full.height);
    ctx->pendingMask = nullptr;
}

// Lines [*first, *end) of one axis of a level (its rows, or its columns
// when columns) outside which its mask holds no object pixel: a pass grows
// the object alike along both axes.  The half level's mask halves the full
// level's lines, rounding outwards.
void ObjectLines(const FitContext& ctx, bool halfLevel, bool columns, int32_t size,
                 int64_t* first, int64_t* end) {
    *first = 0;
    *end = size;
    if (!ctx.objectKnown) return;
    int64_t lo = (columns ? ctx.startBox.minX : ctx.startBox.minY) - ctx.growth;
    int64_t hi = (columns ? ctx.startBox.maxX : ctx.startBox.maxY) + ctx.growth;
    if (halfLevel) {
        lo = (lo >> 1) - 1;
        hi = (hi >> 1) + 1;
    }
    *first = std::clamp<int64_t>(lo, 0, size);
    *end = std::clamp<int64_t>(hi + 1, *first, size);
}

void ObjectRows(const FitContext& ctx, bool halfLevel, int32_t height, int64_t* first,
                int64_t* end) {
    ObjectLines(ctx, halfLevel, false, height, first, end);
}

// The grid box of a level's mask, scanning only the rows and columns that
// can hold object pixels.  The region starts on an even row and column and
// leaves an even number of rows below it and of columns right of it, so
// that every grid of the scan, counted from the first or from the last
// line, is the whole mask's; outside it the mask holds no object pixel, so
// the refinements beside a grid line find there what they would find in
// the whole mask.
CanvasBox LevelMaskBox(const FitContext& ctx, const Level& level, bool halfLevel) {
    int64_t first, end, left, right;
    ObjectRows(ctx, halfLevel, level.height, &first, &end);
    ObjectLines(ctx, halfLevel, true, level.width, &left, &right);
    first &= ~int64_t{1};
    if ((level.height - end) % 2 != 0) ++end;
    left &= ~int64_t{1};
    if ((level.width - right) % 2 != 0) ++right;
    PixelPoint topLeft{};
    PixelPoint bottomRight{};
    if (first >= end || left >= right ||
        !ctx.kernels->findMaskBoxIn(level.mask + first * level.width + left, level.width,
                                    static_cast<int32_t>(right - left),
                                    static_cast<int32_t>(end - first), &topLeft, &bottomRight)) {
        return CanvasBox{0, 0, 0, 0};
    }
    return CanvasBox{topLeft.x + left, topLeft.y + first, bottomRight.x + left,
                     bottomRight.y + first};
}

// Cells x0 .. x1 - 1 of rows y0 .. y1 - 1 of a level's phase images.
struct CellRect {
    int64_t x0, y0, x1, y1;
};

// Builds every tile of the level's phase images that meets the cells and
// lacks phase 0, or any phase when allPhases, exactly as the whole images
// would be built.  The half level's planes are the full level's phase-0
// images: a half-level tile first has the full-level cells it reduces
// built.
void BuildTiles(FitContext* ctx, Level* level, bool halfLevel, bool allPhases,
                CellRect cells) {
    const int32_t wq = level->width / 2;
    const int32_t hq = level->height / 2;
    cells.x0 = std::max<int64_t>(cells.x0, 0);
    cells.y0 = std::max<int64_t>(cells.y0, 0);
    cells.x1 = std::min<int64_t>(cells.x1, wq);
    cells.y1 = std::min<int64_t>(cells.y1, hq);
    if (cells.x0 >= cells.x1 || cells.y0 >= cells.y1) return;
    const uint8_t wanted = allPhases ? PhaseZeroBuilt | OtherPhasesBuilt : PhaseZeroBuilt;
    const KernelTable& kernels = *ctx->kernels;
    if (ctx->settings->wholeCanvas) {
        // The whole images at once, by the whole-image builders.
        const uint8_t have = level->tiles[0];
        if ((have & wanted) == wanted) return;
        if (halfLevel) BuildTiles(ctx, &ctx->full, false, false, CellRect{0, 0, INT32_MAX, INT32_MAX});
        for (int32_t p = 0; p < 3; ++p) {
            kernels.buildPhaseImageRows(level->planes[p], &level->phases[4 * p], level->width,
                                        level->height, ctx->settings->averaging,
                                        /*phaseZeroOnly=*/!allPhases, 0, hq);
        }
        std::memset(level->tiles, wanted | have,
                    static_cast<size_t>(level->tileColumns) * level->tileRows);
        return;
    }
    // A run of neighbouring tiles in the same state is built as one window,
    // so that its rows are reduced in one stretch.
    const int64_t lastColumn = (cells.x1 - 1) / TileCells;
    for (int64_t ty = cells.y0 / TileCells; ty <= (cells.y1 - 1) / TileCells; ++ty) {
        uint8_t* row = level->tiles + ty * level->tileColumns;
        for (int64_t tx = cells.x0 / TileCells; tx <= lastColumn; ++tx) {
            const uint8_t flags = row[tx];
            if ((flags & wanted) == wanted) continue;
            int64_t runEnd = tx + 1;
            while (runEnd <= lastColumn && row[runEnd] == flags) ++runEnd;
            const auto x0 = static_cast<int32_t>(tx * TileCells);
            const auto y0 = static_cast<int32_t>(ty * TileCells);
            const int32_t w = std::min<int32_t>(static_cast<int32_t>(runEnd * TileCells), wq) - x0;
            const int32_t h = std::min(TileCells, hq - y0);
            if (halfLevel) {
                // Cell (c, r) of any phase reduces pixels 2c .. 2c + 2 of
                // columns and rows of the half level's planes.
                BuildTiles(ctx, &ctx->full, false, false,
                           CellRect{2 * int64_t{x0}, 2 * int64_t{y0}, 2 * int64_t{x0 + w} + 1,
                                    2 * int64_t{y0 + h} + 1});
            }
            const int32_t first = (flags & PhaseZeroBuilt) != 0 ? 1 : 0;
            const int32_t end = (wanted & OtherPhasesBuilt) != 0 ? 4 : 1;
            for (int32_t p = 0; p < 3; ++p) {
                for (int32_t q = first; q < end; ++q) {
                    kernels.buildPhaseWindow(level->planes[p], level->width, level->height, q,
                                             ctx->settings->averaging, /*maskVote=*/false, x0, y0,
                                             w, h, level->phases[4 * p + q]);
                }
            }
            for (int64_t t = tx; t < runEnd; ++t) row[t] = static_cast<uint8_t>(flags | wanted);
            tx = runEnd - 1;
        }
    }
}

// The pixels of one axis that a block's parent search can read, [lo, hi):
// candidates start within the search range of the block's start less a
// quarter block and reach twice the block beyond it; a window that meets a
// border of the image is stretched along it, which taking the whole stretch
// from that border covers.  Generous by a few pixels.
void SearchReach(int64_t start, int64_t side, int64_t range, int64_t size, int64_t* lo,
                 int64_t* hi) {
    const int64_t span = 4 * side + 2 * range + 16;
    *lo = start - side / 2 - range - 2;
    *hi = start + 2 * side + range + 2;
    if (*lo < 2 * side + 8) {
        *lo = 0;
        *hi = std::max(*hi, span);
    }
    if (*hi + 2 * side + 8 > size) {
        *hi = size;
        *lo = std::min(*lo, size - span);
    }
}

// The LaidBlocksHook of a pass: builds the tiles its blocks' matching reads.
struct TileSupply {
    FitContext* ctx;
    Level* level;
    bool halfLevel;
    bool allPhases;
    int32_t range;
    // When not null: the tiles, of the half level when flagsOnHalf and of
    // the full level otherwise, that the blocks can change the opening of.
    uint8_t* changedTiles;
    bool flagsOnHalf;
};

// Flags the tiles of the flagged level that hold a pixel within the
// opening's reach of a block: a pass writes only inside its blocks.  A
// half-level block flagged on the full level covers twice its pixels once
// carried back (scale 2); an odd last row or column that repeats the one
// before it lies within the reach.
void FlagChangedTiles(const Level& flagged, int64_t scale, const BlockTable& table,
                      uint8_t* tiles) {
    const int64_t reach = 2 * int64_t{SmoothingRadius};
    const int32_t columns = ReopenTileCount(flagged.width);
    for (int32_t i = 0; i < table.count; ++i) {
        const BoundaryBlock& b = table.blocks[i];
        const int64_t x0 = std::max<int64_t>(0, scale * b.blockX - reach);
        const int64_t y0 = std::max<int64_t>(0, scale * b.blockY - reach);
        const int64_t x1 = std::min<int64_t>(
            flagged.width - 1, scale * (int64_t{b.blockX} + b.blockWidth) - 1 + reach);
        const int64_t y1 = std::min<int64_t>(
            flagged.height - 1, scale * (int64_t{b.blockY} + b.blockHeight) - 1 + reach);
        for (int64_t ty = y0 / ReopenTileSize; ty <= y1 / ReopenTileSize; ++ty) {
            for (int64_t tx = x0 / ReopenTileSize; tx <= x1 / ReopenTileSize; ++tx) {
                tiles[ty * columns + tx] = 1;
            }
        }
    }
}

// Tile columns x0 .. x1 - 1 of rows y0 .. y1 - 1 of a level.
struct TileBox {
    int64_t x0, y0, x1, y1;
};

constexpr TileBox NoTiles{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};

// The tiles of the level that meet the cells; false when none does.
inline bool TilesOf(const Level& level, const CellRect& cells, TileBox* tiles) {
    const int64_t x0 = std::max<int64_t>(cells.x0, 0);
    const int64_t y0 = std::max<int64_t>(cells.y0, 0);
    const int64_t x1 = std::min<int64_t>(cells.x1, level.width / 2);
    const int64_t y1 = std::min<int64_t>(cells.y1, level.height / 2);
    if (x0 >= x1 || y0 >= y1) return false;
    // No cell is negative here, so the shifts divide.
    *tiles = TileBox{x0 >> TileShift, y0 >> TileShift, ((x1 - 1) >> TileShift) + 1,
                     ((y1 - 1) >> TileShift) + 1};
    return true;
}

bool SameTiles(const TileBox& a, const TileBox& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Marks the tiles, and widens the box of the marked tiles to hold them.
void MarkTiles(Level* level, const TileBox& tiles, TileBox* marked) {
    uint8_t* row = level->tiles + tiles.y0 * level->tileColumns;
    for (int64_t ty = tiles.y0; ty < tiles.y1; ++ty, row += level->tileColumns) {
        for (int64_t tx = tiles.x0; tx < tiles.x1; ++tx) row[tx] |= Requested;
    }
    marked->x0 = std::min(marked->x0, tiles.x0);
    marked->y0 = std::min(marked->y0, tiles.y0);
    marked->x1 = std::max(marked->x1, tiles.x1);
    marked->y1 = std::max(marked->y1, tiles.y1);
}

// Builds what the marked tiles of the box lack and clears their marks: each
// run of marked neighbours in a tile row is one request, whatever number of
// blocks asked for its tiles.
void BuildMarkedTiles(FitContext* ctx, Level* level, bool halfLevel, bool allPhases,
                      const TileBox& marked) {
    for (int64_t ty = marked.y0; ty < marked.y1; ++ty) {
        uint8_t* row = level->tiles + ty * level->tileColumns;
        int64_t tx = marked.x0;
        while (tx < marked.x1) {
            if ((row[tx] & Requested) == 0) {
                ++tx;
                continue;
            }
            int64_t end = tx;
            while (end < marked.x1 && (row[end] & Requested) != 0) {
                row[end] = static_cast<uint8_t>(row[end] & ~Requested);
                ++end;
            }
            BuildTiles(ctx, level, halfLevel, allPhases,
                       CellRect{tx * TileCells, ty * TileCells, end * TileCells,
                                (ty + 1) * TileCells});
            tx = end;
        }
    }
}

Status SupplyTiles(void* context, const BlockTable& table) {
    const TileSupply& supply = *static_cast<const TileSupply*>(context);
    Level* level = supply.level;
    FitContext* ctx = supply.ctx;
    if (ctx->settings->wholeCanvas) {
        // The first request has the images built whole.
        for (int32_t i = 0; i < table.count; ++i) {
            const BoundaryBlock& b = table.blocks[i];
            int64_t x0, x1, y0, y1;
            SearchReach(b.blockX, b.blockWidth, supply.range, level->width, &x0, &x1);
            SearchReach(b.blockY, b.blockHeight, supply.range, level->height, &y0, &y1);
            BuildTiles(ctx, level, supply.halfLevel, supply.allPhases,
                       CellRect{(x0 >> 1) - 1, (y0 >> 1) - 1, (x1 >> 1) + 2, (y1 >> 1) + 2});
            if (supply.halfLevel) {
                BuildTiles(ctx, &ctx->full, false, false,
                           CellRect{b.blockX, b.blockY, int64_t{b.blockX} + b.blockWidth,
                                    int64_t{b.blockY} + b.blockHeight});
            }
        }
    } else {
        // Neighbouring blocks ask for mostly the same tiles: the requests are
        // gathered as marks first and built once.
        // A block whose tiles are those of the block before it, as along a
        // row of the boundary, marks nothing new.
        TileBox reach = NoTiles;
        TileBox own = NoTiles;
        TileBox lastReach = NoTiles;
        TileBox lastOwn = NoTiles;
        for (int32_t i = 0; i < table.count; ++i) {
            const BoundaryBlock& b = table.blocks[i];
            int64_t x0, x1, y0, y1;
            SearchReach(b.blockX, b.blockWidth, supply.range, level->width, &x0, &x1);
            SearchReach(b.blockY, b.blockHeight, supply.range, level->height, &y0, &y1);
            TileBox tiles;
            if (TilesOf(*level,
                        CellRect{(x0 >> 1) - 1, (y0 >> 1) - 1, (x1 >> 1) + 2, (y1 >> 1) + 2},
                        &tiles) &&
                !SameTiles(tiles, lastReach)) {
                MarkTiles(level, tiles, &reach);
                lastReach = tiles;
            }
            // The block's own pixels, in the half level's planes.
            if (supply.halfLevel &&
                TilesOf(ctx->full,
                        CellRect{b.blockX, b.blockY, int64_t{b.blockX} + b.blockWidth,
                                 int64_t{b.blockY} + b.blockHeight},
                        &tiles) &&
                !SameTiles(tiles, lastOwn)) {
                MarkTiles(&ctx->full, tiles, &own);
                lastOwn = tiles;
            }
        }
        // The full level's marks go first: a half-level tile's build asks
        // for full-level tiles, and finds none of them marked.
        if (supply.halfLevel) BuildMarkedTiles(ctx, &ctx->full, false, false, own);
        BuildMarkedTiles(ctx, level, supply.halfLevel, supply.allPhases, reach);
    }
    if (supply.changedTiles != nullptr) {
        const bool carried = supply.halfLevel && !supply.flagsOnHalf;
        FlagChangedTiles(supply.flagsOnHalf ? ctx->half : ctx->full, carried ? 2 : 1, table,
                         supply.changedTiles);
    }
    return Status::Done;
}

// Whether reopening the level's flagged tiles costs less than opening the
// rows and columns that can hold object pixels.  Counted in instructions at
// 1080p, a pixel of the reopened windows costs about 2.1 (copied onto the
// shelves and back, and most of them near the boundary), one of those rows
// and columns 1.75, so the windows may cover up to three quarters of them.
bool FewChangedTiles(const FitContext& ctx, bool halfLevel) {
    const Level& level = halfLevel ? ctx.half : ctx.full;
    int64_t first, end, left, right;
    ObjectRows(ctx, halfLevel, level.height, &first, &end);
    ObjectLines(ctx, halfLevel, true, level.width, &left, &right);
    const int64_t reopened =
        ReopenedPixels(level.width, level.height, SmoothingRadius, ctx.changedTiles);
    return 4 * reopened <= 3 * (end - first) * (right - left);
}

// The opening only looks at the rows that can hold object pixels: around
// them the mask is background and stays so.  When the caller's object box
// is known, so is a box around every object pixel the passes so far can
// have made, and the opening of that box is the opening of the mask: every
// square of object pixels lies in it.  That spares a walk of the mask for
// its exact box, which a long boundary makes as large as the frame.
Status Smooth(const FitContext& ctx, Level* level, bool halfLevel, int32_t cur, bool* smoothed) {
    *smoothed = ctx.settings->smoothBetweenLevels && cur < ctx.settings->blockSize;
    if (!*smoothed) return Status::Done;
    if (ctx.changesKnown && ctx.changesOnHalf == halfLevel) {
        return ReopenMaskInTiles(*ctx.kernels, level->mask, level->width, level->height,
                                 SmoothingRadius, ctx.changedTiles);
    }
    if (!halfLevel && ctx.fullBoxKnown) {
        return OpenMaskInBox(*ctx.kernels, level->mask, level->width, level->height,
                             SmoothingRadius, ctx.fullBoxMin, ctx.fullBoxMax);
    }
    int64_t first, end;
    ObjectRows(ctx, halfLevel, level->height, &first, &end);
    int64_t left, right;
    ObjectLines(ctx, halfLevel, true, level->width, &left, &right);
    if (ctx.objectKnown && first < end && left < right) {
        return OpenMaskRegion(*ctx.kernels, level->mask + first * level->width + left,
                              level->width, static_cast<int32_t>(right - left),
                              static_cast<int32_t>(end - first), SmoothingRadius);
    }
    if (first >= end) {
        first = 0;
        end = level->height;
    }
    return OpenMaskInObjectBox(*ctx.kernels, level->mask + first * level->width, level->width,
                               static_cast<int32_t>(end - first), SmoothingRadius);
}

// One fitting pass at working block size s on the level.
Status RunPass(FitContext* ctx, Level* level, bool halfLevel, int32_t s, int32_t range,
                int32_t iterations, bool smoothed, const CanvasBox& box,
                uint8_t* changedTiles = nullptr, bool flagsOnHalf = false) {
    const BoundarySettings& set = *ctx->settings;
    const bool allPhases = !(set.evenOnly && SearchStaysEven(range));
    Status status = Status::Done;
    if (halfLevel) {
        // A half-level plane is its full-level plane's phase-0 image (the
        // same 2:1 reduction of the cells at even columns and rows, by mean
        // or by top-left pixel as the mode says), which the full-level
        // passes need later anyway, so it is built once and shared.  The
        // full level's other phases, which the modes without even-only
        // searches read, are allocated with it, so that all its phase
        // images share one block.
        status = AllocatePhases(ctx->work, &ctx->full, !set.evenOnly);
        if (status != Status::Done) return status;
        for (int32_t p = 0; p < 3; ++p) level->planes[p] = ctx->full.phases[4 * p];
    }
    status = AllocatePhases(ctx->work, level, allPhases);
    if (status != Status::Done) return status;
    const PixelPoint boxMin = Saturated(box.minX, box.minY);
    const PixelPoint boxMax = Saturated(box.maxX, box.maxY);
    const LevelView view{PlaneSet{level->planes[0], level->planes[1], level->planes[2]},
                         level->phases, level->width, level->height};
    const PassSettings pass{s, iterations, range, set.acceptFactor, set.evenOnly, set.averaging};
    TileSupply supply{ctx, level, halfLevel, allPhases, range, changedTiles, flagsOnHalf};
    const LaidBlocksHook hook{SupplyTiles, &supply};
    const size_t roomBytes =
        MaskPhaseRoomBytes(ctx->full.width, ctx->full.height, set.evenOnly);
    if (ctx->maskPhaseRoom == nullptr) {
        ctx->maskPhaseRoom = TakeBuffer(ctx->work, static_cast<int64_t>(roomBytes));
        if (ctx->maskPhaseRoom == nullptr) return Status::NoMemory;
    }
    const MaskPhaseRoom room{ctx->maskPhaseRoom, roomBytes};
    status = RunFittingPass(*ctx->kernels, level->mask, view, boxMin, boxMax, pass, &hook, &room);
    PassLog* log = ctx->log;
    if (log != nullptr && log->count < PassLogCapacity) {
        const int64_t dx = halfLevel ? ctx->originX / 2 : ctx->originX;
        const int64_t dy = halfLevel ? ctx->originY / 2 : ctx->originY;
        const int32_t w = halfLevel ? ctx->canvasWidth / 2 : ctx->canvasWidth;
        const int32_t h = halfLevel ? ctx->canvasHeight / 2 : ctx->canvasHeight;
        log->passes[log->count] =
            PassRecord{halfLevel, s, w, h, range, iterations, smoothed,
                       Saturated(box.minX + dx, box.minY + dy),
                       Saturated(box.maxX + dx, box.maxY + dy)};
    }
    if (log != nullptr) ++log->count;
    return status;
}

// The exact box of the half level's object, read only in the rows and
// columns that can hold object pixels; false when it has none.
bool HalfObjectBox(const FitContext& ctx, PixelPoint* topLeft, PixelPoint* bottomRight) {
    const Level& half = ctx.half;
    int64_t first, end, left, right;
    ObjectRows(ctx, true, half.height, &first, &end);
    ObjectLines(ctx, true, true, half.width, &left, &right);
    if (first >= end || left >= right ||
        !ctx.kernels->findObjectBoxIn(half.mask + first * half.width + left, half.width,
                                      static_cast<int32_t>(right - left),
                                      static_cast<int32_t>(end - first), topLeft, bottomRight)) {
        return false;
    }
    *topLeft = PixelPoint{static_cast<int32_t>(topLeft->x + left),
                          static_cast<int32_t>(topLeft->y + first)};
    *bottomRight = PixelPoint{static_cast<int32_t>(bottomRight->x + left),
                              static_cast<int32_t>(bottomRight->y + first)};
    return true;
}

// The full level's object box after the carrying back, found on the half
// level's mask, a quarter of the bytes.
void FullBoxFromHalf(FitContext* ctx) {
    PixelPoint topLeft{};
    PixelPoint bottomRight{};
    if (!HalfObjectBox(*ctx, &topLeft, &bottomRight)) return;
    const CanvasBox box = CarriedBackBox(topLeft, bottomRight, ctx->full.width, ctx->full.height);
    ctx->fullBoxKnown = true;
    ctx->fullBoxMin = PixelPoint{static_cast<int32_t>(box.minX), static_cast<int32_t>(box.minY)};
    ctx->fullBoxMax = PixelPoint{static_cast<int32_t>(box.maxX), static_cast<int32_t>(box.maxY)};
}

// How far, in full-level pixels, one pass of block size cur can grow the
// object: a pass lays its blocks within half a block and a pixel of it, so
// s + 2 for its own block size s, twice that on the half level.
int64_t PassGrowth(int32_t cur) {
    return cur >= HalfLevelBlockSize ? 2 * (int64_t{cur / 2} + 2) : int64_t{cur} + 2;
}

// The carrying back from the half level rounds its rows outwards and may
// repeat an odd last row or column.
constexpr int64_t CarryBackGrowth = 2;

// After a pass that did not start from an opening: flags the tiles of the
// level opened next (the half level when onHalf, else the full level, once
// the mask is carried back after a half-level pass), among those that can
// hold object pixels, with a pixel whose opening reads pixels outside the
// pass's scan for boundary pixels (rows and columns from 1 to one past its
// box, on the half level when scannedHalf).  In the scan every boundary
// pixel (one that differs from the pixel above or left of it) lies in a
// block, so a stretch clear of the blocks is all one value, and so is its
// carried-back stretch, which is its own opening.
void FlagUnscannedTiles(const FitContext& ctx, bool scannedHalf, bool onHalf, PixelPoint boxMin,
                        PixelPoint boxMax, uint8_t* tiles) {
    const Level& flagged = onHalf ? ctx.half : ctx.full;
    const int64_t scale = scannedHalf && !onHalf ? 2 : 1;
    const int64_t reach = 2 * int64_t{SmoothingRadius};
    const int64_t scanWidth = scannedHalf ? ctx.full.width / 2 : ctx.full.width;
    const int64_t scanHeight = scannedHalf ? ctx.full.height / 2 : ctx.full.height;
    // The scan; then the flagged level's pixels whose opening reads only
    // pixels inside it (inclusive bounds).
    const int64_t sx0 = std::max<int64_t>(1, boxMin.x);
    const int64_t sx1 = std::min<int64_t>(scanWidth - 1, int64_t{boxMax.x} + 1);
    const int64_t sy0 = std::max<int64_t>(1, boxMin.y);
    const int64_t sy1 = std::min<int64_t>(scanHeight - 1, int64_t{boxMax.y} + 1);
    const int64_t ix0 = scale * sx0 + reach;
    const int64_t ix1 = scale * sx1 + scale - 1 - reach;
    const int64_t iy0 = scale * sy0 + reach;
    const int64_t iy1 = scale * sy1 + scale - 1 - reach;
    int64_t first, end, left, right;
    ObjectRows(ctx, onHalf, flagged.height, &first, &end);
    ObjectLines(ctx, onHalf, true, flagged.width, &left, &right);
    if (first >= end || left >= right) return;
    const int32_t columns = ReopenTileCount(flagged.width);
    for (int64_t ty = first / ReopenTileSize; ty <= (end - 1) / ReopenTileSize; ++ty) {
        const int64_t y0 = ty * ReopenTileSize;
        const int64_t y1 = std::min<int64_t>(flagged.height, y0 + ReopenTileSize) - 1;
        for (int64_t tx = left / ReopenTileSize; tx <= (right - 1) / ReopenTileSize; ++tx) {
            const int64_t x0 = tx * ReopenTileSize;
            const int64_t x1 = std::min<int64_t>(flagged.width, x0 + ReopenTileSize) - 1;
            if (x0 < ix0 || x1 > ix1 || y0 < iy0 || y1 > iy1) tiles[ty * columns + tx] = 1;
        }
    }
}

// Whether the level's mask holds an object pixel outside the box.  Only
// the rows and columns around the box that can hold object pixels are
// read: the box, a grid box, covers most of the object's.
bool ObjectOutside(const FitContext& ctx, bool halfLevel, const CanvasBox& box) {
    const Level& level = halfLevel ? ctx.half : ctx.full;
    int64_t first, end, left, right;
    ObjectRows(ctx, halfLevel, level.height, &first, &end);
    ObjectLines(ctx, halfLevel, true, level.width, &left, &right);
    const int64_t top = std::clamp<int64_t>(box.minY, first, end);
    const int64_t bottom = std::clamp<int64_t>(box.maxY + 1, top, end);
    const int64_t inLeft = std::clamp<int64_t>(box.minX, left, right);
    const int64_t inRight = std::clamp<int64_t>(box.maxX + 1, inLeft, right);
    const CellRect strips[4] = {{left, first, right, top},
                                {left, bottom, right, end},
                                {left, top, inLeft, bottom},
                                {inRight, top, right, bottom}};
    for (const CellRect& strip : strips) {
        PixelPoint topLeft{};
        PixelPoint bottomRight{};
        if (strip.x0 < strip.x1 && strip.y0 < strip.y1 &&
            ctx.kernels->findObjectBoxIn(level.mask + strip.y0 * level.width + strip.x0,
                                         level.width, static_cast<int32_t>(strip.x1 - strip.x0),
                                         static_cast<int32_t>(strip.y1 - strip.y0), &topLeft,
                                         &bottomRight)) {
            return true;
        }
    }
    return false;
}

// Whether the scan of a pass (on the half level when scannedHalf), which
// did not start from an opening, reaches every pixel that differs from the
// one above or left of it, so that FlagUnscannedTiles is not needed: the
// pass's box holds every object pixel (a grid box can miss a stray one),
// and leaves the first row and column, which the scan compares with
// nothing, clear.  Outside the box the mask is background, so a pixel that
// differs from a neighbour above or left of it lies in the box or one past
// its last row or column, all of which the scan covers; such a pixel lies
// in a block, and away from the blocks the mask, and the carried-back
// mask, has 2r around every pixel all of one value.  That is its own
// opening where a square of the opening fits the mask opened next (the
// half level's when onHalf).
bool ScanMeetsEveryEdge(const FitContext& ctx, bool scannedHalf, bool onHalf,
                        const CanvasBox& box) {
    const int64_t side = 2 * int64_t{SmoothingRadius} + 1;
    const Level& opened = onHalf ? ctx.half : ctx.full;
    if (box.minX < 1 || box.minY < 1 || opened.width < side || opened.height < side) {
        return false;
    }
    return !ObjectOutside(ctx, scannedHalf, box);
}

// The tile flags of the half level (onHalf) or of the full level, all
// clear.  They are allocated for the full level, which has the more tiles.
uint8_t* ChangedTiles(FitContext* ctx, bool onHalf) {
    const Level& full = ctx->full;
    if (ctx->changedTiles == nullptr) {
        const auto bytes = static_cast<size_t>(int64_t{ReopenTileCount(full.width)} *
                                               ReopenTileCount(full.height));
        ctx->changedTiles = static_cast<uint8_t*>(AllocateBytes(bytes));
        if (ctx->changedTiles == nullptr) return nullptr;
    }
    const int32_t width = onHalf ? full.width / 2 : full.width;
    const int32_t height = onHalf ? full.height / 2 : full.height;
    std::memset(ctx->changedTiles, 0,
                static_cast<size_t>(int64_t{ReopenTileCount(width)} * ReopenTileCount(height)));
    return ctx->changedTiles;
}

// The full level's pixels that its passes, their openings and the copy
// back can read, once the half level is carried back: as the window's reach
// (ScheduleReach) for the passes below the half level, from the object as
// carried back, and a reopened tile's side more for the tiles that reach
// past their blocks.  A host's box, which the full level scans whole, or an
// unknown object make it the whole level.
CanvasBox FullLevelReadBox(const FitContext& ctx) {
    const Level& full = ctx.full;
    if (!ctx.objectKnown || ctx.useHeldBox) return CanvasBox{0, 0, full.width - 1, full.height - 1};
    const BoundarySettings& set = *ctx.settings;
    int64_t growth = 0;
    int64_t reach = 0;
    for (int32_t cur = set.blockSize; cur >= set.minBlockSize;
         cur = NextBlockSize(cur, set.quarterSteps)) {
        if (cur >= HalfLevelBlockSize) continue;
        growth += PassGrowth(cur);
        reach = std::max(reach, 3 * int64_t{cur} + 8);
    }
    const int64_t r = ctx.growth + growth + reach + 16 + ReopenTileSize;
    const CanvasBox& o = ctx.startBox;
    return CanvasBox{o.minX - r, o.minY - r, o.maxX + r, o.maxY + r};
}

Status RunSchedule(FitContext* ctx) {
    const BoundarySettings& set = *ctx->settings;
    int32_t cur = set.blockSize;
    while (cur >= set.minBlockSize) {
        if (cur >= HalfLevelBlockSize) {
            const int32_t s = cur / 2;
            const int32_t range = DefaultSearchRange(s);
            const int32_t iterations = DefaultMappingIterations(s);
            bool smoothed = false;
            Status status = Smooth(*ctx, &ctx->half, true, cur, &smoothed);
            ctx->changesKnown = false;
            if (status != Status::Done) return status;
            const CanvasBox& wb = ctx->workingBox;
            const CanvasBox box =
                ctx->boxFlag ? CanvasBox{wb.minX >> 1, wb.minY >> 1, wb.maxX >> 1, wb.maxY >> 1}
                             : LevelMaskBox(*ctx, ctx->half, true);
            // Nothing to fit: the half-level work is dropped and the working
            // mask keeps its state from before the half level.
            if (IsEmpty(box)) {
                FillPendingMask(ctx);
                return Status::Done;
            }
            // A half-level pass before a pass that smooths, on either level:
            // the mask it leaves (carried back, for the last one) is its own
            // opening but near this pass's blocks, and, when the pass did
            // not start from an opening and its scan for boundary pixels can
            // have missed some, near what that scan left out.  Not so when a
            // host's box limits the scan and, once carried back, gives the
            // pixels outside it their old values back.
            const int32_t next = NextBlockSize(cur, set.quarterSteps);
            const bool lastHalfPass = !(next >= HalfLevelBlockSize && next >= set.minBlockSize);
            const bool flagsOnHalf = !lastHalfPass;
            uint8_t* changedTiles = nullptr;
            if (next >= set.minBlockSize && set.smoothBetweenLevels && !ctx->boxFlag &&
                !set.wholeCanvas) {
                changedTiles = ChangedTiles(ctx, flagsOnHalf);
                if (changedTiles == nullptr) return Status::NoMemory;
            }
            // Asked of the mask the pass starts from.
            const bool edgesMet = changedTiles != nullptr && !smoothed &&
                                  ScanMeetsEveryEdge(*ctx, true, flagsOnHalf, box);
            status = RunPass(ctx, &ctx->half, true, s, range, iterations, smoothed, box,
                             changedTiles, flagsOnHalf);
            if (status != Status::Done) return status;
            ctx->growth += PassGrowth(cur);
            cur = next;
            if (!lastHalfPass) {
                if (changedTiles != nullptr && !smoothed && !edgesMet) {
                    FlagUnscannedTiles(*ctx, true, true, Saturated(box.minX, box.minY),
                                       Saturated(box.maxX, box.maxY), changedTiles);
                }
                ctx->changesKnown = changedTiles != nullptr && FewChangedTiles(*ctx, true);
                ctx->changesOnHalf = true;
                continue;
            }

            // Leaving the half level: only its mask is still needed.
            ReleasePlanes(ctx->work, &ctx->half);
            ctx->growth += CarryBackGrowth;
            if (changedTiles != nullptr && !smoothed && !edgesMet) {
                FlagUnscannedTiles(*ctx, true, false, Saturated(box.minX, box.minY),
                                   Saturated(box.maxX, box.maxY), changedTiles);
            }
            // Only the cells that can hold object pixels are carried back;
            // around them the full level's mask is background already, as
            // the caller's is around its object, or, when it was never
            // copied, is cleared as far as the full level can read it.
            HalfLines lines{};
            ObjectLines(*ctx, true, false, ctx->half.height, &lines.firstRow, &lines.endRow);
            ObjectLines(*ctx, true, true, ctx->half.width, &lines.firstColumn, &lines.endColumn);
            const CanvasBox clearBox = FullLevelReadBox(*ctx);
            status = ExpandHalfLevel(*ctx->kernels, ctx->half.mask, ctx->full.mask,
                                     ctx->full.width, ctx->full.height,
                                     ctx->boxFlag ? &ctx->workingBox : nullptr, &lines,
                                     ctx->pendingMask != nullptr ? &clearBox : nullptr);
            ctx->pendingMask = nullptr;
            ctx->changesKnown = changedTiles != nullptr && FewChangedTiles(*ctx, false);
            ctx->changesOnHalf = false;
            // The box of the carried-back mask serves the opening that
            // follows, or, without one, is the first full-level pass's box.
            const bool boxWanted = set.smoothBetweenLevels ? !set.wholeCanvas : !ctx->useHeldBox;
            if (status == Status::Done && !ctx->changesKnown && !ctx->boxFlag && boxWanted) {
                FullBoxFromHalf(ctx);
            }
            ReleaseLevel(ctx->work, &ctx->half);
            if (status != Status::Done) return status;
            continue;
        }

        const int32_t range = DefaultSearchRange(cur);
        const int32_t iterations = DefaultMappingIterations(cur);
        bool smoothed = false;
        Status status = Smooth(*ctx, &ctx->full, false, cur, &smoothed);
        // A mask carried back and not opened since has its grid box known.
        const bool carriedBoxKnown = ctx->fullBoxKnown && !smoothed;
        ctx->fullBoxKnown = false;
        ctx->changesKnown = false;
        if (status != Status::Done) return status;
        // Only the first coordinate decides whether the held box is used, so
        // a box that is only partly given still limits the full level.
        const CanvasBox box =
            ctx->useHeldBox   ? ctx->workingBox
            : carriedBoxKnown ? CanvasBox{ctx->fullBoxMin.x, ctx->fullBoxMin.y, ctx->fullBoxMax.x,
                                          ctx->fullBoxMax.y}
                              : LevelMaskBox(*ctx, ctx->full, false);
        if (IsEmpty(box)) return Status::Done;
        // A pass followed by another full-level pass, which opens the mask
        // again: this pass's blocks tell where that opening can change
        // anything, and, for the call's first pass, which starts from the
        // host's mask, so do the edges of its scan where it can have missed
        // a boundary pixel.  Not so for a scan limited by a host's box.
        const int32_t next = NextBlockSize(cur, set.quarterSteps);
        uint8_t* changedTiles = nullptr;
        if (next >= set.minBlockSize && set.smoothBetweenLevels && !set.wholeCanvas &&
            (smoothed || !ctx->useHeldBox)) {
            changedTiles = ChangedTiles(ctx, false);
            if (changedTiles == nullptr) return Status::NoMemory;
        }
        // Asked of the mask the pass starts from.
        const bool edgesMet = changedTiles != nullptr && !smoothed &&
                              ScanMeetsEveryEdge(*ctx, false, false, box);
        status = RunPass(ctx, &ctx->full, false, cur, range, iterations, smoothed, box,
                         changedTiles);
        if (status != Status::Done) return status;
        ctx->growth += PassGrowth(cur);
        if (changedTiles != nullptr && !smoothed && !edgesMet) {
            FlagUnscannedTiles(*ctx, false, false, Saturated(box.minX, box.minY),
                               Saturated(box.maxX, box.maxY), changedTiles);
        }
        ctx->changesKnown = changedTiles != nullptr && FewChangedTiles(*ctx, false);
        ctx->changesOnHalf = false;
        cur = next;
    }
    return Status::Done;
}

// The canvas margins for the box of the caller's mask: room for a block and
// half a block beyond the object on every side.  False when the canvas would
// not fit 32-bit byte counts.
bool MarginsForBox(PixelPoint topLeft, PixelPoint bottomRight, int32_t width, int32_t height,
                   int32_t blockSize, Margins* margins) {
    const int64_t reach = int64_t{blockSize} + (int64_t{blockSize} >> 1);
    margins->left = RoundUpTo16(reach - topLeft.x);
    margins->top = RoundUpTo16(reach - topLeft.y);
    margins->right = RoundUpTo16(bottomRight.x + reach - width);
    margins->bottom = RoundUpTo16(bottomRight.y + reach - height);
    const int64_t canvasWidth = margins->left + width + margins->right;
    const int64_t canvasHeight = margins->top + height + margins->bottom;
    return CheckedArea(canvasWidth, canvasHeight) >= 0;
}

bool HasMargins(const Margins& m) { return m.top > 0 || m.bottom > 0 || m.left > 0 || m.right > 0; }

// How far, in full-level pixels, the schedule can reach beyond the object it
// starts with.  A pass lays its blocks within half a block and a pixel of
// the object, so it grows the object by at most that, and it reads parents
// and their search windows within two and a half blocks of it; the
// opening only takes pixels away.  Counted generously: s + 2 and 3s + 8 per
// pass of block size s, twice that on the half level.
void ScheduleGrowthAndReach(const BoundarySettings& set, int64_t* growth, int64_t* reach) {
    *growth = 0;
    *reach = 0;
    int32_t cur = set.blockSize;
    while (cur >= set.minBlockSize) {
        const bool half = cur >= HalfLevelBlockSize;
        const int64_t scale = half ? 2 : 1;
        const int64_t s = half ? cur / 2 : cur;
        *growth += PassGrowth(cur);
        *reach = std::max(*reach, scale * (3 * s + 8));
        cur = NextBlockSize(cur, set.quarterSteps);
    }
}

int64_t ScheduleReach(const BoundarySettings& set) {
    int64_t growth, reach;
    ScheduleGrowthAndReach(set, &growth, &reach);
    return growth + reach + 16;
}

// How far the fitted object can reach beyond the object it starts with:
// the growth of every pass, and a pixel each for the carrying back from the
// half level (an odd last row or column repeats its neighbour).
int64_t ScheduleGrowth(const BoundarySettings& set) {
    int64_t growth, reach;
    ScheduleGrowthAndReach(set, &growth, &reach);
    return growth + CarryBackGrowth;
}

// The part of the canvas the call works in, in canvas coordinates.  Outside
// it the schedule neither reads nor changes a pixel, so the fit of the
// window is the fit of the canvas.
struct Window {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// One axis of the window: the object's span lo .. hi grown by the reach,
// clamped to the canvas 0 .. size - 1.  An end inside the canvas starts on
// a multiple of 16 and leaves a length congruent to the canvas's modulo 16,
// so that every grid and phase of both levels keeps its parity, counted
// from either end.
void WindowAxis(int64_t lo, int64_t hi, int64_t reach, int64_t size, int64_t* start,
                int64_t* length) {
    int64_t first = lo - reach;
    first = first <= 0 ? 0 : first & ~int64_t{15};
    int64_t end = hi + 1 + reach;
    end = end >= size ? size : end + (size - end) % 16;
    *start = first;
    *length = end - first;
}

// The window around the object box (canvas coordinates).  Without margins
// a window narrower than the canvas needs copies of the planes' rows, three
// bytes a pixel written and read again: that only pays, in time and in
// memory, when the window leaves out at least half of each row.
Window WindowAround(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY, int64_t reach,
                    int64_t canvasWidth, int64_t canvasHeight, bool margins) {
    Window window;
    WindowAxis(minX, maxX, reach, canvasWidth, &window.x, &window.width);
    WindowAxis(minY, maxY, reach, canvasHeight, &window.y, &window.height);
    if (!margins && 2 * window.width > canvasWidth) {
        window.x = 0;
        window.width = canvasWidth;
    }
    return window;
}

// Whether the window is a band of whole rows of the caller's image, which
// the planes can then be read from in place.
bool RowsOfImage(const Window& window, const Margins& m, int32_t width, int32_t height) {
    return !HasMargins(m) && window.x == 0 && window.width == width && window.y >= 0 &&
           window.y + window.height <= height;
}

// The window of the caller's mask as 0/1 bytes; (x0, y0) in image
// coordinates, where the window may reach beyond the image.
// Where the caller's object box is known (object), only the stretch from its
// first pixel to its last is read: before and after it the mask is
// background.
void CopyMaskWindow(const KernelTable& kernels, const uint8_t* mask, int32_t width,
                    int32_t height, uint8_t* destination, int64_t x0, int64_t y0,
                    int32_t windowWidth, int32_t windowHeight, const CanvasBox* object) {
    const bool inside = x0 >= 0 && y0 >= 0 && x0 + windowWidth <= width &&
                        y0 + windowHeight <= height;
    if (!inside) {
        CopyEdgeWindow(mask, width, height, destination, x0, y0, windowWidth, windowHeight);
        kernels.copyObjectMask(destination, destination, int64_t{windowWidth} * windowHeight);
        return;
    }
    // A window of whole rows is one stretch of the caller's mask.
    if (windowWidth == width) {
        const int64_t bytes = int64_t{windowWidth} * windowHeight;
        int64_t first = 0;
        int64_t end = bytes;
        if (object != nullptr) {
            first = std::clamp<int64_t>((object->minY - y0) * width + object->minX, 0, bytes);
            end = std::clamp<int64_t>((object->maxY - y0) * width + object->maxX + 1, first, bytes);
        }
        std::memset(destination, 0, static_cast<size_t>(first));
        kernels.copyObjectMask(mask + y0 * int64_t{width} + first, destination + first,
                               end - first);
        std::memset(destination + end, 0, static_cast<size_t>(bytes - end));
        return;
    }
    for (int32_t r = 0; r < windowHeight; ++r) {
        uint8_t* out = destination + int64_t{r} * windowWidth;
        if (object != nullptr && (y0 + r < object->minY || y0 + r > object->maxY)) {
            std::memset(out, 0, static_cast<size_t>(windowWidth));
            continue;
        }
        kernels.copyObjectMask(mask + (y0 + r) * int64_t{width} + x0, out, windowWidth);
    }
}

// The bytes of the working images the call will ask for, in one sum: the
// window's mask (and planes, when they are copied), the phase images of
// both levels and the half-level mask.  Modes with even-only searches build
// phase 0 alone.
size_t PlannedBytes(const BoundarySettings& settings, const Window& window, bool copiedPlanes,
                    bool halfLevel) {
    const int64_t phases = settings.evenOnly ? 1 : 4;
    const auto w = static_cast<int32_t>(window.width), h = static_cast<int32_t>(window.height);
    size_t bytes = CarvedSize(int64_t{w} * h) * (copiedPlanes ? 4 : 1);
    bytes += CarvedSize(PhaseBytes(w, h) * 3 * phases) + CarvedSize(TileBytes(w, h));
    bytes += CarvedSize(static_cast<int64_t>(MaskPhaseRoomBytes(w, h, settings.evenOnly)));
    if (halfLevel) {
        bytes += CarvedSize(int64_t{w / 2} * (h / 2));
        bytes += CarvedSize(PhaseBytes(w / 2, h / 2) * 3 * phases) +
                 CarvedSize(TileBytes(w / 2, h / 2));
    }
    return bytes;
}

// The canvas, its margins and the window of it that the call works in.
struct Layout {
    Margins margins{};
    Window window;
    bool copiedPlanes = false;
    // When the caller's object box is known: that box (image coordinates),
    // outside which the caller's mask is background.
    bool objectKnown = false;
    CanvasBox object{};
};

void SetWindow(Layout* layout, const Window& window, int32_t width, int32_t height) {
    layout->window = window;
    layout->copiedPlanes = !RowsOfImage(window, layout->margins, width, height);
}

// The full level: the window's mask, and its planes (read in place when the
// window is a band of the caller's rows).  The mask is taken first: when
// the margins are found from it, it is the only buffer of the call so far.
// With putOff (a window of whole rows of the image), its buffer is taken but
// not filled.
Status TakeWindowMask(FitContext* ctx, const uint8_t* mask, int32_t width, int32_t height,
                      const Layout& layout, bool putOff = false) {
    const Window& w = layout.window;
    Level& full = ctx->full;
    full.width = static_cast<int32_t>(w.width);
    full.height = static_cast<int32_t>(w.height);
    full.mask = TakeBuffer(ctx->work, int64_t{full.width} * full.height);
    if (full.mask == nullptr) return Status::NoMemory;
    ctx->pendingMask = putOff ? mask + w.y * int64_t{width} : nullptr;
    if (putOff) return Status::Done;
    CopyMaskWindow(*ctx->kernels, mask, width, height, full.mask, w.x - layout.margins.left,
                   w.y - layout.margins.top, full.width, full.height,
                   layout.objectKnown ? &layout.object : nullptr);
    return Status::Done;
}

Status TakeWindowPlanes(FitContext* ctx, const uint8_t* const planes[3], int32_t width,
                        int32_t height, const Layout& layout) {
    const Window& w = layout.window;
    Level& full = ctx->full;
    for (int32_t p = 0; p < 3; ++p) {
        if (!layout.copiedPlanes) {
            full.planes[p] = planes[p] + w.y * int64_t{width};
            continue;
        }
        full.ownedPlanes[p] = TakeBuffer(ctx->work, int64_t{full.width} * full.height);
        if (full.ownedPlanes[p] == nullptr) return Status::NoMemory;
        CopyEdgeWindow(planes[p], width, height, full.ownedPlanes[p], w.x - layout.margins.left,
                       w.y - layout.margins.top, full.width, full.height);
        full.planes[p] = full.ownedPlanes[p];
    }
    return Status::Done;
}

// Whether the grid box of a mask exists, for a mask whose object pixels all
// lie in the box: the box scan finds one only when an object pixel sits on
// each of its three grids, even columns of even rows, columns of the last
// column's parity on even rows, and even columns of rows of the last row's
// parity.  A real object meets all three within its first rows.
bool HasGridBox(const uint8_t* mask, int32_t width, int32_t height, const CanvasBox& box) {
    const int64_t lastColumnParity = (width - 1) & 1;
    const int64_t lastRowParity = (height - 1) & 1;
    bool evenEven = false, lastColumnGrid = false, lastRowGrid = false;
    for (int64_t y = box.minY; y <= box.maxY; ++y) {
        const uint8_t* row = mask + y * width;
        const bool evenRow = (y & 1) == 0;
        const bool lastRowGridRow = (y & 1) == lastRowParity;
        if (!evenRow && !lastRowGridRow) continue;
        for (int64_t x = box.minX; x <= box.maxX; ++x) {
            if (row[x] == 0) continue;
            const bool evenColumn = (x & 1) == 0;
            evenEven = evenEven || (evenRow && evenColumn);
            lastColumnGrid = lastColumnGrid || (evenRow && (x & 1) == lastColumnParity);
            lastRowGrid = lastRowGrid || (lastRowGridRow && evenColumn);
        }
        if (evenEven && lastColumnGrid && lastRowGrid) return true;
    }
    return false;
}

// Chooses the margins and the window and takes the window's mask.  The
// margins come from the grid box of the caller's mask, which lies inside
// the exact box of its object; when that box is known, the grid box is
// found on a first window around it (the same box: the window keeps every
// object pixel and the grid's parity), and only a box near the border,
// whose margins move the window, needs a second.  Without an object, or for
// a frame so large that the margins could overflow, the window is the whole
// canvas.
Status PrepareWindow(FitContext* ctx, const uint8_t* mask, int32_t width, int32_t height,
                     bool halfLevel, Layout* layout) {
    const BoundarySettings& set = *ctx->settings;
    const KernelTable& kernels = *ctx->kernels;
    const int64_t reach = ScheduleReach(set);
    const int64_t room = 2 * RoundUpTo16(int64_t{set.blockSize} + (set.blockSize >> 1));
    PixelPoint objectMin{};
    PixelPoint objectMax{};
    const bool windowed = !set.wholeCanvas && CheckedArea(width + room, height + room) >= 0 &&
                          kernels.findObjectBox(mask, width, height, &objectMin, &objectMax);
    PixelPoint topLeft{};
    PixelPoint bottomRight{};
    if (!windowed) {
        kernels.findMaskBox(mask, width, height, &topLeft, &bottomRight, 2);
        if (!MarginsForBox(topLeft, bottomRight, width, height, set.blockSize, &layout->margins)) {
            return Status::Invalid;
        }
        const Margins& m = layout->margins;
        SetWindow(layout, Window{0, 0, m.left + width + m.right, m.top + height + m.bottom}, width,
                  height);
        Status status = BeginWorkspaceCall(
            ctx->work, PlannedBytes(set, layout->window, layout->copiedPlanes, halfLevel));
        if (status == Status::Done) status = TakeWindowMask(ctx, mask, width, height, *layout);
        return status;
    }

    layout->objectKnown = true;
    layout->object = CanvasBox{objectMin.x, objectMin.y, objectMax.x, objectMax.y};
    SetWindow(layout,
              WindowAround(objectMin.x, objectMin.y, objectMax.x, objectMax.y, reach, width,
                           height, false),
              width, height);
    // A window of whole rows of the image, fitted from the half level
    // without a host's box, needs its full-level mask only once the half
    // level is carried back: until then the caller's rows serve.
    const bool putOff = halfLevel && !ctx->boxFlag && !layout->copiedPlanes;
    Status status = BeginWorkspaceCall(
        ctx->work, PlannedBytes(set, layout->window, layout->copiedPlanes, halfLevel));
    if (status == Status::Done) status = TakeWindowMask(ctx, mask, width, height, *layout, putOff);
    if (status != Status::Done) return status;
    const Window probe = layout->window;
    // The scans only ask which bytes are nonzero, as the copy would show.
    const uint8_t* const probeMask = putOff ? ctx->pendingMask : ctx->full.mask;
    // The grid box lies inside the object's box, so an object box with room
    // for the margins' reach on every side has no margins, whichever grid
    // box it holds, as long as it holds one; the scan of the window is then
    // not needed.
    const int64_t marginReach = int64_t{set.blockSize} + (set.blockSize >> 1);
    if (objectMin.x >= marginReach && objectMin.y >= marginReach &&
        objectMax.x + marginReach <= width && objectMax.y + marginReach <= height &&
        HasGridBox(probeMask, ctx->full.width, ctx->full.height,
                   CanvasBox{objectMin.x - probe.x, objectMin.y - probe.y, objectMax.x - probe.x,
                             objectMax.y - probe.y})) {
        layout->margins = Margins{0, 0, 0, 0};
        return Status::Done;
    }
    kernels.findMaskBox(probeMask, ctx->full.width, ctx->full.height, &topLeft, &bottomRight, 2);
    const bool none = topLeft.x == 0 && topLeft.y == 0 && bottomRight.x == 0 && bottomRight.y == 0;
    if (!none) {
        topLeft = {static_cast<int32_t>(topLeft.x + probe.x),
                   static_cast<int32_t>(topLeft.y + probe.y)};
        bottomRight = {static_cast<int32_t>(bottomRight.x + probe.x),
                       static_cast<int32_t>(bottomRight.y + probe.y)};
    }
    if (!MarginsForBox(topLeft, bottomRight, width, height, set.blockSize, &layout->margins)) {
        return Status::Invalid;
    }
    const Margins& m = layout->margins;
    if (!HasMargins(m)) return Status::Done;  // the window is the first one
    SetWindow(layout,
              WindowAround(objectMin.x + m.left, objectMin.y + m.top, objectMax.x + m.left,
                           objectMax.y + m.top, reach, m.left + width + m.right,
                           m.top + height + m.bottom, true),
              width, height);
    // The first window's mask is not needed any more: the call starts over.
    GiveBackBuffer(ctx->work, ctx->full.mask);
    ctx->full.mask = nullptr;
    ctx->pendingMask = nullptr;
    status = BeginWorkspaceCall(
        ctx->work, PlannedBytes(set, layout->window, layout->copiedPlanes, halfLevel));
    if (status == Status::Done) status = TakeWindowMask(ctx, mask, width, height, *layout);
    return status;
}

Status PrepareHalfMask(FitContext* ctx) {
    Level& half = ctx->half;
    half.width = ctx->full.width / 2;
    half.height = ctx->full.height / 2;
    half.mask = TakeBuffer(ctx->work, int64_t{half.width} * half.height);
    if (half.mask == nullptr) return Status::NoMemory;
    // Only the half rows whose cells can hold object pixels are reduced; the
    // others are background.
    int64_t first, end;
    ObjectRows(*ctx, true, half.height, &first, &end);
    if (first >= end) {
        first = 0;
        end = half.height;
    }
    // Put off, the full level's mask is still the caller's rows, whose
    // object bytes need not be 1: the vote makes 0 or 1, the subsampling
    // keeps the byte, which then becomes 1.
    const bool pending = ctx->pendingMask != nullptr;
    const uint8_t* source = pending ? ctx->pendingMask : ctx->full.mask;
    const int64_t halfStride = half.width;
    std::memset(half.mask, 0, static_cast<size_t>(first * halfStride));
    HalveMask(*ctx->kernels, source + 2 * first * ctx->full.width, half.mask + first * halfStride,
              ctx->full.width, static_cast<int32_t>(2 * (end - first)), ctx->settings->averaging);
    if (pending && !ctx->settings->averaging) {
        ctx->kernels->copyObjectMask(half.mask + first * halfStride, half.mask + first * halfStride,
                                     (end - first) * halfStride);
    }
    std::memset(half.mask + end * halfStride, 0,
                static_cast<size_t>((half.height - end) * halfStride));
    return Status::Done;
}

// The window's mask back into the caller's: outside the window the caller's
// mask holds no object pixel, so it is already the result there.
// When the caller's object box is known, so is how far the fit can have
// moved the object beyond it, and only that part needs copying: around it
// both masks are background.
void CopyWindowBack(const FitContext& ctx, const Layout& layout, uint8_t* mask, int32_t width,
                    int32_t height) {
    const Window& w = layout.window;
    const int64_t x0 = w.x - layout.margins.left;
    const int64_t y0 = w.y - layout.margins.top;
    int64_t first = std::max<int64_t>(0, x0);
    int64_t end = std::min<int64_t>(width, x0 + w.width);
    int64_t rowFirst = std::max<int64_t>(0, y0);
    int64_t rowEnd = std::min<int64_t>(height, y0 + w.height);
    if (layout.objectKnown) {
        const int64_t growth = ScheduleGrowth(*ctx.settings);
        const CanvasBox& o = layout.object;
        first = std::max(first, o.minX - growth);
        end = std::min(end, o.maxX + 1 + growth);
        rowFirst = std::max(rowFirst, o.minY - growth);
        rowEnd = std::min(rowEnd, o.maxY + 1 + growth);
        if (first >= end) return;
    }
    for (int64_t y = rowFirst; y < rowEnd; ++y) {
        std::memcpy(mask + y * width + first,
                    ctx.full.mask + (y - y0) * w.width + (first - x0),
                    static_cast<size_t>(end - first));
    }
}

}  // namespace

Status FitBoundary(const KernelTable& kernels, uint8_t* mask, const uint8_t* plane0,
                    const uint8_t* plane1, const uint8_t* plane2,
                    int32_t width, int32_t height, const int32_t* topLeft,
                    const int32_t* bottomRight,
                    const BoundarySettings* settings, PassLog* log, Workspace* workspace) {
    if (log != nullptr) *log = PassLog{};
    if (mask == nullptr || plane0 == nullptr || plane1 == nullptr || plane2 == nullptr ||
        topLeft == nullptr || bottomRight == nullptr || settings == nullptr) {
        return Status::Invalid;
    }
    // A smallest block size below 1 would let the schedule run forever.
    if (CheckedArea(width, height) < 0 || settings->minBlockSize < 1) return Status::Invalid;

    FitContext ctx{};
    Workspace own{};
    ctx.work = workspace != nullptr ? workspace : &own;
    ctx.settings = settings;
    ctx.kernels = &kernels;
    ctx.boxFlag = topLeft[0] >= 0 && topLeft[1] >= 0 && bottomRight[0] >= 0 && bottomRight[1] >= 0;
    ctx.workingBox = CanvasBox{topLeft[0], topLeft[1], bottomRight[0], bottomRight[1]};
    ctx.log = log;

    const uint8_t* const planes[3] = {plane0, plane1, plane2};
    const bool halfLevel = settings->blockSize >= HalfLevelBlockSize &&
                           settings->blockSize >= settings->minBlockSize;
    Layout layout;
    Status status = PrepareWindow(&ctx, mask, width, height, halfLevel, &layout);
    const Margins& m = layout.margins;
    if (status == Status::Done) {
        if (log != nullptr) {
            log->top = static_cast<int32_t>(m.top);
            log->bottom = static_cast<int32_t>(m.bottom);
            log->left = static_cast<int32_t>(m.left);
            log->right = static_cast<int32_t>(m.right);
        }
        ctx.canvasWidth = static_cast<int32_t>(m.left + width + m.right);
        ctx.canvasHeight = static_cast<int32_t>(m.top + height + m.bottom);
        ctx.originX = layout.window.x;
        ctx.originY = layout.window.y;
        // The held box moves with the canvas's margins only when all four of
        // its coordinates were given; then into the window.
        if (ctx.boxFlag && HasMargins(m)) {
            ctx.workingBox.minX += m.left;
            ctx.workingBox.maxX += m.left;
            ctx.workingBox.minY += m.top;
            ctx.workingBox.maxY += m.top;
        }
        ctx.useHeldBox = ctx.workingBox.minX >= 0;
        ctx.objectKnown = layout.objectKnown;
        if (layout.objectKnown) {
            // The margins repeat the border pixels, so an object touching a
            // border reaches across that border's margin.
            const CanvasBox& o = layout.object;
            const int64_t minX = o.minX == 0 ? -m.left : o.minX;
            const int64_t minY = o.minY == 0 ? -m.top : o.minY;
            const int64_t maxX = o.maxX == width - 1 ? width - 1 + m.right : o.maxX;
            const int64_t maxY = o.maxY == height - 1 ? height - 1 + m.bottom : o.maxY;
            const int64_t dx = m.left - ctx.originX;
            const int64_t dy = m.top - ctx.originY;
            ctx.startBox = CanvasBox{minX + dx, minY + dy, maxX + dx, maxY + dy};
        }
        ctx.workingBox.minX -= ctx.originX;
        ctx.workingBox.maxX -= ctx.originX;
        ctx.workingBox.minY -= ctx.originY;
        ctx.workingBox.maxY -= ctx.originY;
        status = TakeWindowPlanes(&ctx, planes, width, height, layout);
    }
    if (status == Status::Done && halfLevel) status = PrepareHalfMask(&ctx);
    if (status == Status::Done) status = RunSchedule(&ctx);
    ReleaseBytes(ctx.changedTiles);
    GiveBackBuffer(ctx.work, ctx.maskPhaseRoom);
    ReleaseLevel(ctx.work, &ctx.half);
    ReleasePlanes(ctx.work, &ctx.full);
    if (status == Status::Done) CopyWindowBack(ctx, layout, mask, width, height);
    ReleaseLevel(ctx.work, &ctx.full);
    ReleaseWorkspace(&own);
    return status;
}

}  // namespace zefo
