// Searches over seeded random timetabled networks give exactly the results of the same networks
// whose timetables are scanned from the first run, as every evaluation did before the search.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graph_wrapper.h"

namespace {

std::string days(std::mt19937 &rng) {
    std::string s(1 + rng() % 8, '0');
    for (char &c : s)
        if (rng() % 2)
            c = '1';
    return s;
}

// Loops, parallel edges, constant and timetabled edges (runs in order, shuffled, with equal
// starts), equal attribute values. Every edge takes time and no cost is NaN, so that no search
// can keep finding new labels around a cycle.
Graph random_network(std::mt19937 &rng, int nodes, int edges) {
    Graph g(nodes);
    for (int i = 0; i < edges; ++i) {
        int const u = static_cast<int>(rng() % nodes), v = static_cast<int>(rng() % nodes);
        Edge e;
        e.distance = static_cast<float>(rng() % 4);
        e.co2 = static_cast<float>(rng() % 3);
        e.elevation = static_cast<float>(rng() % 2);
        if (rng() % 3 == 0) {
            e.duration = Duration(static_cast<float>(1 + rng() % 50));
        } else {
            int const runs = static_cast<int>(rng() % 30);
            bool const sorted = rng() % 3 != 0;
            float start = 29900;
            for (int k = 0; k < runs; ++k) {
                start = sorted ? start + static_cast<float>(rng() % 3) * 20
                               : 29900 + static_cast<float>(rng() % 400);
                e.duration.append(start, start + 1 + static_cast<float>(rng() % 60), days(rng));
            }
        }
        g.add_edge(u, v, e);
    }
    return g;
}

// The same network with every timetable's order unknown: each evaluation scans its runs.
Graph scanning(Graph g) {
    for (std::size_t u = 0; u < boost::num_vertices(g.g); ++u)
        for (auto [ei, ee] = boost::out_edges(u, g.g); ei != ee; ++ei)
            g.g[*ei].duration.run_order = ~std::uint32_t(0);
    return g;
}

// What a search printed, returned and threw, in one comparable text; costs bit for bit.
std::string run(std::function<std::vector<Path>()> const &search) {
    testing::internal::CaptureStdout();
    std::string result;
    try {
        for (Path const &p : search()) {
            result += "[";
            for (float c : p.cost) {
                std::uint32_t bits;
                std::memcpy(&bits, &c, 4);
                result += std::to_string(bits) + " ";
            }
            for (int n : p.nodes)
                result += "n" + std::to_string(n) + " ";
            result += "]";
        }
    } catch (No_traffic const &) {
        result += "No_traffic";
    }
    return testing::internal::GetCapturedStdout() + result;
}

TEST(TimetableSearch, SearchesMatchTheScanOfEveryTimetable) {
    std::mt19937 rng(31337);
    int checked_paths = 0;
    std::size_t copied_edges = 0;
    for (int trial = 0; trial < 150; ++trial) {
        Graph g = random_network(rng, 4 + static_cast<int>(rng() % 10), 10 + static_cast<int>(rng() % 50));
        Graph s = scanning(g);
        for (std::size_t u = 0; u < boost::num_vertices(g.g); ++u)
            for (auto [ei, ee] = boost::out_edges(u, g.g); ei != ee; ++ei) {
                Duration const &d = g.g[*ei].duration;
                copied_edges += d.starts.copied() > 0 && d.starts.copied() == d.timetable.size();
            }
        int const n = static_cast<int>(boost::num_vertices(g.g));
        int const target = rng() % 4 == 0 ? -1 : static_cast<int>(rng() % n);
        int const t = 29800 + static_cast<int>(rng() % 300);
        int const day = static_cast<int>(rng() % 9) - 1;  // -1 and 8 match no day string here
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<std::function<std::vector<Path>(Graph &)>> const searches = {
            [&](Graph &h) { return martins(0, target, h, t, day); },
            [&](Graph &h) { return martins(0, target, h, t, day, co2); },
            [&](Graph &h) { return martins(0, target, h, t, day, co2, dist); },
            [&](Graph &h) { return martins(0, target, h, t, day, co2, dist, elevation); },
            [&](Graph &h) { return relaxed_martins(0, target, h, t, day, co2, 5.0f); },
        };
        for (auto const &search : searches) {
            std::string const want = run([&] { return search(s); });
            EXPECT_EQ(want, run([&] { return search(g); }));
            checked_paths += want.find('[') != std::string::npos;
        }
        bool reached_s = false, reached_g = false;
        std::string const want = run([&] {
            reached_s = s.dijkstra(0, target < 0 ? 0 : target);
            return std::vector<Path>();
        });
        EXPECT_EQ(want, run([&] {
            reached_g = g.dijkstra(0, target < 0 ? 0 : target);
            return std::vector<Path>();
        }));
        EXPECT_EQ(reached_s, reached_g);
    }
    EXPECT_GT(checked_paths, 300);  // the networks must give routes to compare
    EXPECT_GT(copied_edges, 1000u);  // and timetables evaluated on their block's copies of the runs
}

}  // namespace
