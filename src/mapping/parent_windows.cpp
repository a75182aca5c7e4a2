// The union of a pass's parent windows, on a grid of column groups: every
// row of a phase image gets one bit per group of GroupColumns columns, set
// where some window reads a column of the group.  The rows are then walked
// down, each run of set bits a run of columns, and a run that goes on
// unchanged from the row above stays one rectangle.
//
// Whole groups cost a few more bytes than the windows themselves, but they
// give long row moves in whole vector steps, and runs that change far less
// often from row to row than the windows' own edges, so fewer and taller
// rectangles.
#include "mapping/parent_windows.h"

#include <algorithm>
#include <cstddef>

#include "base/allocate.h"

namespace zefo {

void ReleaseWindowUnion(WindowUnion* windowUnion) {
    ReleaseBytes(windowUnion->rects);
    *windowUnion = WindowUnion{};
}

namespace {

// A group is one 256-bit step of the row builders; of 8 to 64 columns, 32
// measured best.
constexpr int32_t GroupShift = 5;
constexpr int32_t GroupColumns = 1 << GroupShift;
static_assert(GroupColumns == UnionGroupColumns);

// Groups g0 .. g1 - 1, read since row `since`.
struct GroupRun {
    int32_t g0;
    int32_t g1;
    int32_t since;
};

bool Append(WindowUnion* windowUnion, const PhaseRect& rect) {
    if (!RoomForOneMore(&windowUnion->rects, windowUnion->count, &windowUnion->capacity, 16)) {
        return false;
    }
    windowUnion->rects[windowUnion->count++] = rect;
    return true;
}

// The first group from g on whose bit is `set` in the row (groups bits
// over words words), or words * 64 when there is none.
int32_t NextGroup(const uint64_t* row, int32_t words, int32_t g, bool set) {
    int32_t word = g >> 6;
    if (word >= words) return words * 64;
    uint64_t bits = (set ? row[word] : ~row[word]) & (~uint64_t{0} << (g & 63));
    while (bits == 0) {
        if (++word == words) return words * 64;
        bits = set ? row[word] : ~row[word];
    }
    return word * 64 + __builtin_ctzll(bits);
}

// Bits low .. high of a word.
inline uint64_t GroupBits(int32_t low, int32_t high) {
    return (~uint64_t{0} >> (63 - high)) & (~uint64_t{0} << low);
}

// Sets the bits of mask in one word of each of rows rows, step words apart.
// The windows are mostly 4, 8 or 16 rows tall, which are spelled out; the
// others go four rows a round.
template <int32_t rows>
inline void SetRows(uint64_t* cell, size_t step, uint64_t mask) {
#pragma GCC unroll 16
    for (int32_t y = 0; y < rows; ++y) cell[y * step] |= mask;
}
inline void SetDown(uint64_t* cell, size_t step, int32_t rows, uint64_t mask) {
    switch (rows) {
        case 4:
            SetRows<4>(cell, step, mask);
            return;
        case 8:
            SetRows<8>(cell, step, mask);
            return;
        case 16:
            SetRows<16>(cell, step, mask);
            return;
        default:
            break;
    }
    int32_t y = 0;
    for (; y + 4 <= rows; y += 4, cell += 4 * step) {
        cell[0] |= mask;
        cell[step] |= mask;
        cell[2 * step] |= mask;
        cell[3 * step] |= mask;
    }
    for (; y < rows; ++y, cell += step) *cell |= mask;
}

// Whether two rows of words words hold the same bits.
inline bool SameBits(const uint64_t* row, const uint64_t* other, int32_t words) {
    for (int32_t word = 0; word < words; ++word) {
        if (row[word] != other[word]) return false;
    }
    return true;
}

// The runs of set bits of one row, in order; returns how many.
int32_t RowRuns(const uint64_t* row, int32_t words, GroupRun* runs, int32_t since) {
    int32_t count = 0;
    if (words == 1) {
        // Rows of up to 64 groups, the common case, run by run in one word:
        // adding a run's lowest bit carries through the run, to its end.
        for (uint64_t bits = row[0]; bits != 0;) {
            const uint64_t past = bits + (bits & (~bits + 1));
            const auto g = static_cast<int32_t>(__builtin_ctzll(bits));
            const int32_t end = past == 0 ? 64 : static_cast<int32_t>(__builtin_ctzll(past));
            runs[count++] = GroupRun{g, end, since};
            bits &= past;
        }
        return count;
    }
    for (int32_t g = NextGroup(row, words, 0, true); g < words * 64;
         g = NextGroup(row, words, g, true)) {
        const int32_t end = NextGroup(row, words, g, false);
        runs[count++] = GroupRun{g, end, since};
        g = end;
    }
    return count;
}

}  // namespace

Status UniteWindows(const PhaseRect* windows, int32_t count, int32_t columnCount,
                    int32_t rowCount, WindowUnion* windowUnion) {
    windowUnion->count = 0;
    if (count <= 0 || columnCount <= 0 || rowCount <= 0) return Status::Done;
    // The rows each phase's windows reach (first .. end - 1); a phase
    // without windows keeps first >= end.
    int32_t first[4] = {rowCount, rowCount, rowCount, rowCount};
    int32_t end[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        const PhaseRect& w = windows[i];
        first[w.phase] = std::min(first[w.phase], w.y0);
        end[w.phase] = std::max(end[w.phase], w.y0 + w.height);
    }
    size_t bitRows = 0;
    for (int32_t phase = 0; phase < 4; ++phase) {
        if (first[phase] < end[phase]) bitRows += static_cast<size_t>(end[phase] - first[phase]) + 1;
    }

    // The bits of the rows each phase's windows reach and of one row more,
    // which stays clear and so ends every run; and the runs of two rows, at
    // most one for every other group.
    const int32_t groups = (columnCount + GroupColumns - 1) >> GroupShift;
    const int32_t words = (groups + 63) >> 6;
    const size_t rowWords = static_cast<size_t>(words);
    const size_t bitBytes = sizeof(uint64_t) * rowWords * bitRows;
    const size_t runBytes = sizeof(GroupRun) * (static_cast<size_t>(groups) / 2 + 1);
    // A union mostly has far fewer rectangles than there are windows, so
    // room for as many is made at once rather than grown step by step.
    if (windowUnion->capacity < count) {
        ReleaseBytes(windowUnion->rects);
        windowUnion->capacity = 0;
        windowUnion->rects =
            static_cast<PhaseRect*>(AllocateBytes(sizeof(PhaseRect) * static_cast<size_t>(count)));
        if (windowUnion->rects == nullptr) return Status::NoMemory;
        windowUnion->capacity = count;
    }
    auto* scratch = static_cast<uint8_t*>(AllocateBytes(bitBytes + 2 * runBytes));
    if (scratch == nullptr) return Status::NoMemory;
    auto* bits = reinterpret_cast<uint64_t*>(scratch);
    auto* open = reinterpret_cast<GroupRun*>(scratch + bitBytes);
    auto* next = open + (groups / 2 + 1);
    std::fill(bits, bits + rowWords * bitRows, 0);
    // Row first[phase] of each phase in use, the others following.
    uint64_t* phaseBits[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int32_t phase = 0; phase < 4; ++phase) {
        if (first[phase] >= end[phase]) continue;
        phaseBits[phase] = bits;
        bits += rowWords * (static_cast<size_t>(end[phase] - first[phase]) + 1);
    }

    // Every window's groups on every row it reads.  A window is far
    // narrower than a word's 64 groups, so nearly every one sets bits of a
    // single word on each of its rows.
    for (int32_t i = 0; i < count; ++i) {
        const PhaseRect& w = windows[i];
        const int32_t g0 = w.x0 >> GroupShift;
        const int32_t g1 = (w.x0 + w.width - 1) >> GroupShift;
        uint64_t* at = phaseBits[w.phase] +
                       static_cast<size_t>(w.y0 - first[w.phase]) * rowWords + (g0 >> 6);
        if (g0 >> 6 == g1 >> 6) {
            SetDown(at, rowWords, w.height, GroupBits(g0 & 63, g1 & 63));
            continue;
        }
        for (int32_t word = g0 >> 6; word <= g1 >> 6; ++word, ++at) {
            // The window's groups within this word.
            const int32_t low = word == g0 >> 6 ? g0 & 63 : 0;
            const int32_t high = word == g1 >> 6 ? g1 & 63 : 63;
            SetDown(at, rowWords, w.height, GroupBits(low, high));
        }
    }

    bool done = true;
    for (int32_t phase = 0; phase < 4 && done; ++phase) {
        if (first[phase] >= end[phase]) continue;
        // Row by row; a row whose bits equal the row above's changes
        // nothing.  The clear row after the last ends every run.
        int32_t openCount = 0;
        const uint64_t* above = nullptr;
        for (int32_t y = first[phase]; y <= end[phase] && done; ++y) {
            const uint64_t* row =
                phaseBits[phase] + static_cast<size_t>(y - first[phase]) * rowWords;
            if (above != nullptr && SameBits(row, above, words)) {
                above = row;
                continue;
            }
            above = row;
            const int32_t runCount = RowRuns(row, words, next, y);
            // A run of the rows above that this row does not repeat ends
            // here as a rectangle.  Both lists are in column order and
            // their runs are disjoint.
            int32_t r = 0;
            for (int32_t o = 0; o < openCount && done; ++o) {
                const GroupRun& run = open[o];
                while (r < runCount && next[r].g0 < run.g0) ++r;
                if (r < runCount && next[r].g0 == run.g0 && next[r].g1 == run.g1) {
                    next[r].since = run.since;
                    continue;
                }
                const int32_t x0 = run.g0 << GroupShift;
                const auto x1 = static_cast<int32_t>(
                    std::min<int64_t>(columnCount, int64_t{run.g1} << GroupShift));
                done = Append(windowUnion, PhaseRect{phase, x0, run.since, x1 - x0, y - run.since});
            }
            std::swap(open, next);
            openCount = runCount;
        }
    }
    ReleaseBytes(scratch);
    if (!done) {
        windowUnion->count = 0;
        return Status::NoMemory;
    }
    return Status::Done;
}

}  // namespace zefo
