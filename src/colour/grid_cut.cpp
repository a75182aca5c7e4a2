#include "colour/grid_cut.h"

#include <cstring>

#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

namespace {

constexpr int8_t NoParent = -1;
constexpr int8_t TerminalParent = GridDirections;
constexpr int8_t OrphanParent = GridDirections + 1;
constexpr uint8_t Free = 0;
constexpr uint8_t SourceTree = 1;
constexpr uint8_t SinkTree = 2;
constexpr int32_t NotQueued = -2;
constexpr int32_t QueueEnd = -1;
constexpr int32_t FarAway = INT32_MAX;

// The state of one cut: the graph and the two queues.
struct Search {
    GridGraph& g;
    int32_t activeHead = QueueEnd;
    int32_t activeTail = QueueEnd;
    int32_t orphanHead = 0;
    int32_t orphanCount = 0;
    int32_t time = 0;

    void Activate(int32_t node) {
        if (g.next[node] != NotQueued) return;
        g.next[node] = QueueEnd;
        if (activeTail == QueueEnd) {
            activeHead = node;
        } else {
            g.next[activeTail] = node;
        }
        activeTail = node;
    }

    // The next active node that is still in a tree, or -1.
    int32_t NextActive() {
        while (activeHead != QueueEnd) {
            const int32_t node = activeHead;
            activeHead = g.next[node];
            if (activeHead == QueueEnd) activeTail = QueueEnd;
            g.next[node] = NotQueued;
            if (g.parent[node] != NoParent) return node;
        }
        return -1;
    }

    void MakeOrphan(int32_t node) {
        g.parent[node] = OrphanParent;
        int32_t slot = orphanHead + orphanCount;
        if (slot >= g.nodeCount) slot -= g.nodeCount;
        g.orphans[slot] = node;
        ++orphanCount;
    }

    int32_t ParentOf(int32_t node) const {
        return g.neighbour[node * GridDirections + g.parent[node]];
    }

    // The residual capacity of the arc along which flow reaches node from
    // its parent (source tree) or leaves it towards its parent (sink tree).
    int32_t& TreeArc(int32_t node, uint8_t side) {
        const int32_t direction = g.parent[node];
        if (side == SourceTree) {
            return g.capacity[ParentOf(node) * GridDirections + Opposite(direction)];
        }
        return g.capacity[node * GridDirections + direction];
    }

    // Pushes the bottleneck through source tree -> from -> to -> sink tree
    // and turns the nodes whose tree arcs fill up into orphans.
    int64_t Augment(int32_t from, int32_t to, int32_t direction) {
        int32_t& bridge = g.capacity[from * GridDirections + direction];
        int32_t amount = bridge;
        for (int32_t node = from; g.parent[node] != TerminalParent; node = ParentOf(node)) {
            const int32_t c = TreeArc(node, SourceTree);
            if (c < amount) amount = c;
        }
        {
            int32_t node = from;
            while (g.parent[node] != TerminalParent) node = ParentOf(node);
            if (g.terminal[node] < amount) amount = g.terminal[node];
        }
        for (int32_t node = to; g.parent[node] != TerminalParent; node = ParentOf(node)) {
            const int32_t c = TreeArc(node, SinkTree);
            if (c < amount) amount = c;
        }
        {
            int32_t node = to;
            while (g.parent[node] != TerminalParent) node = ParentOf(node);
            if (-g.terminal[node] < amount) amount = -g.terminal[node];
        }

        bridge -= amount;
        g.capacity[to * GridDirections + Opposite(direction)] += amount;
        int32_t node = from;
        while (g.parent[node] != TerminalParent) {
            const int32_t up = ParentOf(node);
            const int32_t arc = g.parent[node];
            int32_t& forward = g.capacity[up * GridDirections + Opposite(arc)];
            forward -= amount;
            g.capacity[node * GridDirections + arc] += amount;
            if (forward == 0) MakeOrphan(node);
            node = up;
        }
        g.terminal[node] -= amount;
        if (g.terminal[node] == 0) MakeOrphan(node);
        node = to;
        while (g.parent[node] != TerminalParent) {
            const int32_t up = ParentOf(node);
            const int32_t arc = g.parent[node];
            int32_t& forward = g.capacity[node * GridDirections + arc];
            forward -= amount;
            g.capacity[up * GridDirections + Opposite(arc)] += amount;
            if (forward == 0) MakeOrphan(node);
            node = up;
        }
        g.terminal[node] += amount;
        if (g.terminal[node] == 0) MakeOrphan(node);
        return amount;
    }

