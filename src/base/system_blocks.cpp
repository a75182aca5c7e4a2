// Blocks of memory from the system: the standard heap, and for large blocks
// memory mapped on 2 MB pages where the system offers them.  The module's
// allocator hands these out; the benchmarks' counting allocator does too, so
// that its warm loop pays for its pages as a host does.
//
// The heap hands a block of 32 MB or more back to the kernel when it is
// released, so a stateless call faults every page of its largest buffers in
// again.  On 4 KB pages that is thousands of faults per call at 8K; on 2 MB
// pages it is a few dozen.  Each such block gets a mapping of its own,
// aligned to 2 MB and a whole number of 2 MB pages long, so that no part of
// it falls back to small pages.  Smaller blocks come from the heap.
#include "base/system_blocks.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif
// An address sanitizer sees overruns only of blocks from the heap, so
// sanitized builds keep every block there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEFO_HEAP_ONLY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEFO_HEAP_ONLY 1
#endif
#if defined(MADV_HUGEPAGE) && !defined(ZEFO_HEAP_ONLY)
#define ZEFO_MAPS_HUGE_PAGES 1
#else
#define ZEFO_MAPS_HUGE_PAGES 0
#endif

namespace zefo {

namespace {

// Every block carries this header in front of it: the length of its own
// mapping, or 0 for a block from the heap.  Its size keeps the blocks as
// aligned as the heap's own.
constexpr size_t HeaderBytes = alignof(std::max_align_t);

#if ZEFO_MAPS_HUGE_PAGES

constexpr size_t HugePageBytes = size_t{1} << 21;
// Smaller blocks the heap keeps after their release and reuses, which costs
// no faults and none of the zeroing of a fresh page; from this size on the
// standard heap always maps them afresh.
constexpr size_t MappedBlockBytes = size_t{32} << 20;

// A mapping of `length` bytes (a multiple of 2 MB) that starts on a 2 MB
// boundary: map one huge page more and give back the ends.
unsigned char* MapAligned(size_t length) {
    const size_t mappedLength = length + HugePageBytes;
    void* mapped =
        mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + HugePageBytes - 1) & ~(uintptr_t{HugePageBytes} - 1);
    const size_t before = aligned - start;
    const size_t after = HugePageBytes - before;
    if (before != 0) munmap(mapped, before);
    if (after != 0) munmap(reinterpret_cast<void*>(aligned + length), after);
    auto* block = reinterpret_cast<unsigned char*>(aligned);
    // Only a hint: where huge pages are off or none is free, the mapping
    // works on small pages all the same.
    (void)madvise(block, length, MADV_HUGEPAGE);
    return block;
}

#endif

void* AllocateFromHeap(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HeaderBytes));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<size_t*>(block) = 0;
    return block + HeaderBytes;
}

}  // namespace

void* TakeSystemBlock(size_t size) {
    // More than half the address space is never there; refused here, no
    // length below can overflow.
    if (size > SIZE_MAX / 2) return nullptr;
#if ZEFO_MAPS_HUGE_PAGES
    if (size >= MappedBlockBytes) {
        const size_t length = (size + HeaderBytes + HugePageBytes - 1) & ~(HugePageBytes - 1);
        if (unsigned char* block = MapAligned(length)) {
            *reinterpret_cast<size_t*>(block) = length;
            return block + HeaderBytes;
        }
    }
#endif
    return AllocateFromHeap(size);
}

void GiveBackSystemBlock(void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - HeaderBytes;
    const size_t mappedLength = *reinterpret_cast<size_t*>(block);
#if ZEFO_MAPS_HUGE_PAGES
    if (mappedLength != 0) {
        munmap(block, mappedLength);
        return;
    }
#else
    (void)mappedLength;
#endif
    std::free(block);
}

}  // namespace zefo
