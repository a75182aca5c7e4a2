// The tests' allocator: counts allocations and can be told to fail one.
#ifndef ZEFO_TESTS_TEST_ALLOCATOR_H
#define ZEFO_TESTS_TEST_ALLOCATOR_H

#include <cstdint>

// Makes the allocation with this 0-based index (counted from the call) fail;
// -1 fails none.  Returns nothing; see AllocationCount.
void FailAllocationAt(int64_t index);
// Allocations made since the last FailAllocationAt call.
int64_t AllocationCount();
// Bytes currently allocated through the library's allocator.
int64_t BytesInUse();

// Runs body once without failures to count its allocations, then once per
// allocation with that one failing; check is called after each failing run.
template <typename Body, typename Check>
void ForEachAllocationFailure(Body body, Check check) {
    FailAllocationAt(-1);
    (void)body();
    const int64_t total = AllocationCount();
    for (int64_t i = 0; i < total; ++i) {
        FailAllocationAt(i);
        const auto status = body();
        FailAllocationAt(-1);
        check(i, status);
    }
}

#endif
