// Morphological opening of a mask with a (2r+1) square, done as erosion and
// dilation on run-length rows so that each step costs in proportion to the
// number of runs.
#include "smoothing/opening.h"

#include <algorithm>
#include <cstring>

#include "base/allocate.h"
#include "base/status.h"
#include "base/types.h"
#include "imaging/canvas.h"
#include "smoothing/run_length_ops.h"

namespace zefo {

namespace {

// Erosion (intersection) or dilation (union) by r one-pixel steps in each
// direction: right-to-left, left-to-right, then down and up.  Each step
// combines the current image with its shifted copy.
template <bool kUnion>
Status SweepSquare(RunLengthImage* out, const RunLengthImage* source, int32_t width,
                    int32_t height, int32_t r) {
    out->rowStart = nullptr;
    out->runs = nullptr;
    RunLengthImage current;
    if (CopyRunLength(&current, source, height) != Status::Done) return Status::NoMemory;
    constexpr int32_t kSteps[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
    for (const auto& step : kSteps) {
        for (int32_t i = 0; i < r; ++i) {
            RunLengthImage shifted;
            const Status status =
                ShiftRunLength(&shifted, &current, width, height, step[0], step[1]);
            if (status != Status::Done) {
                ReleaseRunLength(&current);
                return status;
            }
            RunLengthImage next;
            const Status combined = kUnion
                                        ? RunLengthOr(&next, &shifted, &current, width, height)
                                        : RunLengthAnd(&next, &shifted, &current, width, height);
            ReleaseRunLength(&shifted);
            ReleaseRunLength(&current);
            if (combined != Status::Done) return combined;
            current = next;
        }
    }
    *out = current;
    return Status::Done;
}

bool RowHasObject(const uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        if (row[x] != 0) return true;
    }
    return false;
}

bool ColumnHasObject(const uint8_t* column, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        if (column[int64_t{y} * width] != 0) return true;
    }
    return false;
}

}  // namespace

void FindBorderContact(const uint8_t* mask, int32_t width, int32_t height, int32_t* top,
                       int32_t* bottom, int32_t* left, int32_t* right) {
    *top = RowHasObject(mask, width) ? 1 : 0;
    *bottom = RowHasObject(mask + int64_t{height - 1} * width, width) ? 1 : 0;
    *left = ColumnHasObject(mask, width, height) ? 1 : 0;
    *right = ColumnHasObject(mask + (width - 1), width, height) ? 1 : 0;
}

Status ErodeRunLength(RunLengthImage* out, const RunLengthImage* source, int32_t width,
                       int32_t height, int32_t r) {
    return SweepSquare<false>(out, source, width, height, r);
}

Status DilateRunLength(RunLengthImage* out, const RunLengthImage* source, int32_t width,
                        int32_t height, int32_t r) {
    return SweepSquare<true>(out, source, width, height, r);
}

Status OpenMask(const KernelTable& kernels, uint8_t* mask, int32_t width, int32_t height,
                 int32_t r) {
    return OpenMaskRegion(kernels, mask, width, width, height, r);
}

Status OpenMaskRegion(const KernelTable& kernels, uint8_t* mask, int64_t stride, int32_t width,
                      int32_t height, int32_t r) {
    if (width < 1 || height < 1) return Status::Done;  // no pixels to rewrite
    if (mask == nullptr || stride < width || CheckedArea(stride, height) < 0) {
        return Status::Refused;
    }
    const auto rowBytes = static_cast<size_t>(width);

    // A 1 x 1 square covers every object pixel: the mask only becomes 0/1.
    if (r <= 0) {
        for (int64_t y = 0; y < height; ++y) {
            uint8_t* row = mask + y * stride;
            kernels.copyObjectMask(row, row, width);
        }
        return Status::Done;
    }
    // No square of this side fits inside the image, so nothing survives.
    // This also bounds the work of a large r by the image size.
    const int64_t side = 2 * int64_t{r} + 1;
    if (side > width || side > height) {
        for (int64_t y = 0; y < height; ++y) std::memset(mask + y * stride, 0, rowBytes);
        return Status::Done;
    }
    return kernels.openSquares(mask, stride, width, height, r);
}

namespace {

Status OpenContiguousSquares(uint8_t* mask, int32_t width, int32_t height, int32_t r);

}  // namespace

