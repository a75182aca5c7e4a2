// The library's routines beside what users would otherwise run, on the same
// inputs: the opening with a 5 x 5 square, region labelling, corner
// refinement from the same four starting points, and a whole segmentation
// from the same rough mask.  The OpenCV side is built only when OpenCV is
// installed; the library's side always is.
#include <benchmark/benchmark.h>

#include <vector>

#include "corner/label_regions.h"
#include "frames.h"
#include "simd_choice.h"
#include "smoothing/opening.h"
#include "zefo_obj.h"

#if ZEFO_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace zefo;
#endif

namespace {

// Masks of the comparisons: 0 the frame's rough object mask, 1 scattered
// small regions.
const std::vector<uint8_t>& PeerMask(int32_t width, int32_t height, int32_t kind) {
    return kind == 0 ? ObjectFrame(width, height).rough : BlobMask(width, height);
}

void BM_OpenMask(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t>& source = PeerMask(width, height, static_cast<int32_t>(state.range(2)));
    const int32_t choice = static_cast<int32_t>(state.range(3));
    const KernelTable kernels = KernelsForChoice(choice);
    std::vector<uint8_t> mask = source;
    for (auto _ : state) {
        state.PauseTiming();
        mask = source;
        state.ResumeTiming();
        (void)OpenMask(kernels, mask.data(), width, height, 2);
        benchmark::ClobberMemory();
    }
    state.SetLabel(ChoiceName(choice));
}

void BM_LabelRegions(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t>& mask = PeerMask(width, height, static_cast<int32_t>(state.range(2)));
    const int32_t choice = static_cast<int32_t>(state.range(3));
    const KernelTable kernels = KernelsForChoice(choice);
    std::vector<uint8_t> labels(mask.size());
    int32_t count = 0;
    for (auto _ : state) {
        LabelRegions(kernels, mask.data(), labels.data(), width, height, &count);
        benchmark::DoNotOptimize(count);
    }
    state.counters["regions"] = count;
    state.SetLabel(ChoiceName(choice));
}

// The twelve phase images the corner queries read, built by the export.
struct CornerPhases {
    std::vector<std::vector<unsigned char>> storage;
    std::vector<unsigned char*> images;
    explicit CornerPhases(const Frame& frame)
        : storage(ZEFO_PHASE_IMAGE_COUNT,
                  std::vector<unsigned char>(static_cast<size_t>(frame.width / 2) * (frame.height / 2))) {
        for (auto& image : storage) images.push_back(image.data());
    }
};

// Four corners refined at block size 16, from the centres of the marks, on
// phase images built beforehand (as a host of GetCornerPosition does); with
// phases = 1 the build of the phase images is part of the timed work.
void BM_GetCornerPosition(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const bool withPhases = state.range(2) != 0;
    const int32_t choice = static_cast<int32_t>(state.range(3));
    // The host's flag: 0 plain, positive SIMD as the processor allows.
    const int32_t flag = choice == ChoicePlain ? 0 : 1;
    const CornerFrame& corner = QuadFrame(width, height);
    const ImagePlanes planes = corner.frame.View();
    CornerPhases phases(corner.frame);
    BuildPhaseImageSet(&planes, width, height, phases.images.data());
    for (auto _ : state) {
        if (withPhases) BuildPhaseImageSet(&planes, width, height, phases.images.data());
        for (const PixelPoint start : corner.starts) {
            int x = start.x, y = start.y;
            GetCornerPosition(&x, &y, planes.plane0, planes.plane1, planes.plane2, phases.images.data(),
                              width, height, 16, 0, flag);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetLabel(ChoiceName(choice));
}

#if ZEFO_BENCH_WITH_OPENCV

cv::Mat MaskMat(const std::vector<uint8_t>& mask, int32_t width, int32_t height) {
    return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(mask.data()));
}

// The opening with a 5 x 5 rectangle; outside the image counts as 0, as in
// OpenMask.
void BM_CvMorphologyOpen(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const cv::Mat source = MaskMat(PeerMask(width, height, static_cast<int32_t>(state.range(2))), width, height);
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    cv::Mat opened;
    for (auto _ : state) {
        cv::morphologyEx(source, opened, cv::MORPH_OPEN, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::Scalar(0));
        benchmark::ClobberMemory();
    }
}

void BM_CvConnectedComponents(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const cv::Mat source = MaskMat(PeerMask(width, height, static_cast<int32_t>(state.range(2))), width, height);
    cv::Mat labels;
    int count = 0;
    for (auto _ : state) {
        count = cv::connectedComponents(source, labels, 8, CV_32S);
        benchmark::DoNotOptimize(count);
    }
    state.counters["regions"] = count - 1;
}

// Sub-pixel corners from the same four starting points, on plane 0, in a
// window of 17 x 17 pixels like the library's 16 x 16 block.
void BM_CvCornerSubPix(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const CornerFrame& corner = QuadFrame(width, height);
    const cv::Mat gray = MaskMat(corner.frame.planes[0], width, height);
    const cv::TermCriteria criteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 40, 0.01);
    std::vector<cv::Point2f> points;
    for (auto _ : state) {
        points.clear();
        for (const PixelPoint start : corner.starts) points.emplace_back(start.x, start.y);
        cv::cornerSubPix(gray, points, cv::Size(8, 8), cv::Size(-1, -1), criteria);
        benchmark::DoNotOptimize(points.data());
    }
}

// One iteration of GrabCut from the rough mask: probable object inside,
// probable background outside.
void BM_CvGrabCut(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const Frame& frame = ObjectFrame(width, height);
    const cv::Mat channels[3] = {MaskMat(frame.planes[0], width, height), MaskMat(frame.planes[1], width, height),
                                 MaskMat(frame.planes[2], width, height)};
    cv::Mat image;
    cv::merge(channels, 3, image);
    cv::Mat start(height, width, CV_8UC1);
    for (int32_t i = 0; i < width * height; ++i) {
        start.data[i] = frame.rough[static_cast<size_t>(i)] != 0 ? cv::GC_PR_FGD : cv::GC_PR_BGD;
    }
    cv::Mat mask;
    for (auto _ : state) {
        state.PauseTiming();
        start.copyTo(mask);
        cv::Mat background, foreground;
        state.ResumeTiming();
        cv::grabCut(image, mask, cv::Rect(), background, foreground, 1, cv::GC_INIT_WITH_MASK);
        benchmark::ClobberMemory();
    }
}

#endif

void MaskArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "mask"});
    for (const auto& size : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        for (int32_t kind : {0, 1}) b->Args({size.first, size.second, kind});
    }
}

}  // namespace

BENCHMARK(BM_OpenMask)
    ->ArgNames({"w", "h", "mask", "simd"})
    ->ArgsProduct({{640}, {480}, {0, 1}, {ChoicePlain, ChoiceWide}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {ChoicePlain, ChoiceWide}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelRegions)
    ->ArgNames({"w", "h", "mask", "simd"})
    ->ArgsProduct({{640}, {480}, {0, 1}, {ChoicePlain, ChoiceWide}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {ChoicePlain, ChoiceWide}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetCornerPosition)
    ->ArgNames({"w", "h", "phases", "simd"})
    ->ArgsProduct({{640}, {480}, {0, 1}, {ChoicePlain, ChoiceWide}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {ChoicePlain, ChoiceWide}})
    ->Unit(benchmark::kMicrosecond);
#if ZEFO_BENCH_WITH_OPENCV
BENCHMARK(BM_CvMorphologyOpen)->Apply(MaskArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CvConnectedComponents)->Apply(MaskArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CvCornerSubPix)->ArgNames({"w", "h"})->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CvGrabCut)
    ->ArgNames({"w", "h"})
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
#endif
