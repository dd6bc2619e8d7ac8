// Generated benchmark networks: a road grid with constant travel times, a timetable-heavy grid
// whose every edge holds 200 runs over a day, the Boost baseline, and the round-based measuring the
// benchmarks share.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/graph/dijkstra_shortest_paths.hpp>

#include "graph.h"

namespace bench {

// Calls link(u, v) once for every pair of neighbours of a w x h grid, row by row.
template <class Link>
void each_neighbour_pair(int w, int h, Link link) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x + 1 < w)
                link(y * w + x, y * w + x + 1);
            if (y + 1 < h)
                link(y * w + x, (y + 1) * w + x);
        }
}

// A w x h grid with an edge each way between neighbours, from a fixed seed. `distance` holds the
// duration (the static weight of a Boost baseline). Each road is fast (2 per length unit, co2 3,
// a toll in `cost`, sometimes a climb in `elevation`) or slow (4 per unit, co2 1): the attributes
// trade off against time, so the multi-criteria search keeps many labels.
inline Graph road_grid(int w, int h) {
    Graph g(w * h);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> four(0, 3), three(1, 3);
    each_neighbour_pair(w, h, [&](int u, int v) {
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
    });
    return g;
}

// Day sets of a timetable over 128 days starting on a Monday (day 0 is the last character):
// every day, weekdays, weekends, and a thinned set.
inline std::string day_set(int kind, std::mt19937 &rng) {
    std::string s(128, '0');
    for (int day = 0; day < 128; ++day) {
        int const weekday = day % 7;
        bool const on = kind == 0   ? true
                        : kind == 1 ? weekday < 5
                        : kind == 2 ? weekday >= 5
                                    : rng() % 3 != 0;
        s[127 - day] = on ? '1' : '0';
    }
    return s;
}

// The same w x h grid (same attributes, one edge each way), every edge a timetable of `runs` runs
// from 05:00 to midnight in start order, a few minutes apart with jitter, each taking the edge's
// time plus a little dwell, on varied day sets. With constant = true each edge instead carries a
// constant duration equal to its riding time: the same network without timetables.
inline Graph timetable_grid(int w, int h, int runs, bool constant) {
    Graph g(w * h);
    std::mt19937 rng(7);
    std::vector<std::string> sets;
    for (int kind = 0; kind < 4; ++kind)
        for (int k = 0; k < 4; ++k)
            sets.push_back(day_set(kind, rng));
    float const first = 5 * 3600.0f, span = 19 * 3600.0f;
    each_neighbour_pair(w, h, [&](int u, int v) {
        for (int way = 0; way < 2; ++way) {
            int const ride = 60 + static_cast<int>(rng() % 180);
            Edge e;
            e.distance = static_cast<float>(ride);
            e.co2 = static_cast<float>(rng() % 50);
            if (constant) {
                e.duration = Duration(static_cast<float>(ride));
            } else {
                std::vector<float> starts;
                for (int r = 0; r < runs; ++r)
                    starts.push_back(first + span * (r + static_cast<float>(rng() % 100) / 100) / runs);
                std::sort(starts.begin(), starts.end());
                for (float s : starts)
                    e.duration.append(s, s + ride + static_cast<float>(rng() % 30),
                                      sets[rng() % sets.size()]);
            }
            if (way == 0)
                g.add_edge(u, v, e);
            else
                g.add_edge(v, u, e);
        }
    });
    return g;
}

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

typedef std::chrono::steady_clock clock_type;

// Keeps a result alive as far as the optimiser can tell.
template <class T>
void benchmark_keep(T const &value) {
    asm volatile("" : : "r"(&value) : "memory");
}

inline double seconds_of(std::function<void()> const &f) {
    auto const t0 = clock_type::now();
    f();
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Silences the lines that loading and the searches print while a measured body runs.
struct Quiet {
    std::ostringstream sink;
    std::streambuf *saved = std::cout.rdbuf(sink.rdbuf());
    ~Quiet() { std::cout.rdbuf(saved); }
};

// Median and range of per-round ratios.
struct Spread {
    double median, low, high;
};

inline Spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t const n = v.size();
    double const median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// Runs `measured` and `baseline` alternately for `rounds` rounds, so that other load on the
// machine hits both alike; each returns its figure for the round (a time, or a rate).
inline Spread ratio_rounds(int rounds, std::function<double()> const &measured,
                           std::function<double()> const &baseline) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        double const b = baseline();
        double const m = measured();
        ratios.push_back(m / b);
    }
    return spread_of(ratios);
}

inline void print_row(char const *what, Spread const &s, char const *goal) {
    std::printf("| %-58s | %5.2f | %5.2f-%5.2f | %s |\n", what, s.median, s.low, s.high, goal);
    std::fflush(stdout);
}

inline void print_header(char const *title) {
    std::printf("\n%s\n| %-58s | %5s | %11s | %s |\n|---|---|---|---|\n", title, "what", "ratio",
                "range", "goal");
}

}  // namespace bench
