// The hot routines of a fitting call, each with the SIMD variants off, held
// to 128-bit lanes, and as wide as the processor allows.  Every benchmark
// runs on the 1080p object frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "frames.h"
#include "imaging/canvas.h"
#include "imaging/half_level.h"
#include "imaging/phase_images.h"
#include "mapping/boundary_blocks.h"
#include "mapping/fitting_pass.h"
#include "matching/block_cost.h"
#include "matching/parent_search.h"
#include "simd_choice.h"

using namespace zefo;

namespace {

// Times the kernels and the routines built on them over one 1920 x 1080 frame, with setup kept
// outside the measured loops. Averaged phase images and block tables are built on first use with
// the widest kernels and then shared, so the kernel variants of a benchmark read identical input.
// FrameLevel ties the frame to those phase images, and FrameBlocks uses that level to lay the
// blocks which the cost, search and mapping benchmarks walk. Where a benchmark has a SIMD
// argument, it is turned into a kernel table before the loop and into the run's label after it.
constexpr int32_t FrameWidth = 1920;
constexpr int32_t FrameHeight = 1080;

// The twelve phase images of a frame's planes.
struct PhaseSet {
    // The pointers in images refer to this object's own buffers. A copied set would still point
    // into the source's storage, so the set is built in place and handed out by reference.
    std::vector<uint8_t> storage[12];
    const uint8_t* images[12] = {};
    PhaseSet(const Frame& frame, int32_t averaging, int32_t phaseZeroOnly) {
        // Each phase image has half the frame's width and height: 960 x 540 = 518400 bytes at
        // 1080p.
        const size_t bytes = static_cast<size_t>(frame.width / 2) * static_cast<size_t>(frame.height / 2);
        uint8_t* writable[12];
        for (int32_t i = 0; i < 12; ++i) {
            // The buffer gets its final size before its address is taken, since a later resize
            // could move it. The zero fill gives defined content to images that the builder leaves
            // alone.
            storage[i].assign(bytes, 0);
            writable[i] = storage[i].data();
            images[i] = writable[i];
        }
        for (int32_t p = 0; p < 3; ++p) {
            // Plane p owns the four slots from 4 * p on, so plane 2 fills images 8 to 11.
            KernelsForChoice(ChoiceWide)
                .buildPhaseImages(frame.planes[p].data(), writable + 4 * p, frame.width,
                                  frame.height, averaging != 0, phaseZeroOnly != 0);
        }
    }
};

const PhaseSet& AveragedPhases() {
    // The function-local static is built on the first call and lives until the program ends, so
    // pointers taken from it stay valid. The arguments ask for averaging and for all four phases.
    static const PhaseSet set(ObjectFrame(FrameWidth, FrameHeight), 1, 0);
    return set;
}

// The object frame's level with its averaged phase images.
LevelView FrameLevel(const Frame& frame) {
    // The view only borrows pointers. Its phase images come from the 1080p object frame whatever
    // frame is passed, so that frame is the only one that may be given here.
    return {{frame.planes[0].data(), frame.planes[1].data(), frame.planes[2].data()},
            AveragedPhases().images, frame.width, frame.height};
}

// The blocks a full-level pass lays along the rough mask, kept for the
// whole run.
const BlockTable& FrameBlocks(int32_t blockSize) {
    // Indexed directly by block size, which must therefore lie in 0 to 16. Static storage starts
    // zeroed, so a count of 0 marks a table that has not been filled yet.
    static BlockTable tables[17];
    BlockTable& table = tables[blockSize];
    if (table.count > 0) return table;
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    PixelPoint boxMin{}, boxMax{};
    // The box has to be found first, because the extraction below takes its two corners as input.
    FindMaskBox(frame.rough.data(), frame.width, frame.height, &boxMin, &boxMax, 2);
    const PassSettings settings{blockSize, 0, DefaultSearchRange(blockSize), 0, false, false};
    (void)ExtractBoundaryBlocks(KernelsForChoice(ChoiceWide), &table, frame.rough.data(),
                                FrameLevel(frame), boxMin, boxMax, settings);
    return table;
}

void SetChoiceLabel(benchmark::State& state, int32_t choice) { state.SetLabel(ChoiceName(choice)); }

// The nine displacements of a first search stage at the block's own range
// whose parents lie inside the half-resolution frame, in the search's order.
int32_t FirstStageParents(const Frame& frame, const BoundaryBlock& b, int32_t range,
                          int32_t offset, PixelPoint* parents) {
    int32_t count = 0;
    // The step equals the range, so each loop visits -range, 0 and range, which gives 3 x 3 = 9
    // displacements. The range must be positive: with 0 the loop variable would never advance.
    for (int32_t dy = -range; dy <= range; dy += range) {
        for (int32_t dx = -range; dx <= range; dx += range) {
            // Parent positions are kept in full-resolution pixels; the shift by one below turns
            // them into half-resolution positions.
            const int32_t px = b.blockX - offset + dx, py = b.blockY - offset + dy;
            // The sign is tested before halving because -1 >> 1 is still negative and would pass
            // the upper limit. With a half width of 960 and a block 8 wide, px = 1905 gives 952 +
            // 8 = 960 and is kept, while 1906 gives 961 and is dropped.
            if (px < 0 || py < 0 || (px >> 1) + b.blockWidth > frame.width / 2 ||
                (py >> 1) + b.blockHeight > frame.height / 2) {
                continue;
            }
            parents[count++] = {px, py};
        }
    }
    // Blocks near the border return fewer than nine, so callers must read only this many entries
    // of their nine-element array.
    return count;
}

// A search's worth of costs: for every block of a pass, the nine
// displacements of a first stage at the block's own range, each bounded by
// the best so far.
void BM_BlockCost(benchmark::State& state) {
    const int32_t blockSize = static_cast<int32_t>(state.range(0));
    const int32_t choice = static_cast<int32_t>(state.range(1));
    const KernelTable kernels = KernelsForChoice(choice);
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    const LevelView level = FrameLevel(frame);
    const BlockTable& table = FrameBlocks(blockSize);
    const int32_t range = DefaultSearchRange(blockSize);
    // A parent has as many pixels as the block but at half resolution, so it spans twice the
    // width. Moving it back by a quarter of that span centres it on the block: at size 8 it covers
    // 16 pixels and starts 4 before the block.
    const int32_t offset = 2 * (blockSize / 4);
    int64_t candidates = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < table.count; ++i) {
            const BoundaryBlock& b = table.blocks[i];
            PixelPoint parents[9];
            const int32_t count = FirstStageParents(frame, b, range, offset, parents);
            // The bound restarts for every block; carrying it over would let one block's good
            // match cut short the costs of the next.
            int32_t best = NoMatchCost;
            for (int32_t k = 0; k < count; ++k) {
                const int32_t cost =
                    kernels.blockCost(level, {b.blockX, b.blockY, b.blockWidth, b.blockHeight},
                                      parents[k], /*singlePlane=*/false, best);
                // The lowered value is passed to the next blockCost call as its bound, so the
                // order of the candidates affects how much work is measured.
                if (cost < best) best = cost;
            }
            // Candidates are counted as they are tried, so the reported rate is per displacement
            // and allows for blocks that lost some at the border.
            candidates += count;
            benchmark::DoNotOptimize(best);
        }
    }
    state.SetItemsProcessed(candidates);
    SetChoiceLabel(state, choice);
}

