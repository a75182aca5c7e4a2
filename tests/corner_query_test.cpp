// The corner-query exports: the refined corner against a brute-force search
// written from the geometry alone, the phase image layout, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/synthetic.h"
#include "zefo_obj.h"

namespace {

// A candidate must cost strictly less than this to count. The brute-force test uses blocks up to
// 24, whose highest cost is 3 * 24 * 24 * 255 = 440640, so there a search finds nothing only if no
// valid parent exists.
constexpr int64_t NoMatch = 1048576;

// Halves and rounds towards minus infinity: -1 gives -1 and -3 gives -2. Plain division would turn
// -1 into 0 and let a parent that starts outside the image pass as valid.
int64_t HalfFloor(int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// The 2:1 reduction of the region starting at (px, py), pixel (c, r): the
// rounded mean of the cell's pixels that lie in the even part of the image.
int32_t ReducedPixel(const std::vector<uint8_t>& plane, int32_t width, int32_t height, int64_t px,
                     int64_t py, int32_t c, int32_t r) {
    // An odd last column or row is left out: a width of 9 counts as 8.
    const int64_t evenWidth = width / 2 * 2, evenHeight = height / 2 * 2;
    int32_t sum = 0, count = 0;
    for (int64_t y = py + 2 * r; y <= py + 2 * r + 1; ++y)
        for (int64_t x = px + 2 * c; x <= px + 2 * c + 1; ++x)
            if (x < evenWidth && y < evenHeight) {
                sum += plane[static_cast<size_t>(y * width + x)];
                ++count;
            }
    // Rounds halves up: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3. Cells cut by the right
    // or bottom edge average one or two pixels. The caller must keep the cell's first pixel inside
    // the even part, or count would be 0 and the division would fail.
    return (sum + count / 2) / count;
}

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> phases[ZEFO_PHASE_IMAGE_COUNT];
    // These point into the buffers of phases. Moving an Image keeps them valid, since the vectors
    // hand over their storage, but a copy's pointers still refer to the original's buffers.
    std::array<unsigned char*, ZEFO_PHASE_IMAGE_COUNT> phasePointers{};

    void BuildPhases() {
        for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) {
            // Each phase image has half the width and half the height, rounded down, so an image
            // one pixel wide gets empty buffers.
            phases[i].assign(static_cast<size_t>(width / 2) * (height / 2), 0);
            phasePointers[i] = phases[i].data();
        }
        const ImagePlanes host{planes[0].data(), planes[1].data(), planes[2].data()};
        // The phases come from the library itself, while OracleCorner recomputes the reduction
        // from the planes, so an error in them shows up as a mismatch. A failed assertion leaves
        // only this method; the calling test goes on.
        ASSERT_EQ(BuildPhaseImageSet(&host, width, height, phasePointers.data()), ZEFO_OK);
    }
};

