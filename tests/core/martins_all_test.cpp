// All Pareto sets from one start: the same cost vectors as martins to each target.
#include <gtest/gtest.h>

#include <stdexcept>

#include "martins.h"
#include "martins_all.h"
#include "search_fixtures.h"

namespace {

// Turns a list length into the matching martins overload, since that front end takes its
// objectives as separate arguments. The list must hold at most three: a longer one would lose
// everything after o[2].
std::vector<Path> martins_with(int s, int t, Graph &g, int time, int day, std::vector<Objective> const &o) {
    switch (o.size()) {
    case 0:
        return martins(s, t, g, time, day);
    case 1:
        return martins(s, t, g, time, day, o[0]);
    case 2:
        return martins(s, t, g, time, day, o[0], o[1]);
    default:
        return martins(s, t, g, time, day, o[0], o[1], o[2]);
    }
}

}  // namespace

// Both searches get the same start, time and day, and each of the ten nodes serves as target, the
// start included. Results are compared index by index, so the order of the labels has to agree as
// well as the set.
TEST(MartinsAll, EachNodesSetEqualsMartinsToThatNode) {
    Quiet quiet;
    std::vector<std::vector<Objective>> choices = {{}, {co2}, {dist, co2}, {co2, elevation, dist}};
    for (unsigned seed = 0; seed < 60; ++seed) {
        Graph g = random_network(seed, 10, 35);
        for (auto const &objectives : choices) {
            int start = static_cast<int>(seed % 10);
            Pareto_sets all = martins_all(start, g, 15, seed % 3, objectives);
            ASSERT_EQ(all.criteria, objectives.size() + 1);
            for (int t = 0; t < 10; ++t) {
                std::vector<Path> paths = martins_with(start, t, g, 15, seed % 3, objectives);
                // The counts must match before the loop below, which uses one index for both
                // results.
                ASSERT_EQ(all.labels(t), paths.size()) << "seed " << seed << " target " << t;
                for (std::size_t i = 0; i < paths.size(); ++i)
                    EXPECT_EQ(std::vector<float>(all.cost(t, i), all.cost(t, i) + all.criteria), paths[i].cost);
            }
        }
    }
}

// A graph of two nodes has nodes 0 and 1, so 2 is the first number past the end. The last call
// fails on the length of the list, as each of its objectives is valid alone.
TEST(MartinsAll, RefusesWhatMartinsRefuses) {
    Quiet quiet;
    Graph g(2);
    EXPECT_THROW(martins_all(2, g, 0, 0, {}), std::out_of_range);
    EXPECT_THROW(martins_all(0, g, 0, 0, {static_cast<Objective>(9)}), std::invalid_argument);
    EXPECT_THROW(martins_all(0, g, 0, 0, {dist, dist, dist, dist}), std::invalid_argument);
}
