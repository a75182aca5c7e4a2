// The one place where an internal status becomes a public status value.
#ifndef ZEFO_API_PUBLIC_STATUS_H
#define ZEFO_API_PUBLIC_STATUS_H

#include <cstdint>

#include "base/status.h"
#include "zefo_obj.h"

namespace zefo {

inline int PublicStatus(Status status) {
    if (status == Status::Done) return ZEFO_OK;
    if (status == Status::NoMemory) return ZEFO_OUT_OF_MEMORY;
    return ZEFO_INVALID_ARGUMENT;
}

}  // namespace zefo

#endif
