// Searches that could never end are refused; those that end keep their result; the memory guard.
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph_wrapper.h"
#include "martins_core.h"

namespace {

// Runs small hand-made graphs through martins and relaxed_martins and checks whether each search
// is refused, ends with its result, or is stopped for lack of memory. Edge helpers build the
// networks, and all_searches supplies six variants, so one table row exercises both searches with
// one, two and three objectives. Two wrappers capture standard output: one turns
// std::invalid_argument into its text, the other hands back the paths. The memory test replaces
// two global hooks in martins_detail and has to put them back before anything else searches.
float const qnan = std::numeric_limits<float>::quiet_NaN();
float const inf = std::numeric_limits<float>::infinity();

Edge road(int seconds, float distance, float co2 = 0) {
    Edge e;
    e.duration = Duration(static_cast<float>(seconds));
    e.distance = distance;
    e.co2 = co2;
    return e;
}

// Each start s becomes a run that arrives one second later, so {0, 3, 6} gives runs 0 to 1, 3 to 4
// and 6 to 7. An empty list leaves the edge without runs.
Edge timetabled(float distance, std::vector<float> const &starts) {
    Edge e;
    e.distance = distance;
    for (float s : starts)
        e.duration.append(s, s + 1, "1");
    return e;
}

// Runs pushed as they stand, as a graph file may hold them: append refuses a run that does not
// arrive after it starts.
Edge file_runs(float distance, std::vector<std::pair<float, float>> const &runs) {
    Edge e;
    e.distance = distance;
    for (auto const &r : runs)
        e.duration.timetable.push_back(Time(r.first, r.second, Services(1)));
    return e;
}

// Every objective count of both searches, objectives dist first then co2 and elevation.
std::vector<std::function<std::vector<Path>(Graph &, int, int)>> all_searches(float limit) {
    // The relaxed lambdas copy limit because they are called after this function has returned; a
    // reference would dangle. One limit serves each objective.
    return {
        [](Graph &g, int s, int t) { return martins(s, t, g, 0, 0, dist); },
        [](Graph &g, int s, int t) { return martins(s, t, g, 0, 0, dist, co2); },
        [](Graph &g, int s, int t) { return martins(s, t, g, 0, 0, dist, co2, elevation); },
        [=](Graph &g, int s, int t) { return relaxed_martins(s, t, g, 0, 0, dist, limit); },
        [=](Graph &g, int s, int t) {
            return relaxed_martins(s, t, g, 0, 0, dist, limit, co2, limit);
        },
        [=](Graph &g, int s, int t) {
            return relaxed_martins(s, t, g, 0, 0, dist, limit, co2, limit, elevation, limit);
        },
    };
}

// An empty result means the search returned normally, so callers compare with "" to assert that
// nothing was refused. Only std::invalid_argument is caught. The catch sits between the two
// capture calls, so the capture is closed after a refusal too.
std::string refusal(std::function<std::vector<Path>()> const &search) {
    testing::internal::CaptureStdout();
    std::string what;
    try {
        search();
    } catch (std::invalid_argument const &e) {
        what = e.what();
    }
    testing::internal::GetCapturedStdout();
    return what;
}

std::vector<Path> quietly(std::function<std::vector<Path>()> const &search) {
    testing::internal::CaptureStdout();
    std::vector<Path> paths = search();
    testing::internal::GetCapturedStdout();
    return paths;
}

}  // namespace

