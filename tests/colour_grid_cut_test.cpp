#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
