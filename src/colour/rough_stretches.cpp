#include "colour/rough_stretches.h"

#include <cmath>
#include <cstring>

#include "colour/smoothness_weights.h"
#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

namespace {

// The rough boundary may run along edges this much weaker than the cut's and
// still be kept: the cut's boundary must be clearly better to replace it.
constexpr double RoughEdgeShare = 0.8;
// A rough boundary that gathers this much more edge in all than the cut's
// is kept however faint it is on average: a cut that saves length by
// running straight across a ragged outline where object and background look
// alike has found a shorter boundary, not a better one.
constexpr double RoughEdgeTotal = 1.5;
// The colours must back the cut's labels by this much (cost units per pixel
// of the stretch, a quarter of a natural log) for the cut to move the
// boundary; colours that both sides share leave the mask as drawn.
constexpr int32_t MinSupport = ColourCostScale / 4;
// Only stretches at most this thick on average (pixels per half of their
// boundary pairs) need the colours' backing.  A thicker one is a move the
// cut made along an edge across a band whose colours both sides hold (the
// background a loose mask took in, lit like the object): the colours say
// little there, and the edges still judge it.
constexpr double MaxColourJudgedThickness = 3.0;
// A soft edge: a colour between the two sides' that is no nearer than this
// share of the way to either of them.
constexpr double SoftLow = 0.15;
constexpr double SoftHigh = 0.85;
// The sides' colours are the means of the pixels this far around that lie
// clear of the boundary; sides closer than SideContrast (a squared colour
// difference) make no edge to be soft.
constexpr int32_t SideRadius = 4;
constexpr double SideContrast = 100.0;

constexpr int32_t StepX[4] = {1, -1, 0, 0};
constexpr int32_t StepY[4] = {0, 0, 1, -1};

struct Stretch {
    int64_t support = 0;   // the colours' log-odds for the cut's labels, summed
    double roughSum = 0.0;
    double cutSum = 0.0;
    int32_t roughPairs = 0;
    int32_t cutPairs = 0;
};

// Collects into members (region offsets) the 4-connected stretch of pixels
// where result and rough differ that holds seed, marking them in seen, and
// sums the colour differences across the boundary pairs around it: a pair
// to a pixel outside the stretch is the rough mask's boundary when the rough
// labels differ across it, and the cut's otherwise.  Returns the count.
int32_t CollectStretch(const uint8_t* result, const uint8_t* rough, const ColourImage& image,
                       ColourModel* model, const PixelBox& region, int32_t seed, uint8_t* seen,
                       int32_t* members, Stretch* stretch) {
    const int32_t w = BoxWidth(region);
    int32_t count = 0;
    members[count++] = seed;
    seen[seed] = 1;
    for (int32_t next = 0; next < count; ++next) {
        const int32_t x = region.x0 + members[next] % w;
        const int32_t y = region.y0 + members[next] / w;
        const int64_t p = static_cast<int64_t>(y) * image.width + x;
        const int32_t odds = ObjectLogOdds(
            *model, ColourBin(image.planes[0][p], image.planes[1][p], image.planes[2][p]));
        stretch->support += result[p] != 0 ? odds : -odds;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t qx = x + StepX[k];
            const int32_t qy = y + StepY[k];
            if (qx < 0 || qy < 0 || qx >= image.width || qy >= image.height) continue;
            const int64_t q = static_cast<int64_t>(qy) * image.width + qx;
            if (result[q] != rough[q]) {
                // A stretch stays inside region: the fit relabels nothing
                // outside it, and a caller's difference there is not ours
                // to judge.
                if (qx < region.x0 || qx > region.x1 || qy < region.y0 || qy > region.y1) {
                    continue;
                }
                const int32_t r = (qy - region.y0) * w + (qx - region.x0);
                if (seen[r] == 0) {
                    seen[r] = 1;
                    members[count++] = r;
                }
                continue;
            }
            const double contrast =
                std::sqrt(static_cast<double>(SquaredDifference(image.planes, p, q)));
            if (rough[q] != rough[p]) {
                stretch->roughSum += contrast;
                ++stretch->roughPairs;
            } else {
                stretch->cutSum += contrast;
                ++stretch->cutPairs;
            }
        }
    }
    return count;
}

// The image offset of a region offset.
int64_t RegionPixel(const ColourImage& image, const PixelBox& region, int32_t r) {
    const int32_t w = BoxWidth(region);
    return static_cast<int64_t>(region.y0 + r / w) * image.width + region.x0 + r % w;
}

bool RoughIsBetter(const Stretch& s, int32_t count) {
    const bool thin = 2.0 * count <= MaxColourJudgedThickness * (s.roughPairs + s.cutPairs);
    if (thin && s.support < static_cast<int64_t>(MinSupport) * count) return true;
    if (s.roughSum >= RoughEdgeTotal * s.cutSum) return true;
    const double rough = s.roughPairs > 0 ? s.roughSum / s.roughPairs : 0.0;
    const double cut = s.cutPairs > 0 ? s.cutSum / s.cutPairs : 0.0;
    return rough >= RoughEdgeShare * cut;
}

// True when (x, y) and its 8 neighbours inside the image all hold label.
bool ClearOfBoundary(const uint8_t* mask, const ColourImage& image, int32_t x, int32_t y,
                     uint8_t label) {
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t qx = x + dx;
            const int32_t qy = y + dy;
            if (qx < 0 || qy < 0 || qx >= image.width || qy >= image.height) continue;
            if (mask[static_cast<int64_t>(qy) * image.width + qx] != label) return false;
        }
    }
    return true;
}

