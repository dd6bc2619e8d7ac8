// One-to-all earliest arrivals: the run taken, sources, limits, skipped edges, routes and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "earliest_arrivals.h"
#include "search_fixtures.h"
#include "timetable_run.h"

namespace {

// Stands for "not reached" in the expected arrivals; it compares equal to itself, so whole vectors
// can be matched with ==.
const float inf = std::numeric_limits<float>::infinity();

// Duration drops any fraction, and a value of 0 or more puts the edge in constant mode, usable at
// every clock and on every day.
Edge constant(float d) {
    Edge e;
    e.duration = Duration(d);
    return e;
}

// Runs keep the order of the list, which matters because the first listed run that fits is taken,
// not the one arriving first. Going through append means each run must start before it arrives, or
// the helper throws.
Edge timetable(std::initializer_list<Time> runs) {
    Edge e;
    for (Time const &t : runs)
        e.duration.append(t.get<0>(), t.get<1>(), t.get<2>().to_string());
    return e;
}

// The rightmost character of days is day 0, so "10" runs on day 1 only and "101" on days 0 and 2.
Time run(float start, float arrival, char const *days) { return Time(start, arrival, Services(std::string(days))); }

Arrival_query query(std::vector<int> sources, float time, int day = 0,
                    double limit = std::numeric_limits<double>::infinity()) {
    Arrival_query q;
    q.sources = sources;
    q.time = time;
    q.day = day;
    q.max_duration = limit;
    return q;
}

}  // namespace

TEST(TakenRun, AgreesWithDurationEvaluationOnRandomTimetables) {
    std::mt19937 rng(7);
    // Both bounds are inclusive.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 2000; ++i) {
        // About one duration in six is constant; runs appended to it below are stored but play no
        // part in its evaluation.
        Duration d = pick(0, 5) == 0 ? Duration(static_cast<float>(pick(0, 9))) : Duration();
        for (int r = pick(0, 4); r > 0; --r) {
            int s = pick(0, 50);
            d.append(static_cast<float>(s), static_cast<float>(s + pick(1, 20)), pick(0, 1) ? "101" : "10");
        }
        // Starts end at 50, so a clock up to 60 also covers timetables whose runs have all left.
        float t = static_cast<float>(pick(0, 60));
        // Reaches past both ends of 0..127, where no run may match.
        int day = pick(-2, 130);
        float got;
        bool usable = arrival_at(d, t, day, got);
        try {
            // Throws No_traffic when nothing fits, which skips the checks below and lands in the
            // catch, where arrival_at must have returned false and taken_run must give -1.
            float expected = d(t, day);
            ASSERT_TRUE(usable);
            EXPECT_EQ(got, expected);
            // taken_run gives an index into the timetable, so there is nothing to look up when the
            // duration is constant.
            if (d.const_duration < 0) {
                EXPECT_EQ(d.timetable[taken_run(d, t, day)].get<1>(), expected);
            }
        } catch (No_traffic const &) {
            EXPECT_FALSE(usable);
            EXPECT_EQ(taken_run(d, t, day), -1);
        }
    }
}

