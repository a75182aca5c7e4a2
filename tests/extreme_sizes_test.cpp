// The exports at the edges of what a host can pass: sizes whose byte counts
// do not fit in 32 bits, canvases that would grow past them, images one
// pixel wide or high, a canvas wider than 16-bit run lengths could hold,
// boxes far outside the image, every size code and mode, and masks holding
// every byte value.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/synthetic.h"
#include "zefo_obj.h"

namespace {

struct Scene {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> planes[3];
    ImagePlanes Planes() const { return {planes[0].data(), planes[1].data(), planes[2].data()}; }
};

Scene Render(const std::vector<uint8_t>& truth, int32_t width, int32_t height, uint64_t seed) {
    TestImage image = RenderObject(truth, width, height, seed, 5);
    return Scene{width, height, {image.planes[0], image.planes[1], image.planes[2]}};
}

bool OnlyZeroOne(const std::vector<uint8_t>& mask) {
    return std::all_of(mask.begin(), mask.end(), [](uint8_t m) { return m <= 1; });
}

const int kNoBox[2] = {-1, -1};

// Fits a copy of mask and checks what holds for every accepted call: success,
// a 0/1 result, the planes and the box only read.
std::vector<uint8_t> Fit(const std::vector<uint8_t>& mask, const Scene& scene, const int* topLeft,
                         const int* bottomRight, int sizeCode, int mode) {
    std::vector<uint8_t> out = mask;
    const Scene before = scene;
    const int box[4] = {topLeft[0], topLeft[1], bottomRight[0], bottomRight[1]};
    const ImagePlanes planes = scene.Planes();
    EXPECT_EQ(BoundaryFitting(out.data(), &planes, scene.width, scene.height, topLeft, bottomRight,
                              sizeCode, mode),
              ZEFO_OK);
    EXPECT_TRUE(OnlyZeroOne(out));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(scene.planes[p], before.planes[p]);
    EXPECT_EQ(topLeft[0], box[0]);
    EXPECT_EQ(topLeft[1], box[1]);
    EXPECT_EQ(bottomRight[0], box[2]);
    EXPECT_EQ(bottomRight[1], box[3]);
    return out;
}

std::vector<uint8_t> FitCornerMarks(const std::vector<uint8_t>& marks, const Scene& scene) {
    std::vector<uint8_t> out = marks;
    const ImagePlanes planes = scene.Planes();
    EXPECT_EQ(CornerFitting(out.data(), &planes, scene.width, scene.height), ZEFO_OK);
    EXPECT_TRUE(OnlyZeroOne(out));
    return out;
}

// Phase images of exactly their size, each its own heap block (a distinct
// pointer also when empty), so that any write beyond them is seen.
struct PhaseImages {
    std::unique_ptr<uint8_t[]> blocks[ZEFO_PHASE_IMAGE_COUNT];
    unsigned char* pointers[ZEFO_PHASE_IMAGE_COUNT];
    size_t size;
    explicit PhaseImages(size_t bytes, uint8_t fill = 0) : size(bytes) {
        for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) {
            blocks[i].reset(new uint8_t[bytes]);
            std::fill_n(blocks[i].get(), bytes, fill);
            pointers[i] = blocks[i].get();
        }
    }
    bool AllEqual(uint8_t value) const {
        for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i)
            if (!std::all_of(pointers[i], pointers[i] + size, [&](uint8_t b) { return b == value; }))
                return false;
        return true;
    }
};

// Sizes that no host buffer can have: every export refuses them from the
// sizes alone, so the small buffers passed here are neither read past nor
// written.
TEST(ExtremeSizes, SizesWithoutA32BitByteCountAreRefusedUntouched) {
    struct Case {
        const char* name;
        int32_t width, height;
    };
    const Case cases[] = {
        {"zero width", 0, 7},
        {"zero height", 7, 0},
        {"negative width", -1, 7},
        {"both negative with a small positive product", -4, -4},
        {"both most negative", INT32_MIN, INT32_MIN},
        {"most negative times minus one", INT32_MIN, -1},
        {"area of exactly 2^31", 65536, 32768},
        {"area just past the limit", 46341, 46341},
        {"area that wraps to 65536 in 32 bits", 65536, 65537},
        {"area that wraps to -1 in 32 bits", 65537, 65535},
        {"widest image two rows high", INT32_MAX, 2},
        {"tallest image two columns wide", 2, INT32_MAX},
        {"largest sizes", INT32_MAX, INT32_MAX},
    };
    constexpr size_t kBytes = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mask(kBytes, 1), plane(kBytes, 9);
        const ImagePlanes planes{plane.data(), plane.data(), plane.data()};
        PhaseImages images(kBytes, 0x5A);

        EXPECT_EQ(BoundaryFitting(mask.data(), &planes, c.width, c.height, kNoBox, kNoBox, 3, 2),
                  ZEFO_INVALID_ARGUMENT);
        EXPECT_EQ(CornerFitting(mask.data(), &planes, c.width, c.height), ZEFO_INVALID_ARGUMENT);
        EXPECT_EQ(mask, std::vector<uint8_t>(kBytes, 1));

        EXPECT_EQ(BuildPhaseImageSet(&planes, c.width, c.height, images.pointers),
                  ZEFO_INVALID_ARGUMENT);
        int x = 1, y = 1;
        EXPECT_EQ(GetCornerPosition(&x, &y, plane.data(), plane.data(), plane.data(), images.pointers,
                                    c.width, c.height, 16, 0, 1),
                  ZEFO_INVALID_ARGUMENT);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 1);
        EXPECT_EQ(GetCornerAdress(nullptr, nullptr, 1, 1, plane.data(), plane.data(), plane.data(),
                                  images.pointers, c.width, c.height, 16, 0, 1),
                  ZEFO_INVALID_ARGUMENT);
        EXPECT_TRUE(images.AllEqual(0x5A));
        EXPECT_EQ(plane, std::vector<uint8_t>(kBytes, 9));
    }
}

