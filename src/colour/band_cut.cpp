#include "colour/band_cut.h"

#include "colour/band_distance.h"
#include "colour/grid_cut.h"
#include "colour/smoothness_weights.h"
#include "base/allocate.h"
#include "base/status.h"
#include "base/types.h"

namespace zefo {

namespace {

// Fills the graph's arcs and terminal costs for the band's nodes, numbered
// in raster order through nodeOf.
void BuildBandGraph(GridGraph* graph, const uint8_t* mask, const ColourImage& image,
                    ColourModel* model, const PixelBox& region, const int32_t* nodeOf,
                    int32_t smoothness) {
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    const int32_t width = image.width;
    const int32_t height = image.height;

    // The contrast the weights are scaled to: the band's own.
    int64_t sum = 0;
    int64_t pairs = 0;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t iy = region.y0 + y;
        for (int32_t x = 0; x < w; ++x) {
            if (nodeOf[static_cast<int64_t>(y) * w + x] < 0) continue;
            const int32_t ix = region.x0 + x;
            const int64_t p = static_cast<int64_t>(iy) * width + ix;
            for (int32_t k = 4; k < GridDirections; ++k) {
                const int32_t qx = ix + GridDx[k];
                const int32_t qy = iy + GridDy[k];
                if (qx < 0 || qx >= width || qy >= height) continue;
                sum += SquaredDifference(image.planes, p, static_cast<int64_t>(qy) * width + qx);
                ++pairs;
            }
        }
    }
    SmoothnessWeights weights;
    FillSmoothnessWeights(&weights, pairs > 0 ? static_cast<double>(sum) / pairs : 0.0,
                          smoothness);

    int32_t node = 0;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t iy = region.y0 + y;
        for (int32_t x = 0; x < w; ++x) {
            if (nodeOf[static_cast<int64_t>(y) * w + x] < 0) continue;
            const int32_t ix = region.x0 + x;
            const int64_t p = static_cast<int64_t>(iy) * width + ix;
            int32_t* around = graph->neighbour + static_cast<int64_t>(node) * GridDirections;
            int32_t* capacity = graph->capacity + static_cast<int64_t>(node) * GridDirections;
            int32_t terminal = ObjectLogOdds(
                *model, ColourBin(image.planes[0][p], image.planes[1][p], image.planes[2][p]));
            for (int32_t k = 0; k < GridDirections; ++k) {
                around[k] = -1;
                capacity[k] = 0;
                const int32_t qx = ix + GridDx[k];
                const int32_t qy = iy + GridDy[k];
                if (qx < 0 || qx >= width || qy < 0 || qy >= height) continue;
                const int64_t q = static_cast<int64_t>(qy) * width + qx;
                const int32_t weight =
                    PairWeight(weights, SquaredDifference(image.planes, p, q),
                               GridDx[k] != 0 && GridDy[k] != 0);
                const int32_t rx = qx - region.x0;
                const int32_t ry = qy - region.y0;
                const int32_t other = rx >= 0 && rx < w && ry >= 0 && ry < h
                                          ? nodeOf[static_cast<int64_t>(ry) * w + rx]
                                          : -1;
                if (other >= 0) {
                    around[k] = other;
                    capacity[k] = weight;
                } else {
                    // A fixed neighbour pulls towards its own label.
                    terminal += mask[q] != 0 ? weight : -weight;
                }
            }
            graph->terminal[node] = terminal;
            ++node;
        }
    }
}

}  // namespace

int32_t CutBand(uint8_t* mask, const ColourImage& image, ColourModel* model,
                const PixelBox& region, const BandCutSettings& settings) {
    if (BoxEmpty(region)) return StatusDone;
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    const int64_t area = static_cast<int64_t>(w) * h;
    int64_t limit = static_cast<int64_t>(settings.bandWidth) * DistanceStep;
    if (limit > 65535) limit = 65535;

    auto* distance = static_cast<uint16_t*>(AllocateBytes(sizeof(uint16_t) * area));
    auto* nodeOf = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * area));
    if (distance == nullptr || nodeOf == nullptr) {
        ReleaseBytes(distance);
        ReleaseBytes(nodeOf);
        return StatusNoMemory;
    }
    BoundaryDistance(mask, image.width, image.height, region, static_cast<int32_t>(limit),
                     distance);
    int32_t nodes = 0;
    for (int64_t i = 0; i < area; ++i) nodeOf[i] = distance[i] < limit ? nodes++ : -1;
    ReleaseBytes(distance);

    int32_t status = StatusDone;
    if (nodes > 0) {
        GridGraph graph;
        status = CreateGridGraph(&graph, nodes);
        if (status == StatusDone) {
            BuildBandGraph(&graph, mask, image, model, region, nodeOf, settings.smoothness);
            CutGridGraph(&graph);
            int32_t node = 0;
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* row = mask + static_cast<int64_t>(region.y0 + y) * image.width + region.x0;
                const int32_t* ids = nodeOf + static_cast<int64_t>(y) * w;
                for (int32_t x = 0; x < w; ++x) {
                    if (ids[x] >= 0) row[x] = OnSourceSide(graph, node++) ? 1 : 0;
                }
            }
            ReleaseGridGraph(&graph);
        }
    }
    ReleaseBytes(nodeOf);
    return status;
}

}  // namespace zefo