// Every valid parent of the widened window, scanned row by row, with its full
// SAD; the first strict minimum below NoMatch gives the corner.
std::array<int32_t, 2> OracleCorner(const Image& im, int32_t x, int32_t y, int32_t s, bool threePlanes) {
    const int64_t half = s / 2;
    // The block is centred on the corner, shifted in at the left and top and cut off at the right
    // and bottom. With width 40 and s = 16, x = 2 gives columns 0 to 15, and x = 38 gives a block
    // of 10 columns starting at 30.
    const int64_t blockX = std::max<int64_t>(0, x - half), blockY = std::max<int64_t>(0, y - half);
    const int64_t blockW = std::min<int64_t>(blockX + s, im.width) - blockX;
    const int64_t blockH = std::min<int64_t>(blockY + s, im.height) - blockY;
    const int64_t wq = im.width / 2, hq = im.height / 2;
    // Works out one axis: how far the parent's start lies before the block's start, and how far
    // the search moves to either side of that.
    auto window = [&](int64_t start, int64_t side, int64_t reduced) {
        // An even number near half the side: 16 gives 8 and 10 gives 4.
        const int64_t offset = side / 4 * 2;
        int64_t range = s / 2;
        if (start - offset + range <= 0) {
            // Without this the last candidate would not get past 0. For start 0, side 16 and s =
            // 16 the offset and range are both 8, so the last candidate is 0; a range of 9 makes
            // it 1.
            range = offset - start + 1;
        } else if (HalfFloor(start - offset - range) + side - 1 >= reduced - 1) {
            // The mirror case at the far edge. For start 24, side 16, s = 16 and reduced 20, the
            // first candidate is 8, whose half, 4, ends on the last reduced column, 19. The range
            // grows from 8 to 9 and the first candidate becomes 7.
            range = 2 * side - 2 * reduced - offset + start + 1;
        }
        return std::array<int64_t, 2>{offset, range};
    };
    const auto wx = window(blockX, blockW, wq);
    const auto wy = window(blockY, blockH, hq);
    int64_t best = NoMatch, bestX = 0, bestY = 0;
    bool found = false;
    for (int64_t dy = -wy[1]; dy <= wy[1]; ++dy) {
        for (int64_t dx = -wx[1]; dx <= wx[1]; ++dx) {
            // The parent's top-left pixel in the full-size image; the parent is twice as wide and
            // high as the block.
            const int64_t px = blockX - wx[0] + dx, py = blockY - wy[0] + dy;
            // The parent must fit into the reduced image. This also keeps ReducedPixel within its
            // precondition, since the block's last column then starts at 2 * wq - 1 at most.
            if (HalfFloor(px) < 0 || HalfFloor(px) + blockW > wq) continue;
            if (HalfFloor(py) < 0 || HalfFloor(py) + blockH > hq) continue;
            int64_t sad = 0;
            for (int p = 0; p < (threePlanes ? 3 : 1); ++p)
                for (int32_t r = 0; r < blockH; ++r)
                    for (int32_t c = 0; c < blockW; ++c)
                        sad += std::abs(im.planes[p][static_cast<size_t>((blockY + r) * im.width + blockX + c)] -
                                        ReducedPixel(im.planes[p], im.width, im.height, px, py, c, r));
            // Strictly less, so among equal costs the first in scan order wins: the topmost row,
            // then the leftmost column.
            if (sad < best) {
                best = sad;
                bestX = px;
                bestY = py;
                found = true;
            }
        }
    }
    if (!found) return {x, y};
    // The point that stays put when the parent is shrunk onto the block. With the block at 12 and
    // its parent at 8 the result is 16: that pixel is 8 into the parent and 4 into the block,
    // which is 16 again. The result may lie outside the image.
    return {static_cast<int32_t>(2 * blockX - bestX), static_cast<int32_t>(2 * blockY - bestY)};
}

Image RandomImage(Rng& rng) {
    Image im;
    // At least 2 on both sides, so that the phase images hold at least one pixel.
    im.width = rng.Range(2, 70);
    im.height = rng.Range(2, 70);
    const int32_t kind = rng.Range(0, 2);
    if (kind == 0) {
        // A triangle whose corners may lie on width or height, one past the last pixel.
        const auto truth = PolygonMask(im.width, im.height,
                                       {rng.Range(0, im.width) * 1.0, rng.Range(0, im.width) * 1.0,
                                        rng.Range(0, im.width) * 1.0},
                                       {rng.Range(0, im.height) * 1.0, rng.Range(0, im.height) * 1.0,
                                        rng.Range(0, im.height) * 1.0});
        const TestImage rendered = RenderObject(truth, im.width, im.height, rng.Next(), rng.Range(0, 8));
        for (int p = 0; p < 3; ++p) im.planes[p] = rendered.planes[p];
    } else {
        // Full-range noise, or values 0 and 1 only, which give many equal
        // costs and so test the order of the scan.
        const int32_t hi = kind == 1 ? 255 : 1;
        for (auto& p : im.planes) p = RandomBytes(rng, static_cast<int64_t>(im.width) * im.height, 0, hi);
    }
    // Must follow the filling of the planes, because the phases are computed from them.
    im.BuildPhases();
    return im;
}

// Half of the draws land within four pixels of one end, where blocks get cut and the search range
// widens. The min and max keep the result inside images narrower than that.
int32_t NearBorder(Rng& rng, int32_t size) {
    switch (rng.Range(0, 3)) {
        case 0: return std::min(rng.Range(0, 3), size - 1);
        case 1: return std::max(size - 1 - rng.Range(0, 3), 0);
        default: return rng.Range(0, size - 1);
    }
}

}  // namespace

