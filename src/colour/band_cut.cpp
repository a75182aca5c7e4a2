#include "colour/band_cut.h"

#include "colour/band_distance.h"
#include "colour/grid_cut.h"
#include "colour/smoothness_weights.h"
#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

namespace {

// Bands up to this width are cut at full resolution at once; wider ones are
// first cut on a grid of square cells (side 2, or 4 from WideBand on), and
// then only the pixels within RefineBand of the coarse boundary, and those whose colour plainly contradicts it, are cut again at full
// resolution.
constexpr int32_t DirectBand = 4;
constexpr int32_t WideBand = 12;
constexpr int32_t RefineBand = 3;
// Log-odds beyond this against the coarse label put a pixel back in the cut:
// strokes thinner than a cell are otherwise lost.
constexpr int32_t Contradiction = 3 * ColourCostScale;

bool IsDiagonal(int32_t k) { return GridDx[k] != 0 && GridDy[k] != 0; }

// The working buffers of one cut, all over the region (or its cell grid).
struct BandBuffers {
    int32_t cell;         // side of a cell in pixels
    uint16_t* distance;   // to the boundary, region pixels
    int32_t* nodeOf;      // region pixels: node or -1
    int16_t* odds;        // region pixels: the colour's object log-odds
    int32_t* cellOf;      // cells: coarse node or -1
    uint8_t* cellColour;  // cells: three mean samples
    uint8_t* cellLabel;   // cells: label of a cell that is not a node
};

// Mean squared colour difference of the forward neighbour pairs of the
// nodes, the contrast the smoothness is scaled to.
double MeanContrast(const uint8_t* const* planes, int32_t stride, int32_t columns, int32_t rows,
                    const int32_t* nodeOf) {
    int64_t sum = 0;
    int64_t pairs = 0;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            if (nodeOf[static_cast<int64_t>(y) * columns + x] < 0) continue;
            const int64_t p = static_cast<int64_t>(y) * stride + x;
            for (int32_t k = 4; k < GridDirections; ++k) {
                const int32_t qx = x + GridDx[k];
                const int32_t qy = y + GridDy[k];
                if (qx < 0 || qx >= columns || qy >= rows) continue;
                sum += SquaredDifference(planes, p, static_cast<int64_t>(qy) * stride + qx);
                ++pairs;
            }
        }
    }
    return pairs > 0 ? static_cast<double>(sum) / static_cast<double>(pairs) : 0.0;
}

// The full-resolution graph of the pixels that nodeOf numbers (in raster
// order); every other pixel holds the label in labels.
void BuildPixelGraph(GridGraph* graph, const uint8_t* labels, const ColourImage& image,
                     const PixelBox& region, const int32_t* nodeOf, const int16_t* odds,
                     int32_t smoothness) {
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    const int32_t width = image.width;
    const int32_t height = image.height;
    const uint8_t* origin[3];
    const int64_t offset = static_cast<int64_t>(region.y0) * width + region.x0;
    for (int32_t i = 0; i < 3; ++i) origin[i] = image.planes[i] + offset;
    SmoothnessWeights weights;
    FillSmoothnessWeights(&weights, MeanContrast(origin, width, w, h, nodeOf), smoothness);

    int32_t node = 0;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t iy = region.y0 + y;
        for (int32_t x = 0; x < w; ++x) {
            const int64_t r = static_cast<int64_t>(y) * w + x;
            if (nodeOf[r] < 0) continue;
            const int32_t ix = region.x0 + x;
            const int64_t p = static_cast<int64_t>(iy) * width + ix;
            int32_t* around = graph->arcs[node].neighbour;
            int32_t* capacity = graph->arcs[node].capacity;
            int32_t terminal = odds[r];
            for (int32_t k = 0; k < GridDirections; ++k) {
                around[k] = -1;
                capacity[k] = 0;
                const int32_t qx = ix + GridDx[k];
                const int32_t qy = iy + GridDy[k];
                if (qx < 0 || qx >= width || qy < 0 || qy >= height) continue;
                const int64_t q = static_cast<int64_t>(qy) * width + qx;
                const int32_t rx = qx - region.x0;
                const int32_t ry = qy - region.y0;
                const int32_t other = rx >= 0 && rx < w && ry >= 0 && ry < h
                                          ? nodeOf[static_cast<int64_t>(ry) * w + rx]
                                          : -1;
                // A neighbour before this node in raster order has weighed
                // the pair already, and the weight is symmetric.
                if (other >= 0 && other < node) {
                    around[k] = other;
                    capacity[k] = graph->arcs[other].capacity[Opposite(k)];
                    continue;
                }
                const int32_t weight =
                    PairWeight(weights, SquaredDifference(image.planes, p, q), IsDiagonal(k));
                if (other >= 0) {
                    around[k] = other;
                    capacity[k] = weight;
                } else {
                    // A fixed neighbour pulls towards its own label.
                    terminal += labels[q] != 0 ? weight : -weight;
                }
            }
            graph->terminal[node] = terminal;
            ++node;
        }
    }
}

