// ColourFitting on fuzzed sizes, planes, masks, boxes and options.
//
// Properties: a valid request succeeds and an option out of range is
// refused with the mask untouched; the planes are only read; the mask comes
// back 0/1; an empty mask stays empty; with a box in force (the coordinates
// may lie beyond the image), nothing outside
// it changes but for becoming 0/1; and the same request made twice (the
// second time with the mask already 0/1) gives the same mask.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "zefo_obj.h"

int32_t SimdOverride() { return ForcedSimd(); }

namespace {
constexpr int32_t MaxSide = 128;
constexpr size_t HeaderBytes = 40;

bool InRange(int value, int lo, int hi) { return value >= lo && value <= hi; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size, 0};
    const FuzzScene scene = ReadScene(in, MaxSide, HeaderBytes);
    const bool boxed = in.Byte() % 2 == 1;
    int topLeft[2] = {-1, -1};
    int bottomRight[2] = {-1, -1};
    if (boxed) {
        topLeft[0] = static_cast<int>(ReadCoordinate(in, scene.width));
        topLeft[1] = static_cast<int>(ReadCoordinate(in, scene.height));
        bottomRight[0] = static_cast<int>(ReadCoordinate(in, scene.width));
        bottomRight[1] = static_cast<int>(ReadCoordinate(in, scene.height));
    }
    const ColourOptions options{ReadSetting(in, -1, 40), ReadSetting(in, -1, 60),
                                ReadSetting(in, -1, ZEFO_COLOUR_MAX_ITERATIONS + 1)};
    const bool valid = InRange(options.bandWidth, 0, 1024) &&
                       InRange(options.smoothness, 0, ZEFO_COLOUR_MAX_SMOOTHNESS) &&
                       InRange(options.iterations, 0, ZEFO_COLOUR_MAX_ITERATIONS);

    const std::vector<uint8_t> copies[3] = {scene.planes[0], scene.planes[1], scene.planes[2]};
    const ImagePlanes planes{scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()};
    std::vector<uint8_t> fitted = scene.mask;
    const int status = ColourFitting(fitted.data(), &planes, scene.width, scene.height, topLeft,
                                     bottomRight, &options);
    for (int p = 0; p < 3; ++p) FUZZ_REQUIRE(scene.planes[p] == copies[p]);
    if (!valid) {
        FUZZ_REQUIRE(status == ZEFO_INVALID_ARGUMENT);
        FUZZ_REQUIRE(fitted == scene.mask);
        return 0;
    }
    FUZZ_REQUIRE(status == ZEFO_OK);
    FUZZ_REQUIRE(OnlyZeroOne(fitted));
    if (AllZero(scene.mask)) FUZZ_REQUIRE(AllZero(fitted));
    const std::vector<uint8_t> normalized = Normalized(scene.mask);
    // The box is in force when all four values are at least 0.
    if (topLeft[0] >= 0 && topLeft[1] >= 0 && bottomRight[0] >= 0 && bottomRight[1] >= 0) {
        for (int32_t y = 0; y < scene.height; ++y) {
            for (int32_t x = 0; x < scene.width; ++x) {
                const bool inside = x >= topLeft[0] && x <= bottomRight[0] && y >= topLeft[1] &&
                                    y <= bottomRight[1];
                const size_t i = static_cast<size_t>(y) * scene.width + x;
                if (!inside) FUZZ_REQUIRE(fitted[i] == normalized[i]);
            }
        }
    }
    std::vector<uint8_t> again = normalized;
    FUZZ_REQUIRE(ColourFitting(again.data(), &planes, scene.width, scene.height, topLeft,
                               bottomRight, &options) == ZEFO_OK);
    FUZZ_REQUIRE(again == fitted);
    return 0;
}
