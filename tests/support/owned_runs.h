// A run-length image that is released when it goes out of scope, also when
// an assertion leaves a test early.
#ifndef ZEFO_TESTS_OWNED_RUNS_H
#define ZEFO_TESTS_OWNED_RUNS_H

#include "smoothing/run_storage.h"

struct OwnedRuns {
    zefo::RunLengthImage image{nullptr, nullptr};
    ~OwnedRuns() { zefo::ReleaseRunLength(&image); }
};

#endif
