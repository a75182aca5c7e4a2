/*
 * Checks that run-length images are built, expanded, copied and cleaned up correctly. In an image,
 * rowStart holds height + 1 offsets into runs, and row y is the slice from rowStart[y] up to
 * rowStart[y + 1]. Lengths in a row alternate background and object, background first, so a row
 * opening with object starts with a zero. The encoder is checked against literal runs, and its
 * output then feeds the decode, copy and memory tests. Small guards own the results, because a
 * failing ASSERT returns from the test at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/allocate.h"
#include "base/status.h"
#include "smoothing/run_length.h"
#include "support/owned_runs.h"
#include "support/synthetic.h"
#include "support/test_allocator.h"

using namespace zefo;

namespace {

// The pointer starts null, so the destructor has a defined value to pass on even when the call
// under test sets nothing. Copying a filled guard would release one buffer twice; tests pass the
// address of bytes instead.
struct OwnedBytes {
    uint8_t* bytes = nullptr;
    ~OwnedBytes() { ReleaseBytes(bytes); }
};

// Copies one row's slice. The closing offset in rowStart lets the last row be read the same way as
// the others.
std::vector<int32_t> RowRuns(const RunLengthImage& image, int32_t y) {
    return std::vector<int32_t>(image.runs + image.rowStart[y], image.runs + image.rowStart[y + 1]);
}

TEST(SmoothingRunLengthEncode, RowsGiveTheirRuns) {
    struct Case {
        std::vector<uint8_t> row;
        std::vector<int32_t> runs;
    };
    // The runs of a row add up to its width: {0, 0, 1, 1, 0} gives 2 + 2 + 1 = 5. A row ending in
    // object gets no closing zero, so {1} is {0, 1} and not {0, 1, 0}.
    const Case cases[] = {
        {{0, 0, 1, 1, 0}, {2, 2, 1}},
        {{1, 0, 1, 1}, {0, 1, 1, 2}},
        {{0, 0, 0, 0, 0}, {5}},
        {{1, 1, 1, 1, 1}, {0, 5}},
        {{1, 0, 1, 0, 1}, {0, 1, 1, 1, 1, 1}},
        {{1}, {0, 1}},
        {{0}, {1}},
        // Any nonzero byte is object, whatever its value.
        {{0, 7, 255, 1, 0, 2}, {1, 3, 1, 1}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 128, 255, 2, 129, 1, 1, 64, 1, 1, 1, 0, 7, 1},
         {10, 11, 1, 2}},
    };
    for (const Case& c : cases) {
        const int32_t width = static_cast<int32_t>(c.row.size());
        OwnedRuns out;
        ASSERT_EQ(EncodeRunLength(c.row.data(), &out.image, width, 1), Status::Done);
        EXPECT_EQ(out.image.rowStart[0], 0);
        // With a single row, the second offset is also the total number of runs.
        EXPECT_EQ(out.image.rowStart[1], static_cast<int32_t>(c.runs.size()));
        EXPECT_EQ(RowRuns(out.image, 0), c.runs) << "width " << width;
    }
}

TEST(SmoothingRunLengthEncode, RowsLieBackToBack) {
    const std::vector<uint8_t> mask = {
        0, 0, 1, 1, 0,  //
        1, 1, 1, 1, 1,  //
        0, 0, 0, 0, 0,  //
        1, 0, 1, 0, 1,
    };
    OwnedRuns out;
    ASSERT_EQ(EncodeRunLength(mask.data(), &out.image, 5, 4), Status::Done);
    const std::vector<int32_t> starts(out.image.rowStart, out.image.rowStart + 5);
    // The rows have 3, 2, 1 and 6 runs, and each offset is the sum of the counts before it: 0, 3,
    // 5, 6, 12.
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 3, 5, 6, 12}));
    EXPECT_EQ(RowRuns(out.image, 3), (std::vector<int32_t>{0, 1, 1, 1, 1, 1}));
}

// Widths past the 16-bit range keep exact lengths, and a row of alternating
// pixels gives its full width + 1 runs.
TEST(SmoothingRunLengthEncode, WideRowsKeepExactLengths) {
    const int32_t width = 100000;
    std::vector<uint8_t> mask(width, 0);
    // Object covers pixels 1 to 70000, which leaves 100000 - 1 - 70000 = 29999 background pixels.
    // A 16-bit length would wrap 70000 to 4464.
    std::memset(mask.data() + 1, 1, 70000);
    OwnedRuns out;
    ASSERT_EQ(EncodeRunLength(mask.data(), &out.image, width, 1), Status::Done);
    EXPECT_EQ(RowRuns(out.image, 0), (std::vector<int32_t>{1, 70000, 29999}));

    std::vector<uint8_t> alternating(width);
    // Pixel 0 is object, so a leading zero run comes before the 100000 runs of length one. This is
    // the largest run count the encoder can need for a row.
    for (int32_t x = 0; x < width; ++x) alternating[x] = (x % 2 == 0) ? 1 : 0;
    OwnedRuns dense;
    ASSERT_EQ(EncodeRunLength(alternating.data(), &dense.image, width, 1), Status::Done);
    EXPECT_EQ(dense.image.rowStart[1], width + 1);
}

TEST(SmoothingRunLengthDecode, RoundTripsAtStrideRoundedToEight) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t stride;
    };
    // The expected stride is the smallest multiple of 8 that holds the width: 9 gives 16 and 40001
    // gives 40008, while 8 and 40000 stay as they are.
    const Case cases[] = {
        {1, 1, 8},   {7, 3, 8},   {8, 2, 8},           {9, 5, 16},        {10, 4, 16},
        {17, 6, 24}, {32, 3, 32}, {100000, 1, 100000}, {40000, 3, 40000}, {40001, 2, 40008},
    };
    Rng rng(7);
    for (const Case& c : cases) {
        // Long spans as well as single pixels, so that whole 0xFF bytes and
        // partial bytes at both ends of a span are all met.
        std::vector<uint8_t> mask(static_cast<size_t>(c.width) * c.height);
        uint8_t kind = 0;
        for (auto& byte : mask) {
            // About one byte in ten switches between background and a random nonzero value. The
            // mask is filled as one sequence, so a span can cross a row end and the encoder has to
            // split it there.
            if (rng.Range(0, 9) == 0) kind = kind ? 0 : static_cast<uint8_t>(rng.Range(1, 255));
            byte = kind;
        }
        OwnedRuns runs;
        ASSERT_EQ(EncodeRunLength(mask.data(), &runs.image, c.width, c.height), Status::Done);
        OwnedBytes image;
        // No valid stride is negative, so an output left unwritten fails the check below.
        int32_t stride = -1;
        ASSERT_EQ(DecodeRunLength(&runs.image, &image.bytes, c.width, c.height, 1, &stride),
                  Status::Done);
        ASSERT_EQ(stride, c.stride);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < stride; ++x) {
                // Object comes back as the requested 1, whatever nonzero byte the mask held, and
                // the padding from width to stride must be 0. The width test has to come first:
                // the mask has no padding, so the index would otherwise reach into the next row or
                // past the end.
                const uint8_t expected =
                    x < c.width && mask[static_cast<size_t>(y) * c.width + x] != 0 ? 1 : 0;
                ASSERT_EQ(image.bytes[static_cast<size_t>(y) * stride + x], expected)
                    << c.width << " x " << c.height << " at (" << x << ", " << y << ")";
            }
        }
    }
}

// Rows as the smoothing operations leave them: empty runs anywhere, the last
// one included.  Object pixels take the requested value.
TEST(SmoothingRunLengthDecode, EmptyRunsAreEmptySpans) {
    const std::vector<int32_t> rowStart = {0, 5, 8};
    // In row 0 the empty object run joins the background runs 2 and 3, so only pixel 2 + 0 + 3 = 5
    // is object. Row 1 is ten object pixels between two empty background runs.
    const std::vector<int32_t> runs = {2, 0,  3, 1, 4,  //
                                       0, 10, 0};
    // The vectors keep ownership of these arrays, so the image is a plain struct and not an
    // OwnedRuns, which would release memory it does not own.
    const RunLengthImage source{const_cast<int32_t*>(rowStart.data()),
                                const_cast<int32_t*>(runs.data())};
    OwnedBytes image;
    int32_t stride = 0;
    ASSERT_EQ(DecodeRunLength(&source, &image.bytes, 10, 2, 200, &stride), Status::Done);
    // Width 10 rounds up to 16, so each row ends in six padding bytes that must be zero.
    ASSERT_EQ(stride, 16);
    const std::vector<uint8_t> row0(image.bytes, image.bytes + 16);
    const std::vector<uint8_t> row1(image.bytes + 16, image.bytes + 32);
    EXPECT_EQ(row0, (std::vector<uint8_t>{0, 0, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row1, (std::vector<uint8_t>{200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 0, 0, 0,
                                          0, 0, 0}));
}

TEST(SmoothingRunLengthBits, SetBitSpanOrsTheSpan) {
    struct Case {
        int32_t first;
        int32_t last;
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
    };
    // Bit 0 is the top bit of the first byte, and both ends are included. Span 3 .. 12 takes the
    // low five bits of byte 0 (0x1F) and the high five of byte 1 (0xF8). A last one below first,
    // as in 5 .. 4, is an empty span and changes nothing.
    const Case cases[] = {
        {3, 12, {0, 0, 0}, {0x1F, 0xF8, 0}},
        {0, 23, {0, 0, 0}, {0xFF, 0xFF, 0xFF}},
        {5, 4, {0, 0, 0}, {0, 0, 0}},
        {2, 2, {0, 0, 0}, {0x20, 0, 0}},
        {7, 8, {0, 0, 0}, {0x01, 0x80, 0}},
        {1, 6, {0, 0, 0}, {0x7E, 0, 0}},
        {6, 20, {0, 0, 0}, {0x03, 0xFF, 0xF8}},
        {8, 15, {0, 0, 0}, {0, 0xFF, 0}},
        // Bits already set stay set.
        {3, 12, {0x81, 0x01, 0x5A}, {0x9F, 0xF9, 0x5A}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row = c.before;
        SetBitSpan(row.data(), c.first, c.last);
        EXPECT_EQ(row, c.after) << c.first << " .. " << c.last;
    }
}

TEST(SmoothingRunLengthBits, BitRowsExpandMostSignificantFirst) {
    // Each row of 16 pixels takes two bytes. 0xA0 is 1010 0000, so pixels 0 and 2 of the first row
    // get the value 3; the closing 0x01 sets just the last pixel of the second.
    const uint8_t bits[] = {0xA0, 0xFF, 0x00, 0x01};
    OwnedBytes image;
    ASSERT_EQ(BitRowsToBytes(bits, &image.bytes, 16, 2, 3), Status::Done);
    const std::vector<uint8_t> bytes(image.bytes, image.bytes + 32);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0, 3, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3,  //
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}));
}

TEST(SmoothingRunLengthCopy, CopyEqualsItsSource) {
    Rng rng(11);
    const int32_t width = 23;
    const int32_t height = 9;
    const std::vector<uint8_t> mask = RandomBytes(rng, width * height, 0, 1);
    OwnedRuns source;
    ASSERT_EQ(EncodeRunLength(mask.data(), &source.image, width, height), Status::Done);
    OwnedRuns copy;
    ASSERT_EQ(CopyRunLength(&copy.image, &source.image, height), Status::Done);
    // The copy needs its own runs: both guards release what they hold, so a shared array would be
    // released twice.
    ASSERT_NE(copy.image.runs, source.image.runs);
    for (int32_t y = 0; y <= height; ++y) {
        EXPECT_EQ(copy.image.rowStart[y], source.image.rowStart[y]) << y;
    }
    // The final offset is the total number of runs, which bounds this loop over all rows at once.
    for (int32_t i = 0; i < source.image.rowStart[height]; ++i) {
        EXPECT_EQ(copy.image.runs[i], source.image.runs[i]) << i;
    }
}

// A failed allocation reports Status::NoMemory, leaves null outputs, frees
// everything it took and changes no input.
TEST(SmoothingRunLengthMemory, FailuresReleaseEverything) {
    Rng rng(5);
    const int32_t width = 19;
    const int32_t height = 7;
    const std::vector<uint8_t> mask = RandomBytes(rng, width * height, 0, 1);
    const std::vector<uint8_t> maskBefore = mask;
    OwnedRuns source;
    ASSERT_EQ(EncodeRunLength(mask.data(), &source.image, width, height), Status::Done);
    const int32_t total = source.image.rowStart[height];
    const std::vector<int32_t> runsBefore(source.image.runs, source.image.runs + total);
    // Taken once the source is encoded, since the source stays alive throughout and must not look
    // like a leak.
    const int64_t startBytes = BytesInUse();

    // Each call reports its status and whether its outputs came back null,
    // releasing whatever it was given.
    struct Case {
        const char* name;
        std::function<Status(bool*)> call;
    };
    const Case cases[] = {
        {"encode",
         [&](bool* nullOutputs) {
             RunLengthImage out{nullptr, nullptr};
             const Status status = EncodeRunLength(mask.data(), &out, width, height);
             *nullOutputs = out.rowStart == nullptr && out.runs == nullptr;
             // The null check comes before this release, because afterwards the pointers no longer
             // show what the call left behind.
             ReleaseRunLength(&out);
             return status;
         }},
        {"copy",
         [&](bool* nullOutputs) {
             RunLengthImage out{nullptr, nullptr};
             const Status status = CopyRunLength(&out, &source.image, height);
             *nullOutputs = out.rowStart == nullptr && out.runs == nullptr;
             ReleaseRunLength(&out);
             return status;
         }},
        {"decode",
         [&](bool* nullOutputs) {
             uint8_t* image = nullptr;
             int32_t stride = 0;
             const Status status =
                 DecodeRunLength(&source.image, &image, width, height, 1, &stride);
             *nullOutputs = image == nullptr;
             ReleaseBytes(image);
             return status;
         }},
    };
    for (const Case& c : cases) {
        bool nullOutputs = false;
        // The first lambda stores its finding in nullOutputs and the second reads it, so both must
        // capture the same variable by reference.
        ForEachAllocationFailure(
            [&] { return c.call(&nullOutputs); },
            [&](int64_t index, Status status) {
                EXPECT_EQ(status, Status::NoMemory) << c.name << ", failing allocation " << index;
                EXPECT_TRUE(nullOutputs) << c.name << ", failing allocation " << index;
                // Equality with the starting count shows that buffers obtained before the failing
                // allocation were given back too.
                EXPECT_EQ(BytesInUse(), startBytes) << c.name << ", failing allocation " << index;
            });
    }
    EXPECT_EQ(mask, maskBefore);
    EXPECT_EQ(std::vector<int32_t>(source.image.runs, source.image.runs + total), runsBefore);
}

}  // namespace
