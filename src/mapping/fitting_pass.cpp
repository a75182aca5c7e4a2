// One fitting pass: blocks are laid along the mask boundary and matched once,
// then the mask inside every matched block is replaced by the reduced mask of
// its parent, several times over.  Each block is fed from a region twice its
// size around it, so the repetition pulls the mask edge onto the image edge
// that the matching found.
#include "mapping/fitting_pass.h"

#include <cstring>
#include <type_traits>

#include "base/allocate.h"
#include "base/status.h"
#include "mapping/parent_windows.h"

namespace zefo {

void ClearRows(uint8_t* out, size_t stride, int32_t width, int32_t height) {
    for (int32_t r = 0; r < height; ++r) {
        std::memset(out + static_cast<size_t>(r) * stride, 0, static_cast<size_t>(width));
    }
}

void OverlayRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                 int32_t width, int32_t height) {
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* inRow = in + static_cast<size_t>(r) * inStride;
        uint8_t* outRow = out + static_cast<size_t>(r) * outStride;
        for (int32_t c = 0; c < width; ++c) {
            if (inRow[c] != 0) outRow[c] = inRow[c];
        }
    }
}

void MoveBlocks(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                size_t phaseStride, uint8_t* mask, size_t stride) {
    for (int32_t n = 0; n < count; ++n) {
        ClearRows(mask + moves[n].maskOffset, stride, moves[n].width, moves[n].height);
    }
    for (int32_t n = 0; n < count; ++n) {
        const BlockMove& move = moves[n];
        OverlayRows(phases[move.phase] + move.parentOffset, phaseStride, mask + move.maskOffset,
                    stride, move.width, move.height);
    }
}

namespace {

// Rows of 4, 8 or 16 bytes as whole words, every row spelled out.
template <int32_t side, typename Step>
inline void ForEachWord(size_t inStride, size_t outStride, Step step) {
    using Word = std::conditional_t<side == 4, uint32_t, uint64_t>;
#pragma GCC unroll 16
    for (int32_t r = 0; r < side; ++r) {
        for (int32_t c = 0; c < side; c += static_cast<int32_t>(sizeof(Word))) {
            step(r * inStride + c, r * outStride + c, Word{});
        }
    }
}

template <int32_t side>
inline void ClearSquareWords(uint8_t* out, size_t stride) {
    ForEachWord<side>(0, stride, [=](size_t, size_t at, auto word) {
        std::memcpy(out + at, &word, sizeof word);
    });
}

template <int32_t side>
inline void OrSquareWords(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride) {
    ForEachWord<side>(inStride, outStride, [=](size_t from, size_t at, auto word) {
        auto into = word;
        std::memcpy(&word, in + from, sizeof word);
        std::memcpy(&into, out + at, sizeof into);
        into |= word;
        std::memcpy(out + at, &into, sizeof into);
    });
}

// The square side of a move (4, 8 or 16), or 0 for any other shape.
inline int32_t SquareSide(const BlockMove& move) {
    const int32_t w = move.width;
    return w == move.height && (w == 4 || w == 8 || w == 16) ? w : 0;
}

// A pass lays its blocks at one size but at the image's edges, so the list
// goes in runs of one square side, each move of a run known by one test.
// Returns where the run from n (a square of side) ends.
template <int32_t side, typename Move>
int32_t SquareRun(const BlockMove* moves, int32_t n, int32_t count, Move move) {
    do {
        move(moves[n]);
    } while (++n < count && moves[n].width == side && moves[n].height == side);
    return n;
}

// Runs move(moves[n]) for every move, with the square side as a constant
// where there is one, else with 0.
template <typename Move>
void ForEachMove(const BlockMove* moves, int32_t count, Move move) {
    for (int32_t n = 0; n < count;) {
        switch (SquareSide(moves[n])) {
            case 4:
                n = SquareRun<4>(moves, n, count, [&](const BlockMove& m) {
                    move(m, std::integral_constant<int32_t, 4>{});
                });
                break;
            case 8:
                n = SquareRun<8>(moves, n, count, [&](const BlockMove& m) {
                    move(m, std::integral_constant<int32_t, 8>{});
                });
                break;
            case 16:
                n = SquareRun<16>(moves, n, count, [&](const BlockMove& m) {
                    move(m, std::integral_constant<int32_t, 16>{});
                });
                break;
            default:
                move(moves[n], std::integral_constant<int32_t, 0>{});
                ++n;
                break;
        }
    }
}

}  // namespace

