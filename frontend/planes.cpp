#include "planes.h"

#include <algorithm>

namespace zefo {
namespace {

size_t Area(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

bool HasLibraryLayout(const StridedPlane& plane, int32_t width) {
    return plane.columnStride == 1 && plane.rowStride == width;
}

bool SameView(const StridedPlane& a, const StridedPlane& b) {
    return a.data == b.data && a.rowStride == b.rowStride && a.columnStride == b.columnStride;
}

void CopyPlane(const StridedPlane& source, int32_t width, int32_t height, uint8_t* destination) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = source.data + static_cast<ptrdiff_t>(y) * source.rowStride;
        uint8_t* out = destination + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (source.columnStride == 1) {
            std::copy(row, row + width, out);
        } else {
            for (int32_t x = 0; x < width; ++x)
                out[x] = row[static_cast<ptrdiff_t>(x) * source.columnStride];
        }
    }
}

// Whether the three planes are the first three channels of one H x W x C
// array, so that one pass over its rows can split them.
bool Interleaved(const StridedPlane source[3]) {
    const ptrdiff_t step = source[0].columnStride;
    for (int p = 1; p < 3; ++p) {
        if (source[p].columnStride != step || source[p].rowStride != source[0].rowStride ||
            source[p].data != source[0].data + p)
            return false;
    }
    return step == 3 || step == 4;
}

template <int Channels>
void SplitRows(const StridedPlane& first, int32_t width, int32_t height, uint8_t* const out[3]) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = first.data + static_cast<ptrdiff_t>(y) * first.rowStride;
        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = row + static_cast<ptrdiff_t>(x) * Channels;
            out[0][base + x] = pixel[0];
            out[1][base + x] = pixel[1];
            out[2][base + x] = pixel[2];
        }
    }
}

// Rounds a value held in millionths half up and clamps it to a byte; every
// caller passes a non-negative value.
inline uint8_t RoundMillionths(int32_t value) {
    return static_cast<uint8_t>(std::min<int32_t>((value + 500000) / 1000000, 255));
}

// The conversion of one pixel, inlined into the loops below.
inline void ConvertPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    // The coefficients are exact in millionths, so integer arithmetic gives
    // the rounding of the exact values on every machine.  The chroma sums
    // stay within 0.5e6 ... 255.5e6, never negative.
    const int32_t R = r, G = g, B = b;
    *y = RoundMillionths(299000 * R + 587000 * G + 114000 * B);
    *cb = RoundMillionths(128000000 - 168736 * R - 331264 * G + 500000 * B);
    *cr = RoundMillionths(128000000 + 500000 * R - 418688 * G - 81312 * B);
}

// YCbCr of an interleaved image.  The channel count as a constant and plain
// output pointers (byte stores may alias anything else) let the compiler
// vectorise the row, which takes a third of the time of the strided loop.
template <int Channels>
void ConvertRows(const StridedPlane& first, int32_t width, int32_t height, uint8_t* const out[3]) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = first.data + static_cast<ptrdiff_t>(y) * first.rowStride;
        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* out0 = out[0] + base;
        uint8_t* out1 = out[1] + base;
        uint8_t* out2 = out[2] + base;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = row + static_cast<ptrdiff_t>(x) * Channels;
            ConvertPixel(pixel[0], pixel[1], pixel[2], out0 + x, out1 + x, out2 + x);
        }
    }
}

}  // namespace

void RgbToYCbCr(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    ConvertPixel(r, g, b, y, cb, cr);
}

void InterleavedPlanes(const uint8_t* pixels, int32_t width, int32_t channels,
                       StridedPlane out[3]) {
    const ptrdiff_t rowStride = static_cast<ptrdiff_t>(width) * channels;
    for (int p = 0; p < 3; ++p)
        out[p] = StridedPlane{channels < 3 ? pixels : pixels + p, rowStride, channels};
}

void GatherPlanes(const StridedPlane source[3], int32_t width, int32_t height,
                  PlaneKind kind, ContiguousPlanes& out) {
    const size_t area = Area(width, height);
    const bool grey = SameView(source[0], source[1]) && SameView(source[0], source[2]);
    if (kind == PlaneKind::YCbCr && !grey) {
        for (auto& plane : out.owned) plane.resize(area);
        for (int p = 0; p < 3; ++p) out.planes[p] = out.owned[p].data();
        if (Interleaved(source)) {
            uint8_t* const converted[3] = {out.owned[0].data(), out.owned[1].data(), out.owned[2].data()};
            if (source[0].columnStride == 3)
                ConvertRows<3>(source[0], width, height, converted);
            else
                ConvertRows<4>(source[0], width, height, converted);
            return;
        }
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* rows[3];
            for (int p = 0; p < 3; ++p)
                rows[p] = source[p].data + static_cast<ptrdiff_t>(y) * source[p].rowStride;
            const size_t base = static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int32_t x = 0; x < width; ++x) {
                uint8_t rgb[3];
                for (int p = 0; p < 3; ++p)
                    rgb[p] = rows[p][static_cast<ptrdiff_t>(x) * source[p].columnStride];
                ConvertPixel(rgb[0], rgb[1], rgb[2], &out.owned[0][base + x],
                             &out.owned[1][base + x], &out.owned[2][base + x]);
            }
        }
        return;
    }
    if (Interleaved(source)) {
        uint8_t* split[3];
        for (int p = 0; p < 3; ++p) {
            out.owned[p].resize(area);
            split[p] = out.owned[p].data();
            out.planes[p] = split[p];
        }
        if (source[0].columnStride == 3)
            SplitRows<3>(source[0], width, height, split);
        else
            SplitRows<4>(source[0], width, height, split);
        return;
    }
    for (int p = 0; p < 3; ++p) {
        if (HasLibraryLayout(source[p], width)) {
            out.planes[p] = source[p].data;
            continue;
        }
        // A grey image hands the same view in for all three planes: copy once.
        bool shared = false;
        for (int q = 0; q < p && !shared; ++q) {
            if (SameView(source[p], source[q])) {
                out.planes[p] = out.planes[q];
                shared = true;
            }
        }
        if (shared) continue;
        out.owned[p].resize(area);
        CopyPlane(source[p], width, height, out.owned[p].data());
        out.planes[p] = out.owned[p].data();
    }
}

}  // namespace zefo
