// OpenMask on fuzzed sizes, masks and radii.
//
// Properties: the opening succeeds, returns 0/1 and never adds an object
// pixel, whatever the bytes; on a 0/1 mask it equals its definition (a pixel
// stays object exactly when some (2r+1) square of object pixels lying wholly
// inside the image covers it), computed here directly; the same call twice
// gives the same mask.
#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "fuzz_input.h"
#include "smoothing/opening.h"

using namespace zefo;

namespace {
constexpr int32_t MaxSide = 320;
constexpr size_t HeaderBytes = 40;

// Sums over rectangles of a 0/1 image, clipped to the image.
struct BoxSums {
    int32_t width, height;
    std::vector<int32_t> table;  // (width + 1) x (height + 1)

    BoxSums(const std::vector<uint8_t>& image, int32_t w, int32_t h)
        : width(w), height(h), table(static_cast<size_t>(w + 1) * (h + 1), 0) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                At(x + 1, y + 1) = (image[static_cast<size_t>(y) * w + x] != 0) + At(x, y + 1) +
                                   At(x + 1, y) - At(x, y);
    }
    int32_t& At(int32_t x, int32_t y) { return table[static_cast<size_t>(y) * (width + 1) + x]; }
    int32_t Sum(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        x0 = x0 < 0 ? 0 : x0;
        y0 = y0 < 0 ? 0 : y0;
        x1 = x1 >= width ? width - 1 : x1;
        y1 = y1 >= height ? height - 1 : y1;
        if (x0 > x1 || y0 > y1) return 0;
        return At(x1 + 1, y1 + 1) - At(x0, y1 + 1) - At(x1 + 1, y0) + At(x0, y0);
    }
};

std::vector<uint8_t> Opening(const std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t r) {
    const int32_t side = 2 * r + 1;
    BoxSums object(mask, w, h);
    std::vector<uint8_t> eroded(mask.size(), 0);
    for (int32_t y = r; y + r < h; ++y)
        for (int32_t x = r; x + r < w; ++x)
            eroded[static_cast<size_t>(y) * w + x] = object.Sum(x - r, y - r, x + r, y + r) == side * side;
    BoxSums centres(eroded, w, h);
    std::vector<uint8_t> opened(mask.size(), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            opened[static_cast<size_t>(y) * w + x] = centres.Sum(x - r, y - r, x + r, y + r) > 0;
    return opened;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size, 0};
    const FuzzScene scene = ReadScene(in, MaxSide, HeaderBytes);
    const int32_t w = scene.width, h = scene.height;
    // The fitting always opens with radius 2; the other radii check that the
    // radius is honoured.
    static constexpr int32_t radii[] = {2, 2, 2, 2, 2, 0, 1, 3};
    const int32_t r = radii[in.Byte() % 8];

    // The kernels of a call on this processor, and the plain ones.
    const KernelTable kernels = SelectKernels(DetectMmx());
    std::vector<uint8_t> opened = scene.mask;
    FUZZ_REQUIRE(OpenMask(kernels, opened.data(), w, h, r) == Status::Done);
    FUZZ_REQUIRE(OnlyZeroOne(opened));
    for (size_t i = 0; i < opened.size(); ++i) FUZZ_REQUIRE(opened[i] == 0 || scene.mask[i] != 0);
    if (OnlyZeroOne(scene.mask)) FUZZ_REQUIRE(opened == Opening(scene.mask, w, h, r));

    std::vector<uint8_t> again = scene.mask;
    FUZZ_REQUIRE(OpenMask(KernelsFor(SimdLevel::Plain), again.data(), w, h, r) == Status::Done);
    FUZZ_REQUIRE(again == opened);
    return 0;
}