Status OpenSquares(uint8_t* mask, int64_t stride, int32_t width, int32_t height, int32_t r) {
    if (stride == width) return OpenContiguousSquares(mask, width, height, r);
    const auto rowBytes = static_cast<size_t>(width);
    auto* rows = static_cast<uint8_t*>(AllocateBytes(rowBytes * static_cast<size_t>(height)));
    if (rows == nullptr) return Status::NoMemory;
    for (int64_t y = 0; y < height; ++y) std::memcpy(rows + y * width, mask + y * stride, rowBytes);
    const Status status = OpenContiguousSquares(rows, width, height, r);
    if (status == Status::Done) {
        for (int64_t y = 0; y < height; ++y) {
            std::memcpy(mask + y * stride, rows + y * width, rowBytes);
        }
    }
    ReleaseBytes(rows);
    return status;
}

namespace {

Status OpenContiguousSquares(uint8_t* mask, int32_t width, int32_t height, int32_t r) {
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A margin of background on every side the object touches makes all
    // four borders act alike: the erosion then sees background beyond the
    // image everywhere, also right of it, where the shift repeats the last
    // column.
    int32_t top, bottom, left, right;
    FindBorderContact(mask, width, height, &top, &bottom, &left, &right);
    // Both sizes grow by at most 2 and are at most a third of the 32-bit
    // range here (the square fits, so each side is at least 3 pixels).
    const int32_t canvasWidth = width + left + right;
    const int32_t canvasHeight = height + top + bottom;

    // Nothing is written into the mask until the result exists, so that a
    // failed allocation leaves it as it was.
    const uint8_t* source = mask;
    uint8_t* canvas = nullptr;
    const bool margins = top + bottom + left + right > 0;
    if (margins) {
        canvas = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(canvasWidth) *
                                                     static_cast<size_t>(canvasHeight)));
        if (canvas == nullptr) return Status::NoMemory;
        AddConstantMargins(mask, width, height, canvas, top, bottom, left, right, 0);
        source = canvas;
    }
    RunLengthImage encoded;
    const Status encodeStatus = EncodeRunLength(source, &encoded, canvasWidth, canvasHeight);
    ReleaseBytes(canvas);  // only the runs are needed from here on
    if (encodeStatus != Status::Done) return encodeStatus;

    RunLengthImage eroded;
    const Status erodeStatus = ErodeRunLength(&eroded, &encoded, canvasWidth, canvasHeight, r);
    ReleaseRunLength(&encoded);
    if (erodeStatus != Status::Done) return erodeStatus;

    RunLengthImage opened;
    const Status dilateStatus = DilateRunLength(&opened, &eroded, canvasWidth, canvasHeight, r);
    ReleaseRunLength(&eroded);
    if (dilateStatus != Status::Done) return dilateStatus;

    uint8_t* image = nullptr;
    int32_t stride = 0;
    const Status decodeStatus =
        DecodeRunLength(&opened, &image, canvasWidth, canvasHeight, 1, &stride);
    ReleaseRunLength(&opened);
    if (decodeStatus != Status::Done) return decodeStatus;

    if (!margins && stride == width) {
        std::memcpy(mask, image, area);
    } else {
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(mask + static_cast<size_t>(y) * static_cast<size_t>(width),
                        image + (static_cast<size_t>(y) + top) * static_cast<size_t>(stride) + left,
                        static_cast<size_t>(width));
        }
    }
    ReleaseBytes(image);
    return Status::Done;
}

}  // namespace

Status OpenMaskInObjectBox(const KernelTable& kernels, uint8_t* mask, int32_t width,
                           int32_t height, int32_t r) {
    PixelPoint topLeft{};
    PixelPoint bottomRight{};
    if (CheckedArea(width, height) < 0 ||
        !kernels.findObjectBox(mask, width, height, &topLeft, &bottomRight)) {
        return OpenMask(kernels, mask, width, height, r);
    }
    return OpenMaskInBox(kernels, mask, width, height, r, topLeft, bottomRight);
}

