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

// Rows first .. end - 1 of a level's phase images.
struct RowSpan {
    int32_t first = 0;
    int32_t end = 0;
};

// One resolution level: its planes, its mask and the phase images of its
// planes, which are built on first use and then shared by every pass.  Only
// the rows that the passes can read are built: blocks sit along the
// boundary, and most of a large frame is never compared.
struct Level {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* planes[3] = {};
    uint8_t* ownedPlanes[3] = {};
    uint8_t* mask = nullptr;
    uint8_t* phases[12] = {};
    int32_t builtPhases = 0;  // 0, 1 (phase 0 of each plane) or 4 allocated
    RowSpan zeroRows;         // rows built of phase 0 alone
    RowSpan allRows;          // rows built of all four phases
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
    for (auto& image : level->phases) image = nullptr;
    level->builtPhases = 0;
    level->zeroRows = RowSpan{};
    level->allRows = RowSpan{};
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

// Builds the rows of span `wanted` that `built` lacks, so that built covers
// it; built stays one span (a gap between the two is built too).
void ExtendRows(const KernelTable& kernels, Level* level, RowSpan* built, RowSpan wanted,
                bool allPhases, bool averaging) {
    if (wanted.first >= wanted.end) return;
    auto build = [&](int32_t first, int32_t end) {
        for (int32_t p = 0; p < 3; ++p) {
            kernels.buildPhaseImageRows(level->planes[p], &level->phases[4 * p], level->width,
                                        level->height, averaging, /*phaseZeroOnly=*/!allPhases,
                                        first, end);
        }
    };
    if (built->first >= built->end) {
        build(wanted.first, wanted.end);
        *built = wanted;
        return;
    }
    if (wanted.first < built->first) build(wanted.first, built->first);
    if (wanted.end > built->end) build(built->end, wanted.end);
    built->first = std::min(built->first, wanted.first);
    built->end = std::max(built->end, wanted.end);
}

// Builds the given rows of phase 0, or of all four phases, of the level's
// three planes; the images are allocated whole on first use.
Status EnsurePhases(const KernelTable& kernels, Workspace* work, Level* level, bool allPhases,
                    bool averaging, RowSpan rows) {
    const int32_t wanted = allPhases ? 4 : 1;
    if (level->builtPhases < wanted) {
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
    }
    const int32_t last = level->height / 2;
    rows.first = std::clamp(rows.first, 0, last);
    rows.end = std::clamp(rows.end, rows.first, last);
    if (allPhases) {
        ExtendRows(kernels, level, &level->allRows, rows, true, averaging);
    } else {
        // Rows of all four phases hold phase 0 as well.
        const RowSpan& all = level->allRows;
        if (rows.first >= all.first && rows.end <= all.end) return Status::Done;
        ExtendRows(kernels, level, &level->zeroRows, rows, false, averaging);
    }
    return Status::Done;
}

// The rows of a level that one pass can touch, from the box it scans: the
// rows of its blocks (in the level's planes) and of their parents' windows
// (in the phase images).  A block starts at most half a block above its
// boundary pixel and ends at most a block below it; a parent starts at most
// a quarter block plus the search range above the block, and a search
// window that meets the top or bottom of the image is stretched along that
// border, which the clamping to the image covers.  The spans are generous
// by a few rows: a row too many costs a row's reduction, a row too few
// would be read unbuilt.
struct PassRows {
    RowSpan blocks;  // rows of the level
    RowSpan phases;  // rows of the phase images
};

PassRows RowsOfPass(int32_t height, int32_t s, int32_t range, const CanvasBox& box) {
    const int64_t scanFirst = std::max<int64_t>(1, box.minY);
    const int64_t scanLast = std::min<int64_t>(height - 1, box.maxY + 1);
    PassRows rows;
    if (scanFirst > scanLast) return rows;
    const int64_t reach = int64_t{std::max(range, 0)};
    const int64_t top = std::max<int64_t>(0, scanFirst - s - 2);
    const int64_t bottom = std::min<int64_t>(height, scanLast + s + 2);
    rows.blocks = {static_cast<int32_t>(top), static_cast<int32_t>(bottom)};
    const int64_t phaseFirst = ((top - s - reach) >> 1) - 2;
    const int64_t phaseEnd = ((bottom + s + reach) >> 1) + s + 2;
    const int64_t last = height / 2;
    rows.phases = {static_cast<int32_t>(std::clamp<int64_t>(phaseFirst, 0, last)),
                   static_cast<int32_t>(std::clamp<int64_t>(phaseEnd, 0, last))};
    return rows;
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

CanvasBox MaskBox(const KernelTable& kernels, const uint8_t* mask, int32_t width,
                  int32_t height) {
    PixelPoint topLeft;
    PixelPoint bottomRight;
    kernels.findMaskBox(mask, width, height, &topLeft, &bottomRight, 2);
    return CanvasBox{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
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
    CanvasBox workingBox;
    Level full;
    Level half;
    PassLog* log;
};

Status Smooth(const FitContext& ctx, Level* level, int32_t cur, bool* smoothed) {
    *smoothed = ctx.settings->smoothBetweenLevels && cur < ctx.settings->blockSize;
    if (!*smoothed) return Status::Done;
    return OpenMaskInObjectBox(*ctx.kernels, level->mask, level->width, level->height,
                               SmoothingRadius);
}

Status EnsureHalfPlanes(FitContext* ctx, RowSpan rows);

// One fitting pass at working block size s on the level.
Status RunPass(FitContext* ctx, Level* level, bool halfLevel, int32_t s, int32_t range,
                int32_t iterations, bool smoothed, const CanvasBox& box) {
    const BoundarySettings& set = *ctx->settings;
    const bool allPhases = !(set.evenOnly && SearchStaysEven(range));
    const PassRows rows = RowsOfPass(level->height, s, range, box);
    Status status = Status::Done;
    if (halfLevel) {
        // The half level's planes are read in its blocks' rows and in the
        // rows its phase images reduce.
        status = EnsureHalfPlanes(ctx, RowSpan{std::min(2 * rows.phases.first, rows.blocks.first),
                                               std::max(2 * rows.phases.end + 2, rows.blocks.end)});
        if (status != Status::Done) return status;
    }
    status = EnsurePhases(*ctx->kernels, ctx->work, level, allPhases, set.averaging, rows.phases);
    if (status != Status::Done) return status;
    const PixelPoint boxMin = Saturated(box.minX, box.minY);
    const PixelPoint boxMax = Saturated(box.maxX, box.maxY);
    const LevelView view{PlaneSet{level->planes[0], level->planes[1], level->planes[2]},
                         level->phases, level->width, level->height};
    const PassSettings pass{s, iterations, range, set.acceptFactor, set.evenOnly, set.averaging};
    status = RunFittingPass(*ctx->kernels, level->mask, view, boxMin, boxMax, pass);
    PassLog* log = ctx->log;
    if (log != nullptr && log->count < PassLogCapacity) {
        log->passes[log->count] = PassRecord{halfLevel, s, level->width, level->height,
                                             range, iterations, smoothed, boxMin, boxMax};
    }
    if (log != nullptr) ++log->count;
    return status;
}

// The half-resolution planes, made for the first half-level pass.  A
// half-level plane is its full-level plane's phase-0 image (the same 2:1
// reduction of the cells at even columns and rows, by mean or by top-left
// pixel as the mode says), which the full-level passes need later anyway,
// so it is built once and shared.  The full level's other phases, which
// the modes without even-only searches read, are built with it, so that
// all its phase images share one block.
Status EnsureHalfPlanes(FitContext* ctx, RowSpan rows) {
    Level& half = ctx->half;
    const bool allPhases = !ctx->settings->evenOnly;
    const Status status =
        EnsurePhases(*ctx->kernels, ctx->work, &ctx->full, allPhases, ctx->settings->averaging,
                     rows);
    if (status != Status::Done) return status;
    for (int32_t p = 0; p < 3; ++p) half.planes[p] = ctx->full.phases[4 * p];
    return Status::Done;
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
            Status status = Smooth(*ctx, &ctx->half, cur, &smoothed);
            if (status != Status::Done) return status;
            const CanvasBox& wb = ctx->workingBox;
            const CanvasBox box =
                ctx->boxFlag ? CanvasBox{wb.minX >> 1, wb.minY >> 1, wb.maxX >> 1, wb.maxY >> 1}
                             : MaskBox(*ctx->kernels, ctx->half.mask, ctx->half.width,
                                       ctx->half.height);
            // Nothing to fit: the half-level work is dropped and the working
            // mask keeps its state from before the half level.
            if (IsEmpty(box)) return Status::Done;
            status = RunPass(ctx, &ctx->half, true, s, range, iterations, smoothed, box);
            if (status != Status::Done) return status;
            cur = NextBlockSize(cur, set.quarterSteps);
            if (cur >= HalfLevelBlockSize && cur >= set.minBlockSize) continue;

            // Leaving the half level: only its mask is still needed.
            ReleasePlanes(ctx->work, &ctx->half);
            status = ExpandHalfLevel(ctx->half.mask, ctx->full.mask, ctx->full.width,
                                     ctx->full.height, ctx->boxFlag ? &ctx->workingBox : nullptr);
            ReleaseLevel(ctx->work, &ctx->half);
            if (status != Status::Done) return status;
            continue;
        }

        const int32_t range = DefaultSearchRange(cur);
        const int32_t iterations = DefaultMappingIterations(cur);
        bool smoothed = false;
        Status status = Smooth(*ctx, &ctx->full, cur, &smoothed);
        if (status != Status::Done) return status;
        // Only the first coordinate decides whether the held box is used, so
        // a box that is only partly given still limits the full level.
        const CanvasBox box = ctx->workingBox.minX >= 0
                                  ? ctx->workingBox
                                  : MaskBox(*ctx->kernels, ctx->full.mask, ctx->full.width,
                                            ctx->full.height);
        if (IsEmpty(box)) return Status::Done;
        status = RunPass(ctx, &ctx->full, false, cur, range, iterations, smoothed, box);
        if (status != Status::Done) return status;
        cur = NextBlockSize(cur, set.quarterSteps);
    }
    return Status::Done;
}

bool ChooseMargins(const KernelTable& kernels, const uint8_t* mask, int32_t width,
                   int32_t height, int32_t blockSize, Margins* margins) {
    PixelPoint topLeft;
    PixelPoint bottomRight;
    kernels.findMaskBox(mask, width, height, &topLeft, &bottomRight, 2);
    // Room for a block and half a block beyond the object on every side.
    const int64_t reach = int64_t{blockSize} + (int64_t{blockSize} >> 1);
    margins->left = RoundUpTo16(reach - topLeft.x);
    margins->top = RoundUpTo16(reach - topLeft.y);
    margins->right = RoundUpTo16(bottomRight.x + reach - width);
    margins->bottom = RoundUpTo16(bottomRight.y + reach - height);
    const int64_t canvasWidth = margins->left + width + margins->right;
    const int64_t canvasHeight = margins->top + height + margins->bottom;
    return CheckedArea(canvasWidth, canvasHeight) >= 0;
}

// Every nonzero byte is object; the passes compare bytes for equality.
void CopyAsObjectMask(const uint8_t* source, uint8_t* destination, int64_t bytes) {
    for (int64_t i = 0; i < bytes; ++i) destination[i] = source[i] != 0 ? 1 : 0;
}

// The full level: canvas copies with margins, or the caller's planes and a
// copy of its mask when no margin is needed.
Status PrepareFullLevel(FitContext* ctx, uint8_t* mask, const uint8_t* const planes[3],
                         int32_t width, int32_t height, const Margins& m) {
    Level& full = ctx->full;
    const bool canvas = m.top > 0 || m.bottom > 0 || m.left > 0 || m.right > 0;
    full.width = static_cast<int32_t>(m.left + width + m.right);
    full.height = static_cast<int32_t>(m.top + height + m.bottom);
    const int64_t area = int64_t{full.width} * full.height;
    const auto top = static_cast<int32_t>(m.top);
    const auto bottom = static_cast<int32_t>(m.bottom);
    const auto left = static_cast<int32_t>(m.left);
    const auto right = static_cast<int32_t>(m.right);
    for (int32_t p = 0; p < 3; ++p) {
        if (!canvas) {
            full.planes[p] = planes[p];
            continue;
        }
        full.ownedPlanes[p] = TakeBuffer(ctx->work, area);
        if (full.ownedPlanes[p] == nullptr) return Status::NoMemory;
        AddEdgeMargins(planes[p], width, height, full.ownedPlanes[p], top, bottom, left, right);
        full.planes[p] = full.ownedPlanes[p];
    }
    full.mask = TakeBuffer(ctx->work, area);
    if (full.mask == nullptr) return Status::NoMemory;
    if (canvas) {
        AddEdgeMargins(mask, width, height, full.mask, top, bottom, left, right);
        CopyAsObjectMask(full.mask, full.mask, area);
    } else {
        CopyAsObjectMask(mask, full.mask, area);
    }
    if (ctx->boxFlag && canvas) {
        ctx->workingBox.minX += m.left;
        ctx->workingBox.maxX += m.left;
        ctx->workingBox.minY += m.top;
        ctx->workingBox.maxY += m.top;
    }
    return Status::Done;
}

Status PrepareHalfMask(FitContext* ctx) {
    Level& half = ctx->half;
    half.width = ctx->full.width / 2;
    half.height = ctx->full.height / 2;
    half.mask = TakeBuffer(ctx->work, int64_t{half.width} * half.height);
    if (half.mask == nullptr) return Status::NoMemory;
    HalveMask(*ctx->kernels, ctx->full.mask, half.mask, ctx->full.width, ctx->full.height,
              ctx->settings->averaging);
    return Status::Done;
}

// The bytes of the working images the call will ask for, in one sum: the
// canvas, the phase images of both levels and the half-level mask.  Modes
// with even-only searches build phase 0 alone.
size_t PlannedBytes(const FitContext& ctx, int32_t width, int32_t height, const Margins& m,
                    bool halfLevel) {
    const int64_t fullWidth = m.left + width + m.right;
    const int64_t fullHeight = m.top + height + m.bottom;
    const bool canvas = m.top > 0 || m.bottom > 0 || m.left > 0 || m.right > 0;
    const int64_t phases = ctx.settings->evenOnly ? 1 : 4;
    const auto w = static_cast<int32_t>(fullWidth), h = static_cast<int32_t>(fullHeight);
    size_t bytes = CarvedSize(fullWidth * fullHeight) * (canvas ? 4 : 1);
    bytes += CarvedSize(PhaseBytes(w, h) * 3 * phases);
    if (halfLevel) {
        bytes += CarvedSize(int64_t{w / 2} * (h / 2));
        bytes += CarvedSize(PhaseBytes(w / 2, h / 2) * 3 * phases);
    }
    return bytes;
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
    Margins margins{};
    if (!ChooseMargins(kernels, mask, width, height, settings->blockSize, &margins)) {
        return Status::Invalid;
    }
    if (log != nullptr) {
        log->top = static_cast<int32_t>(margins.top);
        log->bottom = static_cast<int32_t>(margins.bottom);
        log->left = static_cast<int32_t>(margins.left);
        log->right = static_cast<int32_t>(margins.right);
    }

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
    Status status =
        BeginWorkspaceCall(ctx.work, PlannedBytes(ctx, width, height, margins, halfLevel));
    if (status == Status::Done) status = PrepareFullLevel(&ctx, mask, planes, width, height, margins);
    if (status == Status::Done && halfLevel) status = PrepareHalfMask(&ctx);
    if (status == Status::Done) status = RunSchedule(&ctx);
    ReleaseLevel(ctx.work, &ctx.half);
    ReleasePlanes(ctx.work, &ctx.full);
    if (status == Status::Done) {
        CropMargins(ctx.full.mask, ctx.full.width, ctx.full.height, mask,
                    static_cast<int32_t>(margins.left), static_cast<int32_t>(margins.top), width,
                    height);
    }
    ReleaseLevel(ctx.work, &ctx.full);
    ReleaseWorkspace(&own);
    return status;
}

}  // namespace zefo
