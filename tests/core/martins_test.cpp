// Multi-criteria searches: progress line, result paths, relaxed limits, front ends, and a
// brute-force check of the Pareto set on random graphs.
#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph_wrapper.h"
#include "martins_core.h"

namespace {

// As a relaxed limit this switches relaxing off: no finite quotient of time lost to gain reaches
// it, so the relaxed search must agree with the strict one.
float const inf = std::numeric_limits<float>::infinity();

// Builds an edge with a constant duration and no timetable. Attributes without a parameter keep
// the defaults of Edge until a test sets them.
Edge road(float seconds, float distance = 0, float co2 = 0) {
    Edge e;
    e.duration = Duration(seconds);
    e.distance = distance;
    e.co2 = co2;
    return e;
}

struct Result {
    std::vector<Path> paths;
    std::string out, err;
};

// Runs one search with both output streams redirected, so a test can compare the exact text. The
// captures are also ended on the exception path, because gtest allows one capturer per stream and
// the next capture would abort the test program.
Result capture(std::function<std::vector<Path>()> search) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Result r;
    try {
        r.paths = search();
    } catch (...) {
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        throw;
    }
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Copies the route into a vector of int so that it can be compared with a literal list, whatever
// container Path uses.
std::vector<int> nodes(Path const &p) { return std::vector<int>(p.nodes.begin(), p.nodes.end()); }

// Two routes 0-1-3 and 0-2-3 with the same arrival; the one through 2 reaches 3 first.
Graph diamond(float via1_distance, float via2_distance) {
    Graph g(4);
    g.add_edge(0, 1, road(10, via1_distance));
    g.add_edge(0, 2, road(5, 0));
    g.add_edge(1, 3, road(10, 0));
    g.add_edge(2, 3, road(15, via2_distance));
    return g;
}

}  // namespace

// The clock starts at 1000 but the expected time is 20, so the first cost is the time spent and
// not the arrival time.
TEST(Martins, ProgressLineAndPaths) {
    Graph g = diamond(1, 7);
    Result r = capture([&] { return martins(0, 3, g, 1000, 0, dist); });
    EXPECT_EQ(r.out, "Running martins from 0 to 3. Total nodes: 4, total edges: 4\n");
    EXPECT_EQ(r.err, "");
    // (20, 7) reaches 3 first, (20, 1) then strictly dominates and erases it.
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0].cost, (std::vector<float>{20, 1}));
    EXPECT_EQ(nodes(r.paths[0]), (std::vector<int>{0, 1, 3}));
    // The size of a path counts its nodes, here three, not its two edges.
    EXPECT_EQ(r.paths[0].size(), 3u);
}

// Both routes cost (20, 3). Node 2 is settled at time 5 and node 1 at time 10, so the route
// through 2 puts its label on node 3 first, and the later equal label counts as covered. This must
// hold with and without an objective.
TEST(Martins, EqualVectorsKeepTheFirstToReachTheTarget) {
    Graph g = diamond(3, 3);
    for (int objectives = 0; objectives < 2; ++objectives) {
        Result r = capture([&] {
            return objectives ? martins(0, 3, g, 0, 0, dist) : martins(0, 3, g, 0, 0);
        });
        ASSERT_EQ(r.paths.size(), 1u);
        EXPECT_EQ(nodes(r.paths[0]), (std::vector<int>{0, 2, 3}));
        EXPECT_EQ(r.paths[0].cost.size(), 1u + objectives);
        EXPECT_EQ(r.paths[0].cost[0], 20);
    }
}