bool OnBoundary(const uint8_t* mask, const ColourImage& image, int32_t x, int32_t y) {
    const uint8_t label = mask[static_cast<int64_t>(y) * image.width + x];
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t qx = x + StepX[k];
        const int32_t qy = y + StepY[k];
        if (qx < 0 || qy < 0 || qx >= image.width || qy >= image.height) continue;
        if (mask[static_cast<int64_t>(qy) * image.width + qx] != label) return true;
    }
    return false;
}

// ClearOfBoundary for the pixels of region remembered in clear (below 2
// not yet known, 2 clear, 3 not), since the windows of neighbouring pixels
// overlap.
bool ClearAt(const uint8_t* mask, const ColourImage& image, const PixelBox& region,
             uint8_t* clear, int32_t x, int32_t y) {
    const uint8_t label = mask[static_cast<int64_t>(y) * image.width + x];
    if (x < region.x0 || x > region.x1 || y < region.y0 || y > region.y1) {
        return ClearOfBoundary(mask, image, x, y, label);
    }
    uint8_t& known = clear[(y - region.y0) * BoxWidth(region) + (x - region.x0)];
    if (known < 2) known = ClearOfBoundary(mask, image, x, y, label) ? 2 : 3;
    return known == 2;
}

// Whether the colour at (x, y) lies within the soft edge between the mean
// colours of mask's object and background pixels around it.
bool InSoftEdge(const uint8_t* mask, const ColourImage& image, const PixelBox& region,
                uint8_t* clear, int32_t x, int32_t y) {
    double sums[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    int32_t counts[2] = {0, 0};
    for (int32_t wy = y - SideRadius; wy <= y + SideRadius; ++wy) {
        if (wy < 0 || wy >= image.height) continue;
        for (int32_t wx = x - SideRadius; wx <= x + SideRadius; ++wx) {
            if (wx < 0 || wx >= image.width) continue;
            const int64_t q = static_cast<int64_t>(wy) * image.width + wx;
            const uint8_t label = mask[q] != 0 ? 1 : 0;
            if (!ClearAt(mask, image, region, clear, wx, wy)) continue;
            for (int32_t i = 0; i < 3; ++i) sums[label][i] += image.planes[i][q];
            ++counts[label];
        }
    }
    if (counts[0] == 0 || counts[1] == 0) return false;
    const int64_t p = static_cast<int64_t>(y) * image.width + x;
    double along = 0.0;
    double length = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const double background = sums[0][i] / counts[0];
        const double side = sums[1][i] / counts[1] - background;
        along += (image.planes[i][p] - background) * side;
        length += side * side;
    }
    if (length < SideContrast) return false;
    const double share = along / length;
    return share > SoftLow && share < SoftHigh;
}

}  // namespace

Status KeepRoughStretches(uint8_t* result, const uint8_t* rough, const ColourImage& image,
                          ColourModel* model, const PixelBox& region) {
    if (BoxEmpty(region)) return Status::Done;
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    const int64_t area = static_cast<int64_t>(w) * h;
    auto* seen = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(area)));
    auto* members = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * area));
    if (seen == nullptr || members == nullptr) {
        ReleaseBytes(seen);
        ReleaseBytes(members);
        return Status::NoMemory;
    }
    std::memset(seen, 0, static_cast<size_t>(area));
    // The pixels of the stretches the cut keeps gather at the front of
    // members, each stretch after the last.
    int32_t kept = 0;
    for (int32_t y = 0; y < h; ++y) {
        const int64_t row = static_cast<int64_t>(region.y0 + y) * image.width + region.x0;
        if (std::memcmp(result + row, rough + row, static_cast<size_t>(w)) == 0) continue;
        for (int32_t x = 0; x < w; ++x) {
            // Eight alike pixels at a time: most of a row that differs
            // somewhere is still alike.
            if (x + 8 <= w && std::memcmp(result + row + x, rough + row + x, 8) == 0) {
                x += 7;
                continue;
            }
            const int32_t r = y * w + x;
            if (seen[r] != 0 || result[row + x] == rough[row + x]) continue;
            Stretch stretch;
            int32_t* stretchMembers = members + kept;
            const int32_t count = CollectStretch(result, rough, image, model, region, r, seen,
                                                 stretchMembers, &stretch);
            if (!RoughIsBetter(stretch, count)) {
                kept += count;
                continue;
            }
            for (int32_t i = 0; i < count; ++i) {
                const int64_t q = RegionPixel(image, region, stretchMembers[i]);
                result[q] = rough[q];
            }
        }
    }
    // Every soft-edge pixel is judged against the same labels before any
    // of them changes; seen now also remembers which pixels lie clear of
    // the boundary.
    int32_t soft = 0;
    for (int32_t i = 0; i < kept; ++i) {
        const int32_t x = region.x0 + members[i] % w;
        const int32_t y = region.y0 + members[i] / w;
        if (OnBoundary(rough, image, x, y) && OnBoundary(result, image, x, y) &&
            InSoftEdge(result, image, region, seen, x, y)) {
            members[soft++] = members[i];
        }
    }
    for (int32_t i = 0; i < soft; ++i) {
        const int64_t q = RegionPixel(image, region, members[i]);
        result[q] = rough[q];
    }
    ReleaseBytes(seen);
    ReleaseBytes(members);
    return Status::Done;
}

}  // namespace zefo
