// GetCornerPosition and GetCornerAdress on fuzzed images, phase images (as
// BuildPhaseImageSet fills them, or any bytes), corners, block sizes and
// flags.
//
// Properties: a corner outside the image or a block size below 1 is refused
// and the corner left as it was; otherwise the call succeeds and the corner
// stays or moves to the fixed point of a parent region inside the image; the
// planes and phase images are only read; the SIMD flag on and off give the
// same corner; the same call twice gives the same corner; with singlePlane 1
// nothing of planes 1 and 2 or of their phase images plays a part.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "zefo_obj.h"

namespace {
constexpr int32_t MaxSide = 160;
constexpr size_t HeaderBytes = 48;

struct Query {
    const uint8_t* planes[3];
    uint8_t* images[ZEFO_PHASE_IMAGE_COUNT];
    int32_t width, height, blockSize, singlePlane, useMmx;
};

struct Answer {
    int status;
    int x, y;
};

Answer Refine(const Query& q, int x, int y, int useMmx) {
    Answer a{0, x, y};
    a.status = GetCornerPosition(&a.x, &a.y, q.planes[0], q.planes[1], q.planes[2], q.images,
                                 q.width, q.height, q.blockSize, q.singlePlane, useMmx);
    return a;
}

// On one axis: the corner either stays, or is the fixed point 2 * block -
// parent of a parent region lying wholly inside the image; the block is the
// square of the block size centred on the corner, shifted in at the start
// of the axis and cut at its end.
bool FromParentInside(int64_t refined, int64_t start, int64_t side, int64_t blockSize) {
    if (refined == start) return true;
    const int64_t block = std::max<int64_t>(0, start - (blockSize >> 1));
    const int64_t extent = std::min(block + blockSize - 1, side - 1) - block + 1;
    const int64_t lastParent = 2 * (side / 2 - extent) + 1;
    if (lastParent < 0) return false;
    return refined <= 2 * block && refined >= 2 * block - lastParent;
}

bool Same(const Answer& a, const Answer& b) {
    return a.status == b.status && a.x == b.x && a.y == b.y;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size, 0};
    FuzzScene scene = ReadScene(in, MaxSide, HeaderBytes);
    const int32_t w = scene.width, h = scene.height;
    const int x = ReadSetting(in, 0, w - 1);
    const int y = ReadSetting(in, 0, h - 1);
    const int blockSize = ReadSetting(in, 1, 40);
    const int singlePlane = ReadSetting(in, -1, 1);
    const int useMmx = ReadSetting(in, 0, 1);
    const uint8_t imageStyle = in.Byte() % 3;
    const std::vector<uint8_t> tail = FuzzReader{data, size, HeaderBytes}.Tail();

    const size_t quarter = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
    ExactBuffer images[ZEFO_PHASE_IMAGE_COUNT];
    Query q{{scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()},
            {},
            w,
            h,
            blockSize,
            singlePlane,
            useMmx};
    for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) {
        images[i] = MakeBuffer(quarter, static_cast<uint8_t>(17 * i));
        q.images[i] = images[i].bytes.get();
        if (imageStyle == 1)
            for (size_t k = 0; k < quarter; ++k) q.images[i][k] = TiledByte(tail, k * 12 + i);
    }
    if (imageStyle == 0) {
        const ImagePlanes planes{q.planes[0], q.planes[1], q.planes[2]};
        FUZZ_REQUIRE(BuildPhaseImageSet(&planes, w, h, q.images) == ZEFO_OK);
    }
    const std::vector<uint8_t> planeCopies[3] = {scene.planes[0], scene.planes[1], scene.planes[2]};
    std::vector<uint8_t> imageCopies[ZEFO_PHASE_IMAGE_COUNT];
    for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i)
        imageCopies[i].assign(q.images[i], q.images[i] + quarter);

    const Answer first = Refine(q, x, y, useMmx);
    const bool inside = x >= 0 && x < w && y >= 0 && y < h;
    if (!inside || blockSize < 1) {
        FUZZ_REQUIRE(first.status == ZEFO_INVALID_ARGUMENT);
    } else {
        FUZZ_REQUIRE(first.status == ZEFO_OK);
    }
    if (first.status == ZEFO_OK) {
        FUZZ_REQUIRE(FromParentInside(first.x, x, w, blockSize) && FromParentInside(first.y, y, h, blockSize));
    } else {
        FUZZ_REQUIRE(first.x == x && first.y == y);
    }

    FUZZ_REQUIRE(Same(Refine(q, x, y, useMmx > 0 ? 0 : 1), first));
    FUZZ_REQUIRE(Same(Refine(q, x, y, useMmx), first));

    const int adress = GetCornerAdress(nullptr, nullptr, x, y, q.planes[0], q.planes[1],
                                       q.planes[2], q.images, w, h, blockSize, singlePlane, useMmx);
    FUZZ_REQUIRE(adress == ZEFO_OK || adress == ZEFO_INVALID_ARGUMENT);
    if (first.status == ZEFO_OK) FUZZ_REQUIRE(adress == ZEFO_OK);

    for (int p = 0; p < 3; ++p) FUZZ_REQUIRE(scene.planes[p] == planeCopies[p]);
    for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i)
        FUZZ_REQUIRE(std::vector<uint8_t>(q.images[i], q.images[i] + quarter) == imageCopies[i]);

    if (singlePlane == 1) {
        // Planes 1 and 2 and their phase images become unrelated bytes.
        std::vector<uint8_t> other[2] = {scene.planes[1], scene.planes[2]};
        for (auto& plane : other)
            for (auto& v : plane) v = static_cast<uint8_t>(~v * 37 + 11);
        Query changed = q;
        changed.planes[1] = other[0].data();
        changed.planes[2] = other[1].data();
        for (int i = 4; i < ZEFO_PHASE_IMAGE_COUNT; ++i)
            for (size_t k = 0; k < quarter; ++k) changed.images[i][k] ^= static_cast<uint8_t>(0x5A + k);
        FUZZ_REQUIRE(Same(Refine(changed, x, y, useMmx), first));
    }
    return 0;
}