// Node 3 has no incoming edge, so it yields an empty result and not an error. Target -1 means no
// target: the search is accepted and announced, but returns no path. A start that is also the
// target yields the route of that single node.
TEST(Martins, StartTargetUnreachableAndNoTarget) {
    Graph g(5);
    g.add_edge(0, 1, road(10, 2));
    g.add_edge(1, 0, road(10, 0));
    g.add_edge(1, 2, road(10, 0));
    g.add_edge(4, 0, road(1, 0));
    struct Case {
        int start, target;
        std::vector<std::vector<int>> routes;
        char const *line;
    } const cases[] = {
        {0, 0, {{0}}, "Running martins from 0 to 0. Total nodes: 5, total edges: 4\n"},
        {0, 3, {}, "Running martins from 0 to 3. Total nodes: 5, total edges: 4\n"},
        {0, -1, {}, "Running martins from 0 to -1. Total nodes: 5, total edges: 4\n"},
        {4, 2, {{4, 0, 1, 2}}, "Running martins from 4 to 2. Total nodes: 5, total edges: 4\n"},
    };
    for (Case const &c : cases) {
        Result r = capture([&] { return martins(c.start, c.target, g, 500, 3, dist); });
        EXPECT_EQ(r.out, c.line);
        ASSERT_EQ(r.paths.size(), c.routes.size()) << c.start << " -> " << c.target;
        for (std::size_t i = 0; i < c.routes.size(); ++i)
            EXPECT_EQ(nodes(r.paths[i]), c.routes[i]);
    }
    // The empty route costs zero in all three criteria. The cycle 1-0-1 costs (20, 2, 0), which
    // the zero vector covers, so it adds no second path.
    Result same = capture([&] { return martins(1, 1, g, 500, 3, dist, co2); });
    ASSERT_EQ(same.paths.size(), 1u);
    EXPECT_EQ(same.paths[0].cost, (std::vector<float>{0, 0, 0}));
}

// A path is identified by its cost vector, not by its nodes: (10, 5) and (20, 1) use different
// edges between the same two nodes and both survive, fastest first.
TEST(Martins, ParallelEdgesGiveSameNodesDifferentCosts) {
    Graph g(2);
    g.add_edge(0, 1, road(10, 5));
    g.add_edge(0, 1, road(20, 1));
    g.add_edge(0, 1, road(30, 5));  // covered by the first
    Result r = capture([&] { return martins(0, 1, g, 0, 0, dist); });
    ASSERT_EQ(r.paths.size(), 2u);
    EXPECT_EQ(r.paths[0].cost, (std::vector<float>{10, 5}));
    EXPECT_EQ(r.paths[1].cost, (std::vector<float>{20, 1}));
    EXPECT_EQ(nodes(r.paths[0]), nodes(r.paths[1]));
}

TEST(Martins, TimetabledEdgeWithoutRunIsSkippedForThatLabel) {
    Graph g(2);
    g.public_transport_edge(0, 1, 10, 20, "01");  // day 0 only
    g.add_edge(0, 1, road(100));
    struct Case {
        int start_time, day;
        // Waiting counts as travel time. The run leaves at 10 and arrives at 20, so starting at 0
        // costs 20 and starting at 10 still catches it and costs 10. Starting at 11 misses it,
        // which leaves the road of 100. A day without a run has the same effect.
        float duration;
    } const cases[] = {{0, 0, 20}, {10, 0, 10}, {11, 0, 100}, {0, 1, 100}, {0, 30000, 100}};
    for (Case const &c : cases) {
        Result r = capture([&] { return martins(0, 1, g, c.start_time, c.day); });
        ASSERT_EQ(r.paths.size(), 1u);
        EXPECT_EQ(r.paths[0].cost[0], c.duration) << c.start_time << " day " << c.day;
    }
    // The four-argument form is day 30000.
    Result r = capture([&] { return martins(0, 1, g, 0); });
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0].cost[0], 100);
}

TEST(Martins, DurationIsFormedFromTheFloatStartTime) {
    // 16777217 becomes 16777216 as a float, so the clock starts there.
    Graph g(2);
    // The arrival is 16777218, which a float holds exactly. Subtracting the float start gives 2,
    // while subtracting the integer start would give 1.
    g.add_edge(0, 1, road(2));
    Result r = capture([&] { return martins(0, 1, g, 16777217, 0); });
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0].cost[0], 2);
}

