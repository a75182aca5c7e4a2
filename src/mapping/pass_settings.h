// How one fitting pass runs.
#ifndef ZEFO_MAPPING_PASS_SETTINGS_H
#define ZEFO_MAPPING_PASS_SETTINGS_H

#include <cstdint>

namespace zefo {

struct PassSettings {
    int32_t blockSize;     // side of the blocks laid along the boundary
    int32_t iterations;    // times every block's mask is mapped from its parent
    int32_t searchRange;   // how far the parent search reaches each way
    int32_t acceptFactor;  // a parent costing less per block pixel ends a search; 0: none does
    bool evenOnly;         // blocks and parents at even positions only
    bool averaging;        // mask phases by 3-of-4 vote, else the top-left pixel
};

}  // namespace zefo

#endif
