// CornerFitting on fuzzed sizes, planes and corner marks.
//
// Properties: the call succeeds on every valid size; the planes are only
// read; the mask comes back 0/1; a mask with fewer than two marks comes back
// empty; and the result depends only on which bytes are nonzero (the same
// marks as 0/1 give the same polygon, which for a 0/1 mask is the same call
// made twice), and not on the SIMD path that each of the two calls runs.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "zefo_obj.h"

int32_t zefo::SimdOverride() { return ForcedSimd(); }

namespace {
constexpr int32_t MaxSide = 200;
constexpr size_t HeaderBytes = 64;

// Up to ten small marks: squares of side 1..4, rings, or diagonal pairs.
std::vector<uint8_t> ReadMarks(FuzzReader& in, int32_t width, int32_t height) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const int32_t marks = in.Byte() % 11;
    for (int32_t k = 0; k < marks; ++k) {
        const int32_t cx = std::clamp(static_cast<int32_t>(ReadCoordinate(in, width)), 0, width - 1);
        const int32_t cy = std::clamp(static_cast<int32_t>(ReadCoordinate(in, height)), 0, height - 1);
        const uint8_t form = in.Byte();
        const uint8_t value = static_cast<uint8_t>(1 + in.Byte() % 255);
        const int32_t side = 1 + form % 4;
        for (int32_t dy = 0; dy < side + 1; ++dy)
            for (int32_t dx = 0; dx < side + 1; ++dx) {
                const int32_t x = cx + dx, y = cy + dy;
                if (x >= width || y >= height) continue;
                bool on;
                switch ((form >> 2) % 3) {
                    case 0: on = dx < side && dy < side; break;                          // square
                    case 1: on = dx == 0 || dy == 0 || dx == side || dy == side; break;  // ring
                    default: on = dx == dy; break;                                       // diagonal
                }
                if (on) mask[static_cast<size_t>(y) * width + x] = value;
            }
    }
    return mask;
}

std::vector<uint8_t> Fit(std::vector<uint8_t> mask, const ImagePlanes& planes, int32_t width,
                         int32_t height) {
    FUZZ_REQUIRE(CornerFitting(mask.data(), &planes, width, height) == ZEFO_OK);
    return mask;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size, 0};
    FuzzScene scene = ReadScene(in, MaxSide, HeaderBytes);
    if (in.Byte() % 2 == 0) scene.mask = ReadMarks(in, scene.width, scene.height);
    const uint8_t simd = in.Byte() % 3;

    const std::vector<uint8_t> copies[3] = {scene.planes[0], scene.planes[1], scene.planes[2]};
    const ImagePlanes planes{scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()};

    ForcedSimd() = SimdChoices[simd];
    const std::vector<uint8_t> fitted = Fit(scene.mask, planes, scene.width, scene.height);
    FUZZ_REQUIRE(OnlyZeroOne(fitted));
    for (int p = 0; p < 3; ++p) FUZZ_REQUIRE(scene.planes[p] == copies[p]);
    if (CountRegions(scene.mask, scene.width, scene.height, 2) < 2) FUZZ_REQUIRE(AllZero(fitted));

    ForcedSimd() = SimdChoices[(simd + 1) % 3];
    FUZZ_REQUIRE(Fit(Normalized(scene.mask), planes, scene.width, scene.height) == fitted);
    return 0;
}
