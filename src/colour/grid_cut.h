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

// One node's arcs, neighbour and capacity side by side in one cache line:
// a search step that reads where an arc leads also reads what it can carry.
struct alignas(64) GridArcs {
    int32_t capacity[GridDirections];    // of the arc from the node to neighbour k
    int32_t neighbour[GridDirections];   // the node in direction k, or -1
};

// A node's search state, read on every step of a path walk: the parent is
// kept as a node as well as a direction so that a walk reads nothing else.
struct GridState {
    int32_t stamp;    // when dist was last known to be right
    int32_t dist;     // arcs to the terminal, as of stamp
    int32_t up;       // the parent node
    int8_t parent;    // direction of the parent, or one of the search's marks
    uint8_t tree;     // 0 free, 1 source side, 2 sink side
};

// A graph of nodeCount nodes with up to eight arcs each.  The caller fills
// arcs (the two arcs of a pair may differ; an arc without neighbour has
// capacity 0) and terminal (positive: capacity from the source, negative:
// to the sink).  The cut leaves the residual capacities in arcs and
// terminal.
struct GridGraph {
    int32_t nodeCount;
    int32_t capacityCount;   // nodes allocated
    GridArcs* arcs;
    int32_t* terminal;
    GridState* state;        // 16 bytes a node, four to a cache line
    int32_t* links;          // the active queue's link of each node
    int32_t* orphans;        // ring buffer of orphans
    void* arcsBlock;         // what arcs was carved from, aligned
};

// Allocates a graph of up to nodeCount nodes (at least 1), with nodeCount
// set to it; a graph may be cut again and again with fewer nodes.
// Status::Done or Status::NoMemory (then nothing is held).
Status CreateGridGraph(GridGraph* graph, int32_t nodeCount);
void ReleaseGridGraph(GridGraph* graph);

// Runs the cut; afterwards OnSourceSide tells each node's side.  Returns the
// total flow, the cut's cost.  Of the least cuts it returns the one with the
// fewest nodes on the source side: exactly the nodes the source still
// reaches through arcs with capacity left, so that the sides depend on the
// graph alone, not on the order the search takes.
int64_t CutGridGraph(GridGraph* graph);
inline bool OnSourceSide(const GridGraph& graph, int32_t node) {
    return graph.state[node].tree == 1;
}

}  // namespace zefo

#endif
