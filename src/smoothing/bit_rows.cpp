// Rows of bits spread along themselves, 64 pixels per word.
#include "smoothing/bit_rows.h"

namespace zefo {

namespace {

// For every pixel, the AND (erode) or OR of the pixels within r of it in
// its row; pixels outside the row count as background.  The common radii
// get their own loops, whose shifts the compiler unrolls.
template <bool kDilate, int32_t kRadius>
void SpreadRowBy(const uint64_t* in, uint64_t* out, int32_t wordCount, int32_t r) {
    const int32_t radius = kRadius > 0 ? kRadius : r;
    // The bits that the shifts bring into a word from its neighbours.
    const uint64_t lowBits = radius >= 64 ? ~uint64_t{0} : (uint64_t{1} << radius) - 1;
    const uint64_t highBits = ~(~uint64_t{0} >> radius);
    uint64_t before = 0;
    uint64_t word = in[0];
    for (int32_t k = 0; k < wordCount; ++k) {
        const uint64_t after = k + 1 < wordCount ? in[k + 1] : 0;
        // Most of a mask is long stretches of one kind: a word of the kind
        // that the combination keeps (object for a dilation, background
        // for an erosion) stays, and so does a word whose neighbouring bits
        // within reach are of its own kind.
        const uint64_t kept = kDilate ? ~uint64_t{0} : 0;
        const uint64_t other = ~kept;
        const bool settled = word == kept || (word == other && (before & highBits) == (other & highBits) &&
                                              (after & lowBits) == (other & lowBits));
        if (settled) {
            out[k] = word;
            before = word;
            word = after;
            continue;
        }
        uint64_t acc = word;
        for (int32_t d = 1; d <= radius; ++d) {
            const uint64_t fromLeft = (word << d) | (before >> (64 - d));  // pixel x - d
            const uint64_t fromRight = (word >> d) | (after << (64 - d));  // pixel x + d
            acc = kDilate ? (acc | fromLeft | fromRight) : (acc & fromLeft & fromRight);
        }
        out[k] = acc;
        before = word;
        word = after;
    }
}

template <bool kDilate>
void SpreadRow(const uint64_t* in, uint64_t* out, int32_t wordCount, int32_t r) {
    switch (r) {
        case 1:
            SpreadRowBy<kDilate, 1>(in, out, wordCount, r);
            break;
        case 2:
            SpreadRowBy<kDilate, 2>(in, out, wordCount, r);
            break;
        case 3:
            SpreadRowBy<kDilate, 3>(in, out, wordCount, r);
            break;
        default:
            SpreadRowBy<kDilate, 0>(in, out, wordCount, r);
            break;
    }
}

}  // namespace

void ErodeBitRow(const uint64_t* in, uint64_t* out, int32_t wordCount, int32_t r) {
    SpreadRow<false>(in, out, wordCount, r);
}

void DilateBitRow(const uint64_t* in, uint64_t* out, int32_t wordCount, int32_t r) {
    SpreadRow<true>(in, out, wordCount, r);
}

}  // namespace zefo
