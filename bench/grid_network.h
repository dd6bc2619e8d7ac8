// The grid road network the benchmarks search, built from a fixed seed, and the Boost baseline.
#pragma once

#include <random>
#include <vector>

#include <boost/graph/dijkstra_shortest_paths.hpp>

#include "graph_wrapper.h"

// Boost's dijkstra_shortest_paths from node 0 with `distance` as the weight; the distances.
inline std::vector<float> boost_dijkstra(Graph &g) {
    std::size_t n = boost::num_vertices(g.g);
    std::vector<float> dist(n);
    std::vector<std::size_t> pred(n);
    boost::dijkstra_shortest_paths(g.g, 0,
                                   boost::weight_map(boost::get(&Edge::distance, g.g))
                                       .distance_map(dist.data())
                                       .predecessor_map(pred.data()));
    return dist;
}

// A w x h grid with an edge each way between neighbours, from a fixed seed. `distance` holds the
// duration (the static weight of the Boost baseline). Each road is fast (2 per length unit, co2 3,
// a toll in `cost`, sometimes a climb in `elevation`) or slow (4 per unit, co2 1): the attributes
// trade off against time, so the multi-criteria search keeps many labels.
inline Graph grid(int w, int h) {
    Graph g(w * h);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> four(0, 3), three(1, 3);
    auto link = [&](int u, int v) {
        int len = three(rng);
        bool fast = four(rng) == 0;
        int d = len * (fast ? 2 : 4);
        Edge e;
        e.duration = Duration(static_cast<float>(d));
        e.distance = static_cast<float>(d);
        e.co2 = static_cast<float>(len * (fast ? 3 : 1));
        e.cost = static_cast<float>(fast ? len : 0);
        e.elevation = static_cast<float>(fast && four(rng) == 0);
        g.add_edge(u, v, e);
        g.add_edge(v, u, e);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x + 1 < w)
                link(y * w + x, y * w + x + 1);
            if (y + 1 < h)
                link(y * w + x, (y + 1) * w + x);
        }
    return g;
}
