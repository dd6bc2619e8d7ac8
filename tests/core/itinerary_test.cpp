// Itineraries: legs of martins paths, the choice among parallel edges and where a replay breaks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "itinerary.h"
#include "martins.h"
#include "search_fixtures.h"

namespace {

std::vector<int> nodes_of(Path const &p) { return std::vector<int>(p.nodes.begin(), p.nodes.end()); }

}  // namespace

TEST(Itinerary, EveryMartinsPathReplaysToItsCosts) {
    Quiet quiet;
    for (unsigned seed = 0; seed < 80; ++seed) {
        Graph g = random_network(seed, 8, 30);
        for (int t = 0; t < 8; ++t) {
            for (Path const &p : martins(0, t, g, 10, 1, co2, dist)) {
                std::vector<Leg> legs = itinerary(g, nodes_of(p), p.cost, 10, 1, {co2, dist});
                ASSERT_EQ(legs.size() + 1, p.nodes.size());
                float clock = 10;
                for (Leg const &l : legs) {
                    EXPECT_EQ(l.wait, l.departure - clock);
                    EXPECT_LE(l.departure, l.arrival);
                    clock = l.arrival;
                }
                EXPECT_EQ(clock - 10, p.cost[0]) << "seed " << seed;
            }
        }
    }
}

TEST(Itinerary, ParallelEdgesAreChosenByTheWholeCostVector) {
    // Two steps, each with a cheap slow edge and a fast dear one: only one choice per step adds up.
    Graph g(3);
    for (int u = 0; u < 2; ++u) {
        Edge slow, fast;
        slow.duration = Duration(20);
        slow.co2 = 1;
        fast.duration.append(5, 10, "1");
        fast.co2 = 5;
        g.add_edge(u, u + 1, slow);
        g.add_edge(u, u + 1, fast);
    }
    // Leaving at 0: slow-slow arrives at 40 with co2 2 and fast-slow at 30 with co2 6; slow-fast
    // misses the run (it leaves at 5 only), and fast-fast too, so 20 with co2 10 is no choice at all.
    std::vector<Leg> slow_slow = itinerary(g, {0, 1, 2}, {40, 2}, 0, 0, {co2});
    EXPECT_EQ(slow_slow[0].run, -1);
    EXPECT_EQ(slow_slow[1].run, -1);
    std::vector<Leg> fast_slow = itinerary(g, {0, 1, 2}, {30, 6}, 0, 0, {co2});
    EXPECT_EQ(fast_slow[0].run, 0);
    EXPECT_EQ(fast_slow[0].departure, 5);
    EXPECT_EQ(fast_slow[0].wait, 5);
    EXPECT_EQ(fast_slow[1].run, -1);
    EXPECT_THROW(itinerary(g, {0, 1, 2}, {20, 10}, 0, 0, {co2}), std::invalid_argument);
}

TEST(Itinerary, NanSumsReplayToTheEdgesThatGiveThem) {
    // 0 -> 1 by a run with an unknown (NaN) co2 or on foot with 1, both arriving at 10; then 1 -> 2
    // with 1. Neither route covers the other, so both come back.
    Graph g(3);
    Edge run, walk, last;
    run.duration.append(0, 10, "1");
    run.co2 = std::numeric_limits<float>::quiet_NaN();
    walk.duration = Duration(10);
    walk.co2 = 1;
    last.duration = Duration(5);
    last.co2 = 1;
    g.add_edge(0, 1, run);
    g.add_edge(0, 1, walk);
    g.add_edge(1, 2, last);
    Quiet quiet;
    std::vector<Path> paths = martins(0, 2, g, 0, 0, co2);
    ASSERT_EQ(paths.size(), 2u);
    for (Path const &p : paths) {
        std::vector<Leg> legs = itinerary(g, nodes_of(p), p.cost, 0, 0, {co2});
        ASSERT_EQ(legs.size(), 2u);
        EXPECT_EQ(legs[0].run, std::isnan(p.cost[1]) ? 0 : -1);
    }
    EXPECT_THROW(itinerary(g, {0, 1, 2}, {15, 3}, 0, 0, {co2}), std::invalid_argument);
}

TEST(Itinerary, BrokenPathsSayWhereTheyBreak) {
    Graph g(3);
    Edge walk;
    walk.duration = Duration(10);
    walk.distance = 2;
    g.add_edge(0, 1, walk);
    Edge late;
    late.duration.append(5, 6, "1");
    g.add_edge(1, 2, late);
    struct Case {
        std::vector<int> nodes;
        std::vector<float> cost;
        std::vector<Objective> objectives;
        bool index_error;
        char const *message;
    } const cases[] = {
        {{0, 2}, {10}, {}, false, "the path is not a walk of the graph: step 0 has no edge from node 0 to node 2"},
        {{0, 1, 2}, {11}, {}, false, "step 1 (node 1 to node 2) has no edge with a run leaving in time on day 0"},
        {{0, 1}, {11}, {}, false, "no choice of edges along the path reproduces its cost [11]: the walk arrives "
                                  "with cost [10]"},
        {{0, 1}, {10, 3}, {dist}, false, "no choice of edges along the path reproduces its cost [10, 3]: its "
                                         "objective sums are out of reach from step 0 (node 0 to node 1)"},
        {{0, 1}, {10}, {dist}, false, "the path has 1 cost entries, expected 1 + 1 objectives"},
        {{0, 3}, {10}, {}, true, "path node 3 at position 1 is not a node of the graph (node count 3)"},
        {{}, {}, {}, false, "the path has no nodes"},
    };
    for (Case const &c : cases)
        expect_refusal([&] { itinerary(g, c.nodes, c.cost, 0, 0, c.objectives); }, c.index_error, c.message);
    EXPECT_TRUE(itinerary(g, {2}, {0}, 0, 0, {}).empty());
}

TEST(Itinerary, ParallelChoicesThatMultiplyAreBoundedByTheCosts) {
    // Step i offers dist 0 or 2^i: every choice gives other sums. The path's own sums pin them
    // down step by step where the bounds allow, and a replay that would still run away stops
    // with a clear error rather than exhaust the memory.
    const int steps = 19;
    Graph g(steps + 1);
    for (int i = 0; i < steps; ++i) {
        Edge zero, bit;
        zero.duration = bit.duration = Duration(1);
        bit.distance = static_cast<float>(1 << i);
        g.add_edge(i, i + 1, zero);
        g.add_edge(i, i + 1, bit);
    }
    std::vector<int> nodes;
    for (int i = 0; i <= steps; ++i)
        nodes.push_back(i);
    // All bits set: only the largest choice at each step can still reach the sum.
    std::vector<Leg> legs = itinerary(g, nodes, {steps, static_cast<float>((1 << steps) - 1)}, 0, 0, {dist});
    ASSERT_EQ(legs.size(), static_cast<std::size_t>(steps));
    // Half the bits: the bounds keep too many open, and the replay gives up.
    try {
        itinerary(g, nodes, {steps, static_cast<float>(((1 << steps) - 1) / 3)}, 0, 0, {dist});
        ADD_FAILURE();
    } catch (std::invalid_argument const &e) {
        EXPECT_NE(std::string(e.what()).find("distinct ways to continue the path; the replay gives up"),
                  std::string::npos)
            << e.what();
    }
}
