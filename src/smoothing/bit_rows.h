// Rows of a mask packed one bit per pixel into 64-bit words (bit i of word
// k is pixel 64k + i, bits past the row's end 0), eroded or dilated along
// the row: a shift by one pixel moves 64 pixels at once, in portable word
// code.  The opening's fast path builds its square from these and the
// combination down the rows.
#ifndef ZEFO_SMOOTHING_BIT_ROWS_H
#define ZEFO_SMOOTHING_BIT_ROWS_H

#include <cstdint>

namespace zefo {

// For every pixel, the AND of the pixels within r (1 to 63) of it in its
// row; pixels outside the row count as background.  in and out hold
// wordCount (at least 1) words and do not overlap.
void ErodeBitRow(const uint64_t* in, uint64_t* out, int32_t wordCount, int32_t r);

// The same with OR: a pixel becomes object when one within r of it is.
void DilateBitRow(const uint64_t* in, uint64_t* out, int32_t wordCount, int32_t r);

}  // namespace zefo

#endif