// Read-only address space of the given size that costs no memory: every
// page reads as zero until written.
struct ZeroPages {
    void* base = MAP_FAILED;
    size_t size = 0;
    explicit ZeroPages(size_t bytes) : size(bytes) {
        base = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~ZeroPages() {
        if (base != MAP_FAILED) munmap(base, size);
    }
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;
    uint8_t* bytes() const { return static_cast<uint8_t*>(base); }
    // Sets the first byte, then makes the whole range read-only again, so
    // that any later write faults.
    bool SetFirstByte(uint8_t value) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (mprotect(base, page, PROT_READ | PROT_WRITE) != 0) return false;
        bytes()[0] = value;
        return mprotect(base, page, PROT_READ) == 0;
    }
};

// Images whose own byte counts fit in 32 bits but whose working canvas, once
// the margins around an object at the top-left corner are added, does not:
// the fittings refuse them instead of computing a wrapped size, and never
// write into the mask (it is mapped read-only; a write would fault).
TEST(ExtremeSizes, CanvasGrowingPast32BitsIsRefused) {
    struct Case {
        const char* name;
        int32_t width, height;
    };
    const Case cases[] = {
        {"widest possible row: width plus margin overflows", INT32_MAX, 1},
        {"square just inside the limit", 46340, 46340},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t bytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
        ZeroPages mask(bytes), plane(bytes);
        if (mask.base == MAP_FAILED || plane.base == MAP_FAILED || !mask.SetFirstByte(1))
            GTEST_SKIP() << "no address space for a " << bytes << "-byte mapping";
        const ImagePlanes planes{plane.bytes(), plane.bytes(), plane.bytes()};
        EXPECT_EQ(BoundaryFitting(mask.bytes(), &planes, c.width, c.height, kNoBox, kNoBox, 3, 0),
                  ZEFO_INVALID_ARGUMENT);
        EXPECT_EQ(CornerFitting(mask.bytes(), &planes, c.width, c.height), ZEFO_INVALID_ARGUMENT);
        EXPECT_EQ(mask.bytes()[0], 1);
    }
}