TEST(CornerQuery, PositionMatchesABruteForceSearch) {
    Rng rng(31337);
    const int32_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 10, 12, 16, 16, 17, 24};
    for (int trial = 0; trial < 300; ++trial) {
        const Image im = RandomImage(rng);
        // The upper index must match the 13 entries of sizes; 16 is listed twice and so comes up
        // twice as often.
        const int32_t s = sizes[rng.Range(0, 12)];
        const int32_t x0 = NearBorder(rng, im.width), y0 = NearBorder(rng, im.height);
        for (int32_t singlePlane : {0, 1}) {
            const auto expected = OracleCorner(im, x0, y0, s, singlePlane == 0);
            // With one plane, planes 1 and 2 and their phase images are absent.
            std::array<unsigned char*, ZEFO_PHASE_IMAGE_COUNT> phases = im.phasePointers;
            // Entries 0 to 3 belong to plane 0 and the rest to planes 1 and 2. Null pointers make
            // sure that the one-plane mode can do without them.
            if (singlePlane == 1) std::fill(phases.begin() + 4, phases.end(), nullptr);
            const unsigned char* p1 = singlePlane == 1 ? nullptr : im.planes[1].data();
            const unsigned char* p2 = singlePlane == 1 ? nullptr : im.planes[2].data();
            for (int32_t useMmx : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "trial " << trial << " image " << im.width << "x" << im.height
                                                << " start " << x0 << "," << y0 << " size " << s << " single "
                                                << singlePlane << " mmx " << useMmx);
                // The call overwrites both values, so they are reset for each setting of useMmx,
                // which must not change the answer.
                int32_t x = x0, y = y0;
                ASSERT_EQ(GetCornerPosition(&x, &y, im.planes[0].data(), p1, p2, phases.data(), im.width,
                                            im.height, s, singlePlane, useMmx),
                          ZEFO_OK);
                EXPECT_EQ(x, expected[0]);
                EXPECT_EQ(y, expected[1]);
            }
        }
    }
}

TEST(CornerQuery, PhaseImageSetHoldsEveryPlaneInEveryPhase) {
    // 9x7 and 33x18 have odd sides, which tests that the last column or row is dropped.
    const std::array<int32_t, 2> sizes[] = {{2, 2}, {4, 4}, {9, 7}, {16, 10}, {33, 18}};
    Rng rng(12);
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        Image im;
        im.width = size[0];
        im.height = size[1];
        for (auto& p : im.planes) p = RandomBytes(rng, static_cast<int64_t>(im.width) * im.height);
        im.BuildPhases();
        const int32_t wq = im.width / 2, hq = im.height / 2;
        // Plane p in phase q is stored at 4 * p + q; q % 2 shifts the cells one pixel right and q
        // / 2 one pixel down. Image 9 is therefore plane 2 shifted right, and phase 3 is shifted
        // both ways.
        for (int32_t p = 0; p < 3; ++p)
            for (int32_t q = 0; q < 4; ++q)
                for (int32_t r = 0; r < hq; ++r)
                    for (int32_t c = 0; c < wq; ++c)
                        ASSERT_EQ(im.phases[4 * p + q][static_cast<size_t>(r) * wq + c],
                                  ReducedPixel(im.planes[p], im.width, im.height, q % 2, q / 2, c, r))
                            << "plane " << p << " phase " << q << " at " << c << "," << r;
    }
}

TEST(CornerQuery, OriginalInterfaceChangesNothing) {
    Rng rng(44);
    Image im;
    im.width = 48;
    im.height = 40;
    for (auto& p : im.planes) p = RandomBytes(rng, static_cast<int64_t>(im.width) * im.height);
    im.BuildPhases();
    // Copies the plane and phase contents, so a write through the pointers of im does not reach
    // this snapshot.
    const Image before = im;
    for (int32_t singlePlane : {0, 1})
        for (int32_t useMmx : {0, 1})
            EXPECT_EQ(GetCornerAdress(nullptr, nullptr, 20, 21, im.planes[0].data(), im.planes[1].data(),
                                      im.planes[2].data(), im.phasePointers.data(), im.width, im.height, 16,
                                      singlePlane, useMmx),
                      ZEFO_OK);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(im.planes[p], before.planes[p]);
    for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) EXPECT_EQ(im.phases[i], before.phases[i]);
}

