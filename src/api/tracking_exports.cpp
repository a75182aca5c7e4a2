// The tracker's exports: argument checks and options, then the tracker.
#include "api/public_status.h"
#include "api/select_kernels.h"
#include "base/detect_mmx.h"
#include "base/types.h"
#include "tracking/tracker.h"
#include "zefo_obj.h"

namespace {

// The limit is inclusive and shared by all three options: 64 is accepted, 65 turns into -1.
constexpr int32_t MaxOptionPixels = 64;

// An option's value, its default for 0, or -1 when out of range.
int32_t OptionValue(int32_t value, int32_t fallback) {
    if (value == 0) return fallback;
    return value >= 1 && value <= MaxOptionPixels ? value : -1;
}

// The struct pointer is tested first, since the later operands read through it.
bool PlanesGiven(const ImagePlanes* planes) {
    return planes != nullptr && planes->plane0 != nullptr && planes->plane1 != nullptr &&
           planes->plane2 != nullptr;
}

}  // namespace

extern "C" ZEFO_API int TrackerCreate(Tracker** tracker, const ImagePlanes* planes, int width,
                                      int height, unsigned char* mask,
                                      const TrackerOptions* options) {
    // Only this check may come before the handle is cleared; every later refusal here then leaves
    // the caller with null, not a stale pointer.
    if (tracker == nullptr) return ZEFO_INVALID_ARGUMENT;
    *tracker = nullptr;
    if (!PlanesGiven(planes) || mask == nullptr) return ZEFO_INVALID_ARGUMENT;
    // The phase images of all three planes take three times the frame.
    const int64_t area = zefo::CheckedArea(width, height);
    // The limit is 715827882 pixels, as three times that is 2147483646 and still fits an int32_t.
    if (area < 0 || area > INT32_MAX / 3) return ZEFO_INVALID_ARGUMENT;
    const TrackerOptions given = options != nullptr ? *options : TrackerOptions{};
    zefo::TrackerSettings settings{};
    settings.searchRange = OptionValue(given.searchRange, 16);
    settings.bandWidth = OptionValue(given.bandWidth, 4);
    // Unlike the other two options, a negative value is valid here and becomes 0, while 0 selects
    // 8 and 65 is refused.
    settings.firstBandWidth = given.firstBandWidth < 0 ? 0 : OptionValue(given.firstBandWidth, 8);
    if (settings.searchRange < 0 || settings.bandWidth < 0 || settings.firstBandWidth < 0)
        return ZEFO_INVALID_ARGUMENT;
    // The record lives on this stack frame, so its address is good only until the call returns.
    const zefo::PlaneSet frame{planes->plane0, planes->plane1, planes->plane2};
    // Kernels are chosen here, at creation; TrackerNext selects none.
    return zefo::PublicStatus(zefo::CreateTracker(zefo::SelectKernels(zefo::DetectMmx()), &frame,
                                                  width, height, mask, &settings, tracker));
}

extern "C" ZEFO_API int TrackerNext(Tracker* tracker, const ImagePlanes* planes,
                                    unsigned char* mask) {
    // No size is passed, so the buffers must match the width and height given to TrackerCreate.
    if (tracker == nullptr || !PlanesGiven(planes) || mask == nullptr)
        return ZEFO_INVALID_ARGUMENT;
    const zefo::PlaneSet frame{planes->plane0, planes->plane1, planes->plane2};
    return zefo::PublicStatus(zefo::TrackNextFrame(tracker, &frame, mask));
}

extern "C" ZEFO_API void TrackerDestroy(Tracker* tracker) { zefo::DestroyTracker(tracker); }