// The same nine displacements of every block as one list for the search's
// inner loop, which sets the block up (and packs it) once per block.
void BM_SearchCandidates(benchmark::State& state) {
    const int32_t blockSize = static_cast<int32_t>(state.range(0));
    const int32_t choice = static_cast<int32_t>(state.range(1));
    const KernelTable kernels = KernelsForChoice(choice);
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    const LevelView level = FrameLevel(frame);
    const BlockTable& table = FrameBlocks(blockSize);
    const int32_t range = DefaultSearchRange(blockSize);
    const int32_t offset = 2 * (blockSize / 4);
    int64_t candidates = 0;
    // One pack serves all blocks, so its storage is not set up again inside the loop.
    BlockPack pack;
    for (auto _ : state) {
        for (int32_t i = 0; i < table.count; ++i) {
            const BoundaryBlock& b = table.blocks[i];
            PixelPoint parents[9];
            const int32_t count = FirstStageParents(frame, b, range, offset, parents);
            CandidateBest best{NoMatchCost, -1};
            // Cleared for every block because the pack still holds the previous block's pixels,
            // which must not be taken for this one's.
            pack.packed = false;
            // The search function is picked by block size inside the timed loop, so the cost of
            // choosing it is part of the result.
            const ListSearch search =
                kernels.listSearchFor(b.blockWidth, b.blockHeight, /*singlePlane=*/false);
            benchmark::DoNotOptimize(search(level,
                                            {b.blockX, b.blockY, b.blockWidth, b.blockHeight},
                                            parents, count, /*acceptBelow=*/0, &best, &pack));
            benchmark::DoNotOptimize(best);
            candidates += count;
        }
    }
    state.SetItemsProcessed(candidates);
    SetChoiceLabel(state, choice);
}

