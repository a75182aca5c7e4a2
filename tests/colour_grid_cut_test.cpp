#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <queue>
#include <vector>

#include "colour/grid_cut.h"
#include "support/synthetic.h"

namespace {

using zefo::GridDirections;

struct SmallGrid {
    int32_t width, height;
    std::vector<int32_t> capacity;   // node * 8 + k
    std::vector<int32_t> terminal;
};

SmallGrid RandomGrid(Rng& rng, int32_t width, int32_t height) {
    SmallGrid grid{width, height, std::vector<int32_t>(width * height * GridDirections),
                   std::vector<int32_t>(width * height)};
    for (auto& c : grid.capacity) c = rng.Range(0, 3) == 0 ? 0 : rng.Range(1, 20);
    for (auto& t : grid.terminal) t = rng.Range(-30, 30);
    return grid;
}

int32_t NeighbourOf(const SmallGrid& grid, int32_t node, int32_t k) {
    const int32_t x = node % grid.width + zefo::GridDx[k];
    const int32_t y = node / grid.width + zefo::GridDy[k];
    if (x < 0 || y < 0 || x >= grid.width || y >= grid.height) return -1;
    return y * grid.width + x;
}

// The cost of a labelling (bit n set: node n on the source side).
int64_t CutCost(const SmallGrid& grid, uint32_t sourceSide) {
    int64_t cost = 0;
    const int32_t n = grid.width * grid.height;
    for (int32_t node = 0; node < n; ++node) {
        const bool source = (sourceSide >> node) & 1;
        const int32_t t = grid.terminal[node];
        if (source && t < 0) cost -= t;
        if (!source && t > 0) cost += t;
        if (!source) continue;
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = NeighbourOf(grid, node, k);
            if (other >= 0 && !((sourceSide >> other) & 1)) {
                cost += grid.capacity[node * GridDirections + k];
            }
        }
    }
    return cost;
}

// Against every labelling of small grids: the flow equals the least cut and
// the sides found are a cut of that cost.
TEST(GridCut, FindsTheLeastCutOfSmallGrids) {
    Rng rng(5);
    const int32_t shapes[][2] = {{1, 1}, {4, 1}, {1, 5}, {3, 3}, {4, 3}, {2, 6}, {5, 3}};
    for (const auto& shape : shapes) {
        for (int32_t round = 0; round < 40; ++round) {
            const SmallGrid grid = RandomGrid(rng, shape[0], shape[1]);
            const int32_t n = shape[0] * shape[1];
            zefo::GridGraph graph;
            ASSERT_EQ(zefo::CreateGridGraph(&graph, n), zefo::Status::Done);
            for (int32_t node = 0; node < n; ++node) {
                graph.terminal[node] = grid.terminal[node];
                for (int32_t k = 0; k < GridDirections; ++k) {
                    const int32_t other = NeighbourOf(grid, node, k);
                    graph.arcs[node].neighbour[k] = other;
                    graph.arcs[node].capacity[k] =
                        other >= 0 ? grid.capacity[node * GridDirections + k] : 0;
                }
            }
            const int64_t flow = zefo::CutGridGraph(&graph);
            uint32_t found = 0;
            for (int32_t node = 0; node < n; ++node) {
                if (zefo::OnSourceSide(graph, node)) found |= 1u << node;
            }
            zefo::ReleaseGridGraph(&graph);
            int64_t best = INT64_MAX;
            for (uint32_t labels = 0; labels < (1u << n); ++labels) {
                best = std::min(best, CutCost(grid, labels));
            }
            SCOPED_TRACE(testing::Message() << shape[0] << "x" << shape[1] << " round " << round);
            EXPECT_EQ(flow, best);
            EXPECT_EQ(CutCost(grid, found), best);
        }
    }
}

// A band-shaped graph: the nodes are the grid cells kept (about one in
// keepOneIn is dropped), numbered in raster order as the band cut numbers
// its pixels, with small capacities so that many cuts tie.
struct BandGraph {
    int32_t nodes = 0;
    std::vector<int32_t> neighbour;   // node * 8 + k, or -1
    std::vector<int32_t> capacity;
    std::vector<int32_t> terminal;
};

BandGraph RandomBand(Rng& rng, int32_t width, int32_t height, int32_t keepOneIn) {
    std::vector<int32_t> id(width * height, -1);
    BandGraph band;
    for (auto& cell : id) cell = rng.Range(0, keepOneIn) == 0 ? -1 : band.nodes++;
    band.neighbour.assign(band.nodes * GridDirections, -1);
    band.capacity.assign(band.nodes * GridDirections, 0);
    band.terminal.resize(band.nodes);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t node = id[y * width + x];
            if (node < 0) continue;
            band.terminal[node] = rng.Range(-6, 6);
            for (int32_t k = 0; k < GridDirections; ++k) {
                const int32_t qx = x + zefo::GridDx[k];
                const int32_t qy = y + zefo::GridDy[k];
                if (qx < 0 || qy < 0 || qx >= width || qy >= height) continue;
                const int32_t other = id[qy * width + qx];
                band.neighbour[node * GridDirections + k] = other;
                if (other >= 0) band.capacity[node * GridDirections + k] = rng.Range(0, 4);
            }
        }
    }
    return band;
}

