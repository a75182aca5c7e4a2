// Every allocation of the library goes through these, so that tests and
// benchmarks can link their own versions (to inject failures or to count the
// peak of bytes in use).  The module links its own, blocks from the system
// (system_blocks.h).
#ifndef ZEFO_BASE_ALLOCATE_H
#define ZEFO_BASE_ALLOCATE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zefo {

void* AllocateBytes(size_t size);
void ReleaseBytes(void* pointer);

// Room for one more record in a list that grows by doubling (from
// firstCapacity), so that appending n records moves fewer than 2n.  False,
// the list unchanged, when the heap refuses or the count would pass
// INT32_MAX.
template <typename Record>
bool RoomForOneMore(Record** records, int32_t count, int32_t* capacity, int32_t firstCapacity) {
    if (count < *capacity) return true;
    const int64_t wanted = *capacity == 0 ? firstCapacity : 2 * int64_t{*capacity};
    const auto grown = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
    if (grown <= count) return false;
    auto* moved = static_cast<Record*>(AllocateBytes(sizeof(Record) * static_cast<size_t>(grown)));
    if (moved == nullptr) return false;
    if (count > 0) std::copy(*records, *records + count, moved);
    ReleaseBytes(*records);
    *records = moved;
    *capacity = grown;
    return true;
}

}  // namespace zefo

#endif