TEST(RunawaySearch, CyclesThatLowerAnObjectiveForEverAreRefused) {
    struct Case {
        char const *name;
        std::function<Graph()> network;
        int start, target;
        std::string cycle, objective;
    } const cases[] = {
        {"two nodes", [] {
             Graph g(2);
             g.add_edge(0, 1, road(1, -1));
             g.add_edge(1, 0, road(1, 0));
             return g;
         }, 0, -1, "1 -> 0 -> 1", "lowers dist by 1"},  // seen where the lowering edge ends
        // Through the target: its own labels keep coming, lower each lap.
        {"through the target", [] {
             Graph g(2);
             g.add_edge(0, 1, road(1, 0));
             g.add_edge(1, 0, road(1, -1));
             return g;
         }, 0, 1, "0 -> 1 -> 0", "lowers dist by 1"},
        {"zero-time laps", [] {
             Graph g(2);
             g.add_edge(0, 1, road(0, -1));
             g.add_edge(1, 0, road(0, -1));
             return g;
         }, 0, -1, "0 -> 1 -> 0", "lowers dist by 2"},
        {"a loop", [] {
             Graph g(2);
             g.add_edge(0, 1, road(3, 1));
             g.add_edge(1, 1, road(2, -0.5f));
             return g;
         }, 0, 1, "1 -> 1", "lowers dist by 0.5"},
        {"entered late", [] {
             Graph g(4);
             g.add_edge(0, 1, road(5, 10));
             g.add_edge(1, 2, road(1, 4));
             g.add_edge(2, 3, road(1, -3));
             g.add_edge(3, 1, road(1, -2));
             return g;
         }, 0, -1, "1 -> 2 -> 3 -> 1", "lowers dist by 1"},
        // Laps on runs that do not arrive after they start, which bring the clock back to where
        // the lap began.
        {"a run that arrives as it leaves", [] {
             Graph g(2);
             g.add_edge(0, 1, road(1, 0));
             g.add_edge(1, 1, file_runs(-1, {{20, 20}}));
             return g;
         }, 0, -1, "1 -> 1", "lowers dist by 1"},
        {"a run that arrives before it leaves", [] {
             Graph g(3);
             g.add_edge(0, 1, road(1, 0));
             g.add_edge(1, 2, file_runs(-1, {{20, 8}}));
             g.add_edge(2, 1, road(0, 0));
             return g;
         }, 0, -1, "2 -> 1 -> 2", "lowers dist by 1"},
        // The loop's first run leaves at 1 and arrives at 2, its second brings the clock back to 1:
        // each lap on its own ends at another clock than it began, two in a row repeat.
        {"clocks that take turns", [] {
             Graph g(2);
             g.add_edge(0, 1, road(1, 0));
             g.add_edge(1, 1, file_runs(-1, {{1, 2}, {50, 1}}));
             return g;
         }, 0, -1, "1 -> 1 -> 1", "lowers dist by 2"},
        // An edge that the search never takes, whose distance dwarfs the lap's, into the lap's node:
        // the test for cycles that lower an objective must not lose the lap's -1 beside it.
        {"beside a huge value", [] {
             Graph g(3);
             g.add_edge(0, 1, road(1, 0));
             g.add_edge(1, 1, road(2, -1));
             g.add_edge(2, 1, road(14, -3e38f));
             return g;
         }, 0, -1, "1 -> 1", "lowers dist by 1"},
        {"NaN without time", [] {
             Graph g(3);
             g.add_edge(0, 1, road(1, qnan));
             g.add_edge(1, 2, road(0, 0));
             g.add_edge(2, 1, road(0, 0));
             return g;
         }, 0, -1, "1 -> 2 -> 1", "leaves dist undefined"},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        Graph g = c.network();
        for (auto const &search : all_searches(inf)) {
            std::string what = refusal([&] { return search(g, c.start, c.target); });
            EXPECT_NE(what.find("never end"), std::string::npos) << what;
            EXPECT_NE(what.find("cycle " + c.cycle + " "), std::string::npos) << what;
            EXPECT_NE(what.find(c.objective), std::string::npos) << what;
        }
    }
}

TEST(RunawaySearch, TheObjectiveNamedIsTheOneTheLapLowers) {
    // The lap changes co2 by 2 - 3 = -1 and dist by 1 + 1 = 2, so the message has to pick the
    // right objective, not simply the first.
    Graph g(2);
    Edge there = road(1, 1, 2), back = road(1, 1, -3);  // co2 falls by 1 per lap, dist rises
    g.add_edge(0, 1, there);
    g.add_edge(1, 0, back);
    std::string what = refusal([&] { return martins(0, 1, g, 0, 0, dist, co2); });
    EXPECT_NE(what.find("lowers co2 by 1"), std::string::npos) << what;
    // Now co2 comes first and dist is given twice; the name must follow the objective, not its
    // position.
    what = refusal([&] { return martins(0, 1, g, 0, 0, co2, dist, dist); });
    EXPECT_NE(what.find("lowers co2 by 1"), std::string::npos) << what;
    // A relaxed search whose infinite objective makes every lap's saving undefined.
    Graph h(3);
    // Labels beyond this edge carry dist -inf, and -inf minus -inf is NaN, although the lap itself
    // adds 0.
    h.add_edge(0, 1, road(1, -inf));
    h.add_edge(1, 2, road(1, 0));
    h.add_edge(2, 1, road(1, 0));
    what = refusal([&] { return relaxed_martins(0, -1, h, 0, 0, dist, 5); });
    EXPECT_NE(what.find("cycle 1 -> 2 -> 1 leaves dist undefined"), std::string::npos) << what;
    EXPECT_EQ(refusal([&] { return martins(0, -1, h, 0, 0, dist); }), "");  // strict: covered
}

