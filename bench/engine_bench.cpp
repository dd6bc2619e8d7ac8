// The engine's searches: one-to-all earliest arrivals against Boost's Dijkstra on the same grid in
// the same run, and the thread scaling of a 64-origin travel-time matrix.
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "earliest_arrivals.h"
#include "networks.h"
#include "travel_time_matrix.h"

namespace {

using bench::seconds_of;

// Both searches from the corner of the 1000 x 1000 grid, interleaved round by round so that load
// from other processes hits them alike; the fastest round of each gives the ratio.
void arrivals_vs_boost(benchmark::State &state) {
    static Graph g = bench::road_grid(1000, 1000);
    Arrival_query q;
    q.sources = {0};
    Arrival_search search;
    double boost_s = 1e30, arrivals_s = 1e30;
    bool boost_first = true;
    auto boost_round = [&] {
        boost_s = std::min(boost_s, seconds_of([&] {
            benchmark::DoNotOptimize(bench::boost_dijkstra(g));
        }));
    };
    auto arrivals_round = [&] {
        arrivals_s = std::min(arrivals_s, seconds_of([&] {
            search.run(g, q);
            benchmark::DoNotOptimize(search.arrival().data());
        }));
    };
    for (auto _ : state) {
        // Alternating who goes first keeps warm caches and allocator state from favouring one.
        if (boost_first) boost_round();
        arrivals_round();
        if (!boost_first) boost_round();
        boost_first = !boost_first;
    }
    state.counters["boost_ms"] = boost_s * 1e3;
    state.counters["arrivals_ms"] = arrivals_s * 1e3;
    state.counters["arrivals/boost"] = arrivals_s / boost_s;
}

// 64 origins spread over a 400 x 400 grid, for 1, 2, 4, ... threads up to the core count; each
// count's fastest of three rounds against the one-thread time gives speed-up and efficiency.
void matrix_scaling(benchmark::State &state) {
    static Graph g = bench::road_grid(400, 400);
    Matrix_query q;
    for (int i = 0; i < 64; ++i)
        q.origins.push_back(i * 2477 % (400 * 400));
    for (int i = 0; i < 100; ++i)
        q.destinations.push_back(i * 1597 % (400 * 400));
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> counts;
    for (unsigned t = 1; t < cores; t *= 2)
        counts.push_back(t);
    counts.push_back(cores);
    std::vector<double> best(counts.size(), 1e30);
    for (auto _ : state) {
        for (std::size_t i = 0; i < counts.size(); ++i) {
            q.threads = counts[i];
            best[i] = std::min(best[i], seconds_of([&] { benchmark::DoNotOptimize(travel_time_matrix(g, q)); }));
        }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        double speedup = best[0] / best[i];
        std::string t = std::to_string(counts[i]);
        state.counters["speedup_" + t] = speedup;
        state.counters["efficiency_" + t] = speedup / counts[i];
    }
    state.counters["one_thread_ms"] = best[0] * 1e3;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::RegisterBenchmark("grid1000_arrivals_vs_boost", arrivals_vs_boost)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("matrix64_thread_scaling", matrix_scaling)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
