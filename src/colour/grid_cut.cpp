#include "colour/grid_cut.h"

#include <cstdint>
#include <cstring>

#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

namespace {

constexpr int8_t NoParent = -1;
constexpr int8_t TerminalParent = GridDirections;
constexpr int8_t OrphanParent = GridDirections + 1;
constexpr int8_t SettledParent = GridDirections + 2;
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
        if (g.links[node] != NotQueued) return;
        g.links[node] = QueueEnd;
        if (activeTail == QueueEnd) {
            activeHead = node;
        } else {
            g.links[activeTail] = node;
        }
        activeTail = node;
    }

    // The next active node that is still in a tree, or -1.
    int32_t NextActive() {
        while (activeHead != QueueEnd) {
            const int32_t node = activeHead;
            activeHead = g.links[node];
            if (activeHead == QueueEnd) activeTail = QueueEnd;
            g.links[node] = NotQueued;
            if (g.state[node].parent != NoParent) return node;
        }
        return -1;
    }

    void MakeOrphan(int32_t node) {
        g.state[node].parent = OrphanParent;
        int32_t slot = orphanHead + orphanCount;
        if (slot >= g.nodeCount) slot -= g.nodeCount;
        g.orphans[slot] = node;
        ++orphanCount;
    }

    int32_t ParentOf(int32_t node) const { return g.state[node].up; }

    void SetParent(int32_t node, int32_t direction) {
        g.state[node].parent = static_cast<int8_t>(direction);
        g.state[node].up = g.arcs[node].neighbour[direction];
    }

    // The residual capacity of the arc along which flow reaches node from
    // its parent (source tree) or leaves it towards its parent (sink tree).
    int32_t& TreeArc(int32_t node, uint8_t side) {
        const int32_t direction = g.state[node].parent;
        if (side == SourceTree) return g.arcs[ParentOf(node)].capacity[Opposite(direction)];
        return g.arcs[node].capacity[direction];
    }

    // Pushes the bottleneck through source tree -> from -> to -> sink tree
    // and turns the nodes whose tree arcs fill up into orphans.
    int64_t Augment(int32_t from, int32_t to, int32_t direction) {
        int32_t& bridge = g.arcs[from].capacity[direction];
        int32_t amount = bridge;
        int32_t node = from;
        for (; g.state[node].parent != TerminalParent; node = ParentOf(node)) {
            const int32_t c = TreeArc(node, SourceTree);
            if (c < amount) amount = c;
        }
        if (g.terminal[node] < amount) amount = g.terminal[node];
        for (node = to; g.state[node].parent != TerminalParent; node = ParentOf(node)) {
            const int32_t c = TreeArc(node, SinkTree);
            if (c < amount) amount = c;
        }
        if (-g.terminal[node] < amount) amount = -g.terminal[node];

        bridge -= amount;
        g.arcs[to].capacity[Opposite(direction)] += amount;
        node = from;
        while (g.state[node].parent != TerminalParent) {
            const int32_t up = ParentOf(node);
            const int32_t arc = g.state[node].parent;
            int32_t& forward = g.arcs[up].capacity[Opposite(arc)];
            forward -= amount;
            g.arcs[node].capacity[arc] += amount;
            if (forward == 0) MakeOrphan(node);
            node = up;
        }
        g.terminal[node] -= amount;
        if (g.terminal[node] == 0) MakeOrphan(node);
        node = to;
        while (g.state[node].parent != TerminalParent) {
            const int32_t up = ParentOf(node);
            const int32_t arc = g.state[node].parent;
            int32_t& forward = g.arcs[node].capacity[arc];
            forward -= amount;
            g.arcs[up].capacity[Opposite(arc)] += amount;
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
            const GridState& at = g.state[node];
            if (at.stamp == time) {
                d += at.dist;
                break;
            }
            ++d;
            if (at.parent == TerminalParent) {
                g.state[node].stamp = time;
                g.state[node].dist = 1;
                break;
            }
            if (at.parent == OrphanParent || at.parent == NoParent) return FarAway;
            node = at.up;
        }
        int32_t left = d;
        for (node = start; g.state[node].stamp != time; node = ParentOf(node)) {
            g.state[node].stamp = time;
            g.state[node].dist = left--;
        }
        return d;
    }

    // What can still flow along the arc that would join node to the
    // neighbour k into the tree of side: into node from a source-side
    // neighbour, out of node towards a sink-side one.
    int32_t ResidualFrom(int32_t node, int32_t k, uint8_t side) const {
        const int32_t other = g.arcs[node].neighbour[k];
        return side == SourceTree ? g.arcs[other].capacity[Opposite(k)]
                                  : g.arcs[node].capacity[k];
    }

    // Finds the orphan a new parent in its tree, or frees it and orphans
    // its children.
    // The side is a template argument so that each tree's loop reads its
    // own arcs without choosing at every neighbour.
    template <uint8_t side>
    void Adopt(int32_t node) {
        const int32_t* around = g.arcs[node].neighbour;
        int32_t best = -1;
        int32_t bestDistance = FarAway;
#pragma GCC unroll 8
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = around[k];
            if (other < 0 || g.state[other].tree != side) continue;
            const int32_t residual = ResidualFrom(node, k, side);
            if (residual == 0) continue;
            const int32_t d = DistanceToTerminal(other);
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        if (best >= 0) {
            SetParent(node, best);
            g.state[node].stamp = time;
            g.state[node].dist = bestDistance + 1;
            return;
        }
        g.state[node].tree = Free;
        g.state[node].parent = NoParent;
#pragma GCC unroll 8
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = around[k];
            if (other < 0 || g.state[other].tree != side) continue;
            const int32_t residual = ResidualFrom(node, k, side);
            if (residual > 0) Activate(other);
            const int8_t arc = g.state[other].parent;
            if (arc >= 0 && arc < GridDirections && g.state[other].up == node) MakeOrphan(other);
        }
    }

    void AdoptOrphans() {
        while (orphanCount > 0) {
            const int32_t node = g.orphans[orphanHead];
            ++orphanHead;
            if (orphanHead == g.nodeCount) orphanHead = 0;
            --orphanCount;
            if (g.state[node].tree == SourceTree) {
                Adopt<SourceTree>(node);
            } else {
                Adopt<SinkTree>(node);
            }
        }
    }

    // Grows node's tree by one layer; on meeting the other tree returns the
    // arc between them as (from, to, direction) with from on the source side.
    template <uint8_t side>
    bool Grow(int32_t node, int32_t* from, int32_t* to, int32_t* direction) {
        GridState& here = g.state[node];
        const GridArcs& arcs = g.arcs[node];
#pragma GCC unroll 8
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = arcs.neighbour[k];
            if (other < 0) continue;
            GridState& there = g.state[other];
            // A node of the same tree matters only when it would come nearer
            // to the terminal through this one; only then is the arc read.
            if (there.tree == side && !(there.stamp <= here.stamp && there.dist > here.dist)) {
                continue;
            }
            const int32_t residual = side == SourceTree ? arcs.capacity[k]
                                                        : g.arcs[other].capacity[Opposite(k)];
            if (residual == 0) continue;
            if (there.tree == Free) {
                there.tree = side;
                there.parent = static_cast<int8_t>(Opposite(k));
                there.up = node;
                there.stamp = here.stamp;
                there.dist = here.dist + 1;
                Activate(other);
            } else if (there.tree != side) {
                if constexpr (side == SourceTree) {
                    *from = node;
                    *to = other;
                    *direction = k;
                } else {
                    *from = other;
                    *to = node;
                    *direction = Opposite(k);
                }
                return true;
            } else if (there.stamp <= here.stamp && there.dist > here.dist) {
                // A shorter way to the terminal through node.
                there.parent = static_cast<int8_t>(Opposite(k));
                there.up = node;
                there.stamp = here.stamp;
                there.dist = here.dist + 1;
            }
        }
        return false;
    }
};

