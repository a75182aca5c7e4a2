// Minimum cut of an 8-connected pixel graph by augmenting paths grown from
// both terminals in two search trees that are kept from path to path, so
// that every path search starts where the last one ended.
#ifndef ZEFO_COLOUR_GRID_CUT_H
#define ZEFO_COLOUR_GRID_CUT_H

#include <cstdint>

#include "base/status.h"

namespace zefo {

// The eight neighbour directions, numbered so that the opposite of k is
// 7 - k.
constexpr int32_t GridDirections = 8;
constexpr int32_t GridDx[GridDirections] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int32_t GridDy[GridDirections] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int32_t Opposite(int32_t direction) { return GridDirections - 1 - direction; }

// A graph of nodeCount nodes with up to eight arcs each.  The caller fills
// neighbour (node * 8 + k: the node in direction k, or -1), capacity (of the
// arc from node to that neighbour; the two arcs of a pair may differ) and
// terminal (positive: capacity from the source, negative: to the sink).
// The cut leaves the residual capacities in capacity and terminal.
struct GridGraph {
    int32_t nodeCount;
    int32_t* neighbour;
    int32_t* capacity;
    int32_t* terminal;
    // Search state, nodeCount entries each.
    int32_t* next;        // the active queue's links
    int32_t* stamp;       // when dist was last known to be right
    int32_t* dist;        // arcs to the terminal, as of stamp
    int32_t* orphans;     // ring buffer of orphans
    int8_t* parent;       // direction of the parent, or one of the marks below
    uint8_t* tree;        // 0 free, 1 source side, 2 sink side
};

// Allocates a graph of nodeCount nodes (at least 1); Status::Done or
// Status::NoMemory (then nothing is held).
Status CreateGridGraph(GridGraph* graph, int32_t nodeCount);
void ReleaseGridGraph(GridGraph* graph);

// Runs the cut; afterwards OnSourceSide tells each node's side.  Returns the
// total flow, the cut's cost.
int64_t CutGridGraph(GridGraph* graph);
inline bool OnSourceSide(const GridGraph& graph, int32_t node) { return graph.tree[node] == 1; }

}  // namespace zefo

#endif
