// The module's allocator: the standard heap.
#include "base/allocate.h"

#include <cstdlib>

namespace zefo {

void* AllocateBytes(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void ReleaseBytes(void* pointer) { std::free(pointer); }

}  // namespace zefo