// Terminal capacity towards the source (amount > 0) or the sink (amount < 0)
// added to node, whose terminal holds the difference of the two: what both
// would carry is in every cut, and goes into flow.
void AddTerminal(GridGraph& g, int32_t node, int32_t amount, int64_t* flow) {
    const int32_t t = g.terminal[node];
    if (amount > 0 && t < 0) *flow += amount < -t ? amount : -t;
    if (amount < 0 && t > 0) *flow += -amount < t ? -amount : t;
    g.terminal[node] = t + amount;
}

// Settles every node whose terminal capacity exceeds what all its arcs can
// carry the other way: more can come from the source than all its arcs take
// away, or more can leave for the sink than all its arcs bring, so that the
// terminal's arc never fills up and the node lies on that terminal's side of
// the least cut with the fewest source nodes.  A settled node joins its
// terminal: its arcs become its neighbours' terminal capacity and leave the
// graph, which may settle the neighbours in turn.  Returns the flow those
// arcs carry in every cut.
int64_t SettleSureNodes(GridGraph& g) {
    int64_t flow = 0;
    const int32_t n = g.nodeCount;
    // Until the search starts, a node's stamp holds what its arcs can carry
    // away and dist what they can bring; orphans is the stack of nodes to
    // look at again, links marks those on it.
    int32_t* stack = g.orphans;
    int32_t count = 0;
    // Settles node when it is sure of its side.  Neighbours not yet
    // measured (numbered after the node being measured, measured) sum their
    // arcs later, without the ones to node; the others are looked at again.
    auto settle = [&](int32_t node, int32_t measured) {
        GridState& s = g.state[node];
        const int32_t t = g.terminal[node];
        const uint8_t side = t > s.stamp ? SourceTree : -t > s.dist ? SinkTree : Free;
        if (side == Free) return;
        s.tree = side;
        s.parent = SettledParent;
        GridArcs& arcs = g.arcs[node];
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = arcs.neighbour[k];
            if (other < 0) continue;
            GridArcs& there = g.arcs[other];
            const int32_t out = arcs.capacity[k];
            const int32_t back = there.capacity[Opposite(k)];
            AddTerminal(g, other, side == SourceTree ? out : -back, &flow);
            there.neighbour[Opposite(k)] = -1;
            there.capacity[Opposite(k)] = 0;
            arcs.neighbour[k] = -1;
            arcs.capacity[k] = 0;
            if (other > measured) continue;
            g.state[other].stamp -= back;
            g.state[other].dist -= out;
            if (g.links[other] == NotQueued) {
                g.links[other] = QueueEnd;
                stack[count++] = other;
            }
        }
        g.terminal[node] = 0;
    };
    for (int32_t node = 0; node < n; ++node) {
        const GridArcs& arcs = g.arcs[node];
        int32_t away = 0;
        int32_t towards = 0;
        for (int32_t k = 0; k < GridDirections; ++k) {
            const int32_t other = arcs.neighbour[k];
            if (other < 0) continue;
            away += arcs.capacity[k];
            towards += g.arcs[other].capacity[Opposite(k)];
        }
        GridState& s = g.state[node];
        s.stamp = away;
        s.dist = towards;
        s.tree = Free;
        s.parent = NoParent;
        g.links[node] = NotQueued;
        settle(node, node);
        while (count > 0) {
            const int32_t again = stack[--count];
            g.links[again] = NotQueued;
            if (g.state[again].parent != SettledParent) settle(again, node);
        }
    }
    return flow;
}

}  // namespace

