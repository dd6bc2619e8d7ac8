// Building the network: node-set growth, edges with full records, scheduled runs.
#include "graph.h"

#include <stdexcept>

namespace {

void check_node(int v, char const *what) {
    if (v < 0)
        throw std::out_of_range(std::string(what) + " node index " + std::to_string(v) +
                                " is negative");
}

// Grows the node vector so that both endpoints exist.
void grow(Graph_t &g, int source, int target) {
    std::size_t m = static_cast<std::size_t>(source > target ? source : target);
    // One resize instead of add_vertex per node: a huge index fails at once with bad_alloc.
    if (m >= g.m_vertices.size())
        g.m_vertices.resize(m + 1);
}

}  // namespace

static Graph_t::vertices_size_type node_count(int n) {
    if (n < 0)
        throw std::invalid_argument("Graph: negative node count " + std::to_string(n));
    return static_cast<Graph_t::vertices_size_type>(n);
}

Graph::Graph(int n) : g(node_count(n)) {}

void Graph::add_edge(int source, int target, Edge const &e) {
    check_node(source, "source");
    check_node(target, "target");
    // Copy first: if anything fails, the graph holds no half-made edge.
    Edge copy = e;
    grow(g, source, target);
    boost::add_edge(source, target, std::move(copy), g);
}

bool Graph::public_transport_edge(int source, int target, float start, float arrival,
                                  std::string const &services) {
    check_node(source, "source");
    check_node(target, "target");
    if (static_cast<std::size_t>(source) < boost::num_vertices(g)) {
        for (auto [ei, ee] = boost::out_edges(source, g); ei != ee; ++ei) {
            if (static_cast<int>(boost::target(*ei, g)) == target) {
                g[*ei].duration.append(start, arrival, services);
                return false;
            }
        }
    }
    grow(g, source, target);
    edge_t e = boost::add_edge(source, target, Edge(), g).first;
    g[e].duration.append(start, arrival, services);
    return true;
}

std::size_t count_edges(Graph_t const &g) {
    std::size_t e = 0;
    for (std::size_t v = 0, n = boost::num_vertices(g); v < n; ++v)
        e += boost::out_degree(v, g);
    return e;
}
