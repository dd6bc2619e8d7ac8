// Search speed on grid road networks as ratios measured within one run: Graph::dijkstra and
// martins without objectives against Boost's Dijkstra, and the label rate of martins with two
// and three objectives against one objective. Rounds alternate the order of the contenders; each
// ratio is the median over rounds of the ratio within a round, with the lowest and highest.
//
//   build-bench/bench/search_bench [rounds]     (VIALTO_BENCH_SIDES=100,300 picks the rate grids)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graph_wrapper.h"
#include "martins_core.h"
#include "networks.h"

namespace {

using bench::Quiet;
using bench::seconds_of;

Graph grid(int w, int h) { return bench::road_grid(w, h); }

volatile std::size_t sink;

struct Contender {
    std::string name;
    std::function<void()> run;
    std::function<double(double)> score;  // from the seconds of one run
};

struct Row {
    std::string what;
    std::vector<double> ratios;
    double goal;
};

// Runs every contender once per round, in an order rotated each round, and gives the ratio of
// each later contender's score to the first one's, per round.
std::vector<std::vector<double>> rounds_of(std::vector<Contender> const &cs, int rounds) {
    std::vector<std::vector<double>> ratios(cs.size());
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> score(cs.size());
        for (std::size_t i = 0; i < cs.size(); ++i) {
            std::size_t c = (i + static_cast<std::size_t>(r)) % cs.size();
            score[c] = cs[c].score(seconds_of(cs[c].run));
        }
        for (std::size_t c = 1; c < cs.size(); ++c)
            ratios[c].push_back(score[c] / score[0]);
    }
    return ratios;
}

void print(std::vector<Row> rows) {
    std::printf("%-62s %8s %8s %8s %6s\n", "ratio", "median", "lowest", "highest", "goal");
    for (Row &r : rows) {
        std::sort(r.ratios.begin(), r.ratios.end());
        std::size_t n = r.ratios.size();
        double median = n % 2 ? r.ratios[n / 2] : (r.ratios[n / 2 - 1] + r.ratios[n / 2]) / 2;
        std::printf("%-62s %8.3f %8.3f %8.3f %6.2f\n", r.what.c_str(), median, r.ratios.front(),
                    r.ratios.back(), r.goal);
    }
}

void grid_ratios(int rounds, std::vector<Row> &rows) {
    Graph g = grid(1000, 1000);
    std::size_t n = boost::num_vertices(g.g);
    auto time_only = [](double s) { return s; };
    std::vector<Contender> cs = {
        {"boost", [&] { sink = static_cast<std::size_t>(bench::boost_dijkstra(g)[n - 1]); }, time_only},
        {"dijkstra", [&] { sink = g.dijkstra(0, -1); }, time_only},
        {"martins", [&] {
             Quiet quiet;
             sink = martins(0, -1, g, 0, 0).size();
         }, time_only},
    };
    auto ratios = rounds_of(cs, rounds);
    rows.push_back({"Graph.dijkstra / Boost dijkstra, grid 1000x1000", ratios[1], 1.0});
    rows.push_back({"martins, no objective / Boost dijkstra, grid 1000x1000", ratios[2], 1.3});
}

// Labels settled per second with k objectives over that with one, on one grid and query: from
// corner (0, 0) to the far corner on grids up to 100 x 100, to (75, 75) on larger ones (the far
// corner of a 300 x 300 grid takes hundreds of millions of labels with two objectives).
void rate_ratios(int side, int rounds, std::vector<Row> &rows) {
    Graph g = grid(side, side);
    int corner = side <= 100 ? side - 1 : 75;
    int target = corner * side + corner;
    std::vector<int> offsets = {objective_offset(co2), objective_offset(elevation),
                                objective_offset(cost)};
    std::size_t labels[3] = {0, 0, 0};
    auto run = [&](std::size_t k) {
        return [&, k] {
            Quiet quiet;
            Martins_stats stats;
            std::vector<int> o(offsets.begin(), offsets.begin() + static_cast<long>(k));
            if (k == 1)
                martins_core<2>(0, target, g, 0, 0, o, Strict_dominance(), &stats);
            else if (k == 2)
                martins_core<3>(0, target, g, 0, 0, o, Strict_dominance(), &stats);
            else
                martins_core<4>(0, target, g, 0, 0, o, Strict_dominance(), &stats);
            labels[k - 1] = stats.settled;
        };
    };
    // Labels per second: the ratio of two such scores is the ratio of the rates.
    std::vector<double> rates[3];
    auto per_label = [&](std::size_t k) {
        return [&, k](double s) {
            rates[k - 1].push_back(labels[k - 1] / s);
            return rates[k - 1].back();
        };
    };
    std::vector<Contender> cs = {{"1", run(1), per_label(1)},
                                 {"2", run(2), per_label(2)},
                                 {"3", run(3), per_label(3)}};
    auto ratios = rounds_of(cs, rounds);
    std::string grid_name = " grid " + std::to_string(side) + "x" + std::to_string(side);
    if (corner != side - 1)
        grid_name += " to (75,75)";
    rows.push_back({"labels/s, 2 objectives / 1 objective," + grid_name, ratios[1], 0.8});
    rows.push_back({"labels/s, 3 objectives / 1 objective," + grid_name, ratios[2], 0.8});
    std::printf("grid %dx%d, target (%d,%d): %zu, %zu and %zu labels with 1, 2 and 3 objectives, "
                "median %.2f, %.2f and %.2f M labels/s\n",
                side, side, corner, corner, labels[0], labels[1], labels[2],
                bench::spread_of(rates[0]).median / 1e6, bench::spread_of(rates[1]).median / 1e6,
                bench::spread_of(rates[2]).median / 1e6);
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::vector<int> sides = {100, 300};
    if (char const *list = std::getenv("VIALTO_BENCH_SIDES")) {
        sides.clear();
        std::stringstream in(list);
        for (std::string side; std::getline(in, side, ',');)
            sides.push_back(std::stoi(side));
    }
    std::vector<Row> rows;
    grid_ratios(rounds, rows);
    for (int side : sides)
        rate_ratios(side, rounds, rows);
    print(rows);
    return 0;
}