// The cell grid's graph: a cell's cost is the sum of its pixels' (a pixel
// outside the band counts as sure of its label), its smoothness that of its
// mean colour across the pixel pairs of a side.
int32_t BuildCellGraph(GridGraph* graph, const uint8_t* mask, const ColourImage& image,
                       const PixelBox& region, const BandBuffers& b, int32_t smoothness) {
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    const int32_t cell = b.cell;
    const int32_t cw = (w + cell - 1) / cell;
    const int32_t ch = (h + cell - 1) / cell;
    int32_t cells = 0;
    for (int32_t cy = 0; cy < ch; ++cy) {
        for (int32_t cx = 0; cx < cw; ++cx) {
            int32_t sums[3] = {0, 0, 0};
            int32_t count = 0;
            bool inBand = false;
            uint8_t label = 0;
            for (int32_t y = cy * cell; y < h && y < (cy + 1) * cell; ++y) {
                for (int32_t x = cx * cell; x < w && x < (cx + 1) * cell; ++x) {
                    const int64_t p = static_cast<int64_t>(region.y0 + y) * image.width +
                                      region.x0 + x;
                    for (int32_t i = 0; i < 3; ++i) sums[i] += image.planes[i][p];
                    ++count;
                    inBand = inBand || b.nodeOf[static_cast<int64_t>(y) * w + x] >= 0;
                    label = mask[p];
                }
            }
            const int64_t c = static_cast<int64_t>(cy) * cw + cx;
            for (int32_t i = 0; i < 3; ++i) {
                b.cellColour[3 * c + i] = static_cast<uint8_t>((sums[i] + count / 2) / count);
            }
            b.cellOf[c] = inBand ? cells++ : -1;
            b.cellLabel[c] = label;
        }
    }
    graph->nodeCount = cells;

    const uint8_t* colour[3] = {b.cellColour, b.cellColour + 1, b.cellColour + 2};
    // Cell colours are interleaved: index 3 * cell.
    int64_t sum = 0;
    int64_t pairs = 0;
    auto difference = [&](int64_t a, int64_t c) {
        const int32_t d0 = colour[0][3 * a] - colour[0][3 * c];
        const int32_t d1 = colour[1][3 * a] - colour[1][3 * c];
        const int32_t d2 = colour[2][3 * a] - colour[2][3 * c];
        return d0 * d0 + d1 * d1 + d2 * d2;
    };
    for (int32_t cy = 0; cy < ch; ++cy) {
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int64_t c = static_cast<int64_t>(cy) * cw + cx;
            if (b.cellOf[c] < 0) continue;
            for (int32_t k = 4; k < GridDirections; ++k) {
                const int32_t qx = cx + GridDx[k];
                const int32_t qy = cy + GridDy[k];
                if (qx < 0 || qx >= cw || qy >= ch) continue;
                sum += difference(c, static_cast<int64_t>(qy) * cw + qx);
                ++pairs;
            }
        }
    }
    SmoothnessWeights weights;
    FillSmoothnessWeights(&weights, pairs > 0 ? static_cast<double>(sum) / pairs : 0.0,
                          smoothness);

    int32_t node = 0;
    for (int32_t cy = 0; cy < ch; ++cy) {
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int64_t c = static_cast<int64_t>(cy) * cw + cx;
            if (b.cellOf[c] < 0) continue;
            int32_t terminal = 0;
            for (int32_t y = cy * cell; y < h && y < (cy + 1) * cell; ++y) {
                for (int32_t x = cx * cell; x < w && x < (cx + 1) * cell; ++x) {
                    const int64_t r = static_cast<int64_t>(y) * w + x;
                    if (b.nodeOf[r] >= 0) {
                        terminal += b.odds[r];
                    } else {
                        const int64_t p = static_cast<int64_t>(region.y0 + y) * image.width +
                                          region.x0 + x;
                        terminal += mask[p] != 0 ? ColourMaxLogOdds : -ColourMaxLogOdds;
                    }
                }
            }
            int32_t* around = graph->arcs[node].neighbour;
            int32_t* capacity = graph->arcs[node].capacity;
            for (int32_t k = 0; k < GridDirections; ++k) {
                around[k] = -1;
                capacity[k] = 0;
                const int32_t qx = cx + GridDx[k];
                const int32_t qy = cy + GridDy[k];
                // Beyond the grid lies either the image border or fixed
                // pixels of the rough mask's own label far from its edge.
                if (qx < 0 || qx >= cw || qy < 0 || qy >= ch) continue;
                const int64_t q = static_cast<int64_t>(qy) * cw + qx;
                const bool diagonal = IsDiagonal(k);
                const int32_t level = PairWeight(weights, difference(c, q), diagonal);
                const int32_t weight = diagonal ? level : level * cell;
                if (b.cellOf[q] >= 0) {
                    around[k] = b.cellOf[q];
                    capacity[k] = weight;
                } else {
                    terminal += b.cellLabel[q] != 0 ? weight : -weight;
                }
            }
            graph->terminal[node] = terminal;
            ++node;
        }
    }
    return cells;
}

