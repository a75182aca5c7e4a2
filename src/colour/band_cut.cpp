#include "colour/band_cut.h"

#include <cstdint>

#include "base/allocate.h"
#include "base/status.h"
#include "colour/band_distance.h"
#include "colour/grid_cut.h"
#include "colour/smoothness_weights.h"

namespace zefo {

namespace {

// Bands up to this width are cut at full resolution at once; wider ones are
// first cut on a grid of square cells (side 2, or 4 from WideBand on), and
// then only the pixels within RefineBand of the coarse boundary, and those whose colour plainly
// contradicts it, are cut again at full resolution.
constexpr int32_t DirectBand = 4;
constexpr int32_t WideBand = 12;
constexpr int32_t RefineBand = 3;
// Log-odds beyond this against the coarse label put a pixel back in the cut:
// strokes thinner than a cell are otherwise lost.
constexpr int32_t Contradiction = 3 * ColourCostScale;

bool IsDiagonal(int32_t k) { return GridDx[k] != 0 && GridDy[k] != 0; }

// A pixel's column and row in the region.
struct RegionPixel {
    int32_t x, y;
};

// The working buffers of one cut, all over the region (or its cell grid),
// but for pixels and contrast, which hold one entry (four) per node.
struct BandBuffers {
    int32_t cell;         // side of a cell in pixels
    int32_t cellShift;    // its log2
    uint16_t* distance;   // to the boundary, region pixels
    int32_t* nodeOf;      // region pixels: node or -1
    int16_t* odds;        // region pixels: the colour's object log-odds (band only)
    int32_t* refined;     // region pixels: node of the refining cut or -1 (nodeOf's
                          // memory: the band's numbers are not needed again)
    RegionPixel* pixels;  // nodes: their place in the region
    int32_t* contrast;    // nodes: squared differences to the forward neighbours
    int32_t count;        // nodes of the band
    int32_t* cellOf;      // cells: coarse node or -1
    int32_t* cellSums;    // a row of cells: three sums each
    uint8_t* cellColour;  // cells: three mean samples
    uint8_t* cellLabel;   // cells: label of a cell that is not a node
};

// The workspace's buffer slot with room for count items of size bytes (its
// contents are not kept), or null when the heap has no room or the size
// does not fit the address space.
void* Reserve(BandWorkspace* workspace, BandSlot slot, size_t count, size_t size) {
    if (count > SIZE_MAX / size) return nullptr;
    const size_t bytes = count * size;
    if (workspace->bytes[slot] < bytes || workspace->block[slot] == nullptr) {
        ReleaseBytes(workspace->block[slot]);
        workspace->block[slot] = AllocateBytes(bytes);
        workspace->bytes[slot] = workspace->block[slot] != nullptr ? bytes : 0;
    }
    return workspace->block[slot];
}

// The forward neighbours (directions 4 to 7) of each node inside the
// region get their squared colour difference in contrast (4 per node, -1
// outside the region); returns their mean, the contrast the smoothness is
// scaled to.
double MeasureContrast(const ColourImage& image, const PixelBox& region, const RegionPixel* pixels,
                       int32_t count, int32_t* contrast) {
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    int64_t sum = 0;
    int64_t pairs = 0;
    for (int32_t node = 0; node < count; ++node) {
        const int32_t x = pixels[node].x;
        const int32_t y = pixels[node].y;
        const int64_t p = static_cast<int64_t>(region.y0 + y) * image.width + region.x0 + x;
        int32_t* out = contrast + static_cast<int64_t>(node) * 4;
#pragma GCC unroll 8
        for (int32_t k = 4; k < GridDirections; ++k) {
            const int32_t qx = x + GridDx[k];
            const int32_t qy = y + GridDy[k];
            if (qx < 0 || qx >= w || qy >= h) {
                out[k - 4] = -1;
                continue;
            }
            const int32_t d =
                SquaredDifference(image.planes, p, p + GridDy[k] * image.width + GridDx[k]);
            out[k - 4] = d;
            sum += d;
            ++pairs;
        }
    }
    return pairs > 0 ? static_cast<double>(sum) / static_cast<double>(pairs) : 0.0;
}

// The full-resolution graph of the count pixels that nodeOf numbers (in
// raster order, pixels listing them); every other pixel holds the label in
// labels.
void BuildPixelGraph(GridGraph* graph, const uint8_t* labels, const ColourImage& image,
                     const PixelBox& region, const int32_t* nodeOf, const RegionPixel* pixels,
                     int32_t count, const int16_t* odds, int32_t smoothness, int32_t* contrast) {
    const int32_t w = BoxWidth(region);
    const int32_t h = BoxHeight(region);
    const int32_t width = image.width;
    const int32_t height = image.height;
    SmoothnessWeights weights;
    FillSmoothnessWeights(&weights, MeasureContrast(image, region, pixels, count, contrast),
                          smoothness);

    // The neighbours' offsets in the region and in the image.
    int32_t step[GridDirections];
    int64_t away[GridDirections];
    for (int32_t k = 0; k < GridDirections; ++k) {
        step[k] = GridDy[k] * w + GridDx[k];
        away[k] = static_cast<int64_t>(GridDy[k]) * width + GridDx[k];
    }
    graph->nodeCount = count;
    for (int32_t node = 0; node < count; ++node) {
        const int32_t x = pixels[node].x;
        const int32_t y = pixels[node].y;
        const int32_t r = y * w + x;
        const int32_t ix = region.x0 + x;
        const int32_t iy = region.y0 + y;
        const int64_t p = static_cast<int64_t>(iy) * width + ix;
        GridArcs& arcs = graph->arcs[node];
        const int32_t* forward = contrast + static_cast<int64_t>(node) * 4;
        int32_t terminal = odds[r];
        // Away from the region's sides every neighbour lies in the region
        // and in the image.
        const bool inner = x > 0 && y > 0 && x < w - 1 && y < h - 1;
        // Unrolled, each direction's constants fold away.
#pragma GCC unroll 8
        for (int32_t k = 0; k < GridDirections; ++k) {
            arcs.neighbour[k] = -1;
            arcs.capacity[k] = 0;
            const int32_t qx = ix + GridDx[k];
            const int32_t qy = iy + GridDy[k];
            int32_t other;
            if (inner) {
                other = nodeOf[r + step[k]];
            } else {
                if (qx < 0 || qx >= width || qy < 0 || qy >= height) continue;
                const int32_t rx = x + GridDx[k];
                const int32_t ry = y + GridDy[k];
                other = rx >= 0 && rx < w && ry >= 0 && ry < h ? nodeOf[r + step[k]] : -1;
            }
            // A neighbour before this node in raster order has weighed
            // the pair already, and the weight is symmetric.
            if (other >= 0 && other < node) {
                arcs.neighbour[k] = other;
                arcs.capacity[k] = graph->arcs[other].capacity[Opposite(k)];
                continue;
            }
            const int64_t q = p + away[k];
            const int32_t d = k >= 4 && forward[k - 4] >= 0 ? forward[k - 4]
                                                            : SquaredDifference(image.planes, p, q);
            const int32_t weight = PairWeight(weights, d, IsDiagonal(k));
            if (other >= 0) {
                arcs.neighbour[k] = other;
                arcs.capacity[k] = weight;
            } else {
                // A fixed neighbour pulls towards its own label.
                terminal += labels[q] != 0 ? weight : -weight;
            }
        }
        graph->terminal[node] = terminal;
    }
}

// Adds each run of Cell samples of row (count of them) into its cell's sum.
template <int32_t Cell>
void SumCells(const uint8_t* row, int32_t count, int32_t* sums) {
    const int32_t whole = count / Cell;
    for (int32_t c = 0; c < whole; ++c) {
        int32_t sum = 0;
        for (int32_t i = 0; i < Cell; ++i) sum += row[c * Cell + i];
        sums[c] += sum;
    }
    for (int32_t x = whole * Cell; x < count; ++x) sums[whole] += row[x];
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
    // The cells that hold a band pixel, then the cells' mean colours row of
    // cells by row of cells, and their labels.
    for (int64_t c = 0; c < static_cast<int64_t>(cw) * ch; ++c) b.cellOf[c] = -1;
    for (int32_t i = 0; i < b.count; ++i) {
        b.cellOf[static_cast<int64_t>(b.pixels[i].y >> b.cellShift) * cw +
                 (b.pixels[i].x >> b.cellShift)] = 0;
    }
    int32_t cells = 0;
    for (int32_t cy = 0; cy < ch; ++cy) {
        const int32_t top = cy * cell;
        const int32_t bottom = top + cell < h ? top + cell : h;
        int32_t* sums = b.cellSums;
        for (int32_t i = 0; i < 3 * cw; ++i) sums[i] = 0;
        for (int32_t y = top; y < bottom; ++y) {
            const int64_t row = static_cast<int64_t>(region.y0 + y) * image.width + region.x0;
            for (int32_t i = 0; i < 3; ++i) {
                if (cell == 4) {
                    SumCells<4>(image.planes[i] + row, w, sums + static_cast<int64_t>(i) * cw);
                } else {
                    SumCells<2>(image.planes[i] + row, w, sums + static_cast<int64_t>(i) * cw);
                }
            }
        }
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int32_t left = cx * cell;
            const int32_t right = left + cell < w ? left + cell : w;
            const int32_t count = (bottom - top) * (right - left);
            const int64_t c = static_cast<int64_t>(cy) * cw + cx;
            for (int32_t i = 0; i < 3; ++i) {
                b.cellColour[3 * c + i] =
                    static_cast<uint8_t>((sums[i * cw + cx] + count / 2) / count);
            }
            if (b.cellOf[c] == 0) b.cellOf[c] = cells++;
            // The label of the cell's last pixel.
            b.cellLabel[c] = mask[static_cast<int64_t>(region.y0 + bottom - 1) * image.width +
                                  region.x0 + right - 1];
        }
    }
    graph->nodeCount = cells;

