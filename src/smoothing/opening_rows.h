// The opening's fast path on rows of bits.
//
// The plain opening shifts its run-length image one pixel at a time and
// combines each copy with the image before it, 16 times for r = 2, with
// zero margins on the sides the mask touches.  Its result has a closed form
// (a pixel stays object exactly when some square of side 2r + 1 lying wholly
// inside the mask and made of object pixels covers it), and both halves of
// the opening separate into rows and columns:
//
// - erosion: a pixel survives when the 2r + 1 pixels around it in its row
//   are object, pixels outside the row counting as background, and so do
//   those of the rows y - r .. y + r, rows outside the mask counting as
//   background;
// - dilation: a pixel becomes object when one of the 2r + 1 eroded pixels
//   around it in its row, and then one of the rows y - r .. y + r that
//   exist, is object.
//
// Here each mask row is packed into 64-bit words, one bit per pixel, and
// spread along the row a word at a time (bit_rows.h); packing, unpacking
// and the combination down the rows take one SIMD step of the lane type of
// the caller's (128 or 256 bits).  The rows
// stream through two small rings of 2r + 1 rows: a result row is written
// back into the mask 2r rows after its mask row was read, so no row is
// written before it has been read for the last time.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set.
#ifndef ZEFO_SMOOTHING_OPENING_ROWS_H
#define ZEFO_SMOOTHING_OPENING_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/allocate.h"
#include "base/status.h"
#include "smoothing/bit_rows.h"