namespace {

// The opening packs 64 pixels to a word and a part word a byte at a time,
// so a shelf is opened whole words wide.
constexpr int64_t ShelfColumnStep = 64;

// The widest shelf of ReopenMaskInTiles: the opening costs per row as well
// as per word, so the windows of the runs of flagged tiles are opened side
// by side, up to this many columns of them a row (at 1080p the runs of an
// opening then take one or two shelves; there 2048 columns cost 1.5 % more,
// 1024 columns 11 %, and one opening a run 2.4 times as much).
constexpr int64_t MaxShelfColumns = 4096;

// Windows on one shelf, most of them ReopenTileSize + 2 columns wide or
// more; a shelf is opened when its list is full, too.
constexpr int32_t ShelfWindows = 128;

int64_t WholeWords(int64_t columns) {
    return (columns + ShelfColumnStep - 1) / ShelfColumnStep * ShelfColumnStep;
}

// A run of flagged tiles of one tile row: its pixels (x0 .. x1 - 1 of rows
// y0 .. y1 - 1) and the first column of its window on the shelf.
struct ShelfRun {
    int64_t x0, x1, y0, y1;
    int64_t shelfX;
};

// Opens the used columns of the shelf (stride columns a row) and writes the
// runs of its windows back into the mask.
Status OpenShelf(const KernelTable& kernels, uint8_t* mask, int32_t width, int32_t r,
                 uint8_t* shelf, int64_t stride, int64_t used, const ShelfRun* runs,
                 int32_t count) {
    const int64_t reach = 2 * int64_t{r};
    const int64_t shelfHeight = ReopenTileSize + 2 * reach;
    const int64_t columns = WholeWords(used);
    for (int64_t y = 0; y < shelfHeight; ++y) {
        std::memset(shelf + y * stride + used, 0, static_cast<size_t>(columns - used));
    }
    const Status status = OpenMaskRegion(kernels, shelf, stride, static_cast<int32_t>(columns),
                                         static_cast<int32_t>(shelfHeight), r);
    if (status != Status::Done) return status;
    for (int32_t i = 0; i < count; ++i) {
        const ShelfRun& run = runs[i];
        for (int64_t y = run.y0; y < run.y1; ++y) {
            std::memcpy(mask + y * width + run.x0,
                        shelf + (y - run.y0 + reach) * stride + run.shelfX + reach,
                        static_cast<size_t>(run.x1 - run.x0));
        }
    }
    return Status::Done;
}

// The first flagged tile of a tile row from tx on, or tileColumns; most
// tiles are not flagged, and are passed over eight at a time.
int32_t NextFlagged(const uint8_t* row, int32_t tileColumns, int32_t tx) {
    for (; tx + 8 <= tileColumns; tx += 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, row + tx, sizeof eight);
        if (eight != 0) break;
    }
    while (tx < tileColumns && row[tx] == 0) ++tx;
    return tx;
}

// The flagged tiles of a tile row from tx on, up to maxTiles of them.
int32_t RunEnd(const uint8_t* row, int32_t tileColumns, int32_t tx, int32_t maxTiles) {
    int32_t end = tx + 1;
    while (end < tileColumns && end - tx < maxTiles && row[end] != 0) ++end;
    return end;
}

}  // namespace

int64_t ReopenedPixels(int32_t width, int32_t height, int32_t r, const uint8_t* flags) {
    const int32_t tileColumns = ReopenTileCount(width);
    const int32_t tileRows = ReopenTileCount(height);
    const int64_t reach = 2 * int64_t{r};
    int64_t columns = 0;
    for (int32_t ty = 0; ty < tileRows; ++ty) {
        const uint8_t* row = flags + int64_t{ty} * tileColumns;
        for (int32_t tx = NextFlagged(row, tileColumns, 0); tx < tileColumns;
             tx = NextFlagged(row, tileColumns, tx + 1)) {
            const int32_t end = RunEnd(row, tileColumns, tx, tileColumns);
            columns += int64_t{end - tx} * ReopenTileSize + 2 * reach;
            tx = end - 1;
        }
    }
    return columns * (ReopenTileSize + 2 * reach);
}

