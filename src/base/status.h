// What an internal routine reports.  Only the exports turn it into a public
// status value.
#ifndef ZEFO_BASE_STATUS_H
#define ZEFO_BASE_STATUS_H

#include <cstdint>

namespace zefo {

enum class [[nodiscard]] Status : int32_t {
    Done,      // the work is done
    Refused,   // nothing was done: there is no answer (no parent, a size below 1)
    Invalid,   // arguments that cannot be valid
    NoMemory,  // a working buffer could not be allocated; the outputs are as they were
};

}  // namespace zefo

#endif
