/*
 * Finds the tight box around a mask's nonzero pixels by scanning each row inward from both ends.
 */
#include "colour/colour_image.h"

namespace zefo {

PixelBox MaskBounds(const uint8_t* mask, int32_t width, const PixelBox& within) {
    // Starts inverted, so the first marked row replaces every bound, and a blank mask returns it
    // still empty.
    PixelBox bounds{within.x1 + 1, within.y1 + 1, within.x0 - 1, within.y0 - 1};
    for (int32_t y = within.y0; y <= within.y1; ++y) {
        const uint8_t* row = mask + static_cast<int64_t>(y) * width;
        int32_t first = within.x0;
        while (first <= within.x1 && row[first] == 0) ++first;
        if (first > within.x1) continue;
        int32_t last = within.x1;
        while (row[last] == 0) --last;
        if (first < bounds.x0) bounds.x0 = first;
        if (last > bounds.x1) bounds.x1 = last;
        if (y < bounds.y0) bounds.y0 = y;
        bounds.y1 = y;
    }
    return bounds;
}

}  // namespace zefo