// Phase images of one plane as the modes build them: 0 subsampled phase 0,
// 1 averaged phase 0, 2 averaged in all four phases.
void BM_BuildPhaseImages(benchmark::State& state) {
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const int32_t choice = static_cast<int32_t>(state.range(1));
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    const size_t bytes = static_cast<size_t>(frame.width / 2) * static_cast<size_t>(frame.height / 2);
    // One allocation is cut into four consecutive images of 518400 bytes each, 2073600 in all.
    std::vector<uint8_t> storage(4 * bytes);
    uint8_t* images[4] = {storage.data(), storage.data() + bytes, storage.data() + 2 * bytes,
                          storage.data() + 3 * bytes};
    const KernelTable kernels = KernelsForChoice(choice);
    for (auto _ : state) {
        // The two flags are averaging and phase zero only. Mode 0 passes false and true, mode 1
        // true and true, mode 2 true and false.
        kernels.buildPhaseImages(frame.planes[0].data(), images, frame.width, frame.height,
                                 mode != 0, mode != 2);
        benchmark::ClobberMemory();
    }
    // Throughput counts the input plane, not the images written, so the modes can be compared
    // although mode 2 writes four times as much.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.planes[0].size()));
    SetChoiceLabel(state, choice);
}

// Mask phases of the rough mask, as one mapping iteration builds them.
void BM_BuildMaskPhases(benchmark::State& state) {
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const int32_t choice = static_cast<int32_t>(state.range(1));
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    const size_t bytes = static_cast<size_t>(frame.width / 2) * static_cast<size_t>(frame.height / 2);
    std::vector<uint8_t> storage(4 * bytes);
    uint8_t* images[4] = {storage.data(), storage.data() + bytes, storage.data() + 2 * bytes,
                          storage.data() + 3 * bytes};
    const KernelTable kernels = KernelsForChoice(choice);
    for (auto _ : state) {
        // The mode maps to the same two flags as in BM_BuildPhaseImages, here with the mask as the
        // source.
        kernels.buildMaskPhases(frame.rough.data(), images, frame.width, frame.height, mode != 0,
                                mode != 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.rough.size()));
    SetChoiceLabel(state, choice);
}

// Laying and matching the blocks of one full-level pass (block size 8, the
// search of mode 2).
void BM_ExtractBoundaryBlocks(benchmark::State& state) {
    const int32_t choice = static_cast<int32_t>(state.range(0));
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    PixelPoint boxMin{}, boxMax{};
    FindMaskBox(frame.rough.data(), frame.width, frame.height, &boxMin, &boxMax, 2);
    // This benchmark fills a table of its own instead of the shared one from FrameBlocks, since it
    // rebuilds the blocks in every iteration. The table is carried from one iteration to the next
    // and released once after the loop.
    BlockTable table{};
    const KernelTable kernels = KernelsForChoice(choice);
    for (auto _ : state) {
        (void)ExtractBoundaryBlocks(kernels, &table, frame.rough.data(), FrameLevel(frame), boxMin,
                                    boxMax, PassSettings{8, 0, 4, 0, false, false});
        benchmark::DoNotOptimize(table.count);
    }
    // The count is read before the table is released on the next line.
    state.counters["blocks"] = table.count;
    ReleaseBlockTable(&table);
    SetChoiceLabel(state, choice);
}

