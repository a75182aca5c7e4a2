// The frames the benchmarks run on: a realistic textured object covering
// about a third of the frame with a rough mask a few pixels off its outline,
// a textured quadrilateral with four corner marks, and a mask of many small
// regions.  Each is made once per size and kept for the whole run.
#ifndef ZEFO_BENCH_FRAMES_H
#define ZEFO_BENCH_FRAMES_H

#include <cstdint>
#include <vector>

#include "base/types.h"
#include "zefo_obj.h"

struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> truth;  // the object, 0/1
    std::vector<uint8_t> rough;  // the host's rough mask, 0/1
    ImagePlanes View() const { return {planes[0].data(), planes[1].data(), planes[2].data()}; }
};

// A blob with a wavy outline, centred in the frame, its area about a third of
// an objectWidth x objectHeight frame, so that it keeps clear of the borders
// (no canvas margins are needed); the rough mask is the object moved by
// (3, -2) and grown by 2 pixels.  Without an object size the object scales
// with the frame; a small object in a large frame is the compact scene whose
// boundary is as long as in the smaller frame.
const Frame& ObjectFrame(int32_t width, int32_t height, int32_t objectWidth, int32_t objectHeight);
inline const Frame& ObjectFrame(int32_t width, int32_t height) { return ObjectFrame(width, height, width, height); }

struct CornerFrame {
    Frame frame;                    // rough holds the four marks
    zefo::PixelPoint starts[4];           // the centre of each mark
};

// A quadrilateral of about a third of the frame; each mark is a 5 x 5
// square a few pixels off its corner.
const CornerFrame& QuadFrame(int32_t width, int32_t height);

// Up to 200 small elliptic regions scattered over the frame, 0/1.
const std::vector<uint8_t>& BlobMask(int32_t width, int32_t height);

#endif