// Numbers the region's pixels closer than limit (distance units) to the
// labels' boundary, or whose colour contradicts their label, among those
// allowed (allowed[r] >= 0); returns the count.
int32_t NumberRefinedPixels(const uint8_t* labels, const ColourImage& image,
                            const PixelBox& region, const BandBuffers& b, const int32_t* allowed,
                            int32_t limit, int32_t* nodeOf) {
    BoundaryDistance(labels, image.width, image.height, region, limit, b.distance);
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    int32_t nodes = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = labels + static_cast<int64_t>(region.y0 + y) * image.width + region.x0;
        for (int32_t x = 0; x < w; ++x) {
            const int64_t r = static_cast<int64_t>(y) * w + x;
            bool take = false;
            if (allowed[r] >= 0) {
                const int32_t odds = b.odds[r];
                take = b.distance[r] < limit || (row[x] != 0 ? odds < -Contradiction
                                                             : odds > Contradiction);
            }
            nodeOf[r] = take ? nodes++ : -1;
        }
    }
    return nodes;
}

void WriteSides(uint8_t* mask, int32_t width, const PixelBox& region, const int32_t* nodeOf,
                const GridGraph& graph) {
    const int32_t w = BoxWidth(region);
    for (int32_t y = 0; y < BoxHeight(region); ++y) {
        uint8_t* row = mask + static_cast<int64_t>(region.y0 + y) * width + region.x0;
        const int32_t* ids = nodeOf + static_cast<int64_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            if (ids[x] >= 0) row[x] = OnSourceSide(graph, ids[x]) ? 1 : 0;
        }
    }
}

}  // namespace