void MoveVotedBlocks(const BlockMove* moves, int32_t count, const uint8_t* const* phases,
                     size_t phaseStride, uint8_t* mask, size_t stride) {
    ForEachMove(moves, count, [=](const BlockMove& move, auto side) {
        uint8_t* out = mask + move.maskOffset;
        if constexpr (side() == 0) {
            ClearRows(out, stride, move.width, move.height);
        } else {
            ClearSquareWords<side()>(out, stride);
        }
    });
    ForEachMove(moves, count, [=](const BlockMove& move, auto side) {
        const uint8_t* in = phases[move.phase] + move.parentOffset;
        uint8_t* out = mask + move.maskOffset;
        if constexpr (side() == 0) {
            for (int32_t r = 0; r < move.height; ++r) {
                for (int32_t c = 0; c < move.width; ++c) {
                    out[static_cast<size_t>(r) * stride + c] |=
                        in[static_cast<size_t>(r) * phaseStride + c];
                }
            }
        } else {
            OrSquareWords<side()>(in, phaseStride, out, stride);
        }
    });
}

size_t MaskPhaseRoomBytes(int32_t width, int32_t height, bool evenOnly) {
    const size_t phaseBytes = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
    return phaseBytes * (evenOnly ? 1 : 4);
}

Status MapBlockMasks(const KernelTable& kernels, const BoundaryBlock* table, int32_t count,
                     uint8_t* mask, int32_t width, int32_t height, const PassSettings& settings,
                     const MaskPhaseRoom* room) {
    const int32_t iterations = settings.iterations;
    if (iterations <= 0 || count <= 0 || CheckedArea(width, height) < 0) return Status::Done;
    const int32_t reducedWidth = width / 2;
    const int32_t reducedHeight = height / 2;

    // Without a mappable block no iteration would change a byte, so nothing
    // is allocated.
    int32_t first = 0;
    while (first < count && !MapsInside(table[first], width, height, reducedWidth, reducedHeight)) {
        ++first;
    }
    if (first == count) return Status::Done;

    // One buffer for the pass's mappable blocks, from the first on: their
    // parent windows and row moves, checked and worked out once here rather
    // than in every iteration (divisions are slow, and neither changes
    // between iterations), each iteration's moves then one kernel call.
    const size_t listCount = static_cast<size_t>(count - first);
    const size_t windowBytes = sizeof(PhaseRect) * listCount;
    auto* storage =
        static_cast<uint8_t*>(AllocateBytes(windowBytes + sizeof(BlockMove) * listCount));
    if (storage == nullptr) return Status::NoMemory;
    auto* windows = reinterpret_cast<PhaseRect*>(storage);
    auto* moves = reinterpret_cast<BlockMove*>(storage + windowBytes);
    int32_t mappedCount = 0;
    int32_t phaseBits = 0;
    for (int32_t i = first; i < count; ++i) {
        const BoundaryBlock& block = table[i];
        int64_t parentX, parentY;
        if (!MapsInsideAt(block, width, height, reducedWidth, reducedHeight, &parentX, &parentY)) {
            continue;
        }
        phaseBits |= block.phase;
        windows[mappedCount] = PhaseRect{block.phase, static_cast<int32_t>(parentX),
                                         static_cast<int32_t>(parentY), block.blockWidth,
                                         block.blockHeight};
        moves[mappedCount++] = BlockMove{block.blockOffset, block.reducedOffset, block.blockWidth,
                                         block.blockHeight, block.phase};
    }

    // Even-aligned searches only ever match phase 0; should a mappable block
    // of the table have another phase, all four are kept.  The mask phases,
    // rebuilt at the start of every iteration, live in the caller's room
    // when it holds them, else in memory of the pass's own.
    const bool phaseZeroOnly = settings.evenOnly && phaseBits == 0;
    const size_t phaseBytes = static_cast<size_t>(reducedWidth) * static_cast<size_t>(reducedHeight);
    const size_t phaseCount = phaseZeroOnly ? 1 : 4;
    const bool inRoom =
        room != nullptr && room->bytes != nullptr && room->size >= phaseCount * phaseBytes;
    uint8_t* ownPhases = nullptr;
    if (!inRoom) {
        ownPhases = static_cast<uint8_t*>(AllocateBytes(phaseCount * phaseBytes));
        if (ownPhases == nullptr) {
            ReleaseBytes(storage);
            return Status::NoMemory;
        }
    }
    uint8_t* phases[4] = {inRoom ? room->bytes : ownPhases, nullptr, nullptr, nullptr};
    for (size_t q = 1; q < phaseCount; ++q) phases[q] = phases[0] + q * phaseBytes;

    // In phase 0 alone neighbouring parents overlap about threefold, so the
    // union of their windows, in whole groups of columns, is reduced
    // instead, each byte once (every byte a block reads is the same).
    // Spread over four phase images, the windows of blocks of at most 8
    // still pay for it: a union's long rows cost less than the many short
    // ones of small windows.  Windows of larger blocks overlap too little,
    // and each is reduced on its own.
    WindowUnion parents{};
    const PhaseRect* builds = windows;
    int32_t buildCount = mappedCount;
    if (phaseZeroOnly || settings.blockSize <= 8) {
        if (UniteWindows(windows, mappedCount, reducedWidth, reducedHeight, &parents) !=
            Status::Done) {
            ReleaseWindowUnion(&parents);
            ReleaseBytes(ownPhases);
            ReleaseBytes(storage);
            return Status::NoMemory;
        }
        builds = parents.rects;
        buildCount = parents.count;
    }

    const size_t stride = static_cast<size_t>(width);
    const size_t reducedStride = static_cast<size_t>(reducedWidth);
    for (int32_t iteration = 0; iteration < iterations; ++iteration) {
        // Only the parent windows are read, so only they are reduced, from
        // the mask as it stands at the iteration's start.
        kernels.buildPhaseWindows(mask, width, height, settings.averaging, /*maskVote=*/true,
                                  builds, buildCount, phases);
        // Every block is cleared before any is filled, and every fill reads
        // the reduced images of this iteration's start, so the order of
        // overlapping blocks only decides which nonzero value a shared pixel
        // gets, never whether it is object.
        // Voted phases hold only 0 and 1, so the last nonzero byte of the
        // blocks over a pixel is 1 exactly when any of them is: an or, which
        // costs less than choosing bytes.
        if (settings.averaging) {
            MoveVotedBlocks(moves, mappedCount, phases, reducedStride, mask, stride);
        } else {
            kernels.moveBlocks(moves, mappedCount, phases, reducedStride, mask, stride);
        }
    }
    ReleaseWindowUnion(&parents);
    ReleaseBytes(ownPhases);
    ReleaseBytes(storage);
    return Status::Done;
}

Status RunFittingPass(const KernelTable& kernels, uint8_t* mask, const LevelView& level,
                      PixelPoint boxMin, PixelPoint boxMax, const PassSettings& settings,
                      const LaidBlocksHook* hook, const MaskPhaseRoom* room) {
    // The table belongs to the pass and grows to the blocks it lays.
    BlockTable table{};
    Status status = LayBoundaryBlocks(kernels, &table, mask, level.width, level.height, boxMin,
                                      boxMax, settings);
    if (status == Status::Done && table.count > 0 && hook != nullptr) {
        status = hook->run(hook->context, table);
    }
    if (status == Status::Done && table.count > 0) {
        MatchBoundaryBlocks(kernels, &table, mask, level, settings);
        status = MapBlockMasks(kernels, table.blocks, table.count, mask, level.width, level.height,
                               settings, room);
    }
    ReleaseBlockTable(&table);
    return status;
}

}  // namespace zefo
