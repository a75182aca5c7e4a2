// The benchmarks' allocator: the module's own, with a count of the bytes in
// use and of their peak, so that a benchmark can report what one call of the
// library needs at most.
#ifndef ZEFO_BENCH_COUNTING_ALLOCATOR_H
#define ZEFO_BENCH_COUNTING_ALLOCATOR_H

#include <cstdint>

// Bytes the library holds right now.
int64_t BytesInUse();
// Starts a new peak at the bytes in use now.
void RestartPeak();
// Largest number of bytes held since RestartPeak.
int64_t PeakBytes();

#endif
