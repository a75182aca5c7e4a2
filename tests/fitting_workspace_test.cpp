// The workspace form of BoundaryFitting: the same bytes as the stateless
// export on any sequence of calls, the same refusals, and a workspace that
// stays usable after a failed call.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "support/synthetic.h"
#include "support/test_allocator.h"
#include "zefo_obj.h"

namespace {

// The same -1 corners that RandomCall writes when it draws no box. The refusal cases pass it for
// both corners, so the box is the same in each of them.
constexpr int32_t kNoBox[2] = {-1, -1};

// The arguments of one fit. A fit writes its result over the mask it is given, so rough is kept as
// the untouched input and each test hands a copy of it to the function.
struct Call {
    TestImage image;
    std::vector<uint8_t> rough;
    int32_t topLeft[2];
    int32_t bottomRight[2];
    int32_t sizeCode;
    int32_t mode;
};

// A random frame: size (odd ones too), an ellipse anywhere (touching the
// borders gives the canvas margins), a rough mask grown, shrunk or moved, and
// now and then a box.
Call RandomCall(Rng& rng) {
    Call c;
    const int32_t w = rng.Range(8, 260), h = rng.Range(8, 200);
    // Centres run from 0 to w and h inclusive, so part of the ellipse can fall outside the frame;
    // for w = 8 the horizontal radius lies in 3..7. C++ doesn't fix the order in which the
    // arguments of a call are evaluated, so a seed may give other frames under another compiler.
    // The tests compare two results for one Call and store no expected bytes.
    const auto truth = EllipseMask(w, h, rng.Range(0, w), rng.Range(0, h), rng.Range(3, w / 2 + 3),
                                   rng.Range(3, h / 2 + 3));
    c.image = RenderObject(truth, w, h, rng.Next(), rng.Range(0, 20));
    c.rough = rng.Range(0, 1) != 0 ? Morph(truth, w, h, rng.Range(-3, 3))
                                   : Shift(truth, w, h, rng.Range(-3, 3), rng.Range(-3, 3));
    // One call in four carries a box. The first corner comes from the near half and the second
    // from w / 2 up to w + 5, so the corners are never inverted but may reach past the frame: w =
    // 8 gives 0..4 and 4..13.
    const bool box = rng.Range(0, 3) == 0;
    c.topLeft[0] = box ? rng.Range(0, w / 2) : -1;
    c.topLeft[1] = box ? rng.Range(0, h / 2) : -1;
    c.bottomRight[0] = box ? rng.Range(w / 2, w + 5) : -1;
    c.bottomRight[1] = box ? rng.Range(h / 2, h + 5) : -1;
    c.sizeCode = rng.Range(0, 3);
    c.mode = rng.Range(0, 2);
    return c;
}

// The reference result. mask is input and output at once, while the plane pointers only borrow the
// vectors inside c, which must outlive the call.
int32_t FitStateless(const Call& c, std::vector<uint8_t>& mask) {
    const ImagePlanes planes{c.image.planes[0].data(), c.image.planes[1].data(), c.image.planes[2].data()};
    return BoundaryFitting(mask.data(), &planes, c.image.width, c.image.height, c.topLeft, c.bottomRight,
                           c.sizeCode, c.mode);
}

// Passes exactly what FitStateless passes, plus the workspace, so a difference in the bytes can
// only come from the workspace form.
int32_t FitIn(FittingWorkspace* workspace, const Call& c, std::vector<uint8_t>& mask) {
    const ImagePlanes planes{c.image.planes[0].data(), c.image.planes[1].data(), c.image.planes[2].data()};
    return BoundaryFittingWithWorkspace(workspace, mask.data(), &planes, c.image.width, c.image.height,
                                        c.topLeft, c.bottomRight, c.sizeCode, c.mode);
}

TEST(FittingWorkspace, OneWorkspaceGivesTheStatelessBytesOnRandomCalls) {
    // One workspace for all calls: it grows, is reused by smaller frames and
    // holds whatever the call before left in it.
    FittingWorkspace* workspace = CreateFittingWorkspace();
    ASSERT_NE(workspace, nullptr);
    Rng rng(2024);
    for (int32_t trial = 0; trial < 120; ++trial) {
        const Call c = RandomCall(rng);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << c.image.width << " x " << c.image.height
                                        << ", size code " << c.sizeCode << ", mode " << c.mode);
        // Both forms need their own copy of the rough mask, because the first fit would otherwise
        // hand its result to the second as input.
        auto expected = c.rough;
        auto got = c.rough;
        ASSERT_EQ(FitStateless(c, expected), ZEFO_OK);
        ASSERT_EQ(FitIn(workspace, c, got), ZEFO_OK);
        ASSERT_EQ(got, expected);
    }
    DestroyFittingWorkspace(workspace);
}

