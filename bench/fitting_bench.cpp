// Whole calls: BoundaryFitting on the object frames for every size code and
// mode, and CornerFitting with four marks, with the time and the peak of
// bytes one call holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "boundary/fit_boundary.h"
#include "counting_allocator.h"
#include "frames.h"
#include "simd_choice.h"
#include "zefo_obj.h"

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
    FitBoundary(mask.data(), frame.planes[0].data(), frame.planes[1].data(), frame.planes[2].data(),
                frame.width, frame.height, none, none, &settings, &log);
    return int64_t{frame.width + log.left + log.right} * (frame.height + log.top + log.bottom);
}

void ReportMemory(benchmark::State& state, int64_t peak, int64_t canvasPixels) {
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["bytes_per_px"] = static_cast<double>(peak) / static_cast<double>(canvasPixels);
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
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(frame.rough.begin(), frame.rough.end(), mask.begin());
        RestartPeak();
        state.ResumeTiming();
        BoundaryFitting(mask.data(), &planes, width, height, none, none, sizeCode, mode);
        benchmark::ClobberMemory();
        peak = std::max(peak, PeakBytes() - BytesInUse());
    }
    ReportMemory(state, peak, canvasPixels);
    state.SetLabel(ChoiceName(choice));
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
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(corner.frame.rough.begin(), corner.frame.rough.end(), mask.begin());
        RestartPeak();
        state.ResumeTiming();
        CornerFitting(mask.data(), &planes, width, height);
        benchmark::ClobberMemory();
        peak = std::max(peak, PeakBytes() - BytesInUse());
    }
    // The marks stay clear of the borders, so the canvas is the frame.
    ReportMemory(state, peak, int64_t{width} * height);
    state.SetLabel(ChoiceName(choice));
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

BENCHMARK(BM_BoundaryFitting)->Apply(FittingArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornerFitting)
    ->ArgNames({"w", "h", "simd"})
    ->Args({640, 480, ChoiceWide})
    ->Args({640, 480, ChoicePlain})
    ->Args({1920, 1080, ChoiceWide})
    ->Args({1920, 1080, ChoicePlain})
    ->Unit(benchmark::kMillisecond);
