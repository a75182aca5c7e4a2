/*
 * Tests the tracker and the mask warping on synthetic frames whose true object mask is known.
 * MakeFrame draws frame t straight from a Movement, so the truth gathers no error of its own, and
 * PlanesOf lends its planes to the library. A tracker is made from a first frame and a mask, then
 * given frame after frame, and the mask it writes is scored against the truth. The memory test
 * also drives the allocator's failure counter, which has to be reset after the tracker is made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/synthetic.h"
#include "support/test_allocator.h"
#include "tracking/mask_warp.h"
#include "tracking/motion.h"
#include "zefo_obj.h"

namespace zefo {

// Lives in namespace zefo so that EXPECT_EQ, which compares inside gtest's own namespace, finds it
// by argument-dependent lookup; in the unnamed namespace below it would not be found.
bool operator==(const ObjectBox& a, const ObjectBox& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

}  // namespace zefo

namespace {

using zefo::ComposeMotions;
using zefo::FindObjectBox;
using zefo::ObjectBox;
using zefo::SimilarityMotion;
using zefo::StillMotion;
using zefo::WarpMask;

constexpr int32_t kWidth = 201;  // odd sides: the half-size planes drop a column and a row
constexpr int32_t kHeight = 151;

// How the object and the camera move per frame.
struct Movement {
    const char* name;
    double dx, dy;       // object shift, pixels
    double turn;         // object rotation, degrees
    double grow;         // object scale factor
    double panX, panY;   // camera pan, pixels
};

// A smooth texture of a few waves with their own colours.
uint8_t Wave(double x, double y, int32_t plane, double base, double seed) {
    // The waves add up to at most 2.5 in size, so a sample stays within 55 of base. Object plane 0
    // (base 190) spans 135 to 245 and background plane 0 (base 70) spans 15 to 125, which do not
    // meet; in planes 1 and 2 the two ranges overlap.
    const double v = std::sin(0.31 * x + 0.17 * y + seed + plane) +
                     std::sin(0.13 * x - 0.29 * y + 2.0 * seed + 0.5 * plane) +
                     0.5 * std::sin(0.53 * x + 0.41 * y + seed * plane);
    return static_cast<uint8_t>(std::lround(std::clamp(base + 22.0 * v, 0.0, 255.0)));
}

struct Frame {
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> truth;
};

// Frame t of an object (an ellipse with its own texture, which moves with
// it) over a panning background.
Frame MakeFrame(const Movement& m, int32_t t) {
    Frame frame;
    for (auto& p : frame.planes) p.resize(kWidth * kHeight);
    frame.truth.resize(kWidth * kHeight);
    // Turns add up and growth multiplies: at 1.01 per frame, frame 20 has scale 1.22, so the
    // semi-axes 45 and 32 become about 55 and 39. The movements in kMovements keep the whole
    // ellipse inside the image up to that frame, so no border cuts the truth.
    const double angle = m.turn * t * M_PI / 180.0, scale = std::pow(m.grow, t);
    const double cx = 100.0 + m.dx * t, cy = 75.0 + m.dy * t;
    const double objectBase[3] = {190.0, 80.0, 120.0}, backBase[3] = {70.0, 150.0, 110.0};
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Object-local coordinates of the pixel.
            const double u = x - cx, v = y - cy;
            // Undoes the object's shift, turn and scale, so that shape and texture are both looked
            // up in the object's own coordinates and move together.
            const double lx = (std::cos(angle) * u + std::sin(angle) * v) / scale;
            const double ly = (-std::sin(angle) * u + std::cos(angle) * v) / scale;
            const bool inside = lx * lx / (45.0 * 45.0) + ly * ly / (32.0 * 32.0) <= 1.0;
            const size_t at = static_cast<size_t>(y) * kWidth + x;
            frame.truth[at] = inside ? 1 : 0;
            for (int32_t p = 0; p < 3; ++p) {
                // Adding the pan to the sampling position moves the background the other way: with
                // panX 2.5, what is at x = 10 in frame 0 is at x = 5 in frame 2.
                frame.planes[p][at] = inside ? Wave(lx, ly, p, objectBase[p], 1.0)
                                             : Wave(x + m.panX * t, y + m.panY * t, p,
                                                    backBase[p], 2.0);
            }
        }
    }
    return frame;
}

// Borrows the frame's buffers, so the frame must outlive the result; a temporary would leave
// dangling pointers.
ImagePlanes PlanesOf(const Frame& frame) {
    return ImagePlanes{frame.planes[0].data(), frame.planes[1].data(), frame.planes[2].data()};
}

// Other tests pick entries by position, so new movements belong at the end. At t = 0 the entries
// all give the same frame.
const Movement kMovements[] = {
    {"still", 0.0, 0.0, 0.0, 1.0, 0.0, 0.0},
    {"whole pixels", 2.0, 1.0, 0.0, 1.0, 0.0, 0.0},
    {"fractions against a pan", -1.7, 1.3, 0.0, 1.0, 2.5, -1.5},
    {"turning", 1.0, -0.5, 1.0, 1.0, 0.0, 0.0},
    {"growing while panning", 0.5, 0.5, 0.0, 1.01, -2.0, 1.0},
};

TEST(Tracker, FollowsTheObjectWithoutDrift) {
    for (const Movement& m : kMovements) {
        SCOPED_TRACE(m.name);
        const Frame first = MakeFrame(m, 0);
        // A rough first mask: three pixels too large.
        std::vector<uint8_t> mask = Morph(first.truth, kWidth, kHeight, 3);
        const ImagePlanes planes = PlanesOf(first);
        Tracker* tracker = nullptr;
        ASSERT_EQ(TrackerCreate(&tracker, &planes, kWidth, kHeight, mask.data(), nullptr), ZEFO_OK);
        // The ellipse covers about 4524 pixels, and three more on every side make that roughly
        // 5480, an Iou near 0.82. So this passes only if creating the tracker also fits the mask
        // in place.
        EXPECT_GT(Iou(mask, first.truth), 0.97);
        for (int32_t t = 1; t <= 20; ++t) {
            const Frame frame = MakeFrame(m, t);
            const ImagePlanes next = PlanesOf(frame);
            ASSERT_EQ(TrackerNext(tracker, &next, mask.data()), ZEFO_OK);
            // Scored against this frame's own truth, so errors that add up would show. At the
            // starting size 0.97 leaves room for about 140 wrong pixels, some half a pixel along
            // the outline.
            EXPECT_GT(Iou(mask, frame.truth), 0.97) << "frame " << t;
        }
        TrackerDestroy(tracker);
    }
}

TEST(Tracker, KeepsAMaskThatLiesOnTheEdges) {
    // Fitting again must not wear down a mask that is already right.
    const Movement still = kMovements[0];
    const Frame frame = MakeFrame(still, 0);
    const ImagePlanes planes = PlanesOf(frame);
    std::vector<uint8_t> mask = frame.truth;
    Tracker* tracker = nullptr;
    ASSERT_EQ(TrackerCreate(&tracker, &planes, kWidth, kHeight, mask.data(), nullptr), ZEFO_OK);
    // The same picture is given each time, so a change in the mask comes from refitting. Ten
    // rounds together may lose about 22 pixels of 4524.
    for (int32_t t = 0; t < 10; ++t) {
        ASSERT_EQ(TrackerNext(tracker, &planes, mask.data()), ZEFO_OK);
        EXPECT_GT(Iou(mask, frame.truth), 0.995) << "frame " << t;
    }
    TrackerDestroy(tracker);
}

TEST(Tracker, EmptyTinyAndGivenAsItIs) {
    const Frame frame = MakeFrame(kMovements[0], 0);
    const ImagePlanes planes = PlanesOf(frame);
    {
        SCOPED_TRACE("an empty mask stays empty");
        std::vector<uint8_t> mask(kWidth * kHeight, 0);
        Tracker* tracker = nullptr;
        ASSERT_EQ(TrackerCreate(&tracker, &planes, kWidth, kHeight, mask.data(), nullptr), ZEFO_OK);
        ASSERT_EQ(TrackerNext(tracker, &planes, mask.data()), ZEFO_OK);
        EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 0);
        TrackerDestroy(tracker);
    }
    {
        SCOPED_TRACE("a negative first band keeps the first mask, made 0/1");
        std::vector<uint8_t> mask = Morph(frame.truth, kWidth, kHeight, 3);
        for (uint8_t& value : mask) value *= 255;
        std::vector<uint8_t> expected = mask;
        for (uint8_t& value : expected) value = value != 0;
        const TrackerOptions options{0, 0, -1};
        Tracker* tracker = nullptr;
        ASSERT_EQ(TrackerCreate(&tracker, &planes, kWidth, kHeight, mask.data(), &options), ZEFO_OK);
        EXPECT_EQ(mask, expected);
        TrackerDestroy(tracker);
    }
    // Sizes at which halving leaves next to nothing: 17x5 becomes 8x2, and 1x1 has no half-size
    // pixel. The flat planes hold no edge to fit, and clearing mask[0] leaves 1x1 without an
    // object. Only the statuses are checked.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{17, 5}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<uint8_t> plane(static_cast<size_t>(w) * h, 100);
        std::vector<uint8_t> mask(plane.size(), 1);
        mask[0] = 0;
        const ImagePlanes tiny{plane.data(), plane.data(), plane.data()};
        Tracker* tracker = nullptr;
        ASSERT_EQ(TrackerCreate(&tracker, &tiny, w, h, mask.data(), nullptr), ZEFO_OK);
        ASSERT_EQ(TrackerNext(tracker, &tiny, mask.data()), ZEFO_OK);
        TrackerDestroy(tracker);
    }
}

TEST(Tracker, RefusesBadArgumentsAndTouchesNothing) {
    const Frame frame = MakeFrame(kMovements[0], 0);
    const ImagePlanes planes = PlanesOf(frame);
    const ImagePlanes missing{frame.planes[0].data(), nullptr, frame.planes[2].data()};
    // Sevens are neither 0 nor 1, so even rewriting the mask as 0/1 before a refusal would show.
    const std::vector<uint8_t> original(kWidth * kHeight, 7);
    struct Case {
        const char* name;
        bool nullHandle;
        const ImagePlanes* planes;
        int32_t width, height;
        bool nullMask;
        TrackerOptions options;
    };
    // Each row breaks one rule and keeps the others, so a failure points to that rule. 65536 x
    // 65536 is 2 to the power of 32, which wraps to 0 in 32 bits; the buffers hold 201 x 151
    // bytes, so it must be refused before pixels are read.
    const Case cases[] = {
        {"null handle", true, &planes, kWidth, kHeight, false, {}},
        {"null planes", false, nullptr, kWidth, kHeight, false, {}},
        {"null plane", false, &missing, kWidth, kHeight, false, {}},
        {"null mask", false, &planes, kWidth, kHeight, true, {}},
        {"zero width", false, &planes, 0, kHeight, false, {}},
        {"negative height", false, &planes, kWidth, -1, false, {}},
        {"pixels beyond 32 bits", false, &planes, 65536, 65536, false, {}},
        {"search range too large", false, &planes, kWidth, kHeight, false, {65, 0, 0}},
        {"negative band", false, &planes, kWidth, kHeight, false, {0, -1, 0}},
        {"first band too large", false, &planes, kWidth, kHeight, false, {0, 0, 65}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mask = original;
        // Starts non-null so that the null check below proves a refused call writes the handle. It
        // is not a tracker and must not be used as one.
        Tracker* tracker = reinterpret_cast<Tracker*>(&mask);  // must be cleared
        EXPECT_EQ(TrackerCreate(c.nullHandle ? nullptr : &tracker, c.planes, c.width, c.height,
                                c.nullMask ? nullptr : mask.data(), &c.options),
                  ZEFO_INVALID_ARGUMENT);
        if (!c.nullHandle) {
            EXPECT_EQ(tracker, nullptr);
        }
        EXPECT_EQ(mask, original);
    }

    std::vector<uint8_t> mask = frame.truth;
    Tracker* tracker = nullptr;
    ASSERT_EQ(TrackerCreate(&tracker, &planes, kWidth, kHeight, mask.data(), nullptr), ZEFO_OK);
    std::vector<uint8_t> out = original;
    EXPECT_EQ(TrackerNext(nullptr, &planes, out.data()), ZEFO_INVALID_ARGUMENT);
    EXPECT_EQ(TrackerNext(tracker, nullptr, out.data()), ZEFO_INVALID_ARGUMENT);
    EXPECT_EQ(TrackerNext(tracker, &missing, out.data()), ZEFO_INVALID_ARGUMENT);
    EXPECT_EQ(TrackerNext(tracker, &planes, nullptr), ZEFO_INVALID_ARGUMENT);
    EXPECT_EQ(out, original);
    TrackerDestroy(tracker);
    TrackerDestroy(nullptr);
}

TEST(Tracker, MemoryFailuresLeaveMaskAndStateAsTheyWere) {
    const Movement m = kMovements[2];
    const Frame first = MakeFrame(m, 0), second = MakeFrame(m, 1), third = MakeFrame(m, 2);
    const ImagePlanes p0 = PlanesOf(first), p1 = PlanesOf(second), p2 = PlanesOf(third);
    const std::vector<uint8_t> rough = Morph(first.truth, kWidth, kHeight, 2);

    // The body makes its own mask and tracker because it runs again for each allocation. The zero
    // balance checked afterwards would show a block that any failed create left behind.
    ForEachAllocationFailure(
        [&] {
            std::vector<uint8_t> mask = rough;
            Tracker* tracker = reinterpret_cast<Tracker*>(&mask);
            const int status = TrackerCreate(&tracker, &p0, kWidth, kHeight, mask.data(), nullptr);
            if (status == ZEFO_OK) {
                TrackerDestroy(tracker);
            } else {
                EXPECT_EQ(tracker, nullptr);
                EXPECT_EQ(mask, rough);
            }

            return status;
        },
        [](int64_t index, int status) { EXPECT_EQ(status, ZEFO_OUT_OF_MEMORY) << index; });
    EXPECT_EQ(BytesInUse(), 0);

    // The frames as an unfailed run gives them.
    std::vector<uint8_t> expected1 = rough, expected2;
    Tracker* tracker = nullptr;
    ASSERT_EQ(TrackerCreate(&tracker, &p0, kWidth, kHeight, expected1.data(), nullptr), ZEFO_OK);
    ASSERT_EQ(TrackerNext(tracker, &p1, expected1.data()), ZEFO_OK);
    expected2 = expected1;
    ASSERT_EQ(TrackerNext(tracker, &p2, expected2.data()), ZEFO_OK);
    TrackerDestroy(tracker);

    // A frame whose call fails leaves the tracker as it was: given again, it
    // gives what an unfailed run gives, and so does the frame after it.  The
    // first frame after the tracker is made is the one that allocates (its
    // cut's buffers are kept for the next frames).
    int64_t allocations = 0;
    for (int64_t index = 0; index == 0 || index < allocations; ++index) {
        SCOPED_TRACE(index);
        std::vector<uint8_t> mask = rough;
        ASSERT_EQ(TrackerCreate(&tracker, &p0, kWidth, kHeight, mask.data(), nullptr), ZEFO_OK);
        // Sets the count back to 0 after TrackerCreate, so that AllocationCount below covers
        // TrackerNext alone.
        FailAllocationAt(-1);
        std::vector<uint8_t> out(mask.size(), 9);
        if (index == 0) {
            ASSERT_EQ(TrackerNext(tracker, &p1, out.data()), ZEFO_OK);
            allocations = AllocationCount();
            TrackerDestroy(tracker);
            continue;
        }
        FailAllocationAt(index - 1);
        EXPECT_EQ(TrackerNext(tracker, &p1, out.data()), ZEFO_OUT_OF_MEMORY);
        FailAllocationAt(-1);
        EXPECT_EQ(out, std::vector<uint8_t>(mask.size(), 9));
        ASSERT_EQ(TrackerNext(tracker, &p1, out.data()), ZEFO_OK);
        // Equal although out held nines while expected1 held the first fitted mask: the tracker
        // works from the mask it keeps itself, and the failed call has not disturbed it.
        EXPECT_EQ(out, expected1);
        ASSERT_EQ(TrackerNext(tracker, &p2, out.data()), ZEFO_OK);
        EXPECT_EQ(out, expected2);
        TrackerDestroy(tracker);
    }
    EXPECT_GT(allocations, 0);
    EXPECT_EQ(BytesInUse(), 0);
}

TEST(MaskMotion, ComposedMotionsMoveAsBothInTurn) {
    const std::vector<uint8_t> mask = EllipseMask(kWidth, kHeight, 90.0, 70.0, 40.0, 25.0);
    const SimilarityMotion first{100.0, 75.0, 0.999, 0.017, 1.6, -0.7};
    const SimilarityMotion second{80.0, 60.0, 1.004, -0.01, -2.2, 1.1};
    std::vector<uint8_t> once(mask.size()), twice(mask.size()), direct(mask.size());
    const ObjectBox box = FindObjectBox(mask.data(), kWidth, kHeight);
    const ObjectBox onceBox = WarpMask(mask.data(), kWidth, kHeight, box, &first, once.data());
    // The returned box is the input box of the second warp, so it must match a fresh scan of the
    // output.
    EXPECT_EQ(FindObjectBox(once.data(), kWidth, kHeight), onceBox);
    WarpMask(once.data(), kWidth, kHeight, onceBox, &second, twice.data());
    const SimilarityMotion both = ComposeMotions(first, second);
    WarpMask(mask.data(), kWidth, kHeight, box, &both, direct.data());
    // Close rather than equal, because one path is resampled to whole pixels twice and the other
    // once. Of about 3142 pixels, 0.98 lets some 63 differ.
    EXPECT_GT(Iou(direct, twice), 0.98);

    // Still motion and whole-pixel shifts move the mask exactly.
    const SimilarityMotion still = StillMotion();
    // direct still holds the last warp, so the equality below also needs the old object pixels to
    // be cleared, not just new ones set.
    WarpMask(mask.data(), kWidth, kHeight, box, &still, direct.data());
    EXPECT_EQ(direct, mask);
    const SimilarityMotion shift{0.0, 0.0, 1.0, 0.0, 3.0, -2.0};
    WarpMask(mask.data(), kWidth, kHeight, box, &shift, direct.data());
    EXPECT_EQ(direct, Shift(mask, kWidth, kHeight, 3, -2));
}

}  // namespace