void Fill(zefo::GridGraph* graph, const BandGraph& band) {
    graph->nodeCount = band.nodes;
    for (int32_t node = 0; node < band.nodes; ++node) {
        graph->terminal[node] = band.terminal[node];
        for (int32_t k = 0; k < GridDirections; ++k) {
            graph->arcs[node].neighbour[k] = band.neighbour[node * GridDirections + k];
            graph->arcs[node].capacity[k] = band.capacity[node * GridDirections + k];
        }
    }
}

// The reference: shortest augmenting paths one at a time from a source to a
// sink terminal, then the nodes the source still reaches.
int64_t ReferenceCut(const BandGraph& band, std::vector<uint8_t>* sourceSide) {
    const int32_t n = band.nodes;
    // Residual capacities: the arcs as given, and each node's from the
    // source and to the sink.
    std::vector<int32_t> arc = band.capacity;
    std::vector<int32_t> fromSource(n), toSink(n);
    for (int32_t v = 0; v < n; ++v) {
        fromSource[v] = std::max(band.terminal[v], 0);
        toSink[v] = std::max(-band.terminal[v], 0);
    }
    auto residual = [&](int32_t v, int32_t k) { return arc[v * GridDirections + k]; };
    int64_t flow = 0;
    for (;;) {
        // The arc that reached each node, -1 for the source, -2 unreached.
        std::vector<int32_t> parent(n, -2);
        std::queue<int32_t> open;
        for (int32_t v = 0; v < n; ++v) {
            if (fromSource[v] > 0) {
                parent[v] = -1;
                open.push(v);
            }
        }
        int32_t last = -1;
        while (!open.empty() && last < 0) {
            const int32_t v = open.front();
            open.pop();
            if (toSink[v] > 0) {
                last = v;
                break;
            }
            for (int32_t k = 0; k < GridDirections; ++k) {
                const int32_t w = band.neighbour[v * GridDirections + k];
                if (w < 0 || parent[w] != -2 || residual(v, k) == 0) continue;
                parent[w] = v * GridDirections + k;
                open.push(w);
            }
        }
        if (last < 0) {
            sourceSide->assign(n, 0);
            for (int32_t v = 0; v < n; ++v) (*sourceSide)[v] = parent[v] != -2;
            return flow;
        }
        int32_t amount = toSink[last];
        int32_t v = last;
        while (parent[v] != -1) {
            amount = std::min(amount, arc[parent[v]]);
            v = parent[v] / GridDirections;
        }
        amount = std::min(amount, fromSource[v]);
        fromSource[v] -= amount;
        toSink[last] -= amount;
        for (v = last; parent[v] != -1; v = parent[v] / GridDirections) {
            const int32_t from = parent[v] / GridDirections;
            const int32_t k = parent[v] % GridDirections;
            arc[from * GridDirections + k] -= amount;
            arc[v * GridDirections + zefo::Opposite(k)] += amount;
        }
        flow += amount;
    }
}

// Against the reference on band-shaped graphs too large to enumerate: the
// same flow, and of the tying least cuts the one whose source side is what
// the source still reaches, whatever order the search took.
TEST(GridCut, MatchesTheReferenceCutOnBands) {
    Rng rng(11);
    const int32_t shapes[][3] = {{12, 9, 5}, {40, 6, 3}, {7, 30, 8}, {25, 25, 4}, {60, 2, 6}};
    for (const auto& shape : shapes) {
        for (int32_t round = 0; round < 30; ++round) {
            const BandGraph band = RandomBand(rng, shape[0], shape[1], shape[2]);
            zefo::GridGraph graph;
            ASSERT_EQ(zefo::CreateGridGraph(&graph, band.nodes), zefo::Status::Done);
            Fill(&graph, band);
            const int64_t flow = zefo::CutGridGraph(&graph);
            std::vector<uint8_t> expected;
            const int64_t best = ReferenceCut(band, &expected);
            std::vector<uint8_t> found(band.nodes);
            for (int32_t node = 0; node < band.nodes; ++node) {
                found[node] = zefo::OnSourceSide(graph, node) ? 1 : 0;
            }
            zefo::ReleaseGridGraph(&graph);
            SCOPED_TRACE(testing::Message() << shape[0] << "x" << shape[1] << " round " << round);
            EXPECT_EQ(flow, best);
            EXPECT_EQ(found, expected);
        }
    }
}

// A graph allocated for more nodes is cut again with fewer, as the band
// cut's workspace does: nothing of the earlier cut is left over.
TEST(GridCut, ReusedGraphsCutLikeFreshOnes) {
    Rng rng(17);
    zefo::GridGraph graph;
    ASSERT_EQ(zefo::CreateGridGraph(&graph, 25 * 25), zefo::Status::Done);
    for (int32_t round = 0; round < 20; ++round) {
        const BandGraph band = RandomBand(rng, 5 + round, 25 - round, 4);
        ASSERT_LE(band.nodes, graph.capacityCount);
        Fill(&graph, band);
        std::vector<uint8_t> expected;
        const int64_t best = ReferenceCut(band, &expected);
        EXPECT_EQ(zefo::CutGridGraph(&graph), best);
        for (int32_t node = 0; node < band.nodes; ++node) {
            EXPECT_EQ(zefo::OnSourceSide(graph, node), expected[node] != 0) << node;
        }
    }
    zefo::ReleaseGridGraph(&graph);
}

}  // namespace