// Images one pixel wide or high, up to a 100000-pixel row: every mode and
// size code fits, the corner queries keep their corner (a one-pixel side
// leaves the phase images empty, so no parent region exists) and the phase
// image builder writes nothing.
TEST(ExtremeSizes, OnePixelWideOrHighImages) {
    struct Case {
        int32_t width, height;
    };
    const Case cases[] = {{1, 1}, {2, 1}, {1, 2}, {3, 1}, {1, 37}, {64, 1}, {1, 64}, {100000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const int32_t length = std::max(c.width, c.height);
        // An object over the middle third and one touching the first pixel.
        std::vector<uint8_t> truth(static_cast<size_t>(length), 0);
        for (int32_t i = length / 3; i < 2 * length / 3; ++i) truth[static_cast<size_t>(i)] = 1;
        truth[0] = 1;
        const Scene scene = Render(truth, c.width, c.height, 3);
        std::vector<uint8_t> rough = truth;
        for (int32_t i = std::max(0, length / 3 - 2); i < length / 3; ++i) rough[static_cast<size_t>(i)] = 1;

        for (int mode : {0, 1, 2})
            for (int sizeCode : {0, 1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " size code " << sizeCode);
                Fit(rough, scene, kNoBox, kNoBox, sizeCode, mode);
                const int topLeft[2] = {0, 0}, bottomRight[2] = {c.width - 1, c.height - 1};
                Fit(rough, scene, topLeft, bottomRight, sizeCode, mode);
            }

        std::vector<uint8_t> marks(static_cast<size_t>(length), 0);
        marks[0] = 1;
        marks[static_cast<size_t>(length - 1)] = 1;
        FitCornerMarks(marks, scene);

        PhaseImages images(0);
        const ImagePlanes planes = scene.Planes();
        EXPECT_EQ(BuildPhaseImageSet(&planes, c.width, c.height, images.pointers), ZEFO_OK);
        int x = c.width / 2, y = c.height / 2;
        for (int useMmx : {0, 1}) {
            EXPECT_EQ(GetCornerPosition(&x, &y, planes.plane0, planes.plane1, planes.plane2,
                                        images.pointers, c.width, c.height, 16, 0, useMmx),
                      ZEFO_OK);
            EXPECT_EQ(x, c.width / 2);
            EXPECT_EQ(y, c.height / 2);
        }
    }
}

// Smoothing between levels on a canvas 40048 pixels wide: a run of 40000
// background pixels does not fit a 16-bit length.  The fitting is local to
// the object, so the result must equal that of the same scene cropped to
// its first 2000 columns, with nothing on the rest of the row.
TEST(ExtremeSizes, SmoothingOnACanvasWiderThan32767) {
    const int32_t wide = 40000, narrow = 2000, height = 8;
    std::vector<uint8_t> truth(static_cast<size_t>(wide) * height, 0);
    for (int32_t y = 1; y < 7; ++y)
        for (int32_t x = 0; x < 30; ++x) truth[static_cast<size_t>(y) * wide + x] = 1;
    const Scene scene = Render(truth, wide, height, 8);
    std::vector<uint8_t> rough = Morph(truth, wide, height, 2);
    rough[static_cast<size_t>(4) * wide + 33] = 1;  // a spur for the opening to remove

    Scene cropped{narrow, height, {}};
    std::vector<uint8_t> roughCropped(static_cast<size_t>(narrow) * height);
    for (int p = 0; p < 3; ++p) cropped.planes[p].resize(roughCropped.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < narrow; ++x) {
            const size_t from = static_cast<size_t>(y) * wide + x, to = static_cast<size_t>(y) * narrow + x;
            for (int p = 0; p < 3; ++p) cropped.planes[p][to] = scene.planes[p][from];
            roughCropped[to] = rough[from];
        }

    for (int mode : {1, 2})
        for (int sizeCode : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " size code " << sizeCode);
            const std::vector<uint8_t> fitted = Fit(rough, scene, kNoBox, kNoBox, sizeCode, mode);
            const std::vector<uint8_t> expected = Fit(roughCropped, cropped, kNoBox, kNoBox, sizeCode, mode);
            bool same = true, restEmpty = true;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < wide; ++x) {
                    const uint8_t got = fitted[static_cast<size_t>(y) * wide + x];
                    if (x < narrow) {
                        same &= got == expected[static_cast<size_t>(y) * narrow + x];
                    } else {
                        restEmpty &= got == 0;
                    }
                }
            EXPECT_TRUE(same);
            EXPECT_TRUE(restEmpty);
        }
}

struct FittingScene {
    Scene scene;
    std::vector<uint8_t> rough;
};

// A textured ellipse near the left border with a rough mask grown and moved
// off it, small enough to fit many times.
FittingScene EllipseScene() {
    const int32_t w = 72, h = 56;
    const std::vector<uint8_t> truth = EllipseMask(w, h, 24.0, 30.0, 20.0, 16.0);
    return {Render(truth, w, h, 21), Shift(Morph(truth, w, h, 2), w, h, 2, 1)};
}