TEST(RunawaySearch, SearchesThatEndKeepTheirResult) {
    struct Case {
        char const *name;
        std::function<Graph()> network;
        int start, target;
        float limit;
        std::size_t paths;  // of martins with dist alone
    } const cases[] = {
        // Negative values, every cycle of them positive.
        {"no negative cycle", [] {
             // Two paths reach node 2: through node 1 at time 2 with dist -5 + 3 = -2, and
             // directly at time 5 with dist -10. One is earlier, the other lower, so both stay.
             Graph g(3);
             g.add_edge(0, 1, road(1, -5));
             g.add_edge(1, 2, road(1, 3));
             g.add_edge(2, 0, road(1, 3));
             g.add_edge(0, 2, road(5, -10));
             return g;
         }, 0, 2, inf, 2},
        // A timetabled edge on the cycle: the clock passes its last run after three laps.
        {"timetabled cycle", [] {
             // Node 1 is reached at 1, 4 and 7 with dist 0, -1 and -2, hence three paths. The next
             // return to node 0 is at 8, after the last run has left at 6.
             Graph g(2);
             g.add_edge(0, 1, timetabled(0, {0, 3, 6}));
             g.add_edge(1, 0, road(1, -1));
             return g;
         }, 0, 1, inf, 3},
        // The target's label covers every way back into the cycle.
        {"pruned by the target", [] {
             // The target is reached at time 1 with dist -1. Going back gives time 2 with dist -1,
             // which is no better in either value.
             Graph g(2);
             g.add_edge(0, 1, road(1, -1));
             g.add_edge(1, 0, road(1, 0));
             return g;
         }, 0, 1, inf, 1},
        // The start is the target: its label covers the way into the cycle.
        {"covered entrance", [] {
             // The start label has time 0 and dist 0, and stepping to node 1 gives 1 and 5. The
             // cycle beyond, worth -2 a lap, is therefore not entered.
             Graph g(3);
             g.add_edge(0, 1, road(1, 5));
             g.add_edge(1, 2, road(1, -1));
             g.add_edge(2, 1, road(1, -1));
             return g;
         }, 0, 0, inf, 1},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        Graph g = c.network();
        // The path count holds for the strict search with dist alone; the six variants below only
        // have to finish without a refusal.
        EXPECT_EQ(quietly([&] { return martins(c.start, c.target, g, 0, 0, dist); }).size(), c.paths);
        for (auto const &search : all_searches(c.limit)) {
            std::string what = refusal([&] { return search(g, c.start, c.target); });
            EXPECT_EQ(what, "");
        }
    }
    // With a limit of zero a later lap never survives, negative cycle or not.
    Graph g(2);
    g.add_edge(0, 1, road(1, -1));
    g.add_edge(1, 0, road(1, 0));
    std::vector<Path> one = quietly([&] { return relaxed_martins(0, 1, g, 0, 0, dist, 0); });
    ASSERT_EQ(one.size(), 1u);
    // The cost lists time first, then the objectives: 1 second and dist -1 from the single edge.
    EXPECT_EQ(one[0].cost, (std::vector<float>{1, -1}));
}

TEST(RunawaySearch, MemoryGuardEndsTheSearchWithBadAlloc) {
    // A grid whose labels keep coming; the guard is asked every few insertions.
    Graph g(36);
    // Nodes are numbered row by row, six to a row. Steps right and down cost different mixes, but
    // five of each cost 30 seconds, dist 20 and co2 20 in whatever order, so many routes tie.
    for (int v = 0; v < 36; ++v) {
        if (v % 6 < 5) {
            g.add_edge(v, v + 1, road(2, 1, 3));
            g.add_edge(v + 1, v, road(4, 3, 1));
        }
        if (v + 6 < 36) {
            g.add_edge(v, v + 6, road(4, 3, 1));
            g.add_edge(v + 6, v, road(2, 1, 3));
        }
    }
    std::vector<Path> before = quietly([&] { return martins(0, 35, g, 0, 0, dist, co2); });
    ASSERT_FALSE(before.empty());
    // Both hooks are globals shared with the other tests, so their values are kept here and put
    // back after each case.
    double (*saved)() = martins_detail::memory_left;
    std::size_t saved_interval = martins_detail::memory_check_interval;
    struct Case {
        double left;
        bool refused;
    } const cases[] = {{1e6, true}, {200.0 * (1 << 20), true}, {1e12, false}};
    // The hook is a plain function pointer, which a capturing lambda cannot become. A static
    // variable can be read without a capture.
    static double left;
    for (Case const &c : cases) {
        left = c.left;
        martins_detail::memory_left = [] { return left; };
        // A short interval makes this small search reach the guard, which would otherwise be asked
        // too rarely to matter here.
        martins_detail::memory_check_interval = 16;
        bool refused = false;
        testing::internal::CaptureStdout();
        try {
            martins(0, 35, g, 0, 0, dist, co2);
        } catch (std::bad_alloc const &) {
            refused = true;
        }
        testing::internal::GetCapturedStdout();
        // Restored before the expectation and outside the try block, so it happens whether or not
        // the search threw.
        martins_detail::memory_left = saved;
        martins_detail::memory_check_interval = saved_interval;
        EXPECT_EQ(refused, c.refused) << c.left;
    }
    // The same graph object is searched again: an aborted search must leave nothing behind that
    // changes a later result.
    std::vector<Path> after = quietly([&] { return martins(0, 35, g, 0, 0, dist, co2); });
    // An assertion rather than an expectation, since the loop indexes both vectors with the same
    // i.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].nodes, before[i].nodes);
}