namespace {

// The arguments of one corner query, valid until a case changes them.
struct QueryArgs {
    // Flags rather than pointers, because the variables that x and y point to belong to the test.
    bool nullX = false, nullY = false;
    int32_t x = 20, y = 18;
    const unsigned char* planes[3] = {};
    std::array<unsigned char*, ZEFO_PHASE_IMAGE_COUNT> phases{};
    bool nullPhases = false;
    // The sizes stay 0 until the test fills them in from its image, together with the planes and
    // phases.
    int32_t width = 0, height = 0, blockSize = 16, singlePlane = 0, useMmx = 1;
};

struct QueryCase {
    std::string name;
    // Runs after the test has filled in the valid arguments, so a case can refer to them, as when
    // x is set to a.width.
    std::function<void(QueryArgs&)> change;
    int32_t status;
    bool positionOnly;  // concerns the pointers that only GetCornerPosition takes
};

// The rows up to "y at the height" are refused and those after it are accepted. Most rows break a
// single argument, so a wrong status points to the check concerned.
std::vector<QueryCase> QueryCases() {
    return {
        {"x is null", [](QueryArgs& a) { a.nullX = true; }, ZEFO_INVALID_ARGUMENT, true},
        {"y is null", [](QueryArgs& a) { a.nullY = true; }, ZEFO_INVALID_ARGUMENT, true},
        {"plane 0 is null", [](QueryArgs& a) { a.planes[0] = nullptr; }, ZEFO_INVALID_ARGUMENT, false},
        {"plane 1 is null with three planes", [](QueryArgs& a) { a.planes[1] = nullptr; },
         ZEFO_INVALID_ARGUMENT, false},
        {"plane 2 is null with a negative flag",
         [](QueryArgs& a) {
             a.planes[2] = nullptr;
             // A negative flag still means three planes, so plane 2 is required.
             a.singlePlane = -1;
         },
         ZEFO_INVALID_ARGUMENT, false},
        {"the phase image list is null", [](QueryArgs& a) { a.nullPhases = true; }, ZEFO_INVALID_ARGUMENT,
         false},
        {"phase image 0 is null", [](QueryArgs& a) { a.phases[0] = nullptr; }, ZEFO_INVALID_ARGUMENT, false},
        {"phase image 3 is null with one plane",
         [](QueryArgs& a) {
             // Phase 3 is the last one of plane 0 and is needed even with one plane.
             a.phases[3] = nullptr;
             a.singlePlane = 1;
         },
         ZEFO_INVALID_ARGUMENT, false},
        {"phase image 4 is null with three planes", [](QueryArgs& a) { a.phases[4] = nullptr; },
         ZEFO_INVALID_ARGUMENT, false},
        {"phase image 11 is null with three planes", [](QueryArgs& a) { a.phases[11] = nullptr; },
         ZEFO_INVALID_ARGUMENT, false},
        {"width 0", [](QueryArgs& a) { a.width = 0; }, ZEFO_INVALID_ARGUMENT, false},
        {"negative height", [](QueryArgs& a) { a.height = -5; }, ZEFO_INVALID_ARGUMENT, false},
        {"an area beyond 32 bits",
         [](QueryArgs& a) {
             // 65536 * 65536 is 2^32, which would wrap to 0 in 32-bit arithmetic and look like an
             // empty image.
             a.width = 65536;
             a.height = 65536;
         },
         ZEFO_INVALID_ARGUMENT, false},
        {"block size 0", [](QueryArgs& a) { a.blockSize = 0; }, ZEFO_INVALID_ARGUMENT, false},
        {"negative block size", [](QueryArgs& a) { a.blockSize = INT32_MIN; }, ZEFO_INVALID_ARGUMENT, false},
        {"x left of the image", [](QueryArgs& a) { a.x = -1; }, ZEFO_INVALID_ARGUMENT, false},
        {"x at the width", [](QueryArgs& a) { a.x = a.width; }, ZEFO_INVALID_ARGUMENT, false},
        {"y above the image", [](QueryArgs& a) { a.y = INT32_MIN; }, ZEFO_INVALID_ARGUMENT, false},
        {"y at the height", [](QueryArgs& a) { a.y = a.height; }, ZEFO_INVALID_ARGUMENT, false},
        // Accepted: a positive flag reads plane 0 and its four phases only.
        {"one plane without planes 1, 2 and their phases",
         [](QueryArgs& a) {
             a.singlePlane = 1;
             a.planes[1] = a.planes[2] = nullptr;
             std::fill(a.phases.begin() + 4, a.phases.end(), nullptr);
         },
         ZEFO_OK, false},
        {"flag 7 also reads one plane only",
         [](QueryArgs& a) {
             a.singlePlane = 7;
             a.planes[1] = a.planes[2] = nullptr;
             std::fill(a.phases.begin() + 4, a.phases.end(), nullptr);
         },
         ZEFO_OK, false},
        {"a huge block size", [](QueryArgs& a) { a.blockSize = INT32_MAX; }, ZEFO_OK, false},
        {"the last pixel", [](QueryArgs& a) { a.x = a.width - 1; a.y = a.height - 1; }, ZEFO_OK, false},
    };
}

}  // namespace