Status ReopenMaskInTiles(const KernelTable& kernels, uint8_t* mask, int32_t width, int32_t height,
                         int32_t r, const uint8_t* flags) {
    if (width < 1 || height < 1) return Status::Done;
    if (mask == nullptr || flags == nullptr || r < 1 || 2 * r > ReopenTileSize ||
        CheckedArea(width, height) < 0) {
        return Status::Refused;
    }
    const int32_t tileColumns = ReopenTileCount(width);
    const int32_t tileRows = ReopenTileCount(height);
    const int64_t reach = 2 * int64_t{r};
    // Each run of flagged tiles is copied onto a shelf as its window: the
    // run with the pixels within reach around it, and background beyond
    // the mask's sides, as the opening takes it to be.  A run's pixels read
    // no pixel outside their window, so windows side by side open as if
    // each were opened alone, and one opening of the shelf serves them all.
    const int64_t shelfHeight = ReopenTileSize + 2 * reach;
    const int64_t needed = ReopenedPixels(width, height, r, flags) / shelfHeight;
    if (needed == 0) return Status::Done;
    const int64_t stride = std::min(MaxShelfColumns, WholeWords(needed));
    // At least one tile: the stride holds a window of one.
    const int32_t runTiles = static_cast<int32_t>((stride - 2 * reach) / ReopenTileSize);
    uint8_t* shelf = static_cast<uint8_t*>(
        AllocateBytes(static_cast<size_t>(stride) * static_cast<size_t>(shelfHeight)));
    if (shelf == nullptr) return Status::NoMemory;
    ShelfRun runs[ShelfWindows];
    int32_t count = 0;
    int64_t used = 0;
    Status status = Status::Done;
    for (int32_t ty = 0; ty < tileRows && status == Status::Done; ++ty) {
        const uint8_t* row = flags + int64_t{ty} * tileColumns;
        for (int32_t tx = NextFlagged(row, tileColumns, 0); tx < tileColumns;
             tx = NextFlagged(row, tileColumns, tx + 1)) {
            const int32_t end = RunEnd(row, tileColumns, tx, runTiles);
            ShelfRun run{};
            run.x0 = int64_t{tx} * ReopenTileSize;
            run.x1 = std::min<int64_t>(width, int64_t{end} * ReopenTileSize);
            run.y0 = int64_t{ty} * ReopenTileSize;
            run.y1 = std::min<int64_t>(height, run.y0 + ReopenTileSize);
            tx = end - 1;
            const int64_t windowWidth = run.x1 - run.x0 + 2 * reach;
            if (used + windowWidth > stride || count == ShelfWindows) {
                // Runs written back between shelves leave the mask between
                // itself and its opening, and such a mask opens to the same
                // opening, so later windows may read them.
                status = OpenShelf(kernels, mask, width, r, shelf, stride, used, runs, count);
                if (status != Status::Done) break;
                count = 0;
                used = 0;
            }
            run.shelfX = used;
            // Most windows lie inside the mask: a row is then one copy.
            const int64_t wx0 = run.x0 - reach;
            const int64_t cx0 = std::max<int64_t>(0, wx0);
            const int64_t cx1 = std::min<int64_t>(width, run.x1 + reach);
            const auto before = static_cast<size_t>(cx0 - wx0);
            const auto inside = static_cast<size_t>(cx1 - cx0);
            const auto after = static_cast<size_t>(wx0 + windowWidth - cx1);
            for (int64_t i = 0; i < shelfHeight; ++i) {
                uint8_t* line = shelf + i * stride + used;
                const int64_t y = run.y0 - reach + i;
                if (y < 0 || y >= height) {
                    std::memset(line, 0, static_cast<size_t>(windowWidth));
                    continue;
                }
                if (before > 0) std::memset(line, 0, before);
                std::memcpy(line + before, mask + y * width + cx0, inside);
                if (after > 0) std::memset(line + before + inside, 0, after);
            }
            runs[count++] = run;
            used += windowWidth;
        }
    }
    if (status == Status::Done && count > 0) {
        status = OpenShelf(kernels, mask, width, r, shelf, stride, used, runs, count);
    }
    ReleaseBytes(shelf);
    return status;
}

Status OpenMaskInBox(const KernelTable& kernels, uint8_t* mask, int32_t width, int32_t height,
                     int32_t r, PixelPoint topLeft, PixelPoint bottomRight) {
    const int32_t boxWidth = bottomRight.x - topLeft.x + 1;
    const int32_t boxHeight = bottomRight.y - topLeft.y + 1;
    if (boxWidth == width && boxHeight == height) return OpenMask(kernels, mask, width, height, r);
    // The box is opened in place: the pixels beside it hold no object pixel
    // either, so they neither keep a square alive nor change.
    return OpenMaskRegion(kernels, mask + int64_t{topLeft.y} * width + topLeft.x, width, boxWidth,
                          boxHeight, r);
}

}  // namespace zefo