// Two identical edges in a row make each total twice the attribute of one edge. There is a single
// route, so the limits of 1 in the relaxed calls have nothing to remove and only the order of the
// criteria is tested.
TEST(Martins, ObjectivesFollowArgumentOrder) {
    Graph g(3);
    Edge e = road(10, 1, 5);
    // The attributes all differ, so a total shows which one was read: 12 can only be line_change
    // and 8 only cost. Equal values would hide a swap.
    e.elevation = 2;
    e.mode_change = 3;
    e.cost = 4;
    e.line_change = 6;
    g.add_edge(0, 1, e);
    g.add_edge(1, 2, e);
    struct Case {
        std::function<std::vector<Path>()> search;
        std::vector<float> cost;
    } const cases[] = {
        {[&] { return martins(0, 2, g, 0, 0, dist, co2); }, {20, 2, 10}},
        {[&] { return martins(0, 2, g, 0, 0, co2, dist); }, {20, 10, 2}},
        {[&] { return martins(0, 2, g, 0, 0, co2, co2); }, {20, 10, 10}},
        {[&] { return martins(0, 2, g, 0, 0, line_change, cost, mode_change); }, {20, 12, 8, 6}},
        {[&] { return martins(0, 2, g, 0, 0, elevation); }, {20, 4}},
        {[&] { return relaxed_martins(0, 2, g, 0, 0, co2, 1, dist, 1); }, {20, 10, 2}},
        {[&] { return relaxed_martins(0, 2, g, 0, 0, dist, 1, dist, 1, co2, 1); },
         {20, 2, 2, 10}},
    };
    for (Case const &c : cases) {
        Result r = capture(c.search);
        ASSERT_EQ(r.paths.size(), 1u);
        EXPECT_EQ(r.paths[0].cost, c.cost);
        // The relaxed front ends print the same line as the strict ones, including the name
        // martins.
        EXPECT_EQ(r.out, "Running martins from 0 to 2. Total nodes: 3, total edges: 2\n");
    }
}

// The array lists the objectives in the order of their enumerator values. Each offset is four
// bytes, one float, after the previous one, so co2 as the last is at 20.
TEST(Martins, ObjectiveOffsets) {
    Objective const all[] = {dist, elevation, mode_change, cost, line_change, co2};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(objective_offset(all[k]), 4 * k);
}

