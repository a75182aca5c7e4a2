// The working canvas routines: the mask's box, byte fills, enlargement with
// margins and the copy of the inner region back out.  None of them allocates.
#include "imaging/canvas.h"

#include <algorithm>
#include <cstring>

#include "imaging/object_box_walk.h"

namespace zefo {

namespace {

// Sizes and steps here may come straight from a host, so positions are kept
// in 64 bits: a step added to a coordinate near the 32-bit limit must not
// overflow.
inline const uint8_t* RowAt(const uint8_t* image, int64_t stride, int64_t y) {
    return image + y * stride;
}

inline bool RowHasObject(const uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        if (row[x] != 0) return true;
    }
    return false;
}

// Smallest grid column (0, s, 2s, ...) holding an object pixel on a grid row
// (0, s, 2s, ...), or -1.  Scanning row by row with a shrinking limit gives
// the same column as scanning column by column, while reading memory in
// order and never more than the columns left of the best hit so far.
int64_t FirstGridColumn(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                        int64_t s) {
    int64_t best = width;
    for (int64_t y = 0; y < height; y += s) {
        const uint8_t* row = RowAt(mask, stride, y);
        for (int64_t x = 0; x < best; x += s) {
            if (row[x] != 0) {
                best = x;
                break;
            }
        }
    }
    return best < width ? best : -1;
}

// Largest column of the grid counted down from width - 1 that holds an
// object pixel on a grid row (0, s, 2s, ...), or -1.
int64_t LastGridColumn(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                       int64_t s) {
    int64_t best = -1;
    for (int64_t y = 0; y < height; y += s) {
        const uint8_t* row = RowAt(mask, stride, y);
        for (int64_t x = width - 1; x > best; x -= s) {
            if (row[x] != 0) {
                best = x;
                break;
            }
        }
    }
    return best;
}

inline bool GridRowHasObject(const uint8_t* row, int32_t width, int64_t s) {
    for (int64_t x = 0; x < width; x += s) {
        if (row[x] != 0) return true;
    }
    return false;
}

// Eight bytes as one word, for the object box's scans.
inline uint64_t Word(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether the 32 bytes from p on are all zero: four words ORed, whose
// loads do not wait on one another, and one branch for them all.
inline bool EmptyStretch(const uint8_t* p) {
    return ((Word(p) | Word(p + 8)) | (Word(p + 16) | Word(p + 24))) == 0;
}

// First column below limit with a nonzero byte, or limit; the row is
// width bytes long.
int64_t FirstObjectColumn(const uint8_t* row, int64_t limit, int64_t /*width*/) {
    int64_t x = 0;
    while (x + 32 <= limit && EmptyStretch(row + x)) x += 32;
    while (x + 8 <= limit && Word(row + x) == 0) x += 8;
    while (x < limit && row[x] == 0) ++x;
    return x;
}

// Last column above floor with a nonzero byte, or floor.
int64_t LastObjectColumn(const uint8_t* row, int64_t width, int64_t floor) {
    int64_t x = width - 1;
    while (x - 31 > floor && EmptyStretch(row + x - 31)) x -= 32;
    while (x - 7 > floor && Word(row + x - 7) == 0) x -= 8;
    while (x > floor && row[x] == 0) --x;
    return x;
}

}  // namespace

bool FindObjectBox(const uint8_t* mask, int32_t width, int32_t height, PixelPoint* topLeft,
                   PixelPoint* bottomRight) {
    return FindObjectBoxIn(mask, width, width, height, topLeft, bottomRight);
}

bool FindObjectBoxIn(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                     PixelPoint* topLeft, PixelPoint* bottomRight) {
    return WalkObjectBox(mask, stride, width, height, topLeft, bottomRight, FirstObjectColumn,
                         LastObjectColumn);
}

namespace {

// FindMaskBox of a region whose rows lie stride bytes apart; true when the
// grid scans met a box.
bool ScanGridBox(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                 PixelPoint* topLeft, PixelPoint* bottomRight, int32_t step) {
    *topLeft = {0, 0};
    *bottomRight = {0, 0};
    if (width < 1 || height < 1) return false;
    // A step below 1 would never advance; it is read as the exact scan.
    const int64_t s = step < 1 ? 1 : step;

    // Left column: first grid column with a hit, then the columns between it
    // and the previous grid column, over every row.
    const int64_t xg = FirstGridColumn(mask, stride, width, height, s);
    if (xg < 0) return false;
    int64_t x0 = xg;
    if (xg > 0) {
        const int64_t first = xg - s + 1;
        for (int64_t y = 0; y < height && x0 > first; ++y) {
            const uint8_t* row = RowAt(mask, stride, y);
            for (int64_t x = first; x < x0; ++x) {
                if (row[x] != 0) {
                    x0 = x;
                    break;
                }
            }
        }
    }

    // Top row: first grid row with a hit on the grid columns, then the rows
    // between it and the previous grid row, over every column.
    int64_t yg = -1;
    for (int64_t y = 0; y < height; y += s) {
        if (GridRowHasObject(RowAt(mask, stride, y), width, s)) {
            yg = y;
            break;
        }
    }
    if (yg < 0) return false;
    int64_t y0 = yg;
    for (int64_t y = yg > 0 ? yg - s + 1 : yg; y < yg; ++y) {
        if (RowHasObject(RowAt(mask, stride, y), width)) {
            y0 = y;
            break;
        }
    }

    // Right column, on the grid counted down from the last column.
    const int64_t xr = LastGridColumn(mask, stride, width, height, s);
    if (xr < 0) return false;
    int64_t x1 = xr;
    if (xr < width - 1) {
        const int64_t last = xr + s - 1;
        for (int64_t y = 0; y < height && x1 < last; ++y) {
            const uint8_t* row = RowAt(mask, stride, y);
            for (int64_t x = last; x > x1; --x) {
                if (row[x] != 0) {
                    x1 = x;
                    break;
                }
            }
        }
    }

    // Bottom row, on the grid counted up from the last row.
    int64_t yb = -1;
    for (int64_t y = height - 1; y >= 0; y -= s) {
        if (GridRowHasObject(RowAt(mask, stride, y), width, s)) {
            yb = y;
            break;
        }
    }
    if (yb < 0) return false;
    int64_t y1 = yb;
    if (yb < height - 1) {
        for (int64_t y = yb + s - 1; y > yb; --y) {
            if (RowHasObject(RowAt(mask, stride, y), width)) {
                y1 = y;
                break;
            }
        }
    }

    *topLeft = {static_cast<int32_t>(x0), static_cast<int32_t>(y0)};
    *bottomRight = {static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
    return true;
}

}  // namespace

void FindMaskBox(const uint8_t* mask, int32_t width, int32_t height,
                 PixelPoint* topLeft, PixelPoint* bottomRight, int32_t step) {
    ScanGridBox(mask, width, width, height, topLeft, bottomRight, step);
}

bool FindMaskBoxIn(const uint8_t* mask, int64_t stride, int32_t width, int32_t height,
                   PixelPoint* topLeft, PixelPoint* bottomRight) {
    return ScanGridBox(mask, stride, width, height, topLeft, bottomRight, 2);
}

void CopyObjectMask(const uint8_t* source, uint8_t* destination, int64_t bytes) {
    for (int64_t i = 0; i < bytes; ++i) destination[i] = source[i] != 0 ? 1 : 0;
}

void FillBytes(uint8_t* buffer, int32_t width, int32_t height, int32_t value) {
    // Both sizes must be positive: two negative sizes would otherwise make a
    // positive byte count for a buffer that does not exist.
    if (width < 1 || height < 1) return;
    std::memset(buffer, value & 0xFF,
                static_cast<size_t>(width) * static_cast<size_t>(height));
}

namespace {

// The enlarged layout is only carried out for a real source and margins that
// are not negative; anything else writes nothing.
inline bool MarginsUsable(int32_t width, int32_t height, int32_t top,
                          int32_t bottom, int32_t left, int32_t right) {
    if (width < 1 || height < 1) return false;
    if (top < 0 || bottom < 0 || left < 0 || right < 0) return false;
    const int64_t outWidth = int64_t{left} + width + right;
    const int64_t outHeight = int64_t{top} + height + bottom;
    return outWidth <= INT32_MAX && outHeight <= INT32_MAX;
}

}  // namespace

void CopyEdgeWindow(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
                    int64_t x0, int64_t y0, int32_t windowWidth, int32_t windowHeight) {
    if (width < 1 || height < 1 || windowWidth < 1 || windowHeight < 1) return;
    const auto outWidth = static_cast<size_t>(windowWidth);
    // Columns of the window left of, inside and right of the source.
    const int64_t innerFirst = std::clamp<int64_t>(0, x0, x0 + windowWidth);
    const int64_t innerEnd = std::clamp<int64_t>(width, innerFirst, x0 + windowWidth);
    const auto before = static_cast<size_t>(innerFirst - x0);
    const auto inner = static_cast<size_t>(innerEnd - innerFirst);
    const size_t after = outWidth - before - inner;
    for (int32_t r = 0; r < windowHeight; ++r) {
        const int64_t y = std::clamp<int64_t>(y0 + r, 0, height - 1);
        const uint8_t* in = source + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* out = destination + static_cast<size_t>(r) * outWidth;
        if (inner == 0) {
            // The window lies wholly beside the source: its nearest column.
            std::memset(out, in[x0 < 0 ? 0 : width - 1], outWidth);
            continue;
        }
        std::memset(out, in[0], before);
        std::memcpy(out + before, in + innerFirst, inner);
        std::memset(out + before + inner, in[width - 1], after);
    }
}

void AddEdgeMargins(const uint8_t* source, int32_t width, int32_t height,
                    uint8_t* destination, int32_t top, int32_t bottom,
                    int32_t left, int32_t right) {
    if (!MarginsUsable(width, height, top, bottom, left, right)) return;
    CopyEdgeWindow(source, width, height, destination, -int64_t{left}, -int64_t{top},
                   left + width + right, top + height + bottom);
}

void AddConstantMargins(const uint8_t* source, int32_t width, int32_t height,
                        uint8_t* destination, int32_t top, int32_t bottom,
                        int32_t left, int32_t right, int32_t value) {
    if (!MarginsUsable(width, height, top, bottom, left, right)) return;
    const uint8_t fill = static_cast<uint8_t>(value & 0xFF);
    const size_t outWidth = static_cast<size_t>(left) + width + right;
    const size_t rowBytes = static_cast<size_t>(width);

    std::memset(destination, fill, static_cast<size_t>(top) * outWidth);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + static_cast<size_t>(y) * rowBytes;
        uint8_t* out = destination + (static_cast<size_t>(top) + y) * outWidth;
        std::memset(out, fill, static_cast<size_t>(left));
        std::memcpy(out + left, in, rowBytes);
        std::memset(out + left + width, fill, static_cast<size_t>(right));
    }
    std::memset(destination + (static_cast<size_t>(top) + height) * outWidth, fill,
                static_cast<size_t>(bottom) * outWidth);
}

void CropMargins(const uint8_t* source, int32_t sourceWidth,
                 int32_t sourceHeight, uint8_t* destination, int32_t left,
                 int32_t top, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    // A rectangle that does not lie wholly inside the source is refused, so
    // that a wrong offset can never read past the source buffer.
    if (left < 0 || top < 0) return;
    if (int64_t{left} + width > sourceWidth || int64_t{top} + height > sourceHeight) return;
    const size_t inStride = static_cast<size_t>(sourceWidth);
    const size_t rowBytes = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(destination + static_cast<size_t>(y) * rowBytes,
                    source + (static_cast<size_t>(top) + y) * inStride + left, rowBytes);
    }
}

}  // namespace zefo
