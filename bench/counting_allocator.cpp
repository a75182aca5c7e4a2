// AllocateBytes and ReleaseBytes for the benchmarks: each block carries its
// size in a header in front of it, so that a release knows what it returns.
#include "counting_allocator.h"

#include <cstddef>
#include <cstdlib>

#include "base/allocate.h"

using namespace zefo;

namespace {

// A header of this size keeps the blocks as aligned as the heap's own.
constexpr size_t HeaderBytes = alignof(std::max_align_t);

int64_t inUse = 0;
int64_t peak = 0;

}  // namespace

void* zefo::AllocateBytes(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HeaderBytes));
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
    std::free(block);
}

int64_t BytesInUse() { return inUse; }

void RestartPeak() { peak = inUse; }

int64_t PeakBytes() { return peak; }
