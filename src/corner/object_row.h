// Whether a row of the mask holds an object pixel, asked of every row of the
// host's mask by the search for the marks' bands.
#ifndef ZEFO_CORNER_OBJECT_ROW_H
#define ZEFO_CORNER_OBJECT_ROW_H

#include <cstdint>

namespace zefo {

// True when one of the width bytes of row is nonzero.  Every byte is read,
// with no way out at the first object pixel: nearly every row of a mask of
// marks is empty, and a loop without a test per block keeps more of the
// memory's reads in flight than a search that may stop.
bool RowHoldsObject(const uint8_t* row, int32_t width);

}  // namespace zefo

#endif
