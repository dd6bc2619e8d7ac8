// Earliest-arrival search over time-dependent travel times.
#include "graph.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "heap.h"

namespace {

// Per node: its heap position while it is queued, or one of these states.
std::uint32_t const white = 0xffffffffu, black = 0xfffffffeu;

struct Entry {
    float key;
    std::uint32_t node;
};

}  // namespace

// A node is queued when first reached, whatever relaxing gave; a node taken out is final, and
// edges into it are never evaluated. The predecessors are not kept: the answer is only whether
// the target was taken out.
bool Graph::dijkstra(int source, int target) {
    std::size_t n = boost::num_vertices(g);
    if (source < 0 || static_cast<std::size_t>(source) >= n)
        throw std::out_of_range("dijkstra: source node index " + std::to_string(source) +
                                " is not a node of the graph (node count " + std::to_string(n) +
                                ")");

    std::unique_ptr<float[]> arrival(new float[n]);
    std::unique_ptr<std::uint32_t[]> position(new std::uint32_t[n]);
    for (std::size_t v = 0; v < n; ++v) {
        arrival[v] = FLT_MAX;
        position[v] = white;
    }
    Graph_t const &cg = g;
    // Boost's d_ary_heap_indirect of arity 4 step for step, so equal keys leave in its order.
    std::uint32_t *pos = position.get();
    auto queue = make_four_heap<Entry>([](Entry const &a, Entry const &b) { return a.key < b.key; },
                                       [pos](Entry const &e, std::size_t i) {
                                           pos[e.node] = static_cast<std::uint32_t>(i);
                                       });
    // A target outside the node range equals no node, so it simply never matches.
    std::size_t goal = target < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(target);

    arrival[source] = static_cast<float>(30000);
    queue.push(Entry{arrival[source], static_cast<std::uint32_t>(source)});
    while (!queue.empty()) {
        std::uint32_t u = queue.top().node;
        queue.pop();
        if (u == goal)
            return true;
        prefetch_next_expansions(cg, queue);
        float at = arrival[u];
        position[u] = black;  // only a loop can reach u before its edges are done; see below
        for (auto [ei, ee] = boost::out_edges(u, cg); ei != ee; ++ei) {
            std::uint32_t v = static_cast<std::uint32_t>(boost::target(*ei, cg));
            std::uint32_t state = position[v];
            if (state == black && v != u)
                continue;
            // The single place where a travel time is evaluated; No_traffic ends the search.
            float a = evaluate(cg[*ei].duration, at, 0);
            if (v == u) {
                // u is still being expanded: a loop may lower it, and later edges of u leave at
                // the lowered time.
                if (a < arrival[u])
                    at = arrival[u] = a;
                continue;
            }
            bool lowered = a < arrival[v];
            if (lowered)
                arrival[v] = a;
            if (state == white) {
                queue.push(Entry{arrival[v], v});
            } else if (lowered) {
                queue.at(state).key = a;
                queue.up(state);
            }
        }
        prefetch_edge_records(cg, queue);
    }
    return false;
}