TEST(FittingWorkspace, ThreadsWithAWorkspaceEachGiveTheStatelessBytes) {
    // Each thread fits its own sequence of frames with its own workspace.
    constexpr int32_t Threads = 4, CallsPerThread = 12;
    std::vector<Call> calls;
    std::vector<std::vector<uint8_t>> expected;
    Rng rng(77);
    // The reference masks are computed here, before a thread starts; from then on calls is only
    // read, so the workers share it without a lock.
    for (int32_t i = 0; i < Threads * CallsPerThread; ++i) {
        calls.push_back(RandomCall(rng));
        expected.push_back(calls.back().rough);
        ASSERT_EQ(FitStateless(calls.back(), expected.back()), ZEFO_OK);
    }
    // Sized before the threads start, so that no worker changes the outer vector. Each worker
    // writes only its own elements.
    std::vector<std::vector<uint8_t>> got(calls.size());
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < Threads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference and stays alive until the joins below.
        workers.emplace_back([&, t] {
            FittingWorkspace* workspace = CreateFittingWorkspace();
            for (int32_t k = 0; k < CallsPerThread; ++k) {
                // Gives each thread a block of 12 calls: t = 2, k = 5 is call 29, and the last
                // thread ends at 47.
                const size_t i = static_cast<size_t>(t * CallsPerThread + k);
                got[i] = calls[i].rough;
                // A failure is kept as an empty mask, which can't equal the expected one, so the
                // main thread reports it after the joins.
                if (workspace == nullptr || FitIn(workspace, calls[i], got[i]) != ZEFO_OK) got[i].clear();
            }
            DestroyFittingWorkspace(workspace);
        });
    }
    for (auto& worker : workers) worker.join();
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i);
        EXPECT_EQ(got[i], expected[i]);
    }
}

TEST(FittingWorkspace, RefusesWhatTheStatelessExportRefuses) {
    FittingWorkspace* workspace = CreateFittingWorkspace();
    ASSERT_NE(workspace, nullptr);
    std::vector<uint8_t> mask(64, 1), plane(64, 9);
    const ImagePlanes planes{plane.data(), plane.data(), plane.data()};
    const ImagePlanes missing{plane.data(), nullptr, plane.data()};
    struct Case {
        const char* name;
        FittingWorkspace* workspace;
        uint8_t* mask;
        const ImagePlanes* planes;
        int32_t width, height;
    };
    // Each row spoils one thing and leaves the rest valid; 8 x 8 matches the 64-byte buffers. In
    // the last row 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits, so the refusal can't
    // rest on a wrapped product.
    const Case cases[] = {
        {"no workspace", nullptr, mask.data(), &planes, 8, 8},
        {"no mask", workspace, nullptr, &planes, 8, 8},
        {"no planes", workspace, mask.data(), nullptr, 8, 8},
        {"a missing plane", workspace, mask.data(), &missing, 8, 8},
        {"no width", workspace, mask.data(), &planes, 0, 8},
        {"negative height", workspace, mask.data(), &planes, 8, -1},
        {"beyond 32 bits", workspace, mask.data(), &planes, 65536, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundaryFittingWithWorkspace(c.workspace, c.mask, c.planes, c.width, c.height, kNoBox, kNoBox,
                                               3, 1),
                  ZEFO_INVALID_ARGUMENT);
        // Checked after each case, so a refusal that had already written to the mask shows up
        // under that case's name.
        EXPECT_EQ(mask, std::vector<uint8_t>(64, 1));
    }
    DestroyFittingWorkspace(workspace);
    // Destroying null must be harmless: the worker threads and the fresh-workspace round below
    // rely on it.
    DestroyFittingWorkspace(nullptr);
}

TEST(FittingWorkspace, AFailedAllocationLeavesTheMaskAndAUsableWorkspace) {
    Rng rng(7);
    Call c = RandomCall(rng);
    c.sizeCode = 3;
    c.mode = 2;
    auto expected = c.rough;
    ASSERT_EQ(FitStateless(c, expected), ZEFO_OK);
    // A fresh workspace for every attempt, and one that has served a call
    // before each attempt (the check refills it), so that the failing call
    // finds its memory there.
    for (const bool used : {false, true}) {
        FittingWorkspace* kept = used ? CreateFittingWorkspace() : nullptr;
        if (used) {
            ASSERT_NE(kept, nullptr);
            auto mask = c.rough;
            ASSERT_EQ(FitIn(kept, c, mask), ZEFO_OK);
        }
        ForEachAllocationFailure(
            [&] {
                FittingWorkspace* workspace = used ? kept : CreateFittingWorkspace();
                // The braces make this an int32_t, the type of the other return, since a lambda's
                // deduced return type must be the same in both.
                if (workspace == nullptr) return int32_t{ZEFO_OUT_OF_MEMORY};
                auto mask = c.rough;
                const int32_t status = FitIn(workspace, c, mask);
                // There is no third outcome: the mask holds either the complete result or the
                // input bytes, never a partly written fit.
                EXPECT_TRUE(status == ZEFO_OK ? mask == expected : mask == c.rough);
                // The fresh workspace ends with its attempt, while kept has to survive for the
                // check and the next attempt.
                if (!used) DestroyFittingWorkspace(workspace);
                return status;
            },
            [&](int64_t index, int32_t status) {
                SCOPED_TRACE(testing::Message() << "used " << used << ", failing allocation " << index);
                EXPECT_EQ(status, ZEFO_OUT_OF_MEMORY);
                if (!used) return;
                auto mask = c.rough;
                // After the refusal the same workspace must give the full result again. This also
                // refills it, so the next attempt starts from a workspace that has served a call.
                ASSERT_EQ(FitIn(kept, c, mask), ZEFO_OK);
                EXPECT_EQ(mask, expected);
            });
        DestroyFittingWorkspace(kept);
    }
    // Reached after both rounds have destroyed their workspaces, so bytes still counted here were
    // lost on one of the failure paths.
    EXPECT_EQ(BytesInUse(), 0);
}

}  // namespace