// Boxes with coordinates near the 32-bit limits.  A box whose top-left x is
// negative is no box at all.  A box lying wholly outside the image, far
// beyond any margin, leaves no block to fit, so in mode 0 (no smoothing)
// the mask comes back exactly as it was.
TEST(ExtremeSizes, BoxesFarOutsideTheImage) {
    struct Case {
        const char* name;
        int topLeft[2], bottomRight[2];
        bool noBox;    // the same as passing no box
        bool outside;  // wholly outside the image
    };
    const Case cases[] = {
        {"all most negative", {INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}, true, false},
        {"negative top-left x, the rest covering the image", {-1, 0}, {71, 55}, true, false},
        {"most negative top-left x, the rest largest", {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MAX}, true, false},
        {"all largest", {INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}, false, true},
        {"far right and below", {1000, 1000}, {2000, 2000}, false, true},
        {"far right, every row", {INT32_MAX - 5, 0}, {INT32_MAX, INT32_MAX}, false, true},
        {"far below, every column", {0, INT32_MAX - 5}, {INT32_MAX, INT32_MAX}, false, true},
        {"covering the image and reaching the limit", {0, 0}, {INT32_MAX, INT32_MAX}, false, false},
        {"top-left x in force, the rest negative", {5, INT32_MIN}, {INT32_MAX, -1}, false, false},
        {"corners swapped", {INT32_MAX, INT32_MAX}, {0, 0}, false, false},
    };
    const FittingScene fs = EllipseScene();
    for (int mode : {0, 1, 2})
        for (int sizeCode : {0, 3}) {
            const std::vector<uint8_t> unboxed = Fit(fs.rough, fs.scene, kNoBox, kNoBox, sizeCode, mode);
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode << " size code " << sizeCode);
                const std::vector<uint8_t> fitted =
                    Fit(fs.rough, fs.scene, c.topLeft, c.bottomRight, sizeCode, mode);
                if (c.noBox) {
                    EXPECT_EQ(fitted, unboxed);
                }
                if (c.outside && mode == 0) {
                    EXPECT_EQ(fitted, fs.rough);
                }
            }
        }
}

// Size codes other than 1, 2 and 3 all start at block size 4, and modes
// other than 0 and 1 are the precise mode, down to the 32-bit limits.
TEST(ExtremeSizes, EverySizeCodeAndModeDecodes) {
    const FittingScene fs = EllipseScene();
    std::vector<uint8_t> canonical[4][3];
    for (int sizeCode = 0; sizeCode <= 3; ++sizeCode)
        for (int mode = 0; mode <= 2; ++mode)
            canonical[sizeCode][mode] = Fit(fs.rough, fs.scene, kNoBox, kNoBox, sizeCode, mode);
    const int sizeCodes[] = {INT32_MIN, -65536, -3, -1, 0, 1, 2, 3, 4, 5, 32, 99, INT32_MAX};
    const int modes[] = {INT32_MIN, -2, -1, 0, 1, 2, 3, 5, 1 << 20, INT32_MAX};
    for (int sizeCode : sizeCodes)
        for (int mode : modes) {
            SCOPED_TRACE(testing::Message() << "size code " << sizeCode << " mode " << mode);
            const int expectedCode = sizeCode >= 1 && sizeCode <= 3 ? sizeCode : 0;
            const int expectedMode = mode == 0 || mode == 1 ? mode : 2;
            EXPECT_EQ(Fit(fs.rough, fs.scene, kNoBox, kNoBox, sizeCode, mode),
                      canonical[expectedCode][expectedMode]);
        }
}

// Every nonzero byte is object: a mask whose object pixels run through all
// values 1..255 (beside 0 for the background) fits exactly like its 0/1
// copy, in every mode, and gives the same corner polygon.
TEST(ExtremeSizes, MasksWithEveryByteValue) {
    const FittingScene fs = EllipseScene();
    std::vector<uint8_t> valued = fs.rough;
    int32_t next = 0;
    for (auto& m : valued)
        if (m != 0) m = static_cast<uint8_t>(1 + next++ % 255);
    ASSERT_GE(next, 255);
    for (int mode : {0, 1, 2})
        for (int sizeCode : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " size code " << sizeCode);
            EXPECT_EQ(Fit(valued, fs.scene, kNoBox, kNoBox, sizeCode, mode),
                      Fit(fs.rough, fs.scene, kNoBox, kNoBox, sizeCode, mode));
        }

    // Four 8 x 8 marks near the corners of a quadrilateral, 256 pixels
    // holding every nonzero value.
    const int32_t w = 96, h = 80;
    const std::vector<double> xs = {20.5, 75.5, 70.5, 15.5}, ys = {15.5, 20.5, 65.5, 60.5};
    const Scene quad = Render(PolygonMask(w, h, xs, ys), w, h, 31);
    std::vector<uint8_t> marks(static_cast<size_t>(w) * h, 0), binary = marks;
    next = 0;
    for (size_t k = 0; k < xs.size(); ++k)
        for (int32_t dy = 0; dy < 8; ++dy)
            for (int32_t dx = 0; dx < 8; ++dx) {
                const size_t i = static_cast<size_t>(static_cast<int32_t>(ys[k]) - 3 + dy) * w +
                                 static_cast<size_t>(static_cast<int32_t>(xs[k]) - 3 + dx);
                marks[i] = static_cast<uint8_t>(1 + next++ % 255);
                binary[i] = 1;
            }
    const std::vector<uint8_t> polygon = FitCornerMarks(binary, quad);
    EXPECT_GT(std::count(polygon.begin(), polygon.end(), 1), 1000);
    EXPECT_EQ(FitCornerMarks(marks, quad), polygon);
}

}  // namespace