TEST(EarliestArrivals, SmallNetworkCases) {
    // 0 -> 1 walk 10; 1 -> 2 bus whose first listed run leaves at 30 although one at 15 arrives
    // earlier; 0 -> 3 a bus with no run at all; 3 -> 4; 2 -> 2 a loop; 0 -> 2 two parallel walks.
    Graph g(6);
    g.add_edge(0, 1, constant(10));
    g.add_edge(1, 2, timetable({run(30, 35, "1"), run(15, 20, "1"), run(10, 12, "10")}));
    // An edge that can't be used is passed over rather than ending the search: 3 and 4 stay at inf
    // unless 3 is itself a source.
    g.add_edge(0, 3, Edge());
    g.add_edge(3, 4, constant(1));
    g.add_edge(2, 2, constant(0));
    // The slower parallel walk is added first, so the search has to improve on it: leaving at 25,
    // node 2 is reached at 65, not 75.
    g.add_edge(0, 2, constant(50));
    g.add_edge(0, 2, constant(40));
    struct Case {
        Arrival_query q;
        std::vector<float> expected;
    } const cases[] = {
        {query({0}, 0), {0, 10, 35, inf, inf, inf}},
        {query({0}, 0, 1), {0, 10, 12, inf, inf, inf}},  // on day 1 the day-1 run at 10 is first
        {query({0}, 25), {25, 35, 65, inf, inf, inf}},   // too late for the bus
        {query({0, 3}, 0), {0, 10, 35, 0, 1, inf}},      // two sources leave together
        {query({1, 1}, 5), {inf, 5, 35, inf, inf, inf}},
        {query({0}, 0, 0, 35), {0, 10, 35, inf, inf, inf}},  // the limit itself is within
        {query({0}, 0, 0, 34.5), {0, 10, inf, inf, inf, inf}},
        {query({0}, 0, 0, 0), {0, inf, inf, inf, inf, inf}},
        {query({5}, 7), {inf, inf, inf, inf, inf, 7}},
    };
    // One object answers all the queries in turn, so a label left from an earlier one would show
    // up; the last query, from node 5, must find nodes 0 to 4 back at inf.
    Arrival_search reused;
    for (Case const &c : cases) {
        EXPECT_EQ(earliest_arrivals(g, c.q), c.expected) << c.q.time << " day " << c.q.day;
        reused.run(g, c.q);
        EXPECT_EQ(reused.arrival(), c.expected);
    }
}

TEST(EarliestArrivals, MatchesRepeatedRelaxationOnRandomNetworks) {
    // Bellman-Ford style: relax every edge from every settled clock until nothing changes. With
    // evaluations that never go back in time, its fixed point from the earliest clocks is the
    // label-setting result.
    for (unsigned seed = 0; seed < 200; ++seed) {
        Graph g = random_network(seed, 12, 40);
        Arrival_query q = query({static_cast<int>(seed % 12)}, static_cast<float>(seed % 50), seed % 3);
        std::vector<float> best(12, inf);
        best[q.sources[0]] = q.time;
        // Label-correcting from the smallest clock keeps the label-setting semantics.
        std::vector<bool> done(12, false);
        // Each round settles the open node with the smallest clock, found by a plain scan without
        // a queue, and ends once the nodes left are all at inf.
        for (;;) {
            int u = -1;
            for (int v = 0; v < 12; ++v)
                if (!done[v] && best[v] != inf && (u < 0 || best[v] < best[u]))
                    u = v;
            if (u < 0)
                break;
            done[u] = true;
            for (auto [ei, ee] = boost::out_edges(u, g.g); ei != ee; ++ei) {
                int v = static_cast<int>(boost::target(*ei, g.g));
                float a;
                // The order of the tests matters: a has a value only once arrival_at has returned
                // true.
                if (!done[v] && arrival_at(g.g[*ei].duration, best[u], q.day, a) && a < best[v])
                    best[v] = a;
            }
        }
        EXPECT_EQ(earliest_arrivals(g, q), best) << "seed " << seed;
    }
}

TEST(EarliestArrivals, BadQueriesAreRefusedBeforeAnySearch) {
    Graph g(3);
    struct Case {
        Arrival_query q;
        // True where a source index lies outside the graph, false for the other refusals. In {0,
        // 3} the first source is valid, so checking only that one would not be enough.
        bool index_error;
        char const *message;
    } const cases[] = {
        {query({}, 0), false, "no source node given"},
        {query({0, 3}, 0), true, "source node 3 is not a node of the graph (node count 3)"},
        {query({-1}, 0), true, "source node -1 is not a node of the graph (node count 3)"},
        {query({0}, 0, 128), false, "day 128 is outside 0..127"},
        {query({0}, 0, -1), false, "day -1 is outside 0..127"},
        {query({0}, std::nanf("")), false, "start time NaN is not a finite clock time"},
        {query({0}, inf), false, "start time inf is not a finite clock time"},
        {query({0}, 0, 0, -0.5), false, "max_duration -0.5 is negative or NaN"},
        {query({0}, 0, 0, std::nan("")), false, "max_duration NaN is negative or NaN"},
    };
    for (Case const &c : cases)
        expect_refusal([&] { earliest_arrivals(g, c.q); }, c.index_error, c.message);
}

