// The module's allocator: blocks from the system (system_blocks.h).
#include "base/allocate.h"
#include "base/system_blocks.h"

namespace zefo {

void* AllocateBytes(size_t size) { return TakeSystemBlock(size); }

void ReleaseBytes(void* pointer) { GiveBackSystemBlock(pointer); }

}  // namespace zefo
