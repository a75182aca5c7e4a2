// Whole calls: BoundaryFitting on the object frames for every size code and
// mode, and CornerFitting with four marks, with the time and the peak of
// bytes one call holds.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "boundary/fit_boundary.h"
#include "counting_allocator.h"
#include "frames.h"
#include "simd_choice.h"
#include "zefo_obj.h"

using namespace zefo;

namespace {

int32_t StartingBlockSize(int32_t sizeCode) {
    return sizeCode == 3 ? 32 : sizeCode == 2 ? 16 : sizeCode == 1 ? 8 : 4;
}

// Pixels of the working canvas a call builds: the frame and the margins the
// driver reports for this starting block size.
int64_t CanvasPixels(const Frame& frame, int32_t sizeCode) {
    BoundarySettings settings{};
    settings.blockSize = StartingBlockSize(sizeCode);
    settings.minBlockSize = 4;
    PassLog log{};
    std::vector<uint8_t> mask = frame.rough;
    const int32_t none[2] = {-1, -1};
    (void)FitBoundary(SelectKernels(DetectMmx()), mask.data(), frame.planes[0].data(),
                frame.planes[1].data(), frame.planes[2].data(), frame.width, frame.height, none,
                none, &settings, &log);
    return int64_t{frame.width + log.left + log.right} * (frame.height + log.top + log.bottom);
}

void ReportMemory(benchmark::State& state, int64_t peak, int64_t canvasPixels) {
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["bytes_per_px"] = static_cast<double>(peak) / static_cast<double>(canvasPixels);
}

// Page faults of this process so far: memory that the heap had returned to
// the system and a call touches again.
int64_t PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void ReportFaults(benchmark::State& state, int64_t faults) {
    state.counters["faults_per_call"] =
        static_cast<double>(faults) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

// Arguments: width, height, size code, mode, SIMD choice.
void BM_BoundaryFitting(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const int32_t sizeCode = static_cast<int32_t>(state.range(2));
    const int32_t mode = static_cast<int32_t>(state.range(3));
    const int32_t choice = static_cast<int32_t>(state.range(4));
    const Frame& frame = ObjectFrame(width, height);
    const int64_t canvasPixels = CanvasPixels(frame, sizeCode);
    const ImagePlanes planes = frame.View();
    const int32_t none[2] = {-1, -1};
    ForcedChoice forced(choice);
    std::vector<uint8_t> mask = frame.rough;
    int64_t peak = 0;
    const int64_t faultsBefore = PageFaults();
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(frame.rough.begin(), frame.rough.end(), mask.begin());
        RestartPeak();
        state.ResumeTiming();
        BoundaryFitting(mask.data(), &planes, width, height, none, none, sizeCode, mode);
        benchmark::ClobberMemory();
        peak = std::max(peak, PeakBytes() - BytesInUse());
    }
    ReportFaults(state, PageFaults() - faultsBefore);
    ReportMemory(state, peak, canvasPixels);
    state.SetLabel(ChoiceName(choice));
}

// The scenes of the frame-size goals, at sizeCode 3 with the call's own SIMD
// choice: arguments width, height, object width, object height, mode.  An
// object of 1920 x 1080 in a 7680 x 4320 frame has the boundary of the
// 1080p scene; the object of the whole 8K frame a boundary 4 times longer.
void BM_BoundaryFittingScene(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const int32_t mode = static_cast<int32_t>(state.range(4));
    const Frame& frame = ObjectFrame(width, height, static_cast<int32_t>(state.range(2)),
                                     static_cast<int32_t>(state.range(3)));
    const ImagePlanes planes = frame.View();
    const int32_t none[2] = {-1, -1};
    std::vector<uint8_t> mask = frame.rough;
    int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(frame.rough.begin(), frame.rough.end(), mask.begin());
        RestartPeak();
        state.ResumeTiming();
        BoundaryFitting(mask.data(), &planes, width, height, none, none, 3, mode);
        benchmark::ClobberMemory();
        peak = std::max(peak, PeakBytes() - BytesInUse());
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

void BM_CornerFitting(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const int32_t choice = static_cast<int32_t>(state.range(2));
    const CornerFrame& corner = QuadFrame(width, height);
    const ImagePlanes planes = corner.frame.View();
    ForcedChoice forced(choice);
    std::vector<uint8_t> mask = corner.frame.rough;
    int64_t peak = 0;
    const int64_t faultsBefore = PageFaults();
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(corner.frame.rough.begin(), corner.frame.rough.end(), mask.begin());
        RestartPeak();
        state.ResumeTiming();
        CornerFitting(mask.data(), &planes, width, height);
        benchmark::ClobberMemory();
        peak = std::max(peak, PeakBytes() - BytesInUse());
    }
    ReportFaults(state, PageFaults() - faultsBefore);
    // The marks stay clear of the borders, so the canvas is the frame.
    ReportMemory(state, peak, int64_t{width} * height);
    state.SetLabel(ChoiceName(choice));
}

// The floor of a call: reading the three planes once, as a byte sum.
void BM_ReadPlanes(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const Frame& frame = ObjectFrame(width, height);
    const size_t bytes = frame.planes[0].size();
    for (auto _ : state) {
        uint64_t total = 0;
        for (const auto& plane : frame.planes) {
            size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
            __m128i acc = _mm_setzero_si128();
            for (; i + 16 <= bytes; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane.data() + i));
                acc = _mm_add_epi64(acc, _mm_sad_epu8(v, _mm_setzero_si128()));
            }
            total += static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) +
                     static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
            for (; i < bytes; ++i) total += plane[i];
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(3 * bytes));
}

void FittingArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "sizeCode", "mode", "simd"});
    for (const auto& size : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        for (int32_t sizeCode = 0; sizeCode <= 3; ++sizeCode) {
            for (int32_t mode = 0; mode <= 2; ++mode) {
                b->Args({size.first, size.second, sizeCode, mode, ChoiceWide});
                // The plain paths beside the widest, at the largest size code.
                if (sizeCode == 3) b->Args({size.first, size.second, sizeCode, mode, ChoicePlain});
            }
        }
    }
}

}  // namespace

BENCHMARK(BM_ReadPlanes)->ArgNames({"w", "h"})->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundaryFitting)->Apply(FittingArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornerFitting)
    ->ArgNames({"w", "h", "simd"})
    ->Args({640, 480, ChoiceWide})
    ->Args({640, 480, ChoicePlain})
    ->Args({1920, 1080, ChoiceWide})
    ->Args({1920, 1080, ChoicePlain})
    ->Args({7680, 4320, ChoiceWide})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundaryFittingScene)
    ->ArgNames({"w", "h", "ow", "oh", "mode"})
    ->ArgsProduct({{1920}, {1080}, {1920}, {1080}, {0, 1, 2}})
    ->ArgsProduct({{7680}, {4320}, {1920}, {1080}, {0, 1, 2}})
    ->ArgsProduct({{7680}, {4320}, {7680}, {4320}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
