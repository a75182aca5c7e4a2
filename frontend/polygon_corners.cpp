// The polygon of refined corners and its order.
#include "polygon_corners.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <vector>

namespace zefo {
namespace {

struct Offset {
    __int128 x;
    __int128 y;
};

// 0 for directions from the +x axis towards +y (0 inclusive, 180 degrees
// exclusive), 1 for the other half turn.
int HalfOf(const Offset& v) { return (v.y < 0 || (v.y == 0 && v.x < 0)) ? 1 : 0; }

// Whether a comes strictly before b in angle from the +x axis towards +y
// (clockwise on screen); the centre itself counts as angle 0.
bool AngleBefore(const Offset& a, const Offset& b) {
    const int ha = HalfOf(a), hb = HalfOf(b);
    if (ha != hb) return ha < hb;
    return a.x * b.y - a.y * b.x > 0;
}

}  // namespace

void OrderAroundCentre(CornerPoint* points, int32_t count) {
    if (count < 2) return;
    // Offsets from the mean, scaled by count, are exact integers.
    __int128 sumX = 0, sumY = 0;
    for (int32_t k = 0; k < count; ++k) {
        sumX += points[k].x;
        sumY += points[k].y;
    }
    auto offset = [&](const CornerPoint& p) {
        return Offset{static_cast<__int128>(p.x) * count - sumX,
                      static_cast<__int128>(p.y) * count - sumY};
    };
    auto distance = [](const Offset& v) { return v.x * v.x + v.y * v.y; };
    std::stable_sort(points, points + count, [&](const CornerPoint& a, const CornerPoint& b) {
        const Offset va = offset(a), vb = offset(b);
        if (AngleBefore(va, vb)) return true;
        if (AngleBefore(vb, va)) return false;
        return distance(va) < distance(vb);
    });
    const CornerPoint* top = std::min_element(
        points, points + count, [](const CornerPoint& a, const CornerPoint& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
    std::rotate(points, points + (top - points), points + count);
}

int FitPolygonCorners(uint8_t* mask, const ImagePlanes& planes, int32_t width, int32_t height,
                      PolygonCorners* out) {
    if (out == nullptr) return ZEFO_INVALID_ARGUMENT;
    int32_t markCount = 0;
    if (mask != nullptr && width >= 1 && height >= 1) {
        // The fitting reports at most eight corners; whether more marks were
        // left out is counted here, before the mask becomes the polygon.
        try {
            markCount = CountMarks(mask, width, height, INT32_MAX);
        } catch (const std::bad_alloc&) {
            return ZEFO_OUT_OF_MEMORY;
        }
    }
    int corners[2 * kMaxCornerMarks];
    int count = 0;
    const int status = CornerFittingWithCorners(mask, &planes, width, height, corners,
                                                kMaxCornerMarks, &count);
    if (status != ZEFO_OK) return status;
    out->count = count;
    out->markCount = count < kMaxCornerMarks ? count : markCount;
    for (int32_t k = 0; k < count; ++k) out->corners[k] = CornerPoint{corners[2 * k], corners[2 * k + 1]};
    OrderAroundCentre(out->corners, out->count);
    return ZEFO_OK;
}

int32_t CountMarks(const uint8_t* mask, int32_t width, int32_t height, int32_t limit) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // 0 unseen, 1 background reachable from beyond the border, 2 counted.
    std::vector<uint8_t> state(w * h, 0);
    std::vector<size_t> pending;
    auto reach = [&](size_t i) {
        if (state[i] == 0 && mask[i] == 0) {
            state[i] = 1;
            pending.push_back(i);
        }
    };
    for (size_t x = 0; x < w; ++x) {
        reach(x);
        reach((h - 1) * w + x);
    }
    for (size_t y = 0; y < h; ++y) {
        reach(y * w);
        reach(y * w + w - 1);
    }
    // Background is 4-connected, the dual of 8-connected marks.
    while (!pending.empty()) {
        const size_t i = pending.back();
        pending.pop_back();
        const size_t x = i % w, y = i / w;
        if (x > 0) reach(i - 1);
        if (x + 1 < w) reach(i + 1);
        if (y > 0) reach(i - w);
        if (y + 1 < h) reach(i + w);
    }
    // Every 8-connected group of what is left is one mark with whatever it
    // encloses.
    int32_t marks = 0;
    for (size_t start = 0; start < w * h && marks < limit; ++start) {
        if (state[start] != 0) continue;
        ++marks;
        state[start] = 2;
        pending.push_back(start);
        while (!pending.empty()) {
            const size_t i = pending.back();
            pending.pop_back();
            const size_t x = i % w, y = i / w;
            for (size_t ny = y > 0 ? y - 1 : y; ny <= y + 1 && ny < h; ++ny) {
                for (size_t nx = x > 0 ? x - 1 : x; nx <= x + 1 && nx < w; ++nx) {
                    const size_t n = ny * w + nx;
                    if (state[n] == 0) {
                        state[n] = 2;
                        pending.push_back(n);
                    }
                }
            }
        }
    }
    return marks;
}

std::string MarkWarning(const PolygonCorners& corners) {
    const int32_t marks = corners.markCount;
    if (marks < 2) {
        return std::to_string(marks) + (marks == 1 ? " mark" : " marks") +
               "; a polygon needs at least 2, so the polygon is empty";
    }
    if (marks > kMaxCornerMarks) {
        return std::to_string(marks) + " marks; only the first " +
               std::to_string(kMaxCornerMarks) + " in reading order are used";
    }
    return std::string();
}

}  // namespace zefo