TEST(Martins, CoreReadsAttributesByOffsetAndRefusesOthers) {
    Graph g(2);
    Edge e = road(10, 1, 5);
    e.line_change = 7;
    g.add_edge(0, 1, e);
    Martins_stats stats;
    testing::internal::CaptureStdout();
    std::vector<Path> paths =
        martins_core<3>(0, 1, g, 0, 0, {16, 20}, Strict_dominance(), &stats);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].cost, (std::vector<float>{10, 7, 5}));
    // One label is settled at the start and one at the target.
    EXPECT_EQ(stats.settled, 2u);
    // Each list breaks one rule: 24 lies past the last attribute, -4 before the first, 2 is not a
    // multiple of four, and the last has two offsets where two criteria allow one.
    std::vector<int> const refused[] = {{24}, {-4}, {2}, {0, 4}};
    for (auto const &offsets : refused) {
        testing::internal::CaptureStdout();
        EXPECT_THROW(martins_core<2>(0, 1, g, 0, 0, offsets, Strict_dominance()),
                     std::invalid_argument);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

// Valid objectives are 0 to 5, so 6 and 7 are the first two past the end. The bad value is tried
// in first, second and third position, and it must be reported before the progress line is
// printed.
TEST(Martins, UnknownObjectiveStopsBeforeTheSearch) {
    Graph g(2);
    g.add_edge(0, 1, road(1));
    Objective bad = static_cast<Objective>(7), six = static_cast<Objective>(6);
    std::function<std::vector<Path>()> const calls[] = {
        [&] { return martins(0, 1, g, 0, 0, bad); },
        [&] { return martins(0, 1, g, 0, 0, dist, co2, six); },
        [&] { return relaxed_martins(0, 1, g, 0, 0, dist, 1, bad, 1); },
    };
    for (auto const &call : calls) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Stays empty if nothing is thrown, which makes the check on the message fail.
        std::string what;
        try {
            call();
        } catch (std::invalid_argument const &e) {
            what = e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown objective...\n");
        EXPECT_TRUE(what == "unknown objective 7" || what == "unknown objective 6") << what;
    }
}

// A target of -1 is allowed but a start of -1 is not, and -2 is refused as a target. In the empty
// graph even start 0 is out of range, so the message has to name 0 and not the permitted target
// -1.
TEST(Martins, NodesOutsideTheGraphAreRefusedBeforeTheLine) {
    Graph g(3);
    Graph empty(0);
    struct Case {
        Graph *graph;
        int start, target, named;
    } const cases[] = {{&g, -1, 0, -1}, {&g, 3, 0, 3},   {&g, 0, 3, 3},
                       {&g, 0, -2, -2}, {&empty, 0, -1, 0}};
    for (Case const &c : cases) {
        testing::internal::CaptureStdout();
        std::string what;
        try {
            martins(c.start, c.target, *c.graph, 0, 0);
        } catch (std::out_of_range const &e) {
            what = e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The spaces around the number keep 3 from matching inside a longer number such as 13 or
        // -3.
        EXPECT_NE(what.find(" " + std::to_string(c.named) + " "), std::string::npos) << what;
    }
}

// A relaxed label may erase one that is better in distance if the extra time per unit saved
// reaches the limit, so the limit decides how much of the Pareto set is left.
TEST(RelaxedMartins, LimitsThinTheResult) {
    // Candidates at the target, in out-edge order: (160, 44), (130, 45), (100, 50).
    Graph g(2);
    g.add_edge(0, 1, road(160, 44));
    g.add_edge(0, 1, road(130, 45));
    g.add_edge(0, 1, road(100, 50));
    auto costs = [](std::vector<Path> const &paths) {
        std::vector<std::vector<float>> out;
        for (Path const &p : paths)
            out.push_back(p.cost);
        return out;
    };
    typedef std::vector<std::vector<float>> costs_t;
    // Limit 10: (130, 45) erases (160, 44) (30 / 1 >= 10); (100, 50) keeps (130, 45) (30 / 5 = 6).
    EXPECT_EQ(costs(capture([&] { return relaxed_martins(0, 1, g, 0, 0, dist, 10); }).paths),
              (costs_t{{100, 50}, {130, 45}}));
    // With limit 0 any saving that costs extra time is too dear, so the fastest label removes both
    // others.
    EXPECT_EQ(costs(capture([&] { return relaxed_martins(0, 1, g, 0, 0, dist, 0); }).paths),
              (costs_t{{100, 50}}));
    // The edges were added slowest first, yet the paths come back by ascending time.
    costs_t all{{100, 50}, {130, 45}, {160, 44}};
    EXPECT_EQ(costs(capture([&] { return relaxed_martins(0, 1, g, 0, 0, dist, inf); }).paths), all);
    EXPECT_EQ(costs(capture([&] { return martins(0, 1, g, 0, 0, dist); }).paths), all);

    // In the opposite order (160, 44) is rejected on arrival: against (100, 50), 60 / 6 = 10.
    Graph h(2);
    h.add_edge(0, 1, road(100, 50));
    h.add_edge(0, 1, road(130, 45));
    h.add_edge(0, 1, road(160, 44));
    EXPECT_EQ(costs(capture([&] { return relaxed_martins(0, 1, h, 0, 0, dist, 10); }).paths),
              (costs_t{{100, 50}, {130, 45}}));
    EXPECT_EQ(capture([&] { return relaxed_martins(0, 1, h, 0, 0, dist, 10); }).out,
              "Running martins from 0 to 1. Total nodes: 2, total edges: 3\n");
}

namespace {

// Keeps the endpoints beside the edge, so that the brute-force check can walk a plain list and
// does not depend on how Graph stores or visits its edges.
struct Random_edge {
    int u, v;
    Edge e;
};

// Cost vector of one edge for the chosen objectives, time first.
std::vector<float> edge_cost(Edge const &e, std::vector<Objective> const &objs) {
    // The objective is used as an index below, so this order must match the enumerator values. A
    // new objective needs an entry here as well.
    float const attrs[] = {e.distance, e.elevation, e.mode_change, e.cost, e.line_change, e.co2};
    std::vector<float> c{static_cast<float>(e.duration.const_duration)};
    for (Objective o : objs)
        c.push_back(attrs[o]);
    return c;
}

// True for equal vectors too, so callers that need real dominance must rule out equality
// themselves. Both vectors must have the same length.
bool dominates_or_equal(std::vector<float> const &a, std::vector<float> const &b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] > b[i])
            return false;
    return true;
}

// Cost vectors of all simple paths from u to target.
void simple_paths(std::vector<Random_edge> const &edges, std::vector<Objective> const &objs,
                  int u, int target, std::vector<bool> &on_path, std::vector<float> &cost,
                  std::vector<std::vector<float>> &out) {
    // A path ends at its first arrival at the target. Simple paths are enough for the comparison
    // because no edge cost is negative: removing a cycle can't make a vector worse.
    if (u == target) {
        out.push_back(cost);
        return;
    }
    on_path[u] = true;
    for (Random_edge const &re : edges) {
        // The current node is already marked, so this also skips edges from a node to itself.
        if (re.u != u || on_path[re.v])
            continue;
        std::vector<float> c = edge_cost(re.e, objs), saved = cost;
        for (std::size_t i = 0; i < c.size(); ++i)
            cost[i] += c[i];
        simple_paths(edges, objs, re.v, target, on_path, cost, out);
        // The running total is shared by the whole recursion. Restoring the saved copy, rather
        // than subtracting, leaves the next edge with exactly the cost of reaching u.
        cost = saved;
    }
    // Unmarking lets other branches pass through u. Without it, paths that reach u by another
    // route would be lost.
    on_path[u] = false;
}

// Compares each vector with all others. Equal vectors don't beat each other, or two paths with the
// same cost would both vanish; the set then merges them into one. Of (20, 7), (20, 1) and (20, 1),
// one (20, 1) remains.
std::set<std::vector<float>> pareto(std::vector<std::vector<float>> const &all) {
    std::set<std::vector<float>> front;
    for (auto const &v : all) {
        bool beaten = false;
        for (auto const &w : all)
            if (w != v && dominates_or_equal(w, v))
                beaten = true;
        if (!beaten)
            front.insert(v);
    }
    return front;
}

// Some choice of parallel edges along `nodes` sums to `cost`.
bool is_walk(std::vector<Random_edge> const &edges, std::vector<Objective> const &objs,
             std::vector<int> const &nodes, std::size_t i, std::vector<float> cost) {
    // At the last node the remainder must be exactly zero. Comparing floats with == works here
    // because the costs are sums of small whole numbers. The list must not be empty, which the
    // caller asserts first.
    if (i + 1 == nodes.size())
        return std::all_of(cost.begin(), cost.end(), [](float x) { return x == 0; });
    for (Random_edge const &re : edges) {
        if (re.u != nodes[i] || re.v != nodes[i + 1])
            continue;
        std::vector<float> c = edge_cost(re.e, objs), rest = cost;
        for (std::size_t k = 0; k < c.size(); ++k)
            rest[k] -= c[k];
        // The remainder is passed by value, so a failed choice among parallel edges leaves cost
        // intact for the next one.
        if (is_walk(edges, objs, nodes, i + 1, rest))
            return true;
    }
    return false;
}

// Without objectives there is no limit to pass, so relaxed has no effect and martins runs.
// Otherwise all limits are infinite, which should give the strict result. The list may hold at
// most three objectives.
std::vector<Path> run(bool relaxed, Graph &g, int s, int t, std::vector<Objective> const &o) {
    int const start_time = 1000, day = 0;
    switch (o.size()) {
    case 0:
        return martins(s, t, g, start_time, day);
    case 1:
        return relaxed ? relaxed_martins(s, t, g, start_time, day, o[0], inf)
                       : martins(s, t, g, start_time, day, o[0]);
    case 2:
        return relaxed ? relaxed_martins(s, t, g, start_time, day, o[0], inf, o[1], inf)
                       : martins(s, t, g, start_time, day, o[0], o[1]);
    default:
        return relaxed ? relaxed_martins(s, t, g, start_time, day, o[0], inf, o[1], inf, o[2], inf)
                       : martins(s, t, g, start_time, day, o[0], o[1], o[2]);
    }
}

}  // namespace