TEST(CornerQuery, RefusalsTouchNothing) {
    Rng rng(90);
    Image im;
    im.width = 40;
    im.height = 36;
    for (auto& p : im.planes) p = RandomBytes(rng, static_cast<int64_t>(im.width) * im.height);
    im.BuildPhases();
    const Image before = im;
    for (const auto& c : QueryCases()) {
        // Built anew for each case, so no change carries over to the next one.
        QueryArgs a;
        a.width = im.width;
        a.height = im.height;
        for (int p = 0; p < 3; ++p) a.planes[p] = im.planes[p].data();
        a.phases = im.phasePointers;
        c.change(a);
        unsigned char* const* phases = a.nullPhases ? nullptr : a.phases.data();

        SCOPED_TRACE(c.name);
        int32_t x = a.x, y = a.y;
        const int32_t status = GetCornerPosition(a.nullX ? nullptr : &x, a.nullY ? nullptr : &y, a.planes[0],
                                                 a.planes[1], a.planes[2], phases, a.width, a.height,
                                                 a.blockSize, a.singlePlane, a.useMmx);
        EXPECT_EQ(status, c.status);
        // An accepted query may move the corner, so the values must stay as they were only after a
        // refusal.
        if (c.status != ZEFO_OK) {
            EXPECT_EQ(x, a.x);
            EXPECT_EQ(y, a.y);
        }
        // GetCornerAdress gets null for its first two pointers in each call, so the refusals
        // caused by a null x or y do not apply to it.
        if (!c.positionOnly) {
            EXPECT_EQ(GetCornerAdress(nullptr, nullptr, a.x, a.y, a.planes[0], a.planes[1], a.planes[2], phases,
                                      a.width, a.height, a.blockSize, a.singlePlane, a.useMmx),
                      c.status);
        }
        // Planes and phases are inputs and must stay unchanged after accepted queries as well.
        for (int p = 0; p < 3; ++p) EXPECT_EQ(im.planes[p], before.planes[p]);
        for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) EXPECT_EQ(im.phases[i], before.phases[i]);
    }
}

TEST(CornerQuery, OnePixelWideImageKeepsTheCorner) {
    // Its phase images are empty, so no parent exists.
    const std::vector<uint8_t> plane(9, 100);
    uint8_t cell = 0;
    // A null entry would be refused, so all entries point to one byte. That byte staying 0 also
    // shows that nothing was written through them.
    std::array<unsigned char*, ZEFO_PHASE_IMAGE_COUNT> phases{};
    phases.fill(&cell);
    int32_t x = 0, y = 4;
    EXPECT_EQ(GetCornerPosition(&x, &y, plane.data(), plane.data(), plane.data(), phases.data(), 1, 9, 4, 0, 1),
              ZEFO_OK);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(cell, 0);
}

