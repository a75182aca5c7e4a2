// The edge-cell rules that the SIMD phase builders apply pixel by pixel, the
// same rules as the plain builder's.  Internal linkage on purpose: each
// variant file is compiled for its own instruction set, and an inline
// function shared across them could end up as the wider one's copy.
#ifndef ZEFO_IMAGING_PHASE_CELLS_H
#define ZEFO_IMAGING_PHASE_CELLS_H

#include <cstdint>

namespace {

// A four-pixel cell: rounded mean, or for a mask three of four nonzero.
inline uint8_t ReduceCell4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, bool maskVote) {
    if (!maskVote) return static_cast<uint8_t>((a + b + c + d + 2) >> 2);
    return ((a != 0) + (b != 0) + (c != 0) + (d != 0)) >= 3 ? 1 : 0;
}

// A two-pixel cell: rounded mean, or for a mask both nonzero.
inline uint8_t ReduceCell2(uint8_t a, uint8_t b, bool maskVote) {
    if (!maskVote) return static_cast<uint8_t>((a + b + 1) >> 1);
    return (a != 0 && b != 0) ? 1 : 0;
}

}  // namespace

#endif