    // Arcs from start to its tree's terminal, or FarAway when the way
    // passes an orphan; marks the way with this round's stamp.
    int32_t DistanceToTerminal(int32_t start) {
        int32_t d = 0;
        int32_t node = start;
        for (;;) {
            if (g.stamp[node] == time) {
                d += g.dist[node];
                break;
            }
            const int8_t arc = g.parent[node];
            ++d;
            if (arc == TerminalParent) {
                g.stamp[node] = time;
                g.dist[node] = 1;
                break;
            }
            if (arc == OrphanParent || arc == NoParent) return FarAway;
            node = g.neighbour[node * GridDirections + arc];
        }
        int32_t left = d;
        for (node = start; g.stamp[node] != time; node = ParentOf(node)) {
            g.stamp[node] = time;
            g.dist[node] = left--;
        }
        return d;
    }

    // What can still flow along the arc that would join node to the
    // neighbour k into the tree of side: into node from a source-side
    // neighbour, out of node towards a sink-side one.
    int32_t ResidualFrom(int32_t node, int32_t k, uint8_t side) const {
        const int32_t other = g.neighbour[node * GridDirections + k];
        return side == SourceTree ? g.capacity[other * GridDirections + Opposite(k)]
                                  : g.capacity[node * GridDirections + k];
    }

    // Finds the orphan a new parent in its tree, or frees it and orphans
    // its children.
    void Adopt(int32_t node) {
        const uint8_t side = g.tree[node];
        const int32_t* around = g.neighbour + node * GridDirections;
        int32_t best = -1;
        int32_t bestDistance = FarAway;
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = around[k];
            if (other < 0 || g.tree[other] != side) continue;
            const int32_t residual = ResidualFrom(node, k, side);
            if (residual == 0) continue;
            const int32_t d = DistanceToTerminal(other);
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        if (best >= 0) {
            g.parent[node] = static_cast<int8_t>(best);
            g.stamp[node] = time;
            g.dist[node] = bestDistance + 1;
            return;
        }
        g.tree[node] = Free;
        g.parent[node] = NoParent;
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = around[k];
            if (other < 0 || g.tree[other] != side) continue;
            const int32_t residual = ResidualFrom(node, k, side);
            if (residual > 0) Activate(other);
            const int8_t arc = g.parent[other];
            if (arc >= 0 && arc < GridDirections && g.neighbour[other * GridDirections + arc] == node) {
                MakeOrphan(other);
            }
        }
    }

    void AdoptOrphans() {
        while (orphanCount > 0) {
            const int32_t node = g.orphans[orphanHead];
            ++orphanHead;
            if (orphanHead == g.nodeCount) orphanHead = 0;
            --orphanCount;
            Adopt(node);
        }
    }

    // Grows node's tree by one layer; on meeting the other tree returns the
    // arc between them as (from, to, direction) with from on the source side.
    bool Grow(int32_t node, int32_t* from, int32_t* to, int32_t* direction) {
        const uint8_t side = g.tree[node];
        const int32_t* around = g.neighbour + node * GridDirections;
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = around[k];
            if (other < 0) continue;
            const int32_t residual = side == SourceTree
                                         ? g.capacity[node * GridDirections + k]
                                         : g.capacity[other * GridDirections + Opposite(k)];
            if (residual == 0) continue;
            if (g.tree[other] == Free) {
                g.tree[other] = side;
                g.parent[other] = static_cast<int8_t>(Opposite(k));
                g.stamp[other] = g.stamp[node];
                g.dist[other] = g.dist[node] + 1;
                Activate(other);
            } else if (g.tree[other] != side) {
                if (side == SourceTree) {
                    *from = node;
                    *to = other;
                    *direction = k;
                } else {
                    *from = other;
                    *to = node;
                    *direction = Opposite(k);
                }
                return true;
            } else if (g.stamp[other] <= g.stamp[node] && g.dist[other] > g.dist[node]) {
                // A shorter way to the terminal through node.
                g.parent[other] = static_cast<int8_t>(Opposite(k));
                g.stamp[other] = g.stamp[node];
                g.dist[other] = g.dist[node] + 1;
            }
        }
        return false;
    }
};

}  // namespace

