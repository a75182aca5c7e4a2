// The fit works in a window of the canvas around the object, wide enough
// for everything the schedule can reach; these cases hold it to the fit of
// the whole canvas, byte for byte and in the margins it chooses, where the
// window is tight: small objects in large frames, objects at the borders
// and corners, stray pixels that the mask's grid box misses, host boxes of
// every kind, every mode and block size, every SIMD level, with and without
// a workspace.  The whole canvas also opens the whole mask between passes,
// so the tiles reopened near the last pass's blocks, on either level, are
// held to it too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/select_kernels.h"
#include "base/workspace.h"
#include "boundary/fit_boundary.h"
#include "support/kernels.h"
#include "support/synthetic.h"

using namespace zefo;

namespace {

BoundarySettings ModeSettings(int32_t blockSize, int32_t mode) {
    BoundarySettings s{};
    s.blockSize = blockSize;
    s.minBlockSize = 4;
    s.acceptFactor = mode == 0 ? 16 : mode == 1 ? 8 : 0;
    s.evenOnly = mode != 2;
    s.averaging = mode != 0;
    s.smoothBetweenLevels = mode != 0;
    s.quarterSteps = mode != 2;
    return s;
}

struct WindowScene {
    const char* name;
    int32_t width, height;
    double cx, cy, rx, ry;
    // Extra object pixels: a stray square of straySide pixels from
    // (strayX, strayY) on when strayX >= 0.
    int32_t strayX, strayY;
    int32_t straySide = 1;
    // When above 0: the object is a star of that many spikes between the
    // ellipse and four fifths of it, whose thin tips the opening between
    // the half level's passes removes.
    int32_t spikes = 0;
    // The byte the host marks the object with.
    uint8_t objectByte = 1;
};

std::vector<uint8_t> StarMask(const WindowScene& scene) {
    std::vector<double> xs, ys;
    for (int32_t i = 0; i < 2 * scene.spikes; ++i) {
        const double angle = 3.14159265358979 * i / scene.spikes;
        const double reach = i % 2 == 0 ? 1.0 : 0.8;
        xs.push_back(scene.cx + reach * scene.rx * std::cos(angle));
        ys.push_back(scene.cy + reach * scene.ry * std::sin(angle));
    }
    return PolygonMask(scene.width, scene.height, xs, ys);
}

struct Fitted {
    Status status;
    std::vector<uint8_t> mask;
    PassLog log;
};

// The canvas margins a fit chose; the window must choose those of the whole
// canvas, also where they make no difference to the mask.
bool SameMargins(const PassLog& a, const PassLog& b) {
    return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
}

Fitted FitScene(const KernelTable& kernels, const TestImage& image, std::vector<uint8_t> mask,
                const int32_t* topLeft, const int32_t* bottomRight, BoundarySettings settings,
                bool wholeCanvas, Workspace* workspace) {
    settings.wholeCanvas = wholeCanvas;
    PassLog log{};
    const Status status =
        FitBoundary(kernels, mask.data(), image.planes[0].data(), image.planes[1].data(),
                    image.planes[2].data(), image.width, image.height, topLeft, bottomRight,
                    &settings, &log, workspace);
    return {status, std::move(mask), log};
}

}  // namespace

