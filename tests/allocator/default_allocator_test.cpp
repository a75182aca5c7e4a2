// The module's own allocator, on its own: the blocks the library gets are
// usable over their whole length whichever way they were obtained, keep the
// heap's alignment, and go back where they came from.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/allocate.h"

namespace {

TEST(DefaultAllocator, BlocksOfEverySizeAreWritableAndAligned) {
    constexpr size_t HugePage = size_t{1} << 21;
    // Around the size where blocks leave the heap and around the 2 MB page
    // the mapped blocks are rounded to, where a header or a rounding slip
    // would cut the block short.
    constexpr size_t Mapped = size_t{32} << 20;
    const size_t sizes[] = {0,
                            1,
                            17,
                            Mapped - 1,
                            Mapped,
                            Mapped + HugePage - 16,
                            Mapped + HugePage - 15,
                            Mapped + HugePage,
                            Mapped + HugePage + 1,
                            56479619};
    std::vector<unsigned char*> blocks;
    for (size_t size : sizes) {
        auto* block = static_cast<unsigned char*>(zefo::AllocateBytes(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
        if (size != 0) {
            std::memset(block, 0xA5, size);
            EXPECT_EQ(block[size - 1], 0xA5) << size;
        }
        blocks.push_back(block);
    }
    // Every block holds its bytes while the others are written.
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (sizes[i] == 0) continue;
        EXPECT_EQ(blocks[i][0], 0xA5) << sizes[i];
        EXPECT_EQ(blocks[i][sizes[i] - 1], 0xA5) << sizes[i];
    }
    // Released out of order, as the library's buffers are.
    for (size_t i = 0; i < blocks.size(); i += 2) zefo::ReleaseBytes(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2) zefo::ReleaseBytes(blocks[i]);
    zefo::ReleaseBytes(nullptr);
}

TEST(DefaultAllocator, SizesBeyondAnyMemoryFailCleanly) {
    for (size_t size : {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX / 2 + 1}) {
        void* block = zefo::AllocateBytes(size);
        EXPECT_EQ(block, nullptr) << size;
        zefo::ReleaseBytes(block);
    }
}

}  // namespace
