// Search speed on grid road networks, as ratios to Boost's Dijkstra measured in the same run,
// and label throughput and peak heap use of the multi-criteria search.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include "graph_wrapper.h"
#include "martins_core.h"
#include "networks.h"

// Heap accounting for peak-memory figures: every operator new goes through here.
namespace {
std::atomic<std::size_t> heap_now{0}, heap_peak{0};
}

void *operator new(std::size_t n) {
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    std::size_t now = heap_now += malloc_usable_size(p);
    if (now > heap_peak)
        heap_peak = now;
    return p;
}
void operator delete(void *p) noexcept {
    if (p) {
        heap_now -= malloc_usable_size(p);
        std::free(p);
    }
}
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }

namespace {

using bench::Quiet;
using bench::seconds_of;

Graph grid(int w, int h) { return bench::road_grid(w, h); }

Graph &big_grid() {
    static Graph g = grid(1000, 1000);
    return g;
}

// The three searches on one 1000 x 1000 grid, interleaved round by round so that load from other
// processes hits them alike; the fastest round of each gives the ratio.
void grid_ratios(benchmark::State &state) {
    Graph &g = big_grid();
    std::size_t n = boost::num_vertices(g.g);
    double boost_s = 1e30, dijkstra_s = 1e30, martins_s = 1e30;
    std::size_t martins_peak = 0;
    for (auto _ : state) {
        boost_s = std::min(boost_s, seconds_of([&] {
            std::vector<float> dist(n);
            std::vector<std::size_t> pred(n);
            boost::dijkstra_shortest_paths(g.g, 0,
                                           boost::weight_map(boost::get(&Edge::distance, g.g))
                                               .distance_map(dist.data())
                                               .predecessor_map(pred.data()));
            benchmark::DoNotOptimize(dist.data());
        }));
        dijkstra_s = std::min(dijkstra_s, seconds_of([&] {
            benchmark::DoNotOptimize(g.dijkstra(0, -1));
        }));
        std::size_t before = heap_now;
        heap_peak = before;
        martins_s = std::min(martins_s, seconds_of([&] {
            Quiet quiet;
            benchmark::DoNotOptimize(martins(0, -1, g, 0, 0));
        }));
        martins_peak = heap_peak - before;
    }
    state.counters["martins0_peak_MiB"] = static_cast<double>(martins_peak) / (1 << 20);
    state.counters["boost_ms"] = boost_s * 1e3;
    state.counters["dijkstra_ms"] = dijkstra_s * 1e3;
    state.counters["martins0_ms"] = martins_s * 1e3;
    state.counters["dijkstra/boost"] = dijkstra_s / boost_s;
    state.counters["martins0/boost"] = martins_s / boost_s;
}

template <std::size_t N>
void martins_objectives(benchmark::State &state) {
    int side = static_cast<int>(state.range(0));
    Graph g = grid(side, side);
    std::vector<int> offsets = {objective_offset(co2), objective_offset(elevation),
                                objective_offset(cost)};
    offsets.resize(N - 1);
    Martins_stats stats;
    std::size_t peak = 0, paths = 0;
    for (auto _ : state) {
        Quiet quiet;
        std::size_t before = heap_now;
        heap_peak = before;
        auto result = martins_core<N>(0, side * side - 1, g, 0, 0, offsets, Strict_dominance(),
                                      &stats);
        peak = heap_peak - before;
        paths = result.size();
    }
    state.counters["labels"] = static_cast<double>(stats.settled);
    state.counters["labels/s"] =
        benchmark::Counter(static_cast<double>(stats.settled), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_open"] = static_cast<double>(stats.peak_open);
    state.counters["paths"] = static_cast<double>(paths);
}

}  // namespace

int main(int argc, char **argv) {
    big_grid();  // built once, outside every measurement
    benchmark::RegisterBenchmark("grid1000_ratios", grid_ratios)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(7);
    // Grid sides per objective count. Beyond these the label sets of two and three objectives
    // grow into minutes per search; VIALTO_BENCH_SIDES=100,200,300 runs every count on each side.
    typedef void (*bench_fn)(benchmark::State &);
    struct Series {
        char const *name;
        bench_fn fn;
        std::vector<int> sides;
    } series[] = {{"martins_1obj", martins_objectives<2>, {100, 200, 300}},
                  {"martins_2obj", martins_objectives<3>, {100, 150}},
                  {"martins_3obj", martins_objectives<4>, {100, 150}}};
    if (char const *sides = std::getenv("VIALTO_BENCH_SIDES")) {
        std::vector<int> chosen;
        std::stringstream list(sides);
        for (std::string side; std::getline(list, side, ',');)
            chosen.push_back(std::stoi(side));
        for (Series &s : series)
            s.sides = chosen;
    }
    for (Series const &s : series)
        for (int side : s.sides)
            benchmark::RegisterBenchmark(s.name, s.fn)
                ->Arg(side)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