TEST(BoundaryWindow, FitsTheWindowAsTheWholeCanvas) {
    const WindowScene scenes[] = {
        {"small object in a large frame", 700, 520, 350, 260, 40, 30, -1, -1},
        {"odd frame, object off centre", 653, 471, 180, 330, 35, 50, -1, -1},
        {"touching the left and top borders", 601, 433, 20, 15, 45, 40, -1, -1},
        {"touching the right and bottom borders", 598, 455, 585, 440, 40, 35, -1, -1},
        {"near but clear of a border", 640, 480, 95, 240, 40, 60, -1, -1},
        {"stray pixel far away", 720, 500, 200, 150, 30, 30, 611, 437},
        {"stray pixel on an odd row and column only", 720, 500, 0, 0, 0, 0, 401, 277},
        {"stray pixel on an even row and odd column only", 720, 500, 0, 0, 0, 0, 401, 276},
        {"stray pixel on an odd row and even column only", 721, 501, 0, 0, 0, 0, 400, 277},
        // A whole pixel of the half level on an odd row and column, which the
        // half level's grid box misses.
        {"stray half-level pixel far away", 720, 500, 200, 150, 30, 30, 610, 438, 2},
        {"wide object, narrow band of rows", 900, 600, 450, 300, 400, 40, -1, -1},
        // The half level's opening between its passes reopens only the
        // tiles near the first pass's blocks.
        {"star of thin spikes", 900, 640, 450, 320, 400, 280, -1, -1, 1, 24},
        {"object marked by 255", 640, 480, 320, 240, 90, 70, -1, -1, 1, 0, 255},
    };
    struct Box {
        const char* name;
        int32_t topLeft[2];
        int32_t bottomRight[2];
    };
    const Box boxes[] = {
        {"no box", {-1, -1}, {-1, -1}},
        {"around the object", {100, 80}, {460, 420}},
        {"first corner only", {120, 90}, {-1, -1}},
        {"beyond the frame", {0, 0}, {5000, 5000}},
    };
    Workspace workspace{};
    for (const WindowScene& scene : scenes) {
        const int32_t w = scene.width, h = scene.height;
        std::vector<uint8_t> truth =
            scene.spikes > 0 ? StarMask(scene)
            : scene.rx > 0   ? EllipseMask(w, h, scene.cx, scene.cy, scene.rx, scene.ry)
                             : std::vector<uint8_t>(static_cast<size_t>(w) * h, 0);
        const TestImage image = RenderObject(truth, w, h, 7, 8);
        std::vector<uint8_t> rough = Morph(truth, w, h, 3);
        for (auto& b : rough) b = b != 0 ? scene.objectByte : 0;
        for (int32_t y = scene.strayY; scene.strayX >= 0 && y < scene.strayY + scene.straySide;
             ++y) {
            for (int32_t x = scene.strayX; x < scene.strayX + scene.straySide; ++x) {
                rough[static_cast<size_t>(y) * w + x] = 200;
            }
        }
        for (const Box& box : boxes) {
            for (const int32_t mode : {0, 1, 2}) {
                for (const int32_t blockSize : {32, 16, 8, 4}) {
                    SCOPED_TRACE(testing::Message() << scene.name << ", " << box.name << ", mode "
                                                    << mode << ", block " << blockSize);
                    const BoundarySettings settings = ModeSettings(blockSize, mode);
                    const Fitted whole = FitScene(PlainKernels(), image, rough, box.topLeft,
                                                  box.bottomRight, settings, true, nullptr);
                    ASSERT_EQ(whole.status, Status::Done);
                    for (const SimdLevel level : EveryLevel()) {
                        const KernelTable kernels = KernelsFor(level);
                        const Fitted windowed = FitScene(kernels, image, rough, box.topLeft,
                                                         box.bottomRight, settings, false, nullptr);
                        EXPECT_EQ(windowed.status, Status::Done);
                        EXPECT_TRUE(windowed.mask == whole.mask)
                            << "level " << static_cast<int>(level);
                        EXPECT_TRUE(SameMargins(windowed.log, whole.log))
                            << "level " << static_cast<int>(level);
                        const Fitted kept = FitScene(kernels, image, rough, box.topLeft,
                                                     box.bottomRight, settings, false, &workspace);
                        EXPECT_TRUE(kept.mask == whole.mask)
                            << "workspace, level " << static_cast<int>(level);
                    }
                }
            }
        }
    }
    ReleaseWorkspace(&workspace);
}

