// The block table of a pass holds a block for every boundary pixel the scan
// reaches: a large frame with small blocks is fitted all the way round, and
// passes that need few blocks give the bytes they always gave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/synthetic.h"
#include "zefo_obj.h"

namespace {

constexpr int32_t kNoBox[2] = {-1, -1};

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Up to `count` small ellipses scattered over the frame: many short
// boundaries, a few thousand blocks per pass at the smallest size.
std::vector<uint8_t> Blobs(int32_t w, int32_t h, int32_t count, uint64_t seed) {
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
    Rng rng(seed);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t rx = rng.Range(4, 14), ry = rng.Range(4, 14);
        const int32_t cx = rng.Range(rx + 2, w - 3 - rx), cy = rng.Range(ry + 2, h - 3 - ry);
        for (int32_t y = cy - ry; y <= cy + ry; ++y)
            for (int32_t x = cx - rx; x <= cx + rx; ++x) {
                const double u = double(x - cx) / rx, v = double(y - cy) / ry;
                if (u * u + v * v <= 1.0) mask[static_cast<size_t>(y) * w + x] = 1;
            }
    }
    return mask;
}

TEST(BoundaryBlockTable, PassesOfAtMost4096BlocksKeepTheirBytes) {
    // Fingerprints of the fitted masks as the library gave them while its
    // table stopped at 4096 blocks; none of these passes needs more.
    struct Case {
        const char* name;
        int32_t width, height, blobs;  // blobs 0: one ellipse
        bool box;
        uint64_t expected[4][3];  // by size code and mode
    };
    const Case cases[] = {
        {"ellipse", 640, 480, 0, false,
         {{12297291037089084722ull, 15862537292587531409ull, 2448633920502329977ull}, {9941377381371151330ull, 10602874199656983900ull, 17920643502595616225ull}, {10729903416836134276ull, 1093488562454334487ull, 2359195066035288050ull}, {15557210902180687613ull, 4082022938038226883ull, 16308936508009038045ull}}},
        {"ellipse in a box", 640, 480, 0, true,
         {{7860510771367613997ull, 16698547069987887698ull, 18143482252311949527ull}, {16913354362844150507ull, 9767457232613443654ull, 1999262311967505571ull}, {18421607838722253147ull, 10874410565777830615ull, 6205080077581530493ull}, {2355539565027964452ull, 16659563321489880058ull, 6274610819633200358ull}}},
        {"blobs", 960, 720, 100, false,
         {{1190702889256946738ull, 4225996518241161758ull, 8077216634814827843ull}, {492900913014300564ull, 2316001606623758607ull, 16784062686641179929ull}, {6209401797425479151ull, 4498009458290938218ull, 14532416129242256563ull}, {13889588674194360380ull, 13254366075919546895ull, 2075050315841434757ull}}},
    };
    for (const auto& c : cases) {
        const auto truth = c.blobs == 0
                               ? EllipseMask(c.width, c.height, c.width * 0.5, c.height * 0.5,
                                             c.width * 0.3, c.height * 0.28)
                               : Blobs(c.width, c.height, c.blobs, 41);
        const TestImage image = RenderObject(truth, c.width, c.height, 8, 10);
        const auto rough = Morph(Shift(truth, c.width, c.height, 2, -2), c.width, c.height, 1);
        const ImagePlanes planes{image.planes[0].data(), image.planes[1].data(), image.planes[2].data()};
        const int32_t topLeft[2] = {100, 80}, bottomRight[2] = {400, 300};
        for (int32_t sizeCode = 0; sizeCode <= 3; ++sizeCode) {
            for (int32_t mode = 0; mode <= 2; ++mode) {
                SCOPED_TRACE(testing::Message() << c.name << ", size code " << sizeCode << ", mode " << mode);
                auto mask = rough;
                ASSERT_EQ(BoundaryFitting(mask.data(), &planes, c.width, c.height, c.box ? topLeft : kNoBox,
                                          c.box ? bottomRight : kNoBox, sizeCode, mode),
                          ZEFO_OK);
                EXPECT_EQ(Fnv1a(mask), c.expected[sizeCode][mode]);
            }
        }
    }
}

TEST(BoundaryBlockTable, LargeFramesAreFittedAllTheWayRound) {
    // An 8192 x 8192 frame whose object outline needs some 9,000 blocks of 4
    // pixels: the rough mask is the disc grown by 2 pixels, and every eighth
    // of the outline must move back towards the true edge.
    const int32_t side = 8192;
    const double centre = side / 2.0, radius = 3600.0;
    const size_t area = static_cast<size_t>(side) * side;
    std::vector<uint8_t> plane(area), rough(area);
    Rng rng(3);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const size_t i = static_cast<size_t>(y) * side + x;
            const double dx = x - centre, dy = y - centre;
            const bool inside = dx * dx + dy * dy <= radius * radius;
            plane[i] = static_cast<uint8_t>((inside ? 190 : 60) + static_cast<int32_t>(rng.Next() % 9) - 4);
            rough[i] = dx * dx + dy * dy <= (radius + 2) * (radius + 2) ? 1 : 0;
        }
    }
    const ImagePlanes planes{plane.data(), plane.data(), plane.data()};
    auto mask = rough;
    ASSERT_EQ(BoundaryFitting(mask.data(), &planes, side, side, kNoBox, kNoBox, 0, 0), ZEFO_OK);

    // Per eighth of the outline by angle: pixels the fit turned the right
    // way (towards the disc) and the wrong way.
    int64_t right[8] = {}, wrong[8] = {};
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const size_t i = static_cast<size_t>(y) * side + x;
            if (mask[i] == rough[i]) continue;
            const double dx = x - centre, dy = y - centre;
            const bool inside = dx * dx + dy * dy <= radius * radius;
            const int32_t sector = static_cast<int32_t>((std::atan2(dy, dx) + M_PI) / (2 * M_PI) * 8) & 7;
            ((mask[i] != 0) == inside ? right : wrong)[sector]++;
        }
    }
    for (int32_t sector = 0; sector < 8; ++sector) {
        SCOPED_TRACE(testing::Message() << "eighth " << sector);
        EXPECT_GT(right[sector], 1000);
        EXPECT_LT(wrong[sector], right[sector] / 10);
    }
}

}  // namespace
