#include "support/test_allocator.h"

#include <cstdlib>
#include <cstring>

#include "base/allocate.h"

using namespace zefo;

namespace {
// Test-only bookkeeping; the tests run single-threaded except where a test
// starts its own threads, and those do not inject failures.
thread_local int64_t failIndex = -1;
thread_local int64_t allocationCount = 0;
thread_local int64_t bytesInUse = 0;
}  // namespace

void FailAllocationAt(int64_t index) {
    failIndex = index;
    allocationCount = 0;
}

int64_t AllocationCount() { return allocationCount; }
int64_t BytesInUse() { return bytesInUse; }

void* zefo::AllocateBytes(size_t size) {
    const int64_t index = allocationCount++;
    if (index == failIndex) return nullptr;
    // Keep the size in front of the block so that releases can be counted.
    auto* block = static_cast<unsigned char*>(std::malloc(size + 16));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    bytesInUse += static_cast<int64_t>(size);
    // Fresh memory holds a value that changes from block to block, so that
    // a routine reading bytes it never wrote gives results that differ from
    // the plain definitions.
    std::memset(block + 16, static_cast<int>(0x5Au + 29u * static_cast<unsigned>(index)) & 0xFF, size);
    return block + 16;
}

void zefo::ReleaseBytes(void* pointer) {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - 16;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    bytesInUse -= static_cast<int64_t>(size);
    std::free(block);
}