TEST(BoundaryWindow, WorkingMemoryFollowsTheObjectNotTheFrame) {
    // The same object at the same place in a frame twice as large in each
    // direction: the window, and with it the working memory, stays the
    // same, and it is less than half a byte per pixel of the larger frame,
    // whose whole canvas would take more than two.
    const BoundarySettings settings = ModeSettings(32, 1);
    const int32_t noBox[2] = {-1, -1};
    size_t capacity[2] = {};
    for (const int32_t scale : {1, 2}) {
        const int32_t w = 1024 * scale, h = 800 * scale;
        const std::vector<uint8_t> truth = EllipseMask(w, h, 400, 360, 40, 30);
        const TestImage image = RenderObject(truth, w, h, 3, 8);
        Workspace workspace{};
        const Fitted fitted = FitScene(CallKernels(), image, Morph(truth, w, h, 3), noBox, noBox,
                                       settings, false, &workspace);
        EXPECT_EQ(fitted.status, Status::Done);
        capacity[scale - 1] = workspace.capacity;
        ReleaseWorkspace(&workspace);
    }
    EXPECT_EQ(capacity[1], capacity[0]);
    EXPECT_LT(capacity[1], size_t{2048} * 1600 / 2);
}

TEST(BoundaryWindow, AWorkspaceFullOfOldBytesFitsAsAFreshOne) {
    // The working images are not cleared where the call writes them anyway,
    // or never reads them: a workspace whose block holds nothing but old
    // bytes must give the fit of the whole canvas.  Objects far from and at
    // every border, and a host's box that lacks a coordinate, which leaves
    // the half level to the mask's own box and limits the full level's
    // scan to the box: past the object's reach.
    const WindowScene scenes[] = {
        {"small object in a large frame", 700, 520, 350, 260, 40, 30, -1, -1},
        {"touching the left and top borders", 601, 433, 20, 15, 45, 40, -1, -1},
        {"touching the right and bottom borders", 598, 455, 585, 440, 40, 35, -1, -1},
        {"wide object, narrow band of rows", 900, 600, 450, 300, 400, 40, -1, -1},
        {"object marked by 255", 640, 480, 320, 240, 90, 70, -1, -1, 1, 0, 255},
    };
    const int32_t noBox[2] = {-1, -1};
    const int32_t partBox[2][2] = {{10, -1}, {580, 420}};
    for (const WindowScene& scene : scenes) {
        const int32_t w = scene.width, h = scene.height;
        const std::vector<uint8_t> truth = EllipseMask(w, h, scene.cx, scene.cy, scene.rx, scene.ry);
        const TestImage image = RenderObject(truth, w, h, 5, 8);
        std::vector<uint8_t> rough = Morph(truth, w, h, 3);
        for (auto& b : rough) b = b != 0 ? scene.objectByte : 0;
        for (const bool boxed : {false, true}) {
            const int32_t* topLeft = boxed ? partBox[0] : noBox;
            const int32_t* bottomRight = boxed ? partBox[1] : noBox;
            for (const int32_t mode : {0, 1, 2}) {
                for (const int32_t blockSize : {32, 16, 8}) {
                    SCOPED_TRACE(testing::Message() << scene.name << ", box " << boxed
                                                    << ", mode " << mode << ", block " << blockSize);
                    const BoundarySettings settings = ModeSettings(blockSize, mode);
                    const Fitted whole = FitScene(PlainKernels(), image, rough, topLeft, bottomRight,
                                                  settings, true, nullptr);
                    Workspace workspace{};
                    // The first call sizes the block, the second finds it full
                    // of old bytes.
                    FitScene(CallKernels(), image, rough, topLeft, bottomRight, settings, false,
                             &workspace);
                    std::memset(workspace.block, 0xA5, workspace.capacity);
                    const Fitted kept = FitScene(CallKernels(), image, rough, topLeft, bottomRight,
                                                 settings, false, &workspace);
                    EXPECT_EQ(kept.status, Status::Done);
                    EXPECT_TRUE(kept.mask == whole.mask);
                    ReleaseWorkspace(&workspace);
                }
            }
        }
    }
}
