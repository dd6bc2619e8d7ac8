// Arrival profiles against every whole-number departure of the window, and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arrival_profile.h"
#include "earliest_arrivals.h"
#include "search_fixtures.h"

namespace {

// The time of the shortest route over constant edges alone (a journey that may leave at any time),
// by relaxing every edge until nothing changes; +infinity where there is none.
float constant_route(Graph const &graph, int source, int target) {
    std::vector<float> time(boost::num_vertices(graph.g), std::numeric_limits<float>::infinity());
    time[static_cast<std::size_t>(source)] = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (auto [ei, ee] = boost::edges(graph.g); ei != ee; ++ei) {
            int c = graph.g[*ei].duration.const_duration;
            std::size_t u = boost::source(*ei, graph.g), v = boost::target(*ei, graph.g);
            if (c >= 0 && time[u] + static_cast<float>(c) < time[v]) {
                time[v] = time[u] + static_cast<float>(c);
                changed = true;
            }
        }
    }
    return time[static_cast<std::size_t>(target)];
}

}  // namespace

TEST(ArrivalProfile, HoldsTheLatestDepartureOfEachArrivalThatNoLaterDepartureBeats) {
    Arrival_search search;
    int compared = 0, journeys = 0, walks = 0;
    for (unsigned seed = 0; seed < 80; ++seed) {
        Graph g = fifo_network(seed, 15, 50);
        int day = static_cast<int>(seed % 3);
        for (int target = 1; target < 15; target += 3) {
            float walk = constant_route(g, 0, target);
            Profile_query q;
            q.target = target;
            q.start = 5;
            q.end = 180;
            q.day = day;
            // Every whole-number departure (the runs' starts and the constant times are whole), latest
            // first: a departure is kept where it arrives earlier than every later one and than the
            // constant edges alone.
            std::vector<std::pair<float, float>> expected;
            float best = std::numeric_limits<float>::infinity();
            for (int t = 179; t >= 5; --t) {
                Arrival_query one;
                one.sources = {0};
                one.time = static_cast<float>(t);
                one.day = day;
                search.run(g, one);
                float a = search.arrival()[static_cast<std::size_t>(target)];
                if (a < best && a < static_cast<float>(t) + walk) {
                    expected.insert(expected.begin(), {static_cast<float>(t), a});
                    best = a;
                }
            }
            EXPECT_EQ(arrival_profile(g, q), expected) << "seed " << seed << " target " << target;
            ++compared;
            walks += !std::isinf(walk);
            journeys += static_cast<int>(expected.size());
        }
    }
    EXPECT_GT(compared, 300);
    EXPECT_GT(walks, 50);  // targets that constant edges alone reach too
    EXPECT_GT(journeys, compared * 3 / 2);  // many profiles hold several journeys
}

TEST(ArrivalProfile, TheRunsStartsLessTheWalkBeforeThem) {
    // 0 -> 1 a 5-unit walk, then runs 10 -> 15, 20 -> 26 and 30 -> 40 to node 2.
    Graph g(3);
    Edge walk;
    walk.duration = Duration(5);
    g.add_edge(0, 1, walk);
    Edge ride;
    ride.duration.append(10, 15, "1");
    ride.duration.append(20, 26, "1");
    ride.duration.append(30, 40, "1");
    g.add_edge(1, 2, ride);
    Profile_query q;
    q.target = 2;
    q.start = 0;
    q.end = 100;
    EXPECT_EQ(arrival_profile(g, q), (std::vector<std::pair<float, float>>{{5, 15}, {15, 26}, {25, 40}}));
    q.start = 5.5f;  // the first departure is before the window
    q.end = 25;      // and the last one is its end
    EXPECT_EQ(arrival_profile(g, q), (std::vector<std::pair<float, float>>{{15, 26}}));
    q.day = 1;  // no run on day 1
    EXPECT_EQ(arrival_profile(g, q), (std::vector<std::pair<float, float>>{}));
}

TEST(ArrivalProfile, BadQueriesAndOvertakingRunsAreRefused) {
    Graph g(3);
    Edge e;
    e.duration.append(0, 200, "11");
    e.duration.append(10, 20, "10");  // overtakes the first on day 1
    g.add_edge(1, 2, e);
    Profile_query good;
    good.target = 2;
    good.end = 60;
    EXPECT_EQ(arrival_profile(g, good), (std::vector<std::pair<float, float>>{}));
    struct Case {
        void (*change)(Profile_query &);
        bool index_error;
        char const *message;
    } cases[] = {
        {[](Profile_query &p) { p.day = 1; }, false,
         "an arrival profile needs timetables whose runs on day 1 neither overtake one another nor arrive before "
         "they leave; those of edge 1 -> 2 do"},
        {[](Profile_query &p) { p.end = 0; }, false,
         "the window from 0 to 0 holds no departure (its end must be after its start)"},
        {[](Profile_query &p) { p.start = std::nanf(""); }, false, "window start NaN is not a finite clock time"},
        {[](Profile_query &p) { p.day = -1; }, false, "day -1 is outside 0..127"},
        {[](Profile_query &p) { p.source = 3; }, true, "source node 3 is not a node of the graph (node count 3)"},
        {[](Profile_query &p) { p.target = -1; }, true, "target node -1 is not a node of the graph (node count 3)"},
    };
    for (Case const &c : cases) {
        Profile_query p = good;
        c.change(p);
        expect_refusal([&] { arrival_profile(g, p); }, c.index_error, c.message);
    }
}
