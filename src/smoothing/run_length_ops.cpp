// One-pixel shifts of run-length images and their row-wise intersection and
// union.  Each is a single pass over the runs of every row.
#include "smoothing/run_length_ops.h"

#include <algorithm>
#include <cstring>

#include "base/status.h"

namespace zefo {

namespace {

// Row shifted one pixel to the right (dx = -1): the first run grows, the
// run that reaches the end of the row shrinks and what follows it (only
// empty runs) is dropped.  Returns the number of runs written.
int32_t ShiftRowRight(const int32_t* in, int32_t count, int32_t width, int32_t* out) {
    int64_t end = 0;
    for (int32_t i = 0; i < count; ++i) {
        end += in[i];
        int64_t length = int64_t{in[i]} + (i == 0 ? 1 : 0);
        if (end >= width) {
            out[i] = static_cast<int32_t>(length - 1);
            return i + 1;
        }
        out[i] = static_cast<int32_t>(length);
    }
    return count;
}

// Row shifted one pixel to the left (dx = +1): the runs up to position 1 are
// dropped, the one that reaches past it is cut to start there, and the last
// run grows by 1, so the last pixel takes the kind of the row's last run.
int32_t ShiftRowLeft(const int32_t* in, int32_t count, int32_t* out) {
    int64_t end = 0;
    int32_t i = 0;
    while (i < count && end + in[i] <= 1) end += in[i++];
    if (i == count) {
        // Only a row of width 1 ends at position 1.  Its pixel is the last
        // one, so it takes the kind of the last run like every other row.
        if (((count - 1) & 1) == 0) {
            out[0] = static_cast<int32_t>(end);
            return 1;
        }
        out[0] = 0;
        out[1] = static_cast<int32_t>(end);
        return 2;
    }
    int32_t written = 0;
    if ((i & 1) != 0) out[written++] = 0;  // keeps the row starting with background
    out[written++] = static_cast<int32_t>(end + in[i] - 1);
    for (++i; i < count; ++i) out[written++] = in[i];
    out[written - 1] += 1;
    return written;
}

// The combination of one row of A with the same row of B, walking the
// positions where either input changes.  Object where both (intersection)
// or either (union) are object.  Returns the number of runs written.
template <bool kUnion>
int32_t CombineRows(const int32_t* a, int32_t countA, const int32_t* b, int32_t countB,
                    int32_t width, int32_t* out) {
    if (kUnion ? (a[0] == width && b[0] == width) : (a[0] == width || b[0] == width)) {
        out[0] = width;
        return 1;
    }
    int64_t endA = a[0];
    int64_t endB = b[0];
    int32_t ia = 0;
    int32_t ib = 0;
    bool inA = false;
    bool inB = false;
    int64_t last = 0;
    int32_t written = 0;
    for (;;) {
        const int64_t f = std::min(endA, endB);
        const bool before = kUnion ? (inA || inB) : (inA && inB);
        // A row's runs sum to the width, so a next run exists while f is
        // below it; the guard only keeps a malformed row from being read
        // past its end.
        if (endA == f) {
            inA = !inA;
            endA = ++ia < countA ? endA + a[ia] : width;
        }
        if (endB == f) {
            inB = !inB;
            endB = ++ib < countB ? endB + b[ib] : width;
        }
        const bool after = kUnion ? (inA || inB) : (inA && inB);
        const bool write = kUnion ? (!before || !after) : (before || after);
        if (write || f >= width) {
            out[written++] = static_cast<int32_t>(f - last);
            last = f;
        }
        if (f >= width) return written;
    }
}

template <bool kUnion>
Status CombineImages(RunLengthImage* out, const RunLengthImage* a, const RunLengthImage* b,
                      int32_t height, int32_t width) {
    out->rowStart = nullptr;
    out->runs = nullptr;
    // No output row has more runs than the two input rows together.  The
    // row starts are 32-bit, so the capacity stops there, and a row that
    // might not fit in it is refused instead of overflowing.
    const int64_t capacity =
        std::min<int64_t>(int64_t{a->rowStart[height]} + b->rowStart[height], INT32_MAX);
    RunLengthImage wide;
    if (!AllocateRunLength(&wide, height, capacity)) return Status::NoMemory;

    int64_t written = 0;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t firstA = a->rowStart[y];
        const int32_t firstB = b->rowStart[y];
        const int32_t countA = a->rowStart[y + 1] - firstA;
        const int32_t countB = b->rowStart[y + 1] - firstB;
        if (written + countA + countB > capacity) {
            ReleaseRunLength(&wide);
            return Status::NoMemory;
        }
        wide.rowStart[y] = static_cast<int32_t>(written);
        written += CombineRows<kUnion>(a->runs + firstA, countA, b->runs + firstB, countB, width,
                                       wide.runs + written);
    }
    const int32_t total = static_cast<int32_t>(written);
    wide.rowStart[height] = total;
    if (total == capacity) {
        *out = wide;
        return Status::Done;
    }

    // Shrink to the exact total.
    int32_t* exact = AllocateInts(total);
    if (exact == nullptr) {
        ReleaseRunLength(&wide);
        return Status::NoMemory;
    }
    std::memcpy(exact, wide.runs, static_cast<size_t>(total) * sizeof(int32_t));
    ReleaseBytes(wide.runs);
    out->rowStart = wide.rowStart;
    out->runs = exact;
    return Status::Done;
}

}  // namespace

Status ShiftRunLength(RunLengthImage* out, const RunLengthImage* source, int32_t width,
                       int32_t height, int32_t dx, int32_t dy) {
    out->rowStart = nullptr;
    out->runs = nullptr;
    const bool vertical = dx == 0 && (dy == 1 || dy == -1);
    const bool horizontal = dy == 0 && (dx == 1 || dx == -1);
    if (!vertical && !horizontal) return Status::Refused;

    // A shifted image never has more runs than its source: an x-shifted row
    // has no more than its source row, and a y-shift drops a row of at least
    // one run for the single run it adds.  So the source's total suffices.
    const int32_t total = source->rowStart[height];
    if (!AllocateRunLength(out, height, total)) return Status::NoMemory;

    int32_t written = 0;
    for (int32_t y = 0; y < height; ++y) {
        out->rowStart[y] = written;
        int32_t* row = out->runs + written;
        // The source row this output row comes from; outside the image the
        // output row is background.
        const int32_t from = y + dy;
        if (from < 0 || from >= height) {
            row[0] = width;
            written += 1;
            continue;
        }
        const int32_t first = source->rowStart[from];
        const int32_t count = source->rowStart[from + 1] - first;
        const int32_t* in = source->runs + first;
        if (dx == -1) {
            written += ShiftRowRight(in, count, width, row);
        } else if (dx == 1) {
            written += ShiftRowLeft(in, count, row);
        } else {
            std::memcpy(row, in, static_cast<size_t>(count) * sizeof(int32_t));
            written += count;
        }
    }
    out->rowStart[height] = written;
    return Status::Done;
}

Status RunLengthAnd(RunLengthImage* out, const RunLengthImage* a, const RunLengthImage* b,
                     int32_t width, int32_t height) {
    return CombineImages<false>(out, a, b, height, width);
}

Status RunLengthOr(RunLengthImage* out, const RunLengthImage* a, const RunLengthImage* b,
                    int32_t width, int32_t height) {
    return CombineImages<true>(out, a, b, height, width);
}

}  // namespace zefo
