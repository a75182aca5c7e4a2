// Status of the internal routines.  Only the exports turn it into the public
// status values.
#ifndef ZEFO_BASE_STATUS_H
#define ZEFO_BASE_STATUS_H

#include <cstdint>

// 0 done; 1 refused or nothing found.
constexpr int32_t StatusDone = 0;
constexpr int32_t StatusRefused = 1;
// Arguments that cannot be valid (the exports answer an invalid argument).
constexpr int32_t StatusInvalid = 1;
// A working buffer could not be allocated.
constexpr int32_t StatusNoMemory = 2;

#endif
