// Every allocation of the library goes through these, so that tests and
// benchmarks can link their own versions (to inject failures or to count the
// peak of bytes in use).  The module links the standard heap.
#ifndef ZEFO_BASE_ALLOCATE_H
#define ZEFO_BASE_ALLOCATE_H

#include <cstddef>

namespace zefo {

void* AllocateBytes(size_t size);
void ReleaseBytes(void* pointer);

}  // namespace zefo

#endif
