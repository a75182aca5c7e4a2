// The polygon of refined corners and its order.
#include "polygon_corners.h"

#include <algorithm>

#include "corner_marks.h"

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
    ::CornerPoint found[kMaxCornerMarks];
    int32_t count = 0, markCount = 0;
    int status = FindMarkCorners(mask, planes, width, height, found, &count, &markCount);
    if (status != ZEFO_OK) return status;
    status = CornerFitting(mask, &planes, width, height);
    if (status != ZEFO_OK) return status;
    out->count = count;
    out->markCount = markCount;
    for (int32_t k = 0; k < count; ++k) out->corners[k] = CornerPoint{found[k].x, found[k].y};
    OrderAroundCentre(out->corners, out->count);
    return ZEFO_OK;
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