TEST(CornerQuery, PhaseImageSetRefusalsTouchNothing) {
    struct Args {
        bool nullPlanes = false;
        ImagePlanes planes{};
        std::array<unsigned char*, ZEFO_PHASE_IMAGE_COUNT> phases{};
        bool nullPhases = false;
        // Halved, this is 5 by 4, the 20 bytes of each buffer below; the shared plane of 80 bytes
        // covers 10 by 8.
        int32_t width = 10, height = 8;
    };
    struct Case {
        std::string name;
        std::function<void(Args&)> change;
        int32_t status;
    };
    // 46341 squared is 2147488281, just above the largest signed 32-bit value. In the two accepted
    // rows one halved side is 0.
    const Case cases[] = {
        {"planes record is null", [](Args& a) { a.nullPlanes = true; }, ZEFO_INVALID_ARGUMENT},
        {"plane 0 is null", [](Args& a) { a.planes.plane0 = nullptr; }, ZEFO_INVALID_ARGUMENT},
        {"plane 1 is null", [](Args& a) { a.planes.plane1 = nullptr; }, ZEFO_INVALID_ARGUMENT},
        {"plane 2 is null", [](Args& a) { a.planes.plane2 = nullptr; }, ZEFO_INVALID_ARGUMENT},
        {"the image list is null", [](Args& a) { a.nullPhases = true; }, ZEFO_INVALID_ARGUMENT},
        {"image 0 is null", [](Args& a) { a.phases[0] = nullptr; }, ZEFO_INVALID_ARGUMENT},
        {"image 5 is null", [](Args& a) { a.phases[5] = nullptr; }, ZEFO_INVALID_ARGUMENT},
        {"image 11 is null", [](Args& a) { a.phases[11] = nullptr; }, ZEFO_INVALID_ARGUMENT},
        {"width 0", [](Args& a) { a.width = 0; }, ZEFO_INVALID_ARGUMENT},
        {"negative height", [](Args& a) { a.height = -1; }, ZEFO_INVALID_ARGUMENT},
        {"an area beyond 32 bits", [](Args& a) { a.width = a.height = 46341; }, ZEFO_INVALID_ARGUMENT},
        {"one pixel wide: nothing to fill", [](Args& a) { a.width = 1; }, ZEFO_OK},
        {"one pixel high: nothing to fill", [](Args& a) { a.height = 1; }, ZEFO_OK},
    };
    const std::vector<uint8_t> plane(80, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffers[ZEFO_PHASE_IMAGE_COUNT];
        Args a;
        a.planes = {plane.data(), plane.data(), plane.data()};
        for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) {
            buffers[i].assign(20, 0xA5);
            a.phases[i] = buffers[i].data();
        }
        c.change(a);
        EXPECT_EQ(BuildPhaseImageSet(a.nullPlanes ? nullptr : &a.planes, a.width, a.height,
                                     a.nullPhases ? nullptr : a.phases.data()),
                  c.status);
        // Holds for the accepted cases too, since their phase images have no pixels.
        for (const auto& b : buffers) EXPECT_EQ(b, std::vector<uint8_t>(20, 0xA5));
    }
}

TEST(CornerQuery, RefinedCornerStaysWithinTheDocumentedReach) {
    // Flat images tie every candidate, so the first one wins and the corner
    // moves as far as the window lets it; the header promises at most one
    // pixel before the left or top edge and max(3, blockSize / 4 + 1)
    // beyond the right or bottom edge.
    Rng rng(4242);
    for (int32_t width : {17, 40, 65, 100}) {
        for (int32_t height : {9, 40}) {
            for (int32_t kind = 0; kind < 2; ++kind) {
                Image im;
                im.width = width;
                im.height = height;
                for (auto& p : im.planes)
                    p = kind == 0 ? std::vector<uint8_t>(static_cast<size_t>(width) * height, 128)
                                  : RandomBytes(rng, static_cast<int64_t>(width) * height, 0, 1);
                im.BuildPhases();
                for (int32_t s : {1, 4, 8, 13, 16, 20, 24, 32, 40}) {
                    // Blocks of 8 or less give 3, 16 gives 5 and 40 gives 11.
                    const int32_t reach = std::max(3, s / 4 + 1);
                    for (int32_t y0 = 0; y0 < height; ++y0) {
                        for (int32_t x0 = 0; x0 < width; ++x0) {
                            // Skips starts more than two pixels away from all four borders, which
                            // keeps the number of queries down.
                            if (x0 > 2 && x0 < width - 3 && y0 > 2 && y0 < height - 3) continue;
                            int32_t x = x0, y = y0;
                            ASSERT_EQ(GetCornerPosition(&x, &y, im.planes[0].data(), im.planes[1].data(),
                                                        im.planes[2].data(), im.phasePointers.data(), width,
                                                        height, s, 0, 1),
                                      ZEFO_OK);
                            // A block at 0 whose parent starts at 1 gives 2 * 0 - 1 = -1, the
                            // lower limit. With width 40 and block size 16 the upper limit for x
                            // is 39 + 5 = 44.
                            ASSERT_TRUE(x >= -1 && y >= -1 && x <= width - 1 + reach && y <= height - 1 + reach)
                                << width << "x" << height << " kind " << kind << " block " << s << ": (" << x0
                                << "," << y0 << ") -> (" << x << "," << y << ")";
                        }
                    }
                }
            }
        }
    }
}