// The mapping of one full-level pass: three iterations over the blocks.
void BM_MapBlockMasks(benchmark::State& state) {
    const int32_t choice = static_cast<int32_t>(state.range(0));
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    // These blocks were matched with the widest kernels whatever the choice, so the choice changes
    // only the mapping being timed.
    const BlockTable& table = FrameBlocks(8);
    std::vector<uint8_t> mask;
    const KernelTable kernels = KernelsForChoice(choice);
    for (auto _ : state) {
        // The mapping writes into the mask, so each iteration starts again from the rough one. The
        // copy is made with the clock stopped to keep it out of the result.
        state.PauseTiming();
        mask = frame.rough;
        state.ResumeTiming();
        (void)MapBlockMasks(kernels, table.blocks, table.count, mask.data(), frame.width,
                            frame.height, PassSettings{8, 3, 4, 0, false, true});
        benchmark::ClobberMemory();
    }
    state.counters["blocks"] = table.count;
    SetChoiceLabel(state, choice);
}

void BM_FindMaskBox(benchmark::State& state) {
    const int32_t choice = static_cast<int32_t>(state.range(0));
    const KernelTable kernels = KernelsForChoice(choice);
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    PixelPoint boxMin{}, boxMax{};
    for (auto _ : state) {
        // Called through the kernel table so that the choice takes effect; the free FindMaskBox
        // used for setup elsewhere takes no table.
        kernels.findMaskBox(frame.rough.data(), frame.width, frame.height, &boxMin, &boxMax, 2);
        benchmark::DoNotOptimize(boxMin);
        benchmark::DoNotOptimize(boxMax);
    }
    SetChoiceLabel(state, choice);
}

void BM_HalveMask(benchmark::State& state) {
    const int32_t vote = static_cast<int32_t>(state.range(0));
    const int32_t choice = static_cast<int32_t>(state.range(1));
    const KernelTable kernels = KernelsForChoice(choice);
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    // Half the width times half the height is a quarter of the mask's bytes.
    std::vector<uint8_t> half(frame.rough.size() / 4);
    for (auto _ : state) {
        HalveMask(kernels, frame.rough.data(), half.data(), frame.width, frame.height, vote != 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.rough.size()));
    SetChoiceLabel(state, choice);
}

// A canvas with 48-pixel margins on every side, as a 32-pixel block size
// asks for an object at the border.
void BM_AddEdgeMargins(benchmark::State& state) {
    const Frame& frame = ObjectFrame(FrameWidth, FrameHeight);
    // Two margins of 48 add 96 to each dimension: 2016 x 1176 = 2370816 bytes.
    std::vector<uint8_t> canvas(static_cast<size_t>(frame.width + 96) * (frame.height + 96));
    for (auto _ : state) {
        AddEdgeMargins(frame.planes[0].data(), frame.width, frame.height, canvas.data(), 48, 48, 48, 48);
        benchmark::ClobberMemory();
    }
    // Counts the canvas bytes, margins included, rather than the smaller source plane.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(canvas.size()));
}

// Registers one run per SIMD choice, for benchmarks that read the choice from range(0) and have no
// other argument.
void ChoiceArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("simd");
    for (int32_t choice : {ChoicePlain, ChoiceNarrow, ChoiceWide}) b->Arg(choice);
}

}  // namespace

// The order of the lists must match the state.range indices: block size is range(0) and the SIMD
// choice range(1). The product gives 3 x 2 = 6 runs.
BENCHMARK(BM_BlockCost)
    ->ArgNames({"block", "simd"})
    ->ArgsProduct({{4, 8, 16}, {ChoicePlain, ChoiceNarrow}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchCandidates)
    ->ArgNames({"block", "simd"})
    ->ArgsProduct({{4, 8, 16}, {ChoicePlain, ChoiceNarrow, ChoiceWide}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPhaseImages)
    ->ArgNames({"mode", "simd"})
    ->ArgsProduct({{0, 1, 2}, {ChoicePlain, ChoiceNarrow, ChoiceWide}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildMaskPhases)
    ->ArgNames({"mode", "simd"})
    ->ArgsProduct({{0, 1, 2}, {ChoicePlain, ChoiceNarrow, ChoiceWide}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractBoundaryBlocks)->Apply(ChoiceArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapBlockMasks)->Apply(ChoiceArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMaskBox)->Apply(ChoiceArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalveMask)
    ->ArgNames({"vote", "simd"})
    ->ArgsProduct({{0, 1}, {ChoicePlain, ChoiceNarrow, ChoiceWide}})
    ->Unit(benchmark::kMicrosecond);
// Runs without arguments because AddEdgeMargins takes no kernel table and so has no variants to
// compare.
BENCHMARK(BM_AddEdgeMargins)->Unit(benchmark::kMicrosecond);
