// Run-length rows: encoding of a byte mask, exact copies, and decoding back
// into bytes through rows of one bit per pixel.
#include "smoothing/run_length.h"

#include <cstring>

#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

namespace {

// mask(r, k): k bits set from bit position r, counted from the most
// significant bit.  Only k <= 8 - r is ever looked up; the other entries
// saturate at the end of the byte.
constexpr uint8_t kSpanMask[8][9] = {
    {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF},
    {0x00, 0x40, 0x60, 0x70, 0x78, 0x7C, 0x7E, 0x7F, 0x7F},
    {0x00, 0x20, 0x30, 0x38, 0x3C, 0x3E, 0x3F, 0x3F, 0x3F},
    {0x00, 0x10, 0x18, 0x1C, 0x1E, 0x1F, 0x1F, 0x1F, 0x1F},
    {0x00, 0x08, 0x0C, 0x0E, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
    {0x00, 0x04, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07},
    {0x00, 0x02, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03},
    {0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
};

// First position at or after x (up to width) whose kind differs from
// object: a zero byte when object, a nonzero byte otherwise.  Long uniform
// stretches are skipped eight bytes at a time.
int32_t FindChange(const uint8_t* row, int32_t x, int32_t width, bool object) {
    constexpr uint64_t kLow = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (x <= width - 8) {
        uint64_t word;
        std::memcpy(&word, row + x, sizeof word);
        const bool uniform = object ? ((word - kLow) & ~word & kHigh) == 0 : word == 0;
        if (!uniform) break;
        x += 8;
    }
    while (x < width && (row[x] != 0) == object) ++x;
    return x;
}

// Runs the encoder writes for one row: the leading background run (empty
// when the row starts with object), then one more at every change of kind.
// Any nonzero byte is object.
int64_t CountRowRuns(const uint8_t* row, int32_t width) {
    bool object = row[0] != 0;
    int64_t count = object ? 2 : 1;
    for (int32_t x = FindChange(row, 0, width, object); x < width;
         x = FindChange(row, x, width, object)) {
        object = !object;
        ++count;
    }
    return count;
}

// Writes the row's runs from out and returns how many were written.
int32_t EncodeRow(const uint8_t* row, int32_t width, int32_t* out) {
    int32_t written = 0;
    bool object = row[0] != 0;
    if (object) out[written++] = 0;
    int32_t x = 0;
    while (x < width) {
        const int32_t end = FindChange(row, x, width, object);
        out[written++] = end - x;
        x = end;
        object = !object;
    }
    return written;
}

}  // namespace

Status EncodeRunLength(const uint8_t* mask, RunLengthImage* out, int32_t width,
                        int32_t height) {
    out->rowStart = nullptr;
    out->runs = nullptr;
    // The runs are counted first so that the run array is allocated at its
    // exact size: the worst case of height * (width + 1) entries may not fit
    // in memory, nor its count in a row start.
    int64_t total = 0;
    for (int32_t y = 0; y < height; ++y) {
        total += CountRowRuns(mask + int64_t{y} * width, width);
        if (total > INT32_MAX) return Status::NoMemory;
    }
    if (!AllocateRunLength(out, height, total)) return Status::NoMemory;

    int32_t written = 0;
    for (int32_t y = 0; y < height; ++y) {
        out->rowStart[y] = written;
        written += EncodeRow(mask + int64_t{y} * width, width, out->runs + written);
    }
    out->rowStart[height] = written;
    return Status::Done;
}

Status CopyRunLength(RunLengthImage* out, const RunLengthImage* source, int32_t height) {
    out->rowStart = nullptr;
    out->runs = nullptr;
    const int32_t total = source->rowStart[height];
    if (!AllocateRunLength(out, height, total)) return Status::NoMemory;
    // Row by row, rebuilding the row starts from 0; they come out equal to
    // the source's because its rows lie back to back.
    int32_t written = 0;
    for (int32_t y = 0; y < height; ++y) {
        out->rowStart[y] = written;
        const int32_t first = source->rowStart[y];
        const int32_t count = source->rowStart[y + 1] - first;
        std::memcpy(out->runs + written, source->runs + first,
                    static_cast<size_t>(count) * sizeof(int32_t));
        written += count;
    }
    out->rowStart[height] = written;
    return Status::Done;
}

void SetBitSpan(uint8_t* row, int32_t first, int32_t last) {
    if (last < first) return;
    const int32_t firstByte = first / 8;
    const int32_t lastByte = last / 8;
    const int32_t offset = first % 8;
    const int64_t length = int64_t{last} - first + 1;
    const int32_t head = length < 8 - offset ? static_cast<int32_t>(length) : 8 - offset;
    row[firstByte] |= kSpanMask[offset][head];
    if (lastByte == firstByte) return;
    if (lastByte > firstByte + 1) {
        std::memset(row + firstByte + 1, 0xFF, static_cast<size_t>(lastByte - firstByte - 1));
    }
    row[lastByte] |= kSpanMask[0][last % 8 + 1];
}

Status BitRowsToBytes(const uint8_t* bits, uint8_t** image, int32_t width, int32_t height,
                       int32_t value) {
    *image = nullptr;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t* bytes = static_cast<uint8_t*>(AllocateBytes(size == 0 ? 1 : size));
    if (bytes == nullptr) return Status::NoMemory;
    std::memset(bytes, 0, size);
    const uint8_t fill = static_cast<uint8_t>(value & 0xFF);
    const size_t bitBytes = static_cast<size_t>(width / 8);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = bits + static_cast<size_t>(y) * bitBytes;
        uint8_t* out = bytes + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (size_t i = 0; i < bitBytes; ++i, out += 8) {
            const uint8_t b = in[i];
            if (b == 0) continue;
            if (b == 0xFF) {
                std::memset(out, fill, 8);
                continue;
            }
            for (int bit = 0; bit < 8; ++bit) {
                if (b & (0x80 >> bit)) out[bit] = fill;
            }
        }
    }
    *image = bytes;
    return Status::Done;
}

Status DecodeRunLength(const RunLengthImage* source, uint8_t** image, int32_t width,
                        int32_t height, int32_t value, int32_t* stride) {
    *image = nullptr;
    *stride = 0;
    const int64_t rowBytes = (int64_t{width} + 7) / 8;
    // The stride is reported as a 32-bit value; a width that rounds up past
    // it is refused rather than reported wrongly.
    if (rowBytes * 8 > INT32_MAX) return Status::NoMemory;
    const size_t bitsSize = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    uint8_t* bits = static_cast<uint8_t*>(AllocateBytes(bitsSize == 0 ? 1 : bitsSize));
    if (bits == nullptr) return Status::NoMemory;
    std::memset(bits, 0, bitsSize);

    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        int64_t x = 0;
        const int32_t end = source->rowStart[y + 1];
        for (int32_t i = source->rowStart[y]; i < end; ++i) {
            const int32_t length = source->runs[i];
            // Odd positions within the row are object runs.
            if (((i - source->rowStart[y]) & 1) != 0 && length > 0) {
                SetBitSpan(row, static_cast<int32_t>(x), static_cast<int32_t>(x + length - 1));
            }
            x += length;
        }
    }

    const int32_t byteStride = static_cast<int32_t>(rowBytes * 8);
    const Status status = BitRowsToBytes(bits, image, byteStride, height, value);
    ReleaseBytes(bits);
    if (status != Status::Done) return status;
    *stride = byteStride;
    return Status::Done;
}

}  // namespace zefo
