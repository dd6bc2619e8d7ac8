// The network: a Boost adjacency list of Node and Edge records and its building operations.
#pragma once

#include <shared_mutex>
#include <string>

#include <boost/graph/adjacency_list.hpp>

#include "edge.h"

typedef boost::adjacency_list<boost::listS, boost::vecS, boost::directedS, Node, Edge> Graph_t;
typedef boost::graph_traits<Graph_t>::edge_descriptor edge_t;

// Guards a graph that is read without the caller's interpreter lock: searches that run unlocked
// hold it shared, and whatever changes or destroys the graph holds it exclusively first. A copy
// of a graph gets a lock of its own.
class Graph_lock {
public:
    Graph_lock() = default;
    Graph_lock(Graph_lock const &) {}
    Graph_lock &operator=(Graph_lock const &) { return *this; }
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    void lock_shared() { m_.lock_shared(); }
    void unlock_shared() { m_.unlock_shared(); }

private:
    std::shared_mutex m_;
};

struct Graph {
    Graph_t g;
    mutable Graph_lock lock;

    // n nodes, no edges; a negative n throws std::invalid_argument.
    explicit Graph(int n = 0);
    // An empty graph that loads the file; throws when loading fails.
    explicit Graph(std::string const &filename);

    // Node indices must be >= 0 (std::out_of_range otherwise, nothing changed).
    void add_edge(int source, int target, Edge const &e);
    // Appends a run to the first edge source -> target, or to a new default edge; true when new.
    bool public_transport_edge(int source, int target, float start, float arrival,
                               std::string const &services);

    // Earliest-arrival search from clock 30000 on day 0; true when target is settled.
    // A source that is not a node index throws std::out_of_range.
    bool dijkstra(int source, int target);

    void save(std::string const &filename) const;
    void load(std::string const &filename);
};

// The searches' evaluation of d, inline: the same result as d(t, day), and false where that
// throws No_traffic, which the searches that skip such edges would pay a thousand times over.
inline bool evaluate(Duration const &d, float t, int day, float &arrival) {
    if (d.const_duration >= 0) {
        arrival = t + d.const_duration;
        return true;
    }
    return d.taken_arrival(t, day, arrival);
}

// The same, throwing No_traffic, for the search that ends there.
inline float evaluate(Duration const &d, float t, int day) {
    float arrival;
    if (!evaluate(d, t, day, arrival))
        throw No_traffic();
    return arrival;
}

// Exchanges the nodes and edges of two graphs in constant time; adjacency_list::swap copies both.
inline void swap_graphs(Graph_t &a, Graph_t &b) {
    a.m_vertices.swap(b.m_vertices);
    a.m_edges.swap(b.m_edges);
}

// Total edge count, by walking every out-edge list.
std::size_t count_edges(Graph_t const &g);
