/*
 * Renders polygons whose vertices are known, puts small marks near them, and checks that the
 * corner fit turns each mark into a refined corner and replaces the marks in the mask with the
 * filled polygon. Fit goes through the driver and FitWithCorners through the export; both take the
 * mask by value because the fit overwrites it in place. WholeFrameFit redoes the same work step by
 * step over the full canvas and gives the expected result for each kernel level. Flat images take
 * the texture out of play, so that start points and drawing order show directly. Failed and
 * refused calls are checked through unchanged masks and sentinel values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "corner/fit_corners.h"
#include "corner/label_regions.h"
#include "corner/polygon_mask.h"
#include "corner/refine_corner.h"
#include "imaging/canvas.h"
#include "support/kernels.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"
#include "zefo_obj.h"

using namespace zefo;

namespace {

constexpr double Pi = 3.14159265358979323846;

// The two point lists run in parallel once PlaceMarks has filled the second: entry k of
// markCentres belongs to vertex k of trueCorners. Before that, markCentres is empty.
struct Scene {
    TestImage image;
    std::vector<PixelPoint> trueCorners;  // pixel holding each polygon vertex
    std::vector<PixelPoint> markCentres;
};

// Vertices sit at pixel centres, so the pixel that holds a vertex is its
// true corner.
Scene PolygonScene(int32_t width, int32_t height, std::vector<double> xs, std::vector<double> ys,
                   uint64_t seed) {
    // The lists are taken by value, so this snapping does not reach the caller's. For example 87.9
    // becomes 87.5, and the cast below then gives pixel 87.
    for (auto& x : xs) x = std::floor(x) + 0.5;
    for (auto& y : ys) y = std::floor(y) + 0.5;
    Scene scene;
    scene.image = RenderObject(PolygonMask(width, height, xs, ys), width, height, seed, 3);
    // The cast cuts towards zero, which is the same as rounding down only for coordinates that are
    // not negative, so the vertices are expected to lie inside the image.
    for (size_t k = 0; k < xs.size(); ++k)
        scene.trueCorners.push_back({static_cast<int32_t>(xs[k]), static_cast<int32_t>(ys[k])});
    return scene;
}

Scene RegularPolygonScene(int32_t width, int32_t height, int32_t sides, double radius,
                          uint64_t seed) {
    // The side count is mixed into the seed so that polygons with different side counts do not
    // share a turn and radii. With 3 to 8 sides, seed 1 gives 34 to 39 and seed 2 gives 65 to 70,
    // without overlap.
    Rng rng(seed * 31 + static_cast<uint64_t>(sides));
    const double turn = rng.Range(0, 359) * Pi / 180.0;
    std::vector<double> xs, ys;
    for (int32_t k = 0; k < sides; ++k) {
        const double angle = turn + 2.0 * Pi * k / sides;
        // Each vertex gets its own radius, so the polygon is only roughly regular. With a radius
        // of 58 the vertices lie 53 to 63 pixels from the centre, which in an image 160 high keeps
        // them about 17 pixels or more from the top and bottom.
        const double r = radius + rng.Range(-5, 5);
        xs.push_back(width / 2.0 + r * std::cos(angle));
        ys.push_back(height / 2.0 + r * std::sin(angle));
    }
    return PolygonScene(width, height, xs, ys, seed * 7 + static_cast<uint64_t>(sides));
}

// A sheet of paper seen at a slant, centred in the image.
Scene DocumentScene(int32_t width, int32_t height, uint64_t seed) {
    Rng rng(seed + 1000);
    const double cx = width / 2.0, cy = height / 2.0;
    // The vertices go round the outline from the top left, with y growing downwards. After the
    // jitter of up to 4 pixels the leftmost lies at cx - 64 at the furthest: column 36 in an image
    // 200 wide, column 56 in one 240 wide.
    std::vector<double> xs = {cx - 55, cx + 55, cx + 50, cx - 60};
    std::vector<double> ys = {cy - 45, cy - 35, cy + 45, cy + 38};
    for (auto& x : xs) x += rng.Range(-4, 4);
    for (auto& y : ys) y += rng.Range(-4, 4);
    return PolygonScene(width, height, xs, ys, seed * 13 + 5);
}

// Places a 3 x 3 mark 4 or 5 pixels off each true corner along both axes,
// at least 5.6 pixels away.
void PlaceMarks(Scene* scene, uint64_t seed) {
    Rng rng(seed + 77);
    scene->markCentres.clear();
    for (const auto& c : scene->trueCorners) {
        // The side is drawn separately for each axis, so a mark may fall inside or outside the
        // polygon. It spans one pixel on each side of its centre, so even at an offset of 4 its
        // nearest column is 3 away and it does not cover the true corner.
        const int32_t ox = rng.Range(4, 5) * (rng.Range(0, 1) ? 1 : -1);
        const int32_t oy = rng.Range(4, 5) * (rng.Range(0, 1) ? 1 : -1);
        scene->markCentres.push_back({c.x + ox, c.y + oy});
    }
}

// Parts of a square that fall outside the image are dropped: a centre at (0, 0) leaves a 2 x 2
// mark. Squares that overlap or touch run together into one mark, so callers that count marks must
// keep the centres apart.
std::vector<uint8_t> SquareMarks(int32_t width, int32_t height,
                                 const std::vector<PixelPoint>& centres, uint8_t value = 1) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    for (const auto& c : centres)
        for (int32_t y = c.y - 1; y <= c.y + 1; ++y)
            for (int32_t x = c.x - 1; x <= c.x + 1; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height)
                    mask[static_cast<size_t>(y) * width + x] = value;
    return mask;
}

// Every corner on a flat image moves by the same amount, so the refined
// corners keep the offsets between the start points.
TestImage FlatImage(int32_t width, int32_t height) {
    // Only the size and the planes are set. No truth mask is filled in, so a fit on this image
    // cannot be scored with Iou.
    TestImage flat;
    flat.width = width;
    flat.height = height;
    for (auto& plane : flat.planes) plane.assign(static_cast<size_t>(width) * height, 90);
    return flat;
}

// What the driver, or an export, gave: Status for the one, the public value
// for the other.
template <typename StatusType>
struct Result {
    // Starts as the zero value of its type, until the call's own result is stored.
    StatusType status{};
    std::vector<uint8_t> mask;
    std::vector<PixelPoint> corners;
};

using FitResult = Result<Status>;
using ExportResult = Result<int>;

FitResult Fit(const TestImage& image, std::vector<uint8_t> mask) {
    FitResult result;
    PixelPoint corners[MaxCorners];
    // If the call returns without writing a count, -1 makes the loop below run zero times and the
    // corner list stays empty, rather than taking in unset array entries.
    int32_t count = -1;
    result.status = FitCorners(CallKernels(), mask.data(), image.planes[0].data(), image.planes[1].data(),
                               image.planes[2].data(), image.width, image.height, corners, &count);
    result.mask = std::move(mask);
    for (int32_t k = 0; k < count; ++k) result.corners.push_back(corners[k]);
    return result;
}

// The export that hands back the corners, with room for all of them.
ExportResult FitWithCorners(const TestImage& image, std::vector<uint8_t> mask) {
    ExportResult result;
    const ImagePlanes planes = PlanesOf(image);
    // Corners are packed as x, y pairs: corner k sits at xy[2k] and xy[2k + 1]. The count reports
    // the corners found and not those written, so looping up to it stays in range only because the
    // room here is for the maximum.
    int xy[2 * ZEFO_MAX_CORNERS];
    int count = -1;
    result.status = CornerFittingWithCorners(mask.data(), &planes, image.width, image.height, xy,
                                             ZEFO_MAX_CORNERS, &count);
    result.mask = std::move(mask);
    for (int32_t k = 0; k < count; ++k) result.corners.push_back({xy[2 * k], xy[2 * k + 1]});
    return result;
}

double Distance(PixelPoint a, PixelPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool OnlyZeroAndOne(const std::vector<uint8_t>& mask) {
    return std::all_of(mask.begin(), mask.end(), [](uint8_t v) { return v <= 1; });
}

// The corner fit as its steps define it, each over the whole canvas: the
// labelling, every label's box, every phase image, the clearing and the fill.
FitResult WholeFrameFit(const TestImage& image, std::vector<uint8_t> mask) {
    // The reference always runs on the plain kernels, whichever level is being tested, so that a
    // fault in one level cannot show up on both sides of the comparison.
    const KernelTable& kernels = PlainKernels();
    const int32_t w = image.width, h = image.height;
    PixelPoint boxTopLeft{}, boxBottomRight{};
    FindMaskBox(mask.data(), w, h, &boxTopLeft, &boxBottomRight, 2);
    const CornerMargins m = ChooseCornerMargins(boxTopLeft, boxBottomRight, w, h);
    // The canvas is the image with its margins. Where all four margins are 0 it has the image's
    // own size, and the steps below need no separate path.
    const int32_t wc = w + m.left + m.right, hc = h + m.top + m.bottom;
    const size_t area = static_cast<size_t>(wc) * hc;
    std::vector<uint8_t> planes[3], canvasMask(area), labels(area);
    // Twelve phase images, four for each of the three planes. Each covers about a quarter of the
    // canvas; the extra wc bytes leave slack for sizes that do not halve evenly.
    std::vector<std::vector<uint8_t>> phases(12, std::vector<uint8_t>(area / 4 + wc));
    uint8_t* phasePointers[12];
    for (int32_t i = 0; i < 12; ++i) phasePointers[i] = phases[i].data();
    for (int32_t p = 0; p < 3; ++p) {
        planes[p].resize(area);
        AddEdgeMargins(image.planes[p].data(), w, h, planes[p].data(), m.top, m.bottom, m.left,
                       m.right);
        // Plane p owns the four pointers from 4 * p on, so plane 2 fills entries 8 to 11.
        // RefineCorner later gets the whole array and relies on this order.
        kernels.buildPhaseImages(planes[p].data(), phasePointers + 4 * p, wc, hc, true, false);
    }
    AddEdgeMargins(mask.data(), w, h, canvasMask.data(), m.top, m.bottom, m.left, m.right);

    FitResult result;
    result.status = Status::Done;
    int32_t count = 0;
    // With no object the whole block is skipped: the corner list stays empty and the canvas mask
    // is cropped back as it was copied.
    if (LabelRegions(kernels, canvasMask.data(), labels.data(), wc, hc, &count) !=
        Labelling::NoObject) {
        // Marks beyond MaxCorners get no corner. They need no removal of their own, as the canvas
        // mask is cleared before the lines are drawn.
        const int32_t n = std::min(count, MaxCorners);
        const PlaneSet canvasPlanes{planes[0].data(), planes[1].data(), planes[2].data()};
        std::vector<PixelPoint> found;
        for (int32_t k = 1; k <= n; ++k) {
            PixelPoint a{}, b{};
            FindLabelBox(labels.data(), wc, hc, &a, &b, k);
            // The start point is the centre of the mark's box, with the half-sum rounded down: a
            // box over columns 70 to 71 gives 141 >> 1 = 70. It is in canvas coordinates, as are
            // all points until the margins are taken off below.
            PixelPoint corner{(a.x + b.x) >> 1, (a.y + b.y) >> 1};
            (void)RefineCorner(kernels, &corner, &canvasPlanes, phasePointers, wc, hc, 16, 16, false);
            found.push_back(corner);
        }
        // The marks must go before the lines are drawn; otherwise they would be labelled and
        // filled along with the polygon. The corners are already held in found, so nothing more is
        // needed from them.
        std::fill(canvasMask.begin(), canvasMask.end(), 0);
        // Every pair is joined, since the marks' order says nothing of which corners are
        // neighbours: 4 corners give 6 lines, diagonals included, and 8 give 28. Each line runs
        // from the lower label to the higher, because the direction can change which pixels are
        // set. A single corner draws nothing, so the mask ends up empty.
        for (int32_t i = 0; i + 1 < n; ++i)
            for (int32_t j = i + 1; j < n; ++j)
                (void)DrawLine(found[i].x, found[i].y, found[j].x, found[j].y, canvasMask.data(), wc,
                         hc, 1);
        (void)LabelRegions(kernels, canvasMask.data(), labels.data(), wc, hc, &count);
        // The fill needs the labels of the lines, taken just before. The buffer held the labels of
        // the marks until then, and those no longer match the canvas mask.
        FillLabelledRegions(canvasMask.data(), labels.data(), wc, hc);
        // Taking off the margins gives image coordinates, which may be negative or past the
        // image's size: canvas column 20 with a left margin of 32 becomes -12.
        for (const PixelPoint c : found) result.corners.push_back({c.x - m.left, c.y - m.top});
    }
    CropMargins(canvasMask.data(), wc, hc, mask.data(), m.left, m.top, w, h);
    result.mask = std::move(mask);
    return result;
}

// Marks as the cases below lay them out; every kind is also drawn at random
// values from 1 to 255.
enum class MarkLayout { None, One, Scattered, OnTheBorders, Nested, MoreThanLabels, Full, Inland };

std::vector<uint8_t> LayMarks(MarkLayout layout, int32_t w, int32_t h, Rng& rng) {
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
    // Both ends of the rectangle are included, and whatever lies outside the image is cut off. A
    // rectangle wholly outside sets nothing: one starting at column -2 and extended by 1 ends at
    // -1. Scattered marks may therefore come out fewer than the number drawn.
    auto put = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // About half of the marks hold 1 and the others a value from 1 to 255, so the fit must
        // treat whatever is not zero as marked. One value serves the whole rectangle.
        const uint8_t value = static_cast<uint8_t>(rng.Range(0, 1) ? 1 : rng.Range(1, 255));
        for (int32_t y = std::max(y0, 0); y <= std::min(y1, h - 1); ++y)
            for (int32_t x = std::max(x0, 0); x <= std::min(x1, w - 1); ++x)
                mask[static_cast<size_t>(y) * w + x] = value;
    };
    auto randomMark = [&](int32_t x, int32_t y) {
        put(x, y, x + rng.Range(0, 5), y + rng.Range(0, 5));
    };
    switch (layout) {
        case MarkLayout::None:
            break;
        case MarkLayout::One:
            randomMark(rng.Range(0, w - 1), rng.Range(0, h - 1));
            break;
        case MarkLayout::Scattered:
            for (int32_t k = rng.Range(2, 12); k > 0; --k)
                randomMark(rng.Range(-2, w - 1), rng.Range(-2, h - 1));
            break;
        case MarkLayout::OnTheBorders:
            randomMark(0, rng.Range(0, h - 1));
            randomMark(w - 1 - rng.Range(0, 3), rng.Range(0, h - 1));
            randomMark(rng.Range(0, w - 1), 0);
            randomMark(rng.Range(0, w - 1), h - 1 - rng.Range(0, 3));
            if (rng.Range(0, 1)) randomMark(-1, -1);
            if (rng.Range(0, 1)) randomMark(w - 2, h - 2);
            break;
        case MarkLayout::Nested: {
            // A frame holding a mark in its hole, beside plain marks.
            const int32_t x0 = rng.Range(0, w / 2), y0 = rng.Range(0, h / 2);
            // Half the size for the start plus at most half the size less one for the extent keeps
            // the frame inside the image; the clearing loop below writes without a range check and
            // depends on it. The smallest image side used is 40, so the range from 8 to 19 is not
            // empty.
            const int32_t x1 = x0 + rng.Range(8, w / 2 - 1), y1 = y0 + rng.Range(8, h / 2 - 1);
            put(x0, y0, x1, y1);
            // Together with the clearing loop this leaves a frame one pixel thick, a gap one pixel
            // wide and a solid block. With x0 = 10 and x1 = 18 the frame is at columns 10 and 18,
            // the gap at 11 and 17, and the block from 12 to 16.
            put(x0 + 2, y0 + 2, x1 - 2, y1 - 2);
            for (int32_t y = y0 + 1; y < y1; ++y)
                for (int32_t x = x0 + 1; x < x1; ++x)
                    if (y == y0 + 1 || y == y1 - 1 || x == x0 + 1 || x == x1 - 1)
                        mask[static_cast<size_t>(y) * w + x] = 0;
            // These 2 x 2 pixels lie within the block, at columns 14 and 15 for the frame from 10
            // to 18, and may give it a second value. A region with mixed values must still count
            // as one mark.
            put((x0 + x1) / 2, (y0 + y1) / 2, (x0 + x1) / 2 + 1, (y0 + y1) / 2 + 1);
            for (int32_t k = rng.Range(0, 4); k > 0; --k)
                randomMark(rng.Range(0, w - 1), rng.Range(0, h - 1));
            break;
        }
        case MarkLayout::Inland: {
            // Far from the borders, and often only on rows and columns of
            // one parity, which a coarse grid can miss.
            const int32_t px = rng.Range(0, 1), py = rng.Range(0, 1);
            const bool single = rng.Range(0, 3) != 0;
            for (int32_t k = rng.Range(1, 6); k > 0; --k) {
                // Clearing the lowest bit and setting it to px forces the column's parity: 75
                // becomes 74 or stays 75. The inner max keeps the range valid when the image is
                // narrower than 97, and the outer min then pulls the column back inside: at width
                // 40 it is 39 whatever px is. Only larger frames thus hold marks that are really
                // inland.
                const int32_t x = std::min((rng.Range(48, std::max(48, w - 49)) & ~1) | px, w - 1);
                const int32_t y = std::min((rng.Range(48, std::max(48, h - 49)) & ~1) | py, h - 1);
                if (single) {
                    put(x, y, x, y);
                } else {
                    randomMark(x, y);
                }
            }
            break;
        }
        case MarkLayout::MoreThanLabels:
            // Isolated pixels, more of them than there are labels.
            for (int32_t y = rng.Range(0, 1); y < h; y += 2)
                for (int32_t x = rng.Range(0, 1); x < w; x += 2)
                    mask[static_cast<size_t>(y) * w + x] = 1;
            break;
        case MarkLayout::Full:
            put(0, 0, w - 1, h - 1);
            break;
    }
    return mask;
}

// The fit works only around the marks and the polygon; it must give what
// the whole-frame steps give, with every kernel level.  The larger frames
// hold the corners' crops and the polygon's window well inside them.
TEST(CornerFitting, WorkAroundTheMarksMatchesTheWholeFrameSteps) {
    const MarkLayout layouts[] = {MarkLayout::None,   MarkLayout::One,
                                  MarkLayout::Scattered, MarkLayout::OnTheBorders,
                                  MarkLayout::Nested, MarkLayout::MoreThanLabels,
                                  MarkLayout::Full, MarkLayout::Inland};
    for (const MarkLayout layout : layouts) {
        for (uint64_t seed = 1; seed <= 16; ++seed) {
            // The layout's number is added to a multiple of 101, so no two pairs of layout and
            // seed in these loops share a random sequence.
            Rng rng(seed * 101 + static_cast<uint64_t>(layout));
            // Seeds 13 to 16 give the large frames, so each layout is run on twelve small images
            // and four large ones.
            const bool large = seed > 12;
            const int32_t w = large ? rng.Range(200, 420) : rng.Range(40, 170);
            const int32_t h = large ? rng.Range(180, 380) : rng.Range(40, 150);
            const TestImage image = RenderObject(
                RectangleMask(w, h, w / 4, h / 4, w - w / 3, h - h / 4), w, h, seed, 6);
            const std::vector<uint8_t> marks = LayMarks(layout, w, h, rng);
            const FitResult expected = WholeFrameFit(image, marks);
            for (const SimdLevel level : EveryLevel()) {
                SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout)
                                                << " seed " << seed << " level "
                                                << static_cast<int>(level));
                // Each level starts from the untouched marks, because FitCorners replaces the mask
                // with the polygon.
                std::vector<uint8_t> mask = marks;
                PixelPoint corners[MaxCorners];
                int32_t count = -1;
                ASSERT_EQ(FitCorners(KernelsFor(level), mask.data(), image.planes[0].data(),
                                     image.planes[1].data(), image.planes[2].data(), w, h,
                                     corners, &count),
                          Status::Done);
                EXPECT_EQ(mask, expected.mask);
                // This stops the test on a mismatch, since the loop below reads the expected
                // corners up to the driver's count.
                ASSERT_EQ(count, static_cast<int32_t>(expected.corners.size()));
                for (int32_t k = 0; k < count; ++k) {
                    EXPECT_EQ(corners[k].x, expected.corners[k].x);
                    EXPECT_EQ(corners[k].y, expected.corners[k].y);
                }
            }
        }
    }
}

TEST(CornerFitting, PolygonsOverTexture) {
    struct Case {
        int32_t sides;  // 0: document
        int32_t width;
        int32_t height;
    };
    std::vector<Case> cases;
    // Odd and even sizes are mixed in: 5 sides give 201 x 158, 6 give 200 x 160 and 7 give 201 x
    // 159.
    for (int32_t sides = 3; sides <= 8; ++sides) cases.push_back({sides, 200 + sides % 2, 160 - sides % 3});
    cases.push_back({0, 200, 160});
    cases.push_back({0, 240, 220});  // far from every border: no canvas

    // A single block match can be fooled by the texture, so the bounds are
    // on the whole set; the marks start at least 5.6 pixels off, and their
    // own polygon covers the object with an IoU near 0.87.
    int32_t corners = 0;
    int32_t closeCorners = 0;
    double iouSum = 0.0;
    int32_t scenes = 0;
    for (const auto& c : cases) {
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(::testing::Message() << "sides " << c.sides << ", " << c.width << " x "
                                              << c.height << ", seed " << seed);
            Scene scene = c.sides == 0 ? DocumentScene(c.width, c.height, seed)
                                       : RegularPolygonScene(c.width, c.height, c.sides, 58.0, seed);
            PlaceMarks(&scene, seed);
            const FitResult fit = Fit(scene.image, SquareMarks(c.width, c.height, scene.markCentres));
            ASSERT_EQ(fit.status, Status::Done);
            // The marks must stay apart to get a corner each. With 8 sides and the smallest
            // radius, 53, neighbouring vertices are still about 40 pixels apart, while a mark is
            // moved by at most 5 along each axis.
            ASSERT_EQ(fit.corners.size(), scene.trueCorners.size());
            EXPECT_TRUE(OnlyZeroAndOne(fit.mask));

            // Corners come in raster order of the marks' first pixels (their
            // top-left pixel): match each with the corner its mark was put by.
            std::vector<size_t> order(scene.markCentres.size());
            // Sorting indices rather than the centres keeps the link to trueCorners. All marks
            // have the same shape, so ordering by centre is the same as ordering by first pixel;
            // on a shared row the left one comes first.
            for (size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                const PixelPoint& p = scene.markCentres[a];
                const PixelPoint& q = scene.markCentres[b];
                return p.y != q.y ? p.y < q.y : p.x < q.x;
            });
            for (size_t k = 0; k < order.size(); ++k) {
                const PixelPoint truth = scene.trueCorners[order[k]];
                // The corner's own vertex is among those compared, and there both distances are
                // equal, so the check has to allow equality.
                for (size_t j = 0; j < scene.trueCorners.size(); ++j) {
                    EXPECT_LE(Distance(fit.corners[k], truth),
                              Distance(fit.corners[k], scene.trueCorners[j]))
                        << "corner " << k << " lies nearer to another corner";
                }
                ++corners;
                if (Distance(fit.corners[k], truth) <= 2.0) ++closeCorners;
            }
            const double iou = Iou(fit.mask, scene.image.truth);
            EXPECT_GE(iou, 0.85);
            iouSum += iou;
            ++scenes;
        }
    }
    // The eight cases hold 33 polygon vertices and 8 document vertices, which over three seeds
    // makes 123 corners. In whole numbers the bound is 984 / 10 = 98 of them within 2 pixels.
    EXPECT_GE(closeCorners, corners * 8 / 10) << closeCorners << " of " << corners;
    EXPECT_GE(iouSum / scenes, 0.95);
}

TEST(CornerFitting, FewMarks) {
    Scene scene = RegularPolygonScene(200, 160, 5, 58.0, 4);
    PlaceMarks(&scene, 4);
    const int32_t width = scene.image.width;
    const int32_t height = scene.image.height;

    struct Case {
        const char* name;
        std::vector<PixelPoint> centres;
    };
    // Neither case has a pair of corners to join, so the mask must come back empty, with the lone
    // mark erased too. That mark still yields its refined corner.
    const std::vector<Case> cases = {
        {"no mark", {}},
        {"one mark", {scene.markCentres[0]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FitResult fit = Fit(scene.image, SquareMarks(width, height, c.centres));
        EXPECT_EQ(fit.status, Status::Done);
        EXPECT_EQ(fit.corners.size(), c.centres.size());
        EXPECT_TRUE(std::all_of(fit.mask.begin(), fit.mask.end(), [](uint8_t v) { return v == 0; }));
    }

}

TEST(CornerFitting, TwoMarksGiveOneLineFromTheFirstCorner) {
    // Offsets with slope 0.7 have a pixel that depends on the drawing
    // direction: the line must run from the corner of the mark met first.
    const TestImage flat = FlatImage(200, 160);
    Scene textured = RegularPolygonScene(200, 160, 5, 58.0, 4);
    PlaceMarks(&textured, 4);

    struct Case {
        const char* name;
        const TestImage* image;
        PixelPoint first;
        PixelPoint second;
        bool keepsOffset;
    };
    const std::vector<Case> cases = {
        {"flat, down to the right", &flat, {80, 60}, {90, 67}, true},
        {"flat, down to the left", &flat, {110, 60}, {100, 67}, true},
        {"textured", &textured.image, textured.markCentres[1], textured.markCentres[3], false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t width = c.image->width;
        const int32_t height = c.image->height;
        const FitResult fit = Fit(*c.image, SquareMarks(width, height, {c.first, c.second}));
        // The corners are indexed below, so the test has to stop here if there are not two of
        // them.
        ASSERT_EQ(fit.corners.size(), 2u);
        // Raster order: the upper mark's corner comes first.
        const bool swapped = c.second.y < c.first.y;
        const PixelPoint a = fit.corners[0];
        const PixelPoint b = fit.corners[1];
        if (c.keepsOffset) {
            // With marks at (80, 60) and (90, 67) the corners must lie 10 columns and 7 rows
            // apart, and the second case gives -10 and 7. Otherwise the line would lose the slope
            // that makes its direction visible.
            ASSERT_EQ(b.x - a.x, (swapped ? -1 : 1) * (c.second.x - c.first.x));
            ASSERT_EQ(b.y - a.y, (swapped ? -1 : 1) * (c.second.y - c.first.y));
        }
        // The expected line is drawn from the first corner to the second. Comparing whole masks
        // also shows that the two marks have been erased.
        std::vector<uint8_t> line(fit.mask.size(), 0);
        ASSERT_EQ(DrawLine(a.x, a.y, b.x, b.y, line.data(), width, height, 1), Status::Done);
        EXPECT_EQ(fit.mask, line);
        const int64_t set = std::count(fit.mask.begin(), fit.mask.end(), 1);
        // A line holds one pixel for each step along its longer axis: an offset of 10 by 7 gives
        // 11. The count is the same from either end, so only the mask comparison above can tell
        // the direction.
        EXPECT_EQ(set, std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)) + 1);
    }
}

TEST(CornerFitting, NinthMarkLeavesNoTrace) {
    Scene scene = RegularPolygonScene(200, 160, 8, 58.0, 5);
    PlaceMarks(&scene, 5);
    const int32_t width = scene.image.width;
    const int32_t height = scene.image.height;
    std::vector<PixelPoint> eight = scene.markCentres;
    // The extra mark shares the top row of the lowest mark, to its right: it
    // comes last in raster order and stays inside the marks' box.
    const PixelPoint lowest = *std::max_element(
        eight.begin(), eight.end(), [](PixelPoint p, PixelPoint q) { return p.y < q.y; });
    std::vector<PixelPoint> nine = eight;
    // Ten columns leave a clear gap between marks 3 wide, so the two do not merge. Staying inside
    // the box matters because the margins are chosen from it: a wider box could change the canvas
    // and make the two runs differ for another reason.
    nine.push_back({lowest.x + 10, lowest.y});

    const FitResult withEight = Fit(scene.image, SquareMarks(width, height, eight));
    const FitResult withNine = Fit(scene.image, SquareMarks(width, height, nine));
    ASSERT_EQ(withNine.corners.size(), 8u);
    EXPECT_EQ(withNine.mask, withEight.mask);
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(withNine.corners[k].x, withEight.corners[k].x);
        EXPECT_EQ(withNine.corners[k].y, withEight.corners[k].y);
    }
}

TEST(CornerFitting, MarkShapesAndValues) {
    // A ring, a diagonal pair and a solid square of 255 each count as one
    // mark whose box centre (the half-sum rounded down) is that of a 3 x 3
    // square of 1 there.  On a flat image the corners show the start points.
    const TestImage flat = FlatImage(200, 160);
    const int32_t width = flat.width;
    const int32_t height = flat.height;
    // The centres are listed from top to bottom, so corner k belongs to centre k in the
    // comparisons below.
    const std::vector<PixelPoint> centres = {{70, 50}, {140, 75}, {90, 115}};
    std::vector<uint8_t> shapes(static_cast<size_t>(width) * height, 0);
    // Writes without a range check; all the shapes lie well inside the image.
    auto set = [&](int32_t x, int32_t y, uint8_t v) { shapes[static_cast<size_t>(y) * width + x] = v; };
    // The ring's box runs from 68 to 72 in x and from 48 to 52 in y, giving the centre (70, 50).
    // The diagonal pair covers columns 140 to 141 and rows 75 to 76; the half-sums 281 >> 1 and
    // 151 >> 1 give (140, 75), its first pixel. The pair touches only at a corner, so it is one
    // mark only if diagonal neighbours are joined.
    for (int32_t d = -2; d <= 2; ++d) {
        set(centres[0].x + d, centres[0].y - 2, 1);
        set(centres[0].x + d, centres[0].y + 2, 1);
        set(centres[0].x - 2, centres[0].y + d, 1);
        set(centres[0].x + 2, centres[0].y + d, 1);
    }
    set(centres[1].x, centres[1].y, 1);
    set(centres[1].x + 1, centres[1].y + 1, 1);
    for (int32_t y = -1; y <= 1; ++y)
        for (int32_t x = -1; x <= 1; ++x) set(centres[2].x + x, centres[2].y + y, 255);

    const FitResult squares = Fit(flat, SquareMarks(width, height, centres));
    const FitResult mixed = Fit(flat, shapes);
    ASSERT_EQ(mixed.corners.size(), 3u);
    ASSERT_EQ(squares.corners.size(), 3u);
    EXPECT_EQ(mixed.mask, squares.mask);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(mixed.corners[k].x, squares.corners[k].x);
        EXPECT_EQ(mixed.corners[k].y, squares.corners[k].y);
        // Equal results for both masks would not prove that the box centres are right. The offsets
        // between corners tie them to the centres listed above.
        EXPECT_EQ(squares.corners[k].x - squares.corners[0].x, centres[k].x - centres[0].x);
        EXPECT_EQ(squares.corners[k].y - squares.corners[0].y, centres[k].y - centres[0].y);
    }
}

TEST(CornerFitting, MarksOnTheImageCornersReachIntoTheMargins) {
    // The edge copy stretches a mark that touches the border across the
    // margin, so its start point, and the corner, lie outside the image; the
    // polygon then covers the whole image.
    Scene scene = PolygonScene(160, 120, {3, 156, 154, 2}, {2, 4, 117, 115}, 9);
    const int32_t width = scene.image.width;
    const int32_t height = scene.image.height;
    const FitResult fit =
        Fit(scene.image, SquareMarks(width, height, {{0, 0}, {159, 0}, {0, 119}, {159, 119}}));
    // The order is that of the marks' first pixels: top left, top right, bottom left, bottom
    // right. The vertices of the rendered polygon go round the outline instead, so the indices of
    // the two do not match.
    ASSERT_EQ(fit.corners.size(), 4u);
    // With a left margin of 32, say, the clipped mark at columns 0 and 1 stretches over canvas
    // columns 0 to 33. Its centre is 33 >> 1 = 16, which is column -16 of the image.
    EXPECT_LT(fit.corners[0].x, 0);
    EXPECT_LT(fit.corners[0].y, 0);
    EXPECT_GE(fit.corners[1].x, width);
    EXPECT_LT(fit.corners[1].y, 0);
    EXPECT_LT(fit.corners[2].x, 0);
    EXPECT_GE(fit.corners[2].y, height);
    EXPECT_GE(fit.corners[3].x, width);
    EXPECT_GE(fit.corners[3].y, height);
    // The four corners enclose the image, so once the margins are cropped off only filled pixels
    // remain.
    EXPECT_TRUE(std::all_of(fit.mask.begin(), fit.mask.end(), [](uint8_t v) { return v == 1; }));
}

TEST(CornerFitting, AllocationFailureLeavesTheMask) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
    };
    // 200 x 160 needs a canvas; in 240 x 220 the marks are far enough from
    // every border to work on the caller's buffers.
    const std::vector<Case> cases = {{"with canvas", 200, 160}, {"without canvas", 240, 220}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = DocumentScene(c.width, c.height, 2);
        PlaceMarks(&scene, 2);
        const std::vector<uint8_t> original = SquareMarks(c.width, c.height, scene.markCentres);
        const ImagePlanes planes = PlanesOf(scene.image);
        std::vector<uint8_t> mask;
        // Sentinels: a failed call must not hand back any corner.
        std::vector<int> corners(2 * ZEFO_MAX_CORNERS, -7);
        int count = -7;
        for (const bool withCorners : {false, true}) {
            SCOPED_TRACE(withCorners ? "with corners" : "mask only");
            // Everything is reset on each call because the same function runs again for each
            // failing allocation and once more at the end. Without the reset, a value left by an
            // earlier run could pass for one left untouched.
            const auto run = [&] {
                mask = original;
                std::fill(corners.begin(), corners.end(), -7);
                count = -7;
                return withCorners ? CornerFittingWithCorners(mask.data(), &planes, c.width, c.height,
                                                              corners.data(), ZEFO_MAX_CORNERS, &count)
                                   : CornerFitting(mask.data(), &planes, c.width, c.height);
            };
            // Taken before the runs, so that a block kept by a failed call shows up as a higher
            // figure afterwards.
            const int64_t before = BytesInUse();
            ForEachAllocationFailure(run, [&](int64_t index, int status) {
                SCOPED_TRACE(index);
                EXPECT_EQ(status, ZEFO_OUT_OF_MEMORY);
                EXPECT_EQ(mask, original);
                EXPECT_EQ(count, -7);
                EXPECT_EQ(std::count(corners.begin(), corners.end(), -7), 2 * ZEFO_MAX_CORNERS);
                EXPECT_EQ(BytesInUse(), before);
            });
            // The run without failures did fit the polygon.
            EXPECT_EQ(run(), ZEFO_OK);
            // Shows that the failures above struck a call that would have changed the mask, so the
            // unchanged masks mean something.
            EXPECT_NE(mask, original);
            if (withCorners) {
                EXPECT_EQ(count, 4);
            }
        }
    }
}

TEST(CornerFitting, InvalidArgumentsTouchNothing) {
    enum Missing { None, Mask, Planes, Plane0, Plane1, Plane2 };
    // Arguments of the export that hands back the corners only.
    enum Output { Fine, NullCount, NegativeCapacity, NullCorners };
    struct Case {
        const char* name;
        Missing missing;
        int32_t width;
        int32_t height;
        Output output;
    };
    const std::vector<Case> cases = {
        {"null mask", Mask, 64, 64, Fine},
        {"null planes", Planes, 64, 64, Fine},
        {"null plane 0", Plane0, 64, 64, Fine},
        {"null plane 1", Plane1, 64, 64, Fine},
        {"null plane 2", Plane2, 64, 64, Fine},
        {"zero width", None, 0, 64, Fine},
        {"zero height", None, 64, 0, Fine},
        {"negative width", None, -64, 64, Fine},
        {"negative height", None, 64, -1, Fine},
        {"width x height beyond 32-bit counts", None, 65536, 65536, Fine},
        // The image fits, but with the margins around a one-row image the
        // canvas would not.
        {"canvas beyond 32-bit counts", None, 33100000, 1, Fine},
        {"null count", None, 64, 64, NullCount},
        {"negative capacity", None, 64, 64, NegativeCapacity},
        {"null corners with room for some", None, 64, 64, NullCorners},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The product is taken in 64 bits: 65536 x 65536 is 2^32, which does not fit in 32.
        const int64_t area = static_cast<int64_t>(c.width) * c.height;
        // Buffers are only as large as a call may legally read; the
        // refused calls must not read past the first bytes.
        const size_t bytes = area > 0 && area <= INT32_MAX ? static_cast<size_t>(area) : 16;
        std::vector<uint8_t> mask(bytes, 0);
        // Marks at both ends keep the mask from being empty, so the call has work to refuse, and a
        // write at either end would show in the comparison.
        mask[0] = 1;
        mask[bytes - 1] = 1;
        const std::vector<uint8_t> original = mask;
        const std::vector<uint8_t> plane(bytes, 100);
        ImagePlanes planes{plane.data(), plane.data(), plane.data()};
        if (c.missing == Plane0) planes.plane0 = nullptr;
        if (c.missing == Plane1) planes.plane1 = nullptr;
        if (c.missing == Plane2) planes.plane2 = nullptr;
        uint8_t* const maskArgument = c.missing == Mask ? nullptr : mask.data();
        const ImagePlanes* const planesArgument = c.missing == Planes ? nullptr : &planes;
        // CornerFitting has no output arguments, so the cases that spoil only those are valid
        // calls for it and are left out here.
        if (c.output == Fine) {
            EXPECT_EQ(CornerFitting(maskArgument, planesArgument, c.width, c.height),
                      ZEFO_INVALID_ARGUMENT);
            EXPECT_TRUE(mask == original);
        }
        std::vector<int> corners(2 * ZEFO_MAX_CORNERS, -7);
        int count = -7;
        // Null corners are refused here because room for some is claimed; with a capacity of 0 the
        // same null is accepted, as ShortBufferTakesTheFirstCorners shows.
        const int status = CornerFittingWithCorners(
            maskArgument, planesArgument, c.width, c.height,
            c.output == NullCorners ? nullptr : corners.data(),
            c.output == NegativeCapacity ? -1 : ZEFO_MAX_CORNERS,
            c.output == NullCount ? nullptr : &count);
        EXPECT_EQ(status, ZEFO_INVALID_ARGUMENT);
        EXPECT_TRUE(mask == original);
        // A refused call must leave the count alone too, not set it to 0. In the null count case
        // the variable is not passed at all.
        EXPECT_EQ(count, -7);
        EXPECT_EQ(std::count(corners.begin(), corners.end(), -7), 2 * ZEFO_MAX_CORNERS);
    }
}

TEST(CornerFittingWithCorners, GivesCornerFittingsMaskAndTheDriversCorners) {
    Scene document = DocumentScene(200, 160, 3);
    PlaceMarks(&document, 3);
    Scene farFromBorders = DocumentScene(240, 220, 4);
    PlaceMarks(&farFromBorders, 4);
    Scene octagon = RegularPolygonScene(200, 160, 8, 58.0, 5);
    PlaceMarks(&octagon, 5);
    std::vector<PixelPoint> nine = octagon.markCentres;
    // Unlike in NinthMarkLeavesNoTrace, the extra mark need not come last in raster order and may
    // displace another one. That does no harm, because the calls are compared with each other and
    // not with the true corners.
    nine.push_back({nine[0].x + 12, nine[0].y});
    const Scene onCorners = PolygonScene(160, 120, {3, 156, 154, 2}, {2, 4, 117, 115}, 9);

    struct Case {
        const char* name;
        // Points into the scenes above, which must outlive the cases.
        const TestImage* image;
        std::vector<PixelPoint> marks;
        uint8_t value;
    };
    const std::vector<Case> cases = {
        {"four marks, with a canvas", &document.image, document.markCentres, 1},
        {"four marks of 255", &document.image, document.markCentres, 255},
        {"four marks far from the borders", &farFromBorders.image, farFromBorders.markCentres, 1},
        {"nine marks", &octagon.image, nine, 1},
        {"marks on the image corners", &onCorners.image, {{0, 0}, {159, 0}, {0, 119}, {159, 119}}, 1},
        {"two marks", &document.image, {document.markCentres[0], document.markCentres[2]}, 1},
        {"one mark", &document.image, {document.markCentres[1]}, 1},
        {"no mark", &document.image, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage& image = *c.image;
        const std::vector<uint8_t> marks = SquareMarks(image.width, image.height, c.marks, c.value);
        std::vector<uint8_t> fitted = marks;
        const ImagePlanes planes = PlanesOf(image);
        ASSERT_EQ(CornerFitting(fitted.data(), &planes, image.width, image.height), ZEFO_OK);

        const ExportResult withCorners = FitWithCorners(image, marks);
        const FitResult driver = Fit(image, marks);
        ASSERT_EQ(withCorners.status, ZEFO_OK);
        EXPECT_EQ(withCorners.mask, fitted);
        // Nine marks must give ZEFO_MAX_CORNERS corners and fewer marks one each. The marks in
        // each case lie far enough apart not to merge.
        ASSERT_EQ(withCorners.corners.size(), std::min<size_t>(c.marks.size(), ZEFO_MAX_CORNERS));
        ASSERT_EQ(withCorners.corners.size(), driver.corners.size());
        for (size_t k = 0; k < driver.corners.size(); ++k) {
            EXPECT_EQ(withCorners.corners[k].x, driver.corners[k].x) << "corner " << k;
            EXPECT_EQ(withCorners.corners[k].y, driver.corners[k].y) << "corner " << k;
        }
    }
}

TEST(CornerFittingWithCorners, ShortBufferTakesTheFirstCorners) {
    Scene scene = DocumentScene(200, 160, 6);
    PlaceMarks(&scene, 6);
    const std::vector<uint8_t> marks = SquareMarks(200, 160, scene.markCentres);
    const ExportResult all = FitWithCorners(scene.image, marks);
    ASSERT_EQ(all.status, ZEFO_OK);
    ASSERT_EQ(all.corners.size(), 4u);
    const ImagePlanes planes = PlanesOf(scene.image);

    for (const int capacity : {0, 1, 3, 4}) {
        SCOPED_TRACE(capacity);
        std::vector<uint8_t> mask = marks;
        // One pair of sentinels beyond the room the call is given.
        std::vector<int> corners(2 * static_cast<size_t>(capacity) + 2, -7);
        int count = -7;
        ASSERT_EQ(CornerFittingWithCorners(mask.data(), &planes, 200, 160,
                                           capacity == 0 ? nullptr : corners.data(), capacity,
                                           &count),
                  ZEFO_OK);
        // The capacity limits only what is handed back; the polygon is still built from all four
        // corners.
        EXPECT_EQ(mask, all.mask);
        // The count is that of the corners found, whatever the room, so a caller can tell that its
        // buffer was too short.
        EXPECT_EQ(count, 4);
        for (int k = 0; k < capacity; ++k) {
            EXPECT_EQ(corners[2 * k], all.corners[k].x);
            EXPECT_EQ(corners[2 * k + 1], all.corners[k].y);
        }
        EXPECT_EQ(corners[2 * capacity], -7);
        EXPECT_EQ(corners[2 * capacity + 1], -7);
    }
}

}  // namespace
