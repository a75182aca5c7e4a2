// The benchmark program: the library's hot routines, whole calls, and the
// peers.  The peers run on one thread, like the library.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "simd_choice.h"

#if ZEFO_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#endif

int main(int argc, char** argv) {
#if ZEFO_BENCH_WITH_OPENCV
    cv::setNumThreads(1);
    benchmark::AddCustomContext("peers", "OpenCV " CV_VERSION ", one thread");
#else
    std::fprintf(stderr, "OpenCV was not found when this benchmark was built: the peers are left out.\n");
    benchmark::AddCustomContext("peers", "none (OpenCV not found)");
#endif
    benchmark::AddCustomContext("widest_simd", ChoiceName(ChoiceWide));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