    // Cell colours are interleaved: index 3 * cell.
    const uint8_t* colour = b.cellColour;
    auto difference = [&](int64_t a, int64_t c) {
        const int32_t d0 = colour[3 * a] - colour[3 * c];
        const int32_t d1 = colour[3 * a + 1] - colour[3 * c + 1];
        const int32_t d2 = colour[3 * a + 2] - colour[3 * c + 2];
        return d0 * d0 + d1 * d1 + d2 * d2;
    };
    int64_t sum = 0;
    int64_t pairs = 0;
    for (int32_t cy = 0; cy < ch; ++cy) {
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int64_t c = static_cast<int64_t>(cy) * cw + cx;
            if (b.cellOf[c] < 0) continue;
#pragma GCC unroll 8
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
    FillSmoothnessWeights(&weights, pairs > 0 ? static_cast<double>(sum) / pairs : 0.0, smoothness);

    int32_t node = 0;
    for (int32_t cy = 0; cy < ch; ++cy) {
        const int32_t top = cy * cell;
        const int32_t bottom = top + cell < h ? top + cell : h;
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int64_t c = static_cast<int64_t>(cy) * cw + cx;
            if (b.cellOf[c] < 0) continue;
            const int32_t left = cx * cell;
            const int32_t right = left + cell < w ? left + cell : w;
            int32_t terminal = 0;
            for (int32_t y = top; y < bottom; ++y) {
                const int64_t r0 = static_cast<int64_t>(y) * w;
                const uint8_t* labels =
                    mask + static_cast<int64_t>(region.y0 + y) * image.width + region.x0;
                for (int32_t x = left; x < right; ++x) {
                    if (b.nodeOf[r0 + x] >= 0) {
                        terminal += b.odds[r0 + x];
                    } else {
                        terminal += labels[x] != 0 ? ColourMaxLogOdds : -ColourMaxLogOdds;
                    }
                }
            }
            GridArcs& arcs = graph->arcs[node];
#pragma GCC unroll 8
            for (int32_t k = 0; k < GridDirections; ++k) {
                arcs.neighbour[k] = -1;
                arcs.capacity[k] = 0;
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
                    arcs.neighbour[k] = b.cellOf[q];
                    arcs.capacity[k] = weight;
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
// labels' boundary, or whose colour contradicts their label, among the
// count pixels of the band (listed in pixels) into nodeOf, and lists them
// in taken; returns their count.  nodeOf must hold -1 everywhere else.
int32_t NumberRefinedPixels(const uint8_t* labels, const ColourImage& image, const PixelBox& region,
                            const BandBuffers& b, int32_t count, int32_t limit, int32_t* nodeOf,
                            RegionPixel* taken) {
    BoundaryDistance(labels, image.width, image.height, region, limit, b.distance);
    const int32_t w = BoxWidth(region);
    int32_t nodes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const RegionPixel at = b.pixels[i];
        const int32_t r = at.y * w + at.x;
        const int32_t odds = b.odds[r];
        const uint8_t label =
            labels[static_cast<int64_t>(region.y0 + at.y) * image.width + region.x0 + at.x];
        const bool take =
            b.distance[r] < limit || (label != 0 ? odds < -Contradiction : odds > Contradiction);
        if (take) {
            taken[nodes] = at;
            nodeOf[r] = nodes++;
        }
    }
    return nodes;
}

void WriteSides(uint8_t* mask, int32_t width, const PixelBox& region, const RegionPixel* pixels,
                int32_t count, const GridGraph& graph) {
    for (int32_t node = 0; node < count; ++node) {
        mask[static_cast<int64_t>(region.y0 + pixels[node].y) * width + region.x0 +
             pixels[node].x] = OnSourceSide(graph, node) ? 1 : 0;
    }
}

// Cuts the pixels of the band b near the coarse boundary in mask again at
// full resolution.  The band's pixel list then lists the refining cut's
// pixels, so that a band is refined once.
Status RefineCoarseCut(uint8_t* mask, const ColourImage& image, const PixelBox& region,
                       const BandCutSettings& settings, const BandBuffers& b, GridGraph* graph) {
    if (b.count == 0) return Status::Done;
    // The refining cut numbers its pixels in refined, which must be -1 but
    // there: it holds the band's numbers, and -1 off the band.
    const int32_t w = BoxWidth(region);
    for (int32_t i = 0; i < b.count; ++i) b.refined[b.pixels[i].y * w + b.pixels[i].x] = -1;
    const int32_t count = NumberRefinedPixels(mask, image, region, b, b.count,
                                              RefineBand * DistanceStep, b.refined, b.pixels);
    if (count > 0) {
        BuildPixelGraph(graph, mask, image, region, b.refined, b.pixels, count, b.odds,
                        settings.smoothness, b.contrast);
        CutGridGraph(graph);
        WriteSides(mask, image.width, region, b.pixels, count, *graph);
    }
    return Status::Done;
}

}  // namespace

void ReleaseBandWorkspace(BandWorkspace* workspace) {
    for (void* block : workspace->block) ReleaseBytes(block);
    ReleaseGridGraph(&workspace->graph);
    *workspace = BandWorkspace{};
}

Status CutBand(uint8_t* mask, const ColourImage& image, ColourModel* model, const PixelBox& region,
               const BandCutSettings& settings, const uint16_t* distances,
               BandWorkspace* workspace) {
    if (BoxEmpty(region)) return Status::Done;
    BandWorkspace own{};
    BandWorkspace* space = workspace != nullptr ? workspace : &own;
    const Status status = [&] {
        const int32_t w = BoxWidth(region);
        const int32_t h = BoxHeight(region);
        const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);
        const int32_t cell = settings.bandWidth >= WideBand ? 4 : 2;
        const size_t cells =
            static_cast<size_t>((w + cell - 1) / cell) * static_cast<size_t>((h + cell - 1) / cell);
        int64_t limit = static_cast<int64_t>(settings.bandWidth) * DistanceStep;
        if (limit > 65535) limit = 65535;
        const bool coarse = settings.bandWidth > DirectBand;

        BandBuffers b{};
        b.cell = cell;
        b.cellShift = cell == 4 ? 2 : 1;
        b.distance = static_cast<uint16_t*>(Reserve(space, DistanceSlot, area, sizeof(uint16_t)));
        b.nodeOf = static_cast<int32_t*>(Reserve(space, NodeOfSlot, area, sizeof(int32_t)));
        b.odds = static_cast<int16_t*>(Reserve(space, OddsSlot, area, sizeof(int16_t)));
        b.pixels = static_cast<RegionPixel*>(Reserve(space, PixelsSlot, area, sizeof(RegionPixel)));
        if (b.distance == nullptr || b.nodeOf == nullptr || b.odds == nullptr ||
            b.pixels == nullptr) {
            return Status::NoMemory;
        }
        if (coarse) {
            b.cellOf = static_cast<int32_t*>(Reserve(space, CellOfSlot, cells, sizeof(int32_t)));
            b.cellColour = static_cast<uint8_t*>(Reserve(space, CellColourSlot, cells, 3));
            b.cellLabel = static_cast<uint8_t*>(Reserve(space, CellLabelSlot, cells, 1));
            b.refined = b.nodeOf;
            b.cellSums = static_cast<int32_t*>(Reserve(space, CellSumsSlot,
                                                       static_cast<size_t>((w + cell - 1) / cell),
                                                       3 * sizeof(int32_t)));
            if (b.cellOf == nullptr || b.cellColour == nullptr || b.cellLabel == nullptr ||
                b.cellSums == nullptr) {
                return Status::NoMemory;
            }
        }

        // The coarse cut kept from the last call needs neither the distances
        // nor the pulls.
        if (settings.coarseKept != 0 && coarse) {
            if (settings.refine == 0) return Status::Done;
            b.count = space->bandCount;
            b.contrast = static_cast<int32_t*>(
                Reserve(space, ContrastSlot, static_cast<size_t>(b.count), 4 * sizeof(int32_t)));
            if (b.contrast == nullptr) return Status::NoMemory;
            return RefineCoarseCut(mask, image, region, settings, b, &space->graph);
        }
        if (distances == nullptr) {
            BoundaryDistance(mask, image.width, image.height, region, static_cast<int32_t>(limit),
                             b.distance);
            distances = b.distance;
        }
        // How strongly a band pixel keeps its label, by its distance.
        auto* pullAt = static_cast<int32_t*>(
            Reserve(space, PullAtSlot, static_cast<size_t>(limit), sizeof(int32_t)));
        if (pullAt == nullptr) return Status::NoMemory;
        for (int32_t d = 0; d < limit; ++d) {
            const int32_t depth = d / DistanceStep;
            pullAt[d] =
                settings.hold * (depth + 1) + (depth > 1 ? settings.anchor * (depth - 1) : 0);
        }
        const int32_t cw = (w + cell - 1) / cell;
        int32_t nodes = 0;
        for (int32_t y = 0; y < h; ++y) {
            const int64_t p0 = static_cast<int64_t>(region.y0 + y) * image.width + region.x0;
            for (int32_t x = 0; x < w; ++x) {
                const int32_t r = y * w + x;
                if (distances[r] < limit) {
                    const int64_t p = p0 + x;
                    b.pixels[nodes] = RegionPixel{x, y};
                    b.nodeOf[r] = nodes++;
                    int32_t odds = ObjectLogOdds(
                        *model,
                        ColourBin(image.planes[0][p], image.planes[1][p], image.planes[2][p]));
                    const int32_t pull = pullAt[distances[r]];
                    odds += mask[p] != 0 ? pull : -pull;
                    if (odds > INT16_MAX) odds = INT16_MAX;
                    if (odds < -INT16_MAX) odds = -INT16_MAX;
                    b.odds[r] = static_cast<int16_t>(odds);
                } else {
                    b.nodeOf[r] = -1;
                }
            }
        }
        space->bandCount = nodes;
        if (nodes == 0) return Status::Done;
        b.count = nodes;
        // One graph big enough for every cut of the band (each numbers some
        // of its pixels) and the nodes' contrasts, so that nothing can fail
        // once the mask is being rewritten.
        b.contrast = static_cast<int32_t*>(
            Reserve(space, ContrastSlot, static_cast<size_t>(nodes), 4 * sizeof(int32_t)));
        if (b.contrast == nullptr) return Status::NoMemory;
        GridGraph& graph = space->graph;
        if (graph.arcs == nullptr || graph.capacityCount < nodes) {
            ReleaseGridGraph(&graph);
            if (CreateGridGraph(&graph, nodes) != Status::Done) return Status::NoMemory;
        }
        if (!coarse) {
            BuildPixelGraph(&graph, mask, image, region, b.nodeOf, b.pixels, nodes, b.odds,
                            settings.smoothness, b.contrast);
            CutGridGraph(&graph);
            WriteSides(mask, image.width, region, b.pixels, nodes, graph);
            return Status::Done;
        }
        BuildCellGraph(&graph, mask, image, region, b, settings.smoothness);
        CutGridGraph(&graph);
        // The band's pixels take their cell's side.
        for (int32_t i = 0; i < nodes; ++i) {
            const int32_t x = b.pixels[i].x;
            const int32_t y = b.pixels[i].y;
            mask[static_cast<int64_t>(region.y0 + y) * image.width + region.x0 + x] =
                OnSourceSide(
                    graph,
                    b.cellOf[static_cast<int64_t>(y >> b.cellShift) * cw + (x >> b.cellShift)])
                    ? 1
                    : 0;
        }
        if (settings.refine == 0) return Status::Done;
        return RefineCoarseCut(mask, image, region, settings, b, &graph);
    }();
    if (workspace == nullptr) ReleaseBandWorkspace(&own);
    return status;
}

}  // namespace zefo
