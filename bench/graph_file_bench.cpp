// Graph file speed: saving and loading a million-edge network, against raw file I/O of its bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "graph.h"

namespace {

typedef std::chrono::steady_clock clock_type;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// 200,000 nodes with five out-edges each; every fourth edge is a timetabled one with three runs.
Graph const &network() {
    static Graph const g = [] {
        int const nodes = 200000, degree = 5;
        Graph g(nodes);
        std::string services(128, '0');
        for (int u = 0; u < nodes; ++u) {
            for (int k = 0; k < degree; ++k) {
                int const v = static_cast<int>((u * 7919LL + k * 104729LL + 1) % nodes);
                Edge e;
                e.distance = static_cast<float>(k + 1);
                e.co2 = 0.5f * k;
                if ((u * degree + k) % 4 == 0) {
                    for (int r = 0; r < 3; ++r) {
                        services[127 - (u + r) % 128] = '1';
                        e.duration.append(1000.0f * r, 1000.0f * r + 300, services);
                    }
                } else {
                    e.duration = Duration(static_cast<float>(60 + k));
                }
                g.add_edge(u, v, e);
            }
        }
        return g;
    }();
    return g;
}

char const bench_path[] = "/tmp/vialto_graph_file_bench.graph";

std::string const &bench_file() {
    static std::string const name = [] {
        network().save(bench_path);
        return std::string(bench_path);
    }();
    return name;
}

std::string read_bytes(std::string const &name) {
    std::ifstream is(name, std::ios::binary);
    is.seekg(0, std::ios::end);
    std::string bytes(static_cast<std::size_t>(is.tellg()), '\0');
    is.seekg(0);
    is.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Load time divided by the time to read the same file's bytes into memory, both in every iteration.
void BM_GraphFileLoad(benchmark::State &state) {
    std::string const &name = bench_file();
    std::streambuf *const out = std::cout.rdbuf();
    std::ostringstream discard;
    double load = 0, read = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        std::string const raw = read_bytes(name);
        read += seconds_since(t0);
        bytes = raw.size();
        std::cout.rdbuf(discard.rdbuf());
        t0 = clock_type::now();
        Graph g(name);
        load += seconds_since(t0);
        std::cout.rdbuf(out);
        discard.str("");
        benchmark::DoNotOptimize(g.g.m_vertices.data());
    }
    state.counters["load_to_read_ratio"] = load / read;
    state.counters["load_ms"] = 1000 * load / state.iterations();
    state.counters["bytes_per_edge"] = static_cast<double>(bytes) / count_edges(network().g);
    state.counters["edges"] = static_cast<double>(count_edges(network().g));
}
BENCHMARK(BM_GraphFileLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// Save time divided by the time to write the same number of bytes from memory.
void BM_GraphFileSave(benchmark::State &state) {
    Graph const &g = network();
    std::string const raw = read_bytes(bench_file());
    std::string const copy = "/tmp/vialto_graph_file_bench_copy.graph";
    double save = 0, write = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        {
            std::ofstream os(copy, std::ios::binary | std::ios::trunc);
            os.write(raw.data(), static_cast<std::streamsize>(raw.size()));
        }
        write += seconds_since(t0);
        t0 = clock_type::now();
        g.save(copy);
        save += seconds_since(t0);
    }
    std::remove(copy.c_str());
    state.counters["save_to_write_ratio"] = save / write;
}
BENCHMARK(BM_GraphFileSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::remove(bench_path);
    return 0;
}
