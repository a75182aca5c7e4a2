// The module's allocator: the standard heap.
#include <cstdlib>

#include "interface/types.h"

void* AllocateBytes(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void ReleaseBytes(void* pointer) { std::free(pointer); }