Status CreateGridGraph(GridGraph* graph, int32_t nodeCount) {
    *graph = GridGraph{};
    const size_t n = static_cast<size_t>(nodeCount < 1 ? 1 : nodeCount);
    graph->nodeCount = nodeCount;
    graph->neighbour = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * GridDirections * n));
    graph->capacity = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * GridDirections * n));
    graph->terminal = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * n));
    graph->next = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * n));
    graph->stamp = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * n));
    graph->dist = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * n));
    graph->orphans = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * n));
    graph->parent = static_cast<int8_t*>(AllocateBytes(n));
    graph->tree = static_cast<uint8_t*>(AllocateBytes(n));
    if (graph->neighbour == nullptr || graph->capacity == nullptr || graph->terminal == nullptr ||
        graph->next == nullptr || graph->stamp == nullptr || graph->dist == nullptr ||
        graph->orphans == nullptr || graph->parent == nullptr || graph->tree == nullptr) {
        ReleaseGridGraph(graph);
        return Status::NoMemory;
    }
    return Status::Done;
}

void ReleaseGridGraph(GridGraph* graph) {
    ReleaseBytes(graph->neighbour);
    ReleaseBytes(graph->capacity);
    ReleaseBytes(graph->terminal);
    ReleaseBytes(graph->next);
    ReleaseBytes(graph->stamp);
    ReleaseBytes(graph->dist);
    ReleaseBytes(graph->orphans);
    ReleaseBytes(graph->parent);
    ReleaseBytes(graph->tree);
    *graph = GridGraph{};
}

int64_t CutGridGraph(GridGraph* graph) {
    Search search{*graph};
    GridGraph& g = *graph;
    // The paths of two arcs first, straight from a node with source
    // capacity to a neighbour with sink capacity: most of the flow of a
    // pixel grid goes that way, and the trees then have less to find.
    int64_t flow = 0;
    for (int32_t node = 0; node < g.nodeCount; ++node) {
        if (g.terminal[node] <= 0) continue;
        const int32_t* around = g.neighbour + static_cast<int64_t>(node) * GridDirections;
        int32_t* capacity = g.capacity + static_cast<int64_t>(node) * GridDirections;
        for (int32_t k = 0; k < GridDirections && g.terminal[node] > 0; ++k) {
            const int32_t other = around[k];
            if (other < 0 || g.terminal[other] >= 0 || capacity[k] == 0) continue;
            int32_t amount = g.terminal[node];
            if (capacity[k] < amount) amount = capacity[k];
            if (-g.terminal[other] < amount) amount = -g.terminal[other];
            g.terminal[node] -= amount;
            g.terminal[other] += amount;
            capacity[k] -= amount;
            g.capacity[static_cast<int64_t>(other) * GridDirections + Opposite(k)] += amount;
            flow += amount;
        }
    }
    for (int32_t node = 0; node < g.nodeCount; ++node) {
        g.next[node] = NotQueued;
        g.stamp[node] = 0;
        g.dist[node] = 1;
        if (g.terminal[node] != 0) {
            g.tree[node] = g.terminal[node] > 0 ? SourceTree : SinkTree;
            g.parent[node] = TerminalParent;
            search.Activate(node);
        } else {
            g.tree[node] = Free;
            g.parent[node] = NoParent;
        }
    }
    int32_t current = -1;
    for (;;) {
        // Keep growing from the node whose last path was found until it has
        // no more, so its remaining arcs are not scanned from the start.
        int32_t node = current;
        if (node < 0 || g.parent[node] == NoParent) node = search.NextActive();
        current = -1;
        if (node < 0) break;
        int32_t from = 0, to = 0, direction = 0;
        if (!search.Grow(node, &from, &to, &direction)) continue;
        current = node;
        ++search.time;
        flow += search.Augment(from, to, direction);
        search.AdoptOrphans();
    }
    return flow;
}

}  // namespace zefo