Status CreateGridGraph(GridGraph* graph, int32_t nodeCount) {
    *graph = GridGraph{};
    const size_t n = static_cast<size_t>(nodeCount < 1 ? 1 : nodeCount);
    // A 32-bit address space cannot hold the arcs of every node count.
    if (n >= SIZE_MAX / sizeof(GridArcs)) return Status::NoMemory;
    graph->nodeCount = nodeCount;
    graph->capacityCount = static_cast<int32_t>(n);
    graph->arcsBlock = AllocateBytes(sizeof(GridArcs) * (n + 1));
    graph->terminal = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * n));
    graph->state = static_cast<GridState*>(AllocateBytes(sizeof(GridState) * n));
    graph->orphans = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * n));
    graph->links = static_cast<int32_t*>(AllocateBytes(sizeof(int32_t) * n));
    if (graph->arcsBlock == nullptr || graph->terminal == nullptr || graph->state == nullptr ||
        graph->orphans == nullptr || graph->links == nullptr) {
        ReleaseGridGraph(graph);
        return Status::NoMemory;
    }
    // The heap aligns to less than a cache line; the spare record leaves
    // room to start on one.
    const auto address = reinterpret_cast<uintptr_t>(graph->arcsBlock);
    const uintptr_t line = alignof(GridArcs);
    graph->arcs = reinterpret_cast<GridArcs*>((address + line - 1) / line * line);
    return Status::Done;
}

