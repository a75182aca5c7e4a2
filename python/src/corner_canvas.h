// The room that the library's corner fitting gives the marks: margins of
// repeated edge pixels around the image, chosen from the marks' box.
#ifndef ZEFO_PYTHON_CORNER_CANVAS_H
#define ZEFO_PYTHON_CORNER_CANVAS_H

#include <cstdint>

struct CornerMargins {
    int32_t left, top, right, bottom;
};

// The marks' box as the library's quick scan finds it: it tests every second
// row and column first, so marks that lie only between those lines can be
// missed (then the box is all 0).  Each margin is 0, 16 or 32, so that at
// least 32 pixels lie between the box and the edge of the enlarged image.
CornerMargins CornerFittingMargins(const uint8_t* marks, int32_t width, int32_t height);

// destination is (left + width + right) x (top + height + bottom); every
// pixel repeats the nearest source pixel.
void PadWithEdges(const uint8_t* source, int32_t width, int32_t height,
                  const CornerMargins& margins, uint8_t* destination);

#endif