namespace zefo {

namespace {

// Shifts within one word and its neighbours reach 63 pixels.
constexpr int32_t MaxFastRadius = 63;

// What the bytes of a whole word of the mask held, so that a result word
// equal to them need not be written back: most of a mask's words lie far
// from its boundary, where the opening changes nothing.
constexpr uint8_t MixedBytes = 0;  // anything else, or a part word
constexpr uint8_t ZeroBytes = 1;   // 64 bytes 0
constexpr uint8_t OneBytes = 2;    // 64 bytes 1

// Bit j set when byte j of the 8 at p is nonzero: each byte's nonzero test
// lands in its top bit, and one multiplication gathers the eight top bits,
// every partial product on a bit of its own.
inline uint64_t NonzeroBits8(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t top = (((v & low7) + low7) | v) & ~low7;
    return ((top >> 7) * 0x0102040810204080ull) >> 56;
}

// Bit i of word k is pixel 64k + i; bits past the row's end are 0.  A whole
// word takes Lanes::ZeroBits64 (bit j set when byte j of the 64 is zero),
// the last part word goes bit by bit.  held[k] tells what word k's bytes
// were.
template <typename Lanes>
void PackRow(const uint8_t* row, int32_t width, uint64_t* words, int32_t wordCount,
             uint8_t* held) {
    const int32_t fullWords = width / 64;
    int32_t k = 0;
    for (; k < fullWords; ++k) {
        const uint64_t zero = Lanes::ZeroBits64(row + 64 * k);
        words[k] = ~zero;
        held[k] = zero == ~uint64_t{0}                         ? ZeroBytes
                  : zero == 0 && Lanes::AllOnes64(row + 64 * k) ? OneBytes
                                                                : MixedBytes;
    }
    for (int32_t part = k; part < wordCount; ++part) held[part] = MixedBytes;
    for (; k < wordCount; ++k) {
        uint64_t word = 0;
        int32_t x = 64 * k;
        for (; x + 8 <= width; x += 8) word |= NonzeroBits8(row + x) << (x & 63);
        for (; x < width; ++x) {
            if (row[x] != 0) word |= uint64_t{1} << (x & 63);
        }
        words[k] = word;
    }
}

// Writes one row of bits as bytes 0 and 1: Lanes::StoreBits(out, word, i)
// writes Lanes::Bytes bytes for the bits of word from bit i on, and
// Lanes::Fill64 the 64 bytes of a word that is all one kind.  A whole word
// whose bytes already read as the result (held, as PackRow found them) is
// left as it is.
template <typename Lanes>
void UnpackRow(const uint64_t* words, uint8_t* row, int32_t width, const uint8_t* held) {
    const int32_t fullWords = width / 64;
    int32_t k = 0;
    for (; k < fullWords; ++k) {
        const uint64_t word = words[k];
        if ((word == 0 && held[k] == ZeroBytes) || (word == ~uint64_t{0} && held[k] == OneBytes)) {
            continue;
        }
        uint8_t* out = row + 64 * k;
        if (word == 0 || word == ~uint64_t{0}) {
            // Whole words of background or of object, as most of a mask is.
            Lanes::Fill64(out, word == 0 ? 0 : 1);
            continue;
        }
        for (int32_t i = 0; i < 64; i += Lanes::Bytes) Lanes::StoreBits(out + i, word, i);
    }
    if (64 * k < width) {
        const uint64_t word = words[k];
        const int32_t count = width - 64 * k;
        uint8_t* out = row + 64 * k;
        int32_t i = 0;
        for (; i + Lanes::Bytes <= count; i += Lanes::Bytes) Lanes::StoreBits(out + i, word, i);
        for (; i < count; ++i) out[i] = static_cast<uint8_t>((word >> i) & 1u);
    }
}

// The AND (erode) or OR of all rows of a ring, Lanes::Words words per step;
// the common ring sizes get their own unrolled loops.
template <typename Lanes, bool kUnion, int32_t kRows>
void CombineRingOf(const uint64_t* ring, int32_t ringRows, size_t words, uint64_t* out) {
    const int32_t rows = kRows > 0 ? kRows : ringRows;
    size_t k = 0;
    for (; k + Lanes::Words <= words; k += Lanes::Words) {
        auto acc = Lanes::Load(ring + k);
        for (int32_t slot = 1; slot < rows; ++slot) {
            const auto row = Lanes::Load(ring + slot * words + k);
            acc = kUnion ? Lanes::Or(acc, row) : Lanes::And(acc, row);
        }
        Lanes::Store(out + k, acc);
    }
    for (; k < words; ++k) {
        uint64_t acc = ring[k];
        for (int32_t slot = 1; slot < rows; ++slot) {
            acc = kUnion ? (acc | ring[slot * words + k]) : (acc & ring[slot * words + k]);
        }
        out[k] = acc;
    }
}

template <typename Lanes, bool kUnion>
void CombineRing(const uint64_t* ring, int32_t rows, size_t words, uint64_t* out) {
    switch (rows) {
        case 3:
            CombineRingOf<Lanes, kUnion, 3>(ring, rows, words, out);
            break;
        case 5:
            CombineRingOf<Lanes, kUnion, 5>(ring, rows, words, out);
            break;
        case 7:
            CombineRingOf<Lanes, kUnion, 7>(ring, rows, words, out);
            break;
        default:
            CombineRingOf<Lanes, kUnion, 0>(ring, rows, words, out);
            break;
    }
}

// The opening of a mask of width, height >= 1 (rows stride bytes apart) for
// 1 <= r <= MaxFastRadius;
// PackRow<Lanes>(row, width, words, wordCount) packs a row and
// UnpackRow<Lanes>(words, row, width) writes one back as bytes 0 and 1.
template <typename Lanes>
void OpenRows(uint8_t* mask, int64_t stride, int32_t width, int32_t height, int32_t r,
              Status* status) {
    const int32_t wordCount = static_cast<int32_t>((int64_t{width} + 63) / 64);
    const int32_t ringRows = 2 * r + 1;
    // Two rings of rows spread across (eroded, then dilated), one packed
    // input row and one row of the combination down the rows.
    const size_t words = static_cast<size_t>(wordCount);
    const size_t rowBytes = sizeof(uint64_t) * words;
    // And what the bytes of the last 2r + 1 mask rows held, word by word.
    const size_t ringBytes = rowBytes * (2 * static_cast<size_t>(ringRows) + 2);
    auto* storage = static_cast<uint64_t*>(
        AllocateBytes(ringBytes + words * static_cast<size_t>(ringRows)));
    if (storage == nullptr) {
        *status = Status::NoMemory;
        return;
    }
    uint64_t* eroded = storage;
    uint64_t* dilated = eroded + ringRows * words;
    uint64_t* packed = dilated + ringRows * words;
    uint64_t* combined = packed + words;
    uint8_t* held = reinterpret_cast<uint8_t*>(storage) + ringBytes;
    // Rows above the mask and below it take part as background rows.
    std::memset(dilated, 0, rowBytes * static_cast<size_t>(ringRows));

    // At step t mask row t is read into the erosion ring, row e = t - r of
    // the erosion is finished into the dilation ring, and opened row
    // o = t - 2r is written back.  Each ring then holds exactly the 2r + 1
    // rows that the next combination down the rows needs.
    int32_t erodedSlot = 0;
    int32_t dilatedSlot = 0;
    for (int64_t t = 0; t < int64_t{height} + 2 * r; ++t) {
        if (t < height) {
            PackRow<Lanes>(mask + t * stride, width, packed, wordCount,
                           held + (t % ringRows) * words);
            ErodeBitRow(packed, eroded + erodedSlot * words, wordCount, r);
            erodedSlot = erodedSlot + 1 == ringRows ? 0 : erodedSlot + 1;
        }
        const int64_t e = t - r;
        if (e >= 0) {
            uint64_t* out = dilated + dilatedSlot * words;
            // A row closer than r to the top or the bottom erodes away;
            // rows past the bottom are background.
            if (e >= r && e + r < height) {
                CombineRing<Lanes, false>(eroded, ringRows, words, combined);
                DilateBitRow(combined, out, wordCount, r);
            } else {
                std::memset(out, 0, rowBytes);
            }
            dilatedSlot = dilatedSlot + 1 == ringRows ? 0 : dilatedSlot + 1;
        }
        const int64_t o = t - 2 * r;
        if (o >= 0) {
            CombineRing<Lanes, true>(dilated, ringRows, words, combined);
            UnpackRow<Lanes>(combined, mask + o * stride, width, held + (o % ringRows) * words);
        }
    }
    ReleaseBytes(storage);
    *status = Status::Done;
}

}  // namespace

}  // namespace zefo

#endif
