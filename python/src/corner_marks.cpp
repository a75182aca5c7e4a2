#include "corner_marks.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

struct Region {
    int32_t x0, y0, x1, y1;
    int32_t group;  // index of the region that owns it in the result
};

struct Background {
    bool open;          // reaches the image border, so it encloses nothing
    int32_t firstPixel; // lowest pixel index of the component
};

// The label image: 0 unvisited, k > 0 object region k - 1, k < 0 background
// component -k - 1.
struct Labelling {
    const uint8_t* marks;
    int32_t width;
    int32_t height;
    std::vector<int32_t> labels;
    std::vector<int32_t> stack;
    std::vector<Region> regions;
    std::vector<Background> backgrounds;
};

Region FillRegion(Labelling& l, int32_t start, int32_t label) {
    const int32_t w = l.width, h = l.height;
    Region region{start % w, start / w, start % w, start / w, -1};
    l.stack.clear();
    l.stack.push_back(start);
    l.labels[static_cast<size_t>(start)] = label;
    while (!l.stack.empty()) {
        const int32_t i = l.stack.back();
        l.stack.pop_back();
        const int32_t x = i % w, y = i / w;
        region.x0 = std::min(region.x0, x);
        region.x1 = std::max(region.x1, x);
        region.y0 = std::min(region.y0, y);
        region.y1 = std::max(region.y1, y);
        for (int32_t dy = -1; dy <= 1; ++dy) {
            const int32_t ny = y + dy;
            if (ny < 0 || ny >= h) continue;
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx;
                if (nx < 0 || nx >= w) continue;
                const int32_t n = ny * w + nx;
                if (l.marks[n] != 0 && l.labels[static_cast<size_t>(n)] == 0) {
                    l.labels[static_cast<size_t>(n)] = label;
                    l.stack.push_back(n);
                }
            }
        }
    }
    return region;
}

// Background is 4-connected, the dual of 8-connected objects.
Background FillBackground(Labelling& l, int32_t start, int32_t label) {
    const int32_t w = l.width, h = l.height;
    Background component{false, start};
    l.stack.clear();
    l.stack.push_back(start);
    l.labels[static_cast<size_t>(start)] = label;
    while (!l.stack.empty()) {
        const int32_t i = l.stack.back();
        l.stack.pop_back();
        const int32_t x = i % w, y = i / w;
        component.firstPixel = std::min(component.firstPixel, i);
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) component.open = true;
        const int32_t neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& p : neighbours) {
            if (p[0] < 0 || p[0] >= w || p[1] < 0 || p[1] >= h) continue;
            const int32_t n = p[1] * w + p[0];
            if (l.marks[n] == 0 && l.labels[static_cast<size_t>(n)] == 0) {
                l.labels[static_cast<size_t>(n)] = label;
                l.stack.push_back(n);
            }
        }
    }
    return component;
}

}  // namespace

int32_t FindMarkStarts(const uint8_t* marks, int32_t width, int32_t height,
                       int32_t maxRegions, int32_t* startX, int32_t* startY) {
    Labelling l{marks, width, height, {}, {}, {}, {}};
    l.labels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    std::vector<int32_t> owners;  // regions that own a group, in order
    const int32_t area = width * height;
    for (int32_t i = 0; i < area && static_cast<int32_t>(owners.size()) < maxRegions; ++i) {
        if (marks[i] == 0 || l.labels[static_cast<size_t>(i)] != 0) continue;
        // Every earlier pixel is background or belongs to an earlier region,
        // so i is this region's first pixel and the pixel above it (if any)
        // is background lying just outside the region's outer contour.
        const int32_t index = static_cast<int32_t>(l.regions.size());
        Region region = FillRegion(l, i, index + 1);
        if (i >= width) {
            const size_t above = static_cast<size_t>(i - width);
            if (l.labels[above] == 0) {
                const int32_t b = static_cast<int32_t>(l.backgrounds.size());
                l.backgrounds.push_back(FillBackground(l, i - width, -b - 1));
            }
            const Background& around = l.backgrounds[static_cast<size_t>(-l.labels[above] - 1)];
            if (!around.open) {
                // A hole: the pixel above its first pixel belongs to the
                // region whose contour encloses it, an earlier one.
                const int32_t encloser =
                    l.labels[static_cast<size_t>(around.firstPixel - width)] - 1;
                if (encloser >= 0 && encloser < index)
                    region.group = l.regions[static_cast<size_t>(encloser)].group;
            }
        }
        if (region.group < 0) {
            region.group = static_cast<int32_t>(owners.size());
            owners.push_back(index);
        }
        l.regions.push_back(region);
    }
    for (size_t k = 0; k < owners.size(); ++k) {
        const Region& r = l.regions[static_cast<size_t>(owners[k])];
        startX[k] = (r.x0 + r.x1) >> 1;
        startY[k] = (r.y0 + r.y1) >> 1;
    }
    return static_cast<int32_t>(owners.size());
}
