// BoundaryFitting on fuzzed sizes, planes, masks, boxes, size codes and modes.
//
// Properties: the call succeeds on every valid size; the planes and the box
// are only read; the mask comes back 0/1; an empty mask stays empty; and the
// result equals that of the canonical form of the same request (the mask as
// 0/1, a box whose top-left x is negative replaced by no box, a size code
// outside 1..3 by 0, a mode outside 0..1 by 2), which for a request already
// canonical is the same call made twice.  The two calls run different SIMD
// paths (as detected, 128-bit lanes only, plain), which must not matter.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "zefo_obj.h"

int32_t zefo::SimdOverride() { return ForcedSimd(); }

namespace {
constexpr int32_t MaxSide = 256;
constexpr size_t HeaderBytes = 40;

struct Box {
    int topLeft[2];
    int bottomRight[2];
};

Box ReadBox(FuzzReader& in, int32_t width, int32_t height) {
    const uint8_t style = in.Byte() % 4;
    if (style == 0) return Box{{-1, -1}, {-1, -1}};
    if (style == 1) {
        const int x0 = static_cast<int>(ReadCoordinate(in, width));
        const int y0 = static_cast<int>(ReadCoordinate(in, height));
        const int x1 = static_cast<int>(ReadCoordinate(in, width));
        const int y1 = static_cast<int>(ReadCoordinate(in, height));
        return Box{{x0, y0}, {x1, y1}};
    }
    Box box{{ReadSetting(in, -width, 2 * width), ReadSetting(in, -height, 2 * height)},
            {ReadSetting(in, -width, 2 * width), ReadSetting(in, -height, 2 * height)}};
    if (style == 3 && box.topLeft[0] >= 0) box.topLeft[0] = -1 - box.topLeft[0];
    return box;
}

std::vector<uint8_t> Fit(std::vector<uint8_t> mask, const ImagePlanes& planes, int32_t width,
                         int32_t height, const Box& box, int sizeCode, int mode) {
    Box passed = box;
    const int status = BoundaryFitting(mask.data(), &planes, width, height, passed.topLeft,
                                       passed.bottomRight, sizeCode, mode);
    FUZZ_REQUIRE(status == ZEFO_OK);
    FUZZ_REQUIRE(passed.topLeft[0] == box.topLeft[0] && passed.topLeft[1] == box.topLeft[1] &&
                 passed.bottomRight[0] == box.bottomRight[0] &&
                 passed.bottomRight[1] == box.bottomRight[1]);
    return mask;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size, 0};
    const FuzzScene scene = ReadScene(in, MaxSide, HeaderBytes);
    const Box box = ReadBox(in, scene.width, scene.height);
    const int sizeCode = ReadSetting(in, -1, 4);
    const int mode = ReadSetting(in, -1, 2);
    const uint8_t simd = in.Byte() % 3;

    const std::vector<uint8_t> copies[3] = {scene.planes[0], scene.planes[1], scene.planes[2]};
    const ImagePlanes planes{scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()};

    ForcedSimd() = SimdChoices[simd];
    const std::vector<uint8_t> fitted =
        Fit(scene.mask, planes, scene.width, scene.height, box, sizeCode, mode);
    FUZZ_REQUIRE(OnlyZeroOne(fitted));
    for (int p = 0; p < 3; ++p) FUZZ_REQUIRE(scene.planes[p] == copies[p]);
    if (AllZero(scene.mask)) FUZZ_REQUIRE(AllZero(fitted));

    const Box canonicalBox = box.topLeft[0] < 0 ? Box{{-1, -1}, {-1, -1}} : box;
    const int canonicalSize = sizeCode >= 1 && sizeCode <= 3 ? sizeCode : 0;
    const int canonicalMode = mode == 0 || mode == 1 ? mode : 2;
    ForcedSimd() = SimdChoices[(simd + 1) % 3];
    const std::vector<uint8_t> again = Fit(Normalized(scene.mask), planes, scene.width,
                                           scene.height, canonicalBox, canonicalSize, canonicalMode);
    FUZZ_REQUIRE(again == fitted);
    return 0;
}