TEST(EarliestRoute, FollowsPredecessorsAndReportsTheDuration) {
    Graph g(4);
    g.add_edge(0, 1, constant(5));
    g.add_edge(1, 2, constant(5));
    // The direct edge takes 11 against 5 + 5 through node 1, so the route must have three nodes.
    // Its cost is the time elapsed, 10, not the arrival clock 110.
    g.add_edge(0, 2, constant(11));
    Path p;
    ASSERT_TRUE(earliest_route(g, 0, 2, 100, 0, p));
    EXPECT_EQ(std::vector<int>(p.nodes.begin(), p.nodes.end()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(p.cost, std::vector<float>{10});
    // Source and target coincide: one node at cost 0, replacing the route p held before.
    ASSERT_TRUE(earliest_route(g, 3, 3, 100, 0, p));
    EXPECT_EQ(std::vector<int>(p.nodes.begin(), p.nodes.end()), std::vector<int>{3});
    EXPECT_EQ(p.cost, std::vector<float>{0});
    EXPECT_FALSE(earliest_route(g, 2, 0, 100, 0, p));
    // Node 4 is one past the last, and a bad target is refused just like a bad source, whereas a
    // valid but unreachable target only gives false.
    EXPECT_THROW(earliest_route(g, 0, 4, 100, 0, p), std::out_of_range);
    EXPECT_THROW(earliest_route(g, -1, 1, 100, 0, p), std::out_of_range);
}

TEST(DescendingDepartures, EachSearchGivesTheArrivalsOfAPlainOne) {
    Descending_departures_search descending;
    Arrival_search plain;
    for (unsigned seed = 0; seed < 60; ++seed) {
        Graph g = fifo_network(seed, 20, 70);
        int day = static_cast<int>(seed % 3);
        ASSERT_TRUE(first_in_first_out(g, day)) << seed;
        for (int source : {0, 7, 19}) {
            descending.start(20);
            // Later to earlier, a clock twice among them; each search against a fresh one.
            for (float t : {300.f, 151.f, 150.f, 150.f, 149.5f, 90.f, 31.f, 30.f, 3.f, 0.f}) {
                descending.run(g, source, t, day);
                Arrival_query q;
                q.sources = {source};
                q.time = t;
                q.day = day;
                plain.run(g, q);
                ASSERT_EQ(descending.arrival(), plain.arrival()) << "seed " << seed << " source " << source << " t " << t;
            }
        }
    }
}

TEST(DescendingDepartures, FirstInFirstOutOnlyWhereNoRunOfTheDayOvertakesOrGoesBack) {
    EXPECT_TRUE(first_in_first_out(fifo_network(3, 10, 40), 0));
    EXPECT_TRUE(first_in_first_out(fifo_network(3, 10, 40, 5), 4));  // the overtaking runs are for day 5
    EXPECT_FALSE(first_in_first_out(fifo_network(3, 10, 40, 5), 5));
    struct Case {
        float start1, arrival1, start2, arrival2;
        bool fifo;
    } cases[] = {
        {0, 10, 5, 10, true},            // arriving together
        {0, 0, 0, 0, true},              // no time at all, twice (as a loaded file may hold)
        {5, 10, 0, 20, false},           // the starts out of order
        {0, 10, 5, 9, false},            // overtaking
        {0, 10, 5, 4, false},            // arriving before it leaves
        {0, std::nanf(""), 5, 9, false},  // a NaN
    };
    for (Case const &c : cases) {
        Graph g(2);
        Edge e;
        // As a loaded file may hold them: append refuses runs that do not arrive after they leave.
        e.duration.timetable.push_back(Time(c.start1, c.arrival1, Services(1)));
        e.duration.timetable.push_back(Time(c.start2, c.arrival2, Services(3)));
        g.add_edge(0, 1, e);
        EXPECT_EQ(first_in_first_out(g, 0), c.fifo) << c.start1 << " " << c.arrival1 << " " << c.start2 << " " << c.arrival2;
    }
}
