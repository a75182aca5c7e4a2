// BuildPhaseImageSet, and the phase builders behind it, on fuzzed sizes and
// planes.
//
// Properties: the export succeeds on every valid size, reads only the planes
// and fills each of the twelve images with exactly the rounded 2:1
// reductions (checked against a direct computation, and within the images'
// exact sizes); the plane and mask builders give the same bytes on every
// SIMD path, match the direct computation, and leave phases 1 to 3 alone
// when asked for phase 0 only.
#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "base/simd_select.h"
#include "fuzz_input.h"
#include "zefo_obj.h"

using namespace zefo;

namespace {
constexpr int32_t MaxSide = 320;
constexpr size_t HeaderBytes = 40;
constexpr uint8_t Untouched = 0xA5;

// The reduction of phase q at (x, y): the cell's pixels that lie inside the
// even part of the image, averaged (planes) or voted (masks).
uint8_t Reduced(const std::vector<uint8_t>& source, int32_t width, int32_t height, int32_t q,
                int32_t x, int32_t y, bool mask) {
    const int32_t evenWidth = width / 2 * 2, evenHeight = height / 2 * 2;
    const int32_t column = 2 * x + (q & 1), row = 2 * y + (q >> 1);
    int32_t sum = 0, count = 0;
    for (int32_t r = row; r <= row + 1 && r < evenHeight; ++r)
        for (int32_t c = column; c <= column + 1 && c < evenWidth; ++c) {
            sum += source[static_cast<size_t>(r) * width + c];
            ++count;
        }
    if (count == 1) return static_cast<uint8_t>(sum);
    if (mask) return count == 4 ? sum >= 3 : sum >= 2;
    return static_cast<uint8_t>(count == 4 ? (sum + 2) >> 2 : (sum + 1) >> 1);
}

bool MatchesReduction(const uint8_t* image, const std::vector<uint8_t>& source, int32_t width,
                      int32_t height, int32_t q, bool averaging, bool mask) {
    const int32_t wq = width / 2, hq = height / 2;
    for (int32_t y = 0; y < hq; ++y)
        for (int32_t x = 0; x < wq; ++x) {
            const uint8_t expected = averaging ? Reduced(source, width, height, q, x, y, mask)
                                               : source[static_cast<size_t>(2 * y) * width + 2 * x];
            if (image[static_cast<size_t>(y) * wq + x] != expected) return false;
        }
    return true;
}

struct PhaseSet {
    ExactBuffer images[4];
    uint8_t* pointers[4];
};

PhaseSet MakeSet(size_t quarter) {
    PhaseSet set;
    for (int q = 0; q < 4; ++q) {
        set.images[q] = MakeBuffer(quarter, Untouched);
        set.pointers[q] = set.images[q].bytes.get();
    }
    return set;
}

// Runs the plane builder, or for a mask the mask builder, of a level.
void Build(SimdLevel level, bool mask, const std::vector<uint8_t>& source, PhaseSet* out,
           int32_t width, int32_t height, bool averaging, bool phaseZeroOnly) {
    const KernelTable kernels = KernelsFor(level);
    const auto build = mask ? kernels.buildMaskPhases : kernels.buildPhaseImages;
    build(source.data(), out->pointers, width, height, averaging, phaseZeroOnly);
}

// One builder plain, with 128-bit lanes and as the processor allows (wider
// lanes where it has them): equal bytes, the direct reduction wherever it is
// defined, phases 1 to 3 untouched with phase 0 only.
void CheckBuilder(bool mask, const std::vector<uint8_t>& source, int32_t width, int32_t height,
                  bool averaging, bool phaseZeroOnly) {
    const size_t quarter = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
    const std::vector<uint8_t> copy = source;
    PhaseSet plain = MakeSet(quarter), narrow = MakeSet(quarter), wide = MakeSet(quarter);
    Build(SimdLevel::Plain, mask, source, &plain, width, height, averaging, phaseZeroOnly);
    Build(SimdLevel::Sse2, mask, source, &narrow, width, height, averaging, phaseZeroOnly);
    Build(SelectSimdLevel(DetectMmx()), mask, source, &wide, width, height, averaging,
          phaseZeroOnly);
    FUZZ_REQUIRE(source == copy);
    const ExactBuffer untouched = MakeBuffer(quarter, Untouched);
    for (int q = 0; q < 4; ++q) {
        FUZZ_REQUIRE(SameBytes(plain.images[q], narrow.images[q]));
        FUZZ_REQUIRE(SameBytes(plain.images[q], wide.images[q]));
        if (phaseZeroOnly && q > 0) {
            FUZZ_REQUIRE(SameBytes(plain.images[q], untouched));
        } else if (averaging || q == 0) {
            FUZZ_REQUIRE(MatchesReduction(plain.pointers[q], source, width, height, q, averaging,
                                          mask));
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size, 0};
    const FuzzScene scene = ReadScene(in, MaxSide, HeaderBytes);
    const int32_t w = scene.width, h = scene.height;
    const bool averaging = in.Byte() % 2 != 0;
    const bool phaseZeroOnly = in.Byte() % 2 != 0;

    const size_t quarter = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
    ExactBuffer images[ZEFO_PHASE_IMAGE_COUNT];
    unsigned char* pointers[ZEFO_PHASE_IMAGE_COUNT];
    for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) {
        images[i] = MakeBuffer(quarter, Untouched);
        pointers[i] = images[i].bytes.get();
    }
    const std::vector<uint8_t> copies[3] = {scene.planes[0], scene.planes[1], scene.planes[2]};
    const ImagePlanes planes{scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()};
    FUZZ_REQUIRE(BuildPhaseImageSet(&planes, w, h, pointers) == ZEFO_OK);
    for (int p = 0; p < 3; ++p) {
        FUZZ_REQUIRE(scene.planes[p] == copies[p]);
        for (int q = 0; q < 4; ++q)
            FUZZ_REQUIRE(MatchesReduction(pointers[4 * p + q], scene.planes[p], w, h, q, true, false));
    }

    // The internal builders take images of at least 2 x 2 pixels.
    if (w < 2 || h < 2) return 0;
    CheckBuilder(false, scene.planes[0], w, h, averaging, phaseZeroOnly);
    CheckBuilder(true, Normalized(scene.mask), w, h, averaging, phaseZeroOnly);
    return 0;
}
