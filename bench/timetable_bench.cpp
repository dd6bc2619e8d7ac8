// Timetable evaluation speed: labels settled per second by martins with one objective on a grid
// whose every edge holds 200 runs, as a ratio to the same grid with constant durations.
#include <cstdio>
#include <vector>

#include "martins.h"
#include "martins_core.h"
#include "networks.h"

namespace {

using namespace bench;

// Labels settled per second, corner to corner, leaving at 08:00 on day 0 (a Monday); `searches`
// searches in a row, so that a round lasts long enough to be timed well.
double label_rate(Graph const &g, int searches, std::size_t *labels) {
    int const target = static_cast<int>(boost::num_vertices(g.g)) - 1;
    Martins_stats stats;
    double const s = seconds_of([&] {
        Quiet quiet;
        for (int k = 0; k < searches; ++k)
            martins_core<2>(0, target, g, 28800, 0, {objective_offset(co2)}, Strict_dominance(), &stats);
    });
    *labels = stats.settled;
    return static_cast<double>(stats.settled) * searches / s;
}

// The same timetables with their order unknown, so that every evaluation scans from the first run.
Graph scanned(Graph g) {
    for (std::size_t u = 0; u < boost::num_vertices(g.g); ++u)
        for (auto [ei, ee] = boost::out_edges(u, g.g); ei != ee; ++ei)
            g.g[*ei].duration.run_order = ~std::uint32_t(0);
    return g;
}

// One grid side: the ratio with the start buckets, and with the exact scan as before.
void measure(int side, int rounds, int searches) {
    Graph const timetabled = timetable_grid(side, side, 200, false);
    Graph const constant = timetable_grid(side, side, 200, true);
    Graph const scanning = scanned(timetabled);
    std::size_t labels_t = 0, labels_c = 0, labels_s = 0;
    std::printf("\n%dx%d grid, %zu edges, %.0f MB of runs\n", side, side, count_edges(timetabled.g),
                count_edges(timetabled.g) * 200.0 * sizeof(Time) / 1e6);
    print_row("martins, 1 objective, 200 runs per edge / constant durations",
              ratio_rounds(rounds, [&] { return label_rate(timetabled, searches, &labels_t); },
                           [&] { return label_rate(constant, searches, &labels_c); }),
              ">= 0.7");
    print_row("the same with every timetable scanned from its first run",
              ratio_rounds(rounds, [&] { return label_rate(scanning, searches, &labels_s); },
                           [&] { return label_rate(constant, searches, &labels_c); }),
              "(before)");
    std::printf("labels settled per search: %zu with timetables, %zu with constant durations\n",
                labels_t, labels_c);
    // What the index and the copies of the runs cost, beside the runs' own 24 bytes each.
    std::size_t blocks = 0, runs = 0, copied = 0;
    for (std::size_t u = 0; u < boost::num_vertices(timetabled.g); ++u)
        for (auto [ei, ee] = boost::out_edges(u, timetabled.g); ei != ee; ++ei) {
            Duration const &d = timetabled.g[*ei].duration;
            blocks += d.starts.bytes();
            runs += d.timetable.size();
            copied += d.starts.copied();
        }
    std::printf("start blocks: %.1f bytes per run, %zu of %zu runs copied\n",
                static_cast<double>(blocks) / static_cast<double>(runs), copied, runs);
}

}  // namespace

int main() {
    print_header("Timetable evaluation (ratio of labels settled per second, median of alternating rounds)");
    measure(20, 21, 10);  // about a city subway: its runs fit in the caches
    measure(60, 7, 1);    // a region's buses: its runs do not
    return 0;
}