void ReleaseGridGraph(GridGraph* graph) {
    ReleaseBytes(graph->arcsBlock);
    ReleaseBytes(graph->terminal);
    ReleaseBytes(graph->state);
    ReleaseBytes(graph->orphans);
    ReleaseBytes(graph->links);
    *graph = GridGraph{};
}

int64_t CutGridGraph(GridGraph* graph) {
    Search search{*graph};
    GridGraph& g = *graph;
    // Most nodes of a band are sure of their side from the start.
    int64_t flow = SettleSureNodes(g);
    // The paths of two arcs first, straight from a node with source
    // capacity to a neighbour with sink capacity: most of the flow of a
    // pixel grid goes that way, and the trees then have less to find.
    for (int32_t node = 0; node < g.nodeCount; ++node) {
        if (g.terminal[node] <= 0) continue;
        GridArcs& arcs = g.arcs[node];
        for (int32_t k = 0; k < GridDirections && g.terminal[node] > 0; ++k) {
            const int32_t other = arcs.neighbour[k];
            if (other < 0 || g.terminal[other] >= 0 || arcs.capacity[k] == 0) continue;
            int32_t amount = g.terminal[node];
            if (arcs.capacity[k] < amount) amount = arcs.capacity[k];
            if (-g.terminal[other] < amount) amount = -g.terminal[other];
            g.terminal[node] -= amount;
            g.terminal[other] += amount;
            arcs.capacity[k] -= amount;
            g.arcs[other].capacity[Opposite(k)] += amount;
            flow += amount;
        }
    }
    // Then the paths of three arcs, through a neighbour that has no terminal
    // capacity (left): fewer paths for the trees again.
    for (int32_t node = 0; node < g.nodeCount; ++node) {
        if (g.terminal[node] <= 0) continue;
        GridArcs& arcs = g.arcs[node];
        for (int32_t k = 0; k < GridDirections && g.terminal[node] > 0; ++k) {
            const int32_t middle = arcs.neighbour[k];
            if (middle < 0 || g.terminal[middle] != 0 || arcs.capacity[k] == 0) continue;
            GridArcs& through = g.arcs[middle];
            for (int32_t j = 0; j < GridDirections && g.terminal[node] > 0 && arcs.capacity[k] > 0;
                 ++j) {
                const int32_t other = through.neighbour[j];
                if (other < 0 || g.terminal[other] >= 0 || through.capacity[j] == 0) continue;
                int32_t amount = g.terminal[node];
                if (arcs.capacity[k] < amount) amount = arcs.capacity[k];
                if (through.capacity[j] < amount) amount = through.capacity[j];
                if (-g.terminal[other] < amount) amount = -g.terminal[other];
                g.terminal[node] -= amount;
                g.terminal[other] += amount;
                arcs.capacity[k] -= amount;
                through.capacity[Opposite(k)] += amount;
                through.capacity[j] -= amount;
                g.arcs[other].capacity[Opposite(j)] += amount;
                flow += amount;
            }
        }
    }
    for (int32_t node = 0; node < g.nodeCount; ++node) {
        GridState& s = g.state[node];
        g.links[node] = NotQueued;
        if (s.parent == SettledParent) {
            // Settled: keeps its side and takes no part in the search.
            s.parent = NoParent;
            continue;
        }
        s.stamp = 0;
        s.dist = 1;
        s.up = -1;
        if (g.terminal[node] != 0) {
            s.tree = g.terminal[node] > 0 ? SourceTree : SinkTree;
            s.parent = TerminalParent;
            search.Activate(node);
        } else {
            s.tree = Free;
            s.parent = NoParent;
        }
    }
    int32_t current = -1;
    for (;;) {
        // Keep growing from the node whose last path was found until it has
        // no more, so its remaining arcs are not scanned from the start.
        int32_t node = current;
        if (node < 0 || g.state[node].parent == NoParent) node = search.NextActive();
        current = -1;
        if (node < 0) break;
        int32_t from = 0, to = 0, direction = 0;
        const bool met = g.state[node].tree == SourceTree
                             ? search.Grow<SourceTree>(node, &from, &to, &direction)
                             : search.Grow<SinkTree>(node, &from, &to, &direction);
        if (!met) continue;
        current = node;
        ++search.time;
        flow += search.Augment(from, to, direction);
        search.AdoptOrphans();
    }
    return flow;
}

}  // namespace zefo
