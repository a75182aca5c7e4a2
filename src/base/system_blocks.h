// Blocks of memory from the system, as the module's allocator takes them.
#ifndef ZEFO_BASE_SYSTEM_BLOCKS_H
#define ZEFO_BASE_SYSTEM_BLOCKS_H

#include <cstddef>

namespace zefo {

// A block of at least size bytes, as aligned as the heap's own, or null.
void* TakeSystemBlock(size_t size);
// Gives back a block of TakeSystemBlock's; null does nothing.
void GiveBackSystemBlock(void* pointer);

}  // namespace zefo

#endif
