// The walk of the exact object box of a width x height region whose rows
// lie stride bytes apart, shared by the plain routine and its SIMD twins
// around row searches of their own: first(row, limit, width) gives the
// first column below limit with a nonzero byte (or limit), last(row, width,
// floor) the last above floor (or floor).
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set.
#ifndef ZEFO_IMAGING_OBJECT_BOX_WALK_H
#define ZEFO_IMAGING_OBJECT_BOX_WALK_H

#include <cstdint>

#include "base/types.h"

namespace zefo {

namespace {

constexpr int64_t PrefetchRows = 2;
constexpr int64_t CacheLine = 64;
// Bytes of the rows read downward at a time by the search for the last row.
constexpr int64_t BandBytes = 65536;

template <typename First, typename Last>
bool WalkObjectBox(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                   PixelPoint* topLeft, PixelPoint* bottomRight, First first, Last last) {
    if (width < 1 || height < 1) return false;
    auto row = [&](int64_t y) { return mask + y * stride; };
    int64_t top = 0;
    while (top < height && first(row(top), width, width) == width) ++top;
    if (top == height) return false;
    // The last row with an object, searched upward in bands of rows that
    // are each read downward: rows read one by one upward defeat the
    // processor's prefetch, which follows ascending addresses, and cost a
    // third more than the same bytes read in order.  The row top ends the
    // search at the latest.
    const int64_t bandRows = BandBytes / width > 0 ? BandBytes / width : 1;
    int64_t bottom = -1;
    for (int64_t end = height; bottom < 0; end -= bandRows) {
        const int64_t start = end - bandRows > top ? end - bandRows : top;
        for (int64_t y = start; y < end; ++y) {
            if (first(row(y), width, width) != width) bottom = y;
        }
    }
    // Each row only needs the columns left of the box so far, and right of
    // it.  Those stretches are short runs a row apart, which the processor's
    // own prefetch meets too late; the stretches two rows on are asked for
    // while this row is read.
    int64_t left = width;
    int64_t right = -1;
    for (int64_t y = top; y <= bottom; ++y) {
        if (y + PrefetchRows <= bottom) {
            const uint8_t* ahead = row(y + PrefetchRows);
            for (int64_t x = 0; x < left; x += CacheLine) __builtin_prefetch(ahead + x);
            for (int64_t x = right + 1; x < width; x += CacheLine) __builtin_prefetch(ahead + x);
        }
        left = first(row(y), left, width);
        right = last(row(y), width, right);
    }
    *topLeft = {static_cast<int32_t>(left), static_cast<int32_t>(top)};
    *bottomRight = {static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    return true;
}

}  // namespace

}  // namespace zefo

#endif
