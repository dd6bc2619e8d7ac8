// Fixtures of the search tests: seeded random networks, a silenced progress line, refusal checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "graph.h"

// Silences the progress line of the multi-criteria searches while it lives.
struct Quiet {
    std::ostringstream sink;
    std::streambuf *saved = std::cout.rdbuf(sink.rdbuf());
    ~Quiet() { std::cout.rdbuf(saved); }
};

// f() throws std::out_of_range (index_error) or std::invalid_argument with exactly this message.
template <class F>
void expect_refusal(F f, bool index_error, char const *message) {
    try {
        f();
        ADD_FAILURE() << "no exception: " << message;
    } catch (std::out_of_range const &e) {
        EXPECT_TRUE(index_error) << message;
        EXPECT_STREQ(e.what(), message);
    } catch (std::invalid_argument const &e) {
        EXPECT_FALSE(index_error) << message;
        EXPECT_STREQ(e.what(), message);
    }
}

// A network of constant and timetabled edges, parallel edges, loops and edges without runs, with
// small whole-number values so that float sums stay exact.
inline Graph random_network(unsigned seed, int nodes, int edges) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Graph g(nodes);
    for (int i = 0; i < edges; ++i) {
        int u = pick(0, nodes - 1), v = pick(0, 9) == 0 ? u : pick(0, nodes - 1);
        Edge e;
        e.distance = static_cast<float>(pick(0, 4));
        e.co2 = static_cast<float>(pick(0, 4));
        e.elevation = static_cast<float>(pick(0, 2));
        if (pick(0, 1)) {
            e.duration = Duration(static_cast<float>(pick(0, 30)));
        } else {
            for (int r = pick(0, 3); r > 0; --r) {  // zero runs: an edge nothing can use
                int start = pick(0, 150);
                std::string days;
                for (int d = pick(1, 3); d > 0; --d)
                    days += pick(0, 1) ? '1' : '0';
                e.duration.append(static_cast<float>(start), static_cast<float>(start + pick(1, 40)), days);
            }
        }
        g.add_edge(u, v, e);
        if (pick(0, 6) == 0) {  // a parallel edge
            e.distance += 1;
            g.add_edge(u, v, e);
        }
    }
    return g;
}

// A network of constant edges and timetables whose runs on each day neither overtake one another
// nor arrive before they leave, with parallel edges and loops; on `mixed_day` one edge overtakes.
inline Graph fifo_network(unsigned seed, int nodes, int edges, int mixed_day = -1) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Graph g(nodes);
    for (int i = 0; i < edges; ++i) {
        int u = pick(0, nodes - 1), v = pick(0, 9) == 0 ? u : pick(0, nodes - 1);
        Edge e;
        if (pick(0, 2) == 0) {
            e.duration = Duration(static_cast<float>(pick(0, 30)));
        } else {
            float start = static_cast<float>(pick(0, 20)), arrival = start + static_cast<float>(pick(1, 30));
            for (int r = pick(0, 12); r > 0; --r) {
                std::string days;
                for (int d = pick(1, 3); d > 0; --d)
                    days += pick(0, 2) ? '1' : '0';
                e.duration.append(start, arrival, days);
                start += static_cast<float>(pick(0, 25));
                arrival = std::max(arrival + static_cast<float>(pick(0, 25)), start + static_cast<float>(pick(1, 3)));
            }
        }
        g.add_edge(u, v, e);
    }
    if (mixed_day >= 0) {  // a slow run, then a fast one that leaves later and arrives first
        Edge e;
        std::string days(static_cast<std::size_t>(mixed_day) + 1, '0');
        days[0] = '1';
        e.duration.append(0, 200, days);
        e.duration.append(10, 20, days);
        g.add_edge(0, nodes - 1, e);
    }
    return g;
}
