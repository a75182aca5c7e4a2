// Turns a fuzz input into an image scene (sizes, planes, a mask, settings)
// and holds the checks the targets share.  Every byte string decodes to a
// valid scene; reading past the end yields zeros, so short inputs are fine.
#ifndef ZEFO_FUZZ_FUZZ_INPUT_H
#define ZEFO_FUZZ_FUZZ_INPUT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/simd_select.h"
#include "support/synthetic.h"

// A violated property ends the run so that libFuzzer keeps the input.
[[noreturn]] inline void FuzzFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "property violated: %s (%s:%d)\n", condition, file, line);
    std::abort();
}
#define FUZZ_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : FuzzFailure(#condition, __FILE__, __LINE__))

// The SIMD choice for whole driver calls.  A target that compares the paths
// defines SimdOverride to answer this, replacing the library's weak default.
inline int32_t& ForcedSimd() {
    static int32_t choice = zefo::SimdAsDetected;
    return choice;
}
constexpr int32_t SimdChoices[] = {zefo::SimdAsDetected, zefo::SimdForceNarrow, zefo::SimdForcePlain};

struct FuzzReader {
    const uint8_t* data;
    size_t size;
    size_t pos;

    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint32_t U16() { return Byte() | (static_cast<uint32_t>(Byte()) << 8); }
    uint32_t U32() { return U16() | (U16() << 16); }
    // What is left after the header: raw pixels for the styles that use it.
    std::vector<uint8_t> Tail() const {
        return pos < size ? std::vector<uint8_t>(data + pos, data + size) : std::vector<uint8_t>();
    }
};

// One side of an image: mostly small (1..64), sometimes up to maxSide; a
// second flag rounds it to a multiple of 16, where the grouped SIMD builders
// take over.
inline int32_t ReadSide(FuzzReader& in, int32_t maxSide) {
    const uint8_t b = in.Byte();
    int32_t side;
    if ((b & 0x80) == 0) {
        side = 1 + (b & 0x3F);
    } else {
        side = 1 + static_cast<int32_t>((((b & 0x3Fu) << 8) | in.Byte()) % static_cast<uint32_t>(maxSide));
    }
    if ((b & 0x40) != 0 && side >= 16) side -= side % 16;
    return side;
}

// A 32-bit setting: usually in [lo, hi], sometimes a value near the 32-bit
// limits or any value at all.
inline int32_t ReadSetting(FuzzReader& in, int32_t lo, int32_t hi) {
    static constexpr int32_t extremes[] = {
        INT32_MIN,  INT32_MIN + 1, -1073741824, -65536, -32768, -1000, -17, -16, -3,  -2,
        -1,         0,             1,           2,      3,      4,     5,   8,   15,  16,
        17,         31,            32,          33,     255,    256,   32767, 32768, 65535,
        INT32_MAX - 1, INT32_MAX};
    const uint8_t b = in.Byte();
    if (b < 0xC0) {
        const int64_t span = static_cast<int64_t>(hi) - lo + 1;
        return static_cast<int32_t>(lo + static_cast<int64_t>(b) % span);
    }
    const size_t index = b - 0xC0u;
    if (index < sizeof extremes / sizeof extremes[0]) return extremes[index];
    return static_cast<int32_t>(in.U32());
}

inline uint8_t TiledByte(const std::vector<uint8_t>& tail, size_t index) {
    return tail.empty() ? 0 : tail[index % tail.size()];
}

// A coordinate from one byte, reaching a quarter of the side beyond the image.
inline double ReadCoordinate(FuzzReader& in, int32_t side) {
    return -side / 4.0 + in.Byte() * (side * 1.5 + 1.0) / 256.0;
}

// The object's true shape as a 0/1 mask: a rectangle, an ellipse, a triangle
// or a quadrilateral, possibly crossing the image border.
inline std::vector<uint8_t> ReadShape(FuzzReader& in, int32_t width, int32_t height) {
    const uint8_t kind = in.Byte() % 4;
    if (kind == 0) {
        const double x0 = ReadCoordinate(in, width), y0 = ReadCoordinate(in, height);
        const double x1 = ReadCoordinate(in, width), y1 = ReadCoordinate(in, height);
        return RectangleMask(width, height, static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                             static_cast<int32_t>(x1), static_cast<int32_t>(y1));
    }
    if (kind == 1) {
        const double cx = ReadCoordinate(in, width), cy = ReadCoordinate(in, height);
        const double rx = 0.5 + in.Byte() * width / 256.0, ry = 0.5 + in.Byte() * height / 256.0;
        return EllipseMask(width, height, cx, cy, rx, ry);
    }
    const size_t corners = kind == 2 ? 3 : 4;
    std::vector<double> xs(corners), ys(corners);
    for (size_t i = 0; i < corners; ++i) {
        xs[i] = ReadCoordinate(in, width);
        ys[i] = ReadCoordinate(in, height);
    }
    return PolygonMask(width, height, xs, ys);
}

struct FuzzScene {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> truth;
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> mask;
};

