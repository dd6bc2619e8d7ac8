// Earliest-arrival search over time-dependent travel times, on Boost's breadth-first visit loop.
#include "graph.h"

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/detail/d_ary_heap.hpp>
#include <boost/graph/two_bit_color_map.hpp>
#include <boost/property_map/property_map.hpp>

namespace {

// Thrown when the target leaves the queue; never escapes Graph::dijkstra.
struct found_goal {};

typedef boost::graph_traits<Graph_t>::vertex_descriptor vertex_t;
typedef boost::property_map<Graph_t, boost::vertex_index_t>::const_type index_map_t;
typedef boost::iterator_property_map<float *, index_map_t> arrival_map_t;
// 32-bit per-node arrays: node indices are ints, and half the memory traffic shows in the timings.
typedef boost::iterator_property_map<std::uint32_t *, index_map_t> heap_index_map_t;
typedef boost::d_ary_heap_indirect<vertex_t, 4, heap_index_map_t, arrival_map_t, std::less<float>>
    queue_t;

class Arrival_visitor : public boost::default_bfs_visitor {
public:
    Arrival_visitor(vertex_t target, float *arrival, int *pred, queue_t *queue)
        : target_(target), arrival_(arrival), pred_(pred), queue_(queue) {}

    void examine_vertex(vertex_t u, Graph_t const &) const {
        if (u == target_)
            throw found_goal();
    }
    // A white target is queued right after this, whatever relaxing gave.
    void tree_edge(edge_t e, Graph_t const &g) const { relax(e, g); }
    // A loop on u finds u grey but already out of the queue: lowering it needs no reordering,
    // and the heap has no position for it.
    void gray_target(edge_t e, Graph_t const &g) const {
        if (relax(e, g) && boost::target(e, g) != boost::source(e, g))
            queue_->update(boost::target(e, g));
    }

private:
    // The single place where a travel time is evaluated; No_traffic ends the whole search.
    bool relax(edge_t e, Graph_t const &g) const {
        vertex_t u = boost::source(e, g), v = boost::target(e, g);
        float a = evaluate(g[e].duration, arrival_[u], 0);
        if (!(a < arrival_[v]))
            return false;
        arrival_[v] = a;
        pred_[v] = static_cast<int>(u);
        return true;
    }

    vertex_t target_;
    float *arrival_;
    int *pred_;
    queue_t *queue_;
};

}  // namespace

bool Graph::dijkstra(int source, int target) {
    std::size_t n = boost::num_vertices(g);
    if (source < 0 || static_cast<std::size_t>(source) >= n)
        throw std::out_of_range("dijkstra: source node index " + std::to_string(source) +
                                " is not a node of the graph (node count " + std::to_string(n) +
                                ")");

    std::vector<float> arrival(n, FLT_MAX);
    // One pass each: the heap writes a node's position before it ever reads it.
    std::unique_ptr<int[]> pred(new int[n]);
    for (std::size_t v = 0; v < n; ++v)
        pred[v] = static_cast<int>(v);
    std::unique_ptr<std::uint32_t[]> heap_index(new std::uint32_t[n]);
    Graph_t const &cg = g;
    index_map_t index = boost::get(boost::vertex_index, cg);
    auto color = boost::make_two_bit_color_map(n, index);
    queue_t queue(arrival_map_t(arrival.data(), index), heap_index_map_t(heap_index.get(), index));

    arrival[source] = static_cast<float>(30000);
    // A target outside the node range equals no descriptor, so it simply never matches.
    vertex_t goal = target < 0 ? static_cast<vertex_t>(-1) : static_cast<vertex_t>(target);
    Arrival_visitor visitor(goal, arrival.data(), pred.get(), &queue);
    try {
        boost::breadth_first_visit(cg, static_cast<vertex_t>(source), queue, visitor, color);
    } catch (found_goal const &) {
        return true;
    }
    return false;
}