Status CutBand(uint8_t* mask, const ColourImage& image, ColourModel* model,
                const PixelBox& region, const BandCutSettings& settings,
                const uint16_t* distances) {
    if (BoxEmpty(region)) return Status::Done;
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    const int64_t area = static_cast<int64_t>(w) * h;
    const int32_t cell = settings.bandWidth >= WideBand ? 4 : 2;
    const int64_t cells = static_cast<int64_t>((w + cell - 1) / cell) * ((h + cell - 1) / cell);
    int64_t limit = static_cast<int64_t>(settings.bandWidth) * DistanceStep;
    if (limit > 65535) limit = 65535;
    const bool coarse = settings.bandWidth > DirectBand;

    BandBuffers b{};
    b.cell = cell;
    b.distance = static_cast<uint16_t*>(AllocateBytes(sizeof(uint16_t) * area));
    b.nodeOf = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * area));
    b.odds = static_cast<int16_t*>(AllocateBytes(sizeof(int16_t) * area));
    int32_t* refined = nullptr;
    if (coarse) {
        b.cellOf = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * cells));
        b.cellColour = static_cast<uint8_t*>(AllocateBytes(3 * cells));
        b.cellLabel = static_cast<uint8_t*>(AllocateBytes(cells));
        refined = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * area));
    }
    auto release = [&] {
        ReleaseBytes(b.distance);
        ReleaseBytes(b.nodeOf);
        ReleaseBytes(b.odds);
        ReleaseBytes(b.cellOf);
        ReleaseBytes(b.cellColour);
        ReleaseBytes(b.cellLabel);
        ReleaseBytes(refined);
    };
    if (b.distance == nullptr || b.nodeOf == nullptr || b.odds == nullptr ||
        (coarse && (b.cellOf == nullptr || b.cellColour == nullptr || b.cellLabel == nullptr ||
                    refined == nullptr))) {
        release();
        return Status::NoMemory;
    }

    if (distances == nullptr) {
        BoundaryDistance(mask, image.width, image.height, region, static_cast<int32_t>(limit),
                         b.distance);
        distances = b.distance;
    }
    int32_t nodes = 0;
    for (int32_t y = 0; y < h; ++y) {
        const int64_t p0 = static_cast<int64_t>(region.y0 + y) * image.width + region.x0;
        for (int32_t x = 0; x < w; ++x) {
            const int64_t r = static_cast<int64_t>(y) * w + x;
            if (distances[r] < limit) {
                const int64_t p = p0 + x;
                b.nodeOf[r] = nodes++;
                int32_t odds = ObjectLogOdds(
                    *model, ColourBin(image.planes[0][p], image.planes[1][p], image.planes[2][p]));
                const int32_t depth = distances[r] / DistanceStep;
                const int32_t pull = settings.hold * (depth + 1) +
                                     (depth > 1 ? settings.anchor * (depth - 1) : 0);
                odds += mask[p] != 0 ? pull : -pull;
                if (odds > INT16_MAX) odds = INT16_MAX;
                if (odds < -INT16_MAX) odds = -INT16_MAX;
                b.odds[r] = static_cast<int16_t>(odds);
            } else {
                b.nodeOf[r] = -1;
                b.odds[r] = 0;
            }
        }
    }
    if (nodes == 0) {
        release();
        return Status::Done;
    }
    // One graph big enough for either cut, so that nothing can fail once
    // the mask is being rewritten.
    GridGraph graph;
    if (CreateGridGraph(&graph, nodes) != Status::Done) {
        release();
        return Status::NoMemory;
    }
    if (!coarse) {
        BuildPixelGraph(&graph, mask, image, region, b.nodeOf, b.odds, settings.smoothness);
        CutGridGraph(&graph);
        WriteSides(mask, image.width, region, b.nodeOf, graph);
    } else {
        graph.nodeCount = BuildCellGraph(&graph, mask, image, region, b, settings.smoothness);
        CutGridGraph(&graph);
        // The band's pixels take their cell's side.
        const int32_t cw = (w + cell - 1) / cell;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = mask + static_cast<int64_t>(region.y0 + y) * image.width + region.x0;
            const int32_t* cellRow = b.cellOf + static_cast<int64_t>(y / cell) * cw;
            for (int32_t x = 0; x < w; ++x) {
                if (b.nodeOf[static_cast<int64_t>(y) * w + x] < 0) continue;
                row[x] = OnSourceSide(graph, cellRow[x / cell]) ? 1 : 0;
            }
        }
        graph.nodeCount = settings.refine == 0
                              ? 0
                              : NumberRefinedPixels(mask, image, region, b, b.nodeOf,
                                                    RefineBand * DistanceStep, refined);
        if (graph.nodeCount > 0) {
            BuildPixelGraph(&graph, mask, image, region, refined, b.odds, settings.smoothness);
            CutGridGraph(&graph);
            WriteSides(mask, image.width, region, refined, graph);
        }
        graph.nodeCount = nodes;
    }
    ReleaseGridGraph(&graph);
    release();
    return Status::Done;
}

}  // namespace zefo