// Planes: a textured object over a textured background, raw bytes from the
// input, flat values, or noise.
inline void ReadPlanes(FuzzReader& in, FuzzScene& scene, const std::vector<uint8_t>& tail) {
    const size_t area = static_cast<size_t>(scene.width) * static_cast<size_t>(scene.height);
    const uint8_t style = in.Byte() % 4;
    const uint32_t seed = in.U32();
    const uint8_t level = in.Byte();
    if (style == 0) {
        TestImage image = RenderObject(scene.truth, scene.width, scene.height, seed, level % 24);
        for (int p = 0; p < 3; ++p) scene.planes[p] = std::move(image.planes[p]);
        return;
    }
    Rng rng(seed);
    for (int p = 0; p < 3; ++p) {
        scene.planes[p].assign(area, 0);
        for (size_t i = 0; i < area; ++i) {
            uint8_t v;
            if (style == 1) {
                v = TiledByte(tail, i * 3 + static_cast<size_t>(p));
            } else if (style == 2) {
                v = static_cast<uint8_t>(level + 40 * p);
            } else {
                v = static_cast<uint8_t>(rng.Next());
            }
            scene.planes[p][i] = v;
        }
    }
}

// The host's mask: the true shape grown, shrunk and moved; raw bits or raw
// bytes from the input; empty; full.  Its object pixels then hold 1, every
// nonzero byte value in turn, or one nonzero value.
inline void ReadMask(FuzzReader& in, FuzzScene& scene, const std::vector<uint8_t>& tail) {
    const int32_t w = scene.width, h = scene.height;
    const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);
    const uint8_t style = in.Byte() % 6;
    const uint8_t a = in.Byte(), b = in.Byte(), c = in.Byte();
    std::vector<uint8_t>& mask = scene.mask;
    if (style == 0) {
        mask = Morph(scene.truth, w, h, static_cast<int32_t>(a % 7) - 3);
        mask = Shift(mask, w, h, static_cast<int32_t>(b % 9) - 4, static_cast<int32_t>(c % 9) - 4);
    } else if (style == 1) {
        mask.assign(area, 0);
        for (size_t i = 0; i < area; ++i) mask[i] = (TiledByte(tail, i / 8 + a) >> (i % 8)) & 1;
    } else if (style == 2) {
        mask.assign(area, 0);
        for (size_t i = 0; i < area; ++i) mask[i] = TiledByte(tail, i + b);
        return;  // raw bytes stay as they are
    } else if (style == 3) {
        mask.assign(area, 0);
    } else if (style == 4) {
        mask.assign(area, 1);
    } else {
        mask = scene.truth;
    }
    const uint8_t values = in.Byte() % 3;
    size_t k = 0;
    for (auto& m : mask) {
        if (m == 0) continue;
        if (values == 1) m = static_cast<uint8_t>(1 + k++ % 255);
        if (values == 2) m = static_cast<uint8_t>(1 + c % 255);
    }
}

// Sizes, true shape, planes and mask, in that order.
inline FuzzScene ReadScene(FuzzReader& in, int32_t maxSide, size_t headerBytes) {
    FuzzScene scene;
    scene.width = ReadSide(in, maxSide);
    scene.height = ReadSide(in, maxSide);
    scene.truth = ReadShape(in, scene.width, scene.height);
    // The raw styles read the bytes after a fixed header so that the header
    // and the pixels mutate independently.
    FuzzReader rest = in;
    rest.pos = headerBytes;
    const std::vector<uint8_t> tail = rest.Tail();
    ReadPlanes(in, scene, tail);
    ReadMask(in, scene, tail);
    return scene;
}

inline bool OnlyZeroOne(const std::vector<uint8_t>& mask) {
    for (uint8_t m : mask)
        if (m > 1) return false;
    return true;
}

inline bool AllZero(const std::vector<uint8_t>& mask) {
    for (uint8_t m : mask)
        if (m != 0) return false;
    return true;
}

// Every nonzero byte as 1.
inline std::vector<uint8_t> Normalized(const std::vector<uint8_t>& mask) {
    std::vector<uint8_t> out(mask.size());
    for (size_t i = 0; i < mask.size(); ++i) out[i] = mask[i] != 0;
    return out;
}

// A heap block of exactly n bytes (a distinct non-null pointer also for n =
// 0), so that the sanitizer sees any access past its end.
struct ExactBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

inline ExactBuffer MakeBuffer(size_t size, uint8_t fill) {
    ExactBuffer buffer{std::unique_ptr<uint8_t[]>(new uint8_t[size]), size};
    if (size > 0) std::memset(buffer.bytes.get(), fill, size);
    return buffer;
}

inline bool SameBytes(const ExactBuffer& a, const ExactBuffer& b) {
    return a.size == b.size && (a.size == 0 || std::memcmp(a.bytes.get(), b.bytes.get(), a.size) == 0);
}

// Number of 8-connected regions of nonzero bytes, counting no further than
// limit; small images only.
inline int32_t CountRegions(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                            int32_t limit) {
    std::vector<uint8_t> seen(mask.size(), 0);
    std::vector<int32_t> stack;
    int32_t regions = 0;
    for (int32_t start = 0; start < width * height && regions < limit; ++start) {
        if (mask[start] == 0 || seen[start]) continue;
        ++regions;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const int32_t p = stack.back();
            stack.pop_back();
            const int32_t x = p % width, y = p / width;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t u = x + dx, v = y + dy;
                    if (u < 0 || v < 0 || u >= width || v >= height) continue;
                    const int32_t q = v * width + u;
                    if (mask[q] != 0 && !seen[q]) {
                        seen[q] = 1;
                        stack.push_back(q);
                    }
                }
        }
    }
    return regions;
}

#endif
