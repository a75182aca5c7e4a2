// LabelRegions on fuzzed sizes and masks, from empty to hundreds of regions.
//
// Properties: the mask is only read and every byte of the label image is
// rewritten (a second call on a differently prefilled image gives the same
// labels); the result and count agree with the mask (no object exactly for
// an empty mask, labels used up only with count 254); labels are 0, 1..count
// or the outside mark, and the outside mark falls on background only; when
// all are labelled every object pixel holds a label 1..count; all pixels of one 8-connected region share
// their label; labels 1..count first appear in increasing raster order; and
// only whether a byte is nonzero matters.
#include <cstdint>
#include <vector>

#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "corner/label_regions.h"
#include "fuzz_input.h"

using namespace zefo;

namespace {
constexpr int32_t MaxSide = 256;
constexpr size_t HeaderBytes = 40;

struct Outcome {
    Labelling result;
    int32_t count;
    std::vector<uint8_t> labels;
};

Outcome Label(const std::vector<uint8_t>& mask, int32_t w, int32_t h, uint8_t prefill) {
    Outcome out{Labelling::NoObject, -1, std::vector<uint8_t>(mask.size(), prefill)};
    const std::vector<uint8_t> copy = mask;
    out.result =
        LabelRegions(SelectKernels(DetectMmx()), mask.data(), out.labels.data(), w, h, &out.count);
    FUZZ_REQUIRE(mask == copy);
    return out;
}

// Every pixel of an 8-connected region holds the label of the region's first
// pixel.
bool RegionsShareLabels(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& labels,
                        int32_t w, int32_t h) {
    std::vector<uint8_t> seen(mask.size(), 0);
    std::vector<int32_t> stack;
    for (int32_t start = 0; start < w * h; ++start) {
        if (mask[start] == 0 || seen[start]) continue;
        const uint8_t label = labels[start];
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const int32_t p = stack.back();
            stack.pop_back();
            if (labels[p] != label) return false;
            const int32_t x = p % w, y = p / w;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t u = x + dx, v = y + dy;
                    if (u < 0 || v < 0 || u >= w || v >= h) continue;
                    const int32_t q = v * w + u;
                    if (mask[q] != 0 && !seen[q]) {
                        seen[q] = 1;
                        stack.push_back(q);
                    }
                }
        }
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size, 0};
    const FuzzScene scene = ReadScene(in, MaxSide, HeaderBytes);
    const int32_t w = scene.width, h = scene.height;
    const std::vector<uint8_t>& mask = scene.mask;

    const Outcome first = Label(mask, w, h, 0xC3);
    FUZZ_REQUIRE(first.count >= 0 && first.count <= MaxRegionLabel);
    FUZZ_REQUIRE((first.result == Labelling::NoObject) == AllZero(mask));
    if (first.result == Labelling::NoObject) FUZZ_REQUIRE(first.count == 0);
    if (first.result == Labelling::AllLabelled) FUZZ_REQUIRE(first.count >= 1);
    if (first.result == Labelling::LabelsUsedUp) FUZZ_REQUIRE(first.count == MaxRegionLabel);

    std::vector<int64_t> firstSeen(MaxRegionLabel + 1, -1);
    for (size_t i = 0; i < mask.size(); ++i) {
        const uint8_t label = first.labels[i];
        FUZZ_REQUIRE(label == OutsideMark || label <= first.count);
        if (label == OutsideMark) FUZZ_REQUIRE(mask[i] == 0);
        if (first.result == Labelling::AllLabelled && mask[i] != 0) {
            FUZZ_REQUIRE(label >= 1 && label <= first.count);
        }
        if (label != OutsideMark && firstSeen[label] < 0) firstSeen[label] = static_cast<int64_t>(i);
    }
    for (int32_t label = 1; label <= first.count; ++label) {
        FUZZ_REQUIRE(firstSeen[label] >= 0);
        if (label > 1) FUZZ_REQUIRE(firstSeen[label] > firstSeen[label - 1]);
    }
    FUZZ_REQUIRE(RegionsShareLabels(mask, first.labels, w, h));

    const Outcome second = Label(Normalized(mask), w, h, 0x3C);
    FUZZ_REQUIRE(second.result == first.result && second.count == first.count);
    FUZZ_REQUIRE(second.labels == first.labels);
    return 0;
}