TEST(MartinsProperty, ParetoSetOfRandomGraphsMatchesBruteForce) {
    // One capture spans all seeds and swallows the progress line of each search.
    testing::internal::CaptureStdout();
    std::size_t several = 0;
    for (unsigned seed = 1; seed <= 500; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        int n = pick(2, 7), m = pick(2 * n, 4 * n);
        Graph g(n);
        std::vector<Random_edge> edges;
        for (int i = 0; i < m; ++i) {
            // Values in braces are evaluated from left to right, so a seed gives the same edge
            // every time. Edges from a node to itself and edges of duration 0 can occur.
            Random_edge re{pick(0, n - 1), pick(0, n - 1), road(static_cast<float>(pick(0, 6)))};
            float *attrs[] = {&re.e.distance, &re.e.elevation, &re.e.mode_change,
                              &re.e.cost,     &re.e.line_change, &re.e.co2};
            for (float *a : attrs)
                *a = static_cast<float>(pick(0, 4));
            g.add_edge(re.u, re.v, re.e);
            edges.push_back(re);
        }
        std::vector<Objective> objs;
        for (int k = pick(0, 3); k > 0; --k)
            objs.push_back(static_cast<Objective>(pick(0, 5)));
        // Adding 1 to n - 1 modulo n reaches every node except s: with n = 4, s = 3 and a draw of
        // 2, t is 1.
        int s = pick(0, n - 1), t = (s + pick(1, n - 1)) % n;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", objectives " << objs.size());

        std::vector<std::vector<float>> all;
        std::vector<bool> on_path(n, false);
        std::vector<float> zero(objs.size() + 1, 0);
        simple_paths(edges, objs, s, t, on_path, zero, all);

        std::vector<Path> found = run(false, g, s, t, objs);
        std::set<std::vector<float>> costs;
        for (Path const &p : found) {
            costs.insert(p.cost);
            std::vector<int> route = nodes(p);
            ASSERT_FALSE(route.empty());
            EXPECT_EQ(route.front(), s);
            EXPECT_EQ(route.back(), t);
            EXPECT_TRUE(is_walk(edges, objs, route, 0, p.cost));
        }
        // The set merges equal vectors, so a smaller size means that the search returned the same
        // cost twice.
        EXPECT_EQ(costs.size(), found.size()) << "duplicate cost vectors";
        EXPECT_EQ(costs, pareto(all));
        several += found.size() > 1;

        // With infinite limits the relaxed search must return the same paths in the same order. If
        // no objective was drawn, this repeats the strict search on the same graph and shows that
        // the first run left nothing behind that changes the result.
        std::vector<Path> relaxed = run(!objs.empty(), g, s, t, objs);
        ASSERT_EQ(relaxed.size(), found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(relaxed[i].cost, found[i].cost);
            EXPECT_EQ(relaxed[i].nodes, found[i].nodes);
        }
    }
    testing::internal::GetCapturedStdout();
    // Guards the test itself: if nearly every graph had one best path, the comparisons would say
    // little about keeping several labels.
    EXPECT_GT(several, 50u);  // the graphs are not all trivial
}
