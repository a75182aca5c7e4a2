// Eight bytes a read, ORed into four words that do not wait on one another.
#include "corner/object_row.h"

#include <cstring>

namespace zefo {

namespace {

uint64_t Word(const uint8_t* p) {
    uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

bool RowHoldsObject(const uint8_t* row, int32_t width) {
    uint64_t a = 0, b = 0, c = 0, d = 0;
    int32_t x = 0;
    for (; width - x >= 32; x += 32) {
        a |= Word(row + x);
        b |= Word(row + x + 8);
        c |= Word(row + x + 16);
        d |= Word(row + x + 24);
    }
    uint64_t any = a | b | c | d;
    for (; x < width; ++x) any |= row[x];
    return any != 0;
}

}  // namespace zefo
