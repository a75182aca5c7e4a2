// AllocateBytes and ReleaseBytes for the benchmarks: the module's own blocks
// from the system (large ones on 2 MB pages, as a host gets them), each
// carrying its size in a header in front of it, so that a release knows what
// it returns.
#include "counting_allocator.h"

#include <cstddef>
#include <cstdint>

#include "base/allocate.h"
#include "base/system_blocks.h"

using namespace zefo;

namespace {

// A header of this size keeps the blocks as aligned as the heap's own.
constexpr size_t HeaderBytes = alignof(std::max_align_t);

int64_t inUse = 0;
int64_t peak = 0;

}  // namespace

void* zefo::AllocateBytes(size_t size) {
    if (size > SIZE_MAX / 2) return nullptr;
    auto* block = static_cast<unsigned char*>(TakeSystemBlock(size + HeaderBytes));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    inUse += static_cast<int64_t>(size);
    if (inUse > peak) peak = inUse;
    return block + HeaderBytes;
}

void zefo::ReleaseBytes(void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - HeaderBytes;
    inUse -= static_cast<int64_t>(*reinterpret_cast<size_t*>(block));
    GiveBackSystemBlock(block);
}

int64_t BytesInUse() { return inUse; }

void RestartPeak() { peak = inUse; }

int64_t PeakBytes() { return peak; }
