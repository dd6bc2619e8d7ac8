// Earliest-arrival reachability: stopping at the target, No_traffic, black targets, bad sources.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "graph_wrapper.h"

namespace {

void road(Graph &g, int u, int v, float seconds) {
    Edge e;
    e.duration = Duration(seconds);
    g.add_edge(u, v, e);
}

// An edge that throws No_traffic whenever it is evaluated.
void dead(Graph &g, int u, int v) { g.add_edge(u, v, Edge()); }

}  // namespace

TEST(Dijkstra, Reachability) {
    Graph g(5);
    road(g, 0, 1, 10);
    road(g, 1, 2, 10);
    road(g, 2, 0, 10);
    road(g, 3, 0, 1);  // 3 and 4 cannot be reached from 0
    struct Case {
        int source, target;
        bool reached;
    } const cases[] = {{0, 2, true}, {0, 0, true}, {0, 3, false}, {0, 4, false},
                       {0, -1, false}, {0, 5, false}, {0, 1000, false}, {3, 2, true}};
    for (Case const &c : cases)
        EXPECT_EQ(g.dijkstra(c.source, c.target), c.reached) << c.source << " -> " << c.target;
}

TEST(Dijkstra, SourceEqualToTargetEvaluatesNothing) {
    Graph g(2);
    dead(g, 0, 1);
    EXPECT_TRUE(g.dijkstra(0, 0));
    EXPECT_THROW(g.dijkstra(0, 1), No_traffic);
}

TEST(Dijkstra, NoTrafficEndsTheSearchEvenWhenTargetIsReachable) {
    // 1 (at 30010) is expanded before the target 3 (at 30020); its dead edge ends the call.
    Graph g(4);
    road(g, 0, 1, 10);
    road(g, 0, 3, 20);
    dead(g, 1, 2);
    EXPECT_THROW(g.dijkstra(0, 3), No_traffic);
    // A target settled first stops the search before the dead edge is seen.
    EXPECT_TRUE(g.dijkstra(0, 1));
    // A run that leaves before the clock at its source is as dead as no run at all.
    Graph late(4);
    road(late, 0, 1, 10);
    road(late, 0, 3, 20);
    late.public_transport_edge(1, 2, 30005, 30006, "1");
    EXPECT_THROW(late.dijkstra(0, 3), No_traffic);
}

TEST(Dijkstra, EdgesIntoBlackNodesAreNeverEvaluated) {
    Graph g(3);
    road(g, 0, 1, 10);
    dead(g, 1, 0);  // 0 is black when 1 is expanded
    road(g, 1, 2, 10);
    EXPECT_TRUE(g.dijkstra(0, 2));
    EXPECT_FALSE(g.dijkstra(0, -1));
    // A node turns black only after its own out-edges, so a loop on it is evaluated.
    dead(g, 2, 2);
    EXPECT_THROW(g.dijkstra(0, -1), No_traffic);
}

TEST(Dijkstra, LoopThatLowersItsOwnNodeLeavesTheQueueIntact) {
    // A file may hold a run arriving before it departs. The loop lowers node 0 (already out of
    // the queue) to 10, and its next edge is evaluated at that clock.
    Graph g(2);
    Edge loop;
    loop.duration.timetable.push_back(Time(30000, 10, Services(1)));
    g.add_edge(0, 0, loop);
    g.public_transport_edge(0, 1, 20, 30, "1");
    EXPECT_TRUE(g.dijkstra(0, 1));
}

TEST(Dijkstra, DecreaseKeyReordersTheQueue) {
    // 1 is queued at 30100, then lowered to 30020 through 2: it must leave the queue before the
    // target (30050), so its dead edge is evaluated and ends the call.
    Graph g(5);
    road(g, 0, 1, 100);
    road(g, 0, 2, 10);
    road(g, 0, 4, 50);
    road(g, 2, 1, 10);
    dead(g, 1, 3);
    EXPECT_THROW(g.dijkstra(0, 4), No_traffic);
    // Without the shortcut, 1 stays behind the target.
    Graph h(5);
    road(h, 0, 1, 100);
    road(h, 0, 2, 10);
    road(h, 0, 4, 50);
    dead(h, 1, 3);
    EXPECT_TRUE(h.dijkstra(0, 4));
}

TEST(Dijkstra, TimetabledEdgeFromTheSourceRunsFromClock30000OnDay0) {
    struct Case {
        float start;
        char const *services;
        bool reached;  // false: No_traffic
    } const cases[] = {{30000, "1", true},     {30001.5f, "01", true}, {29999, "1", false},
                       {30000, "10", false},   {30000, "", false}};
    for (Case const &c : cases) {
        Graph g(2);
        g.public_transport_edge(0, 1, c.start, c.start + 60, c.services);
        if (c.reached)
            EXPECT_TRUE(g.dijkstra(0, 1)) << c.start << " " << c.services;
        else
            EXPECT_THROW(g.dijkstra(0, 1), No_traffic) << c.start << " " << c.services;
    }
}

TEST(Dijkstra, SourceThatIsNotANodeIsRefused) {
    Graph g(3);
    dead(g, 0, 1);
    Graph empty(0);
    struct Case {
        Graph *graph;
        int source;
    } const cases[] = {{&g, -1}, {&g, 3}, {&g, 2147483647}, {&empty, 0}};
    for (Case const &c : cases) {
        try {
            c.graph->dijkstra(c.source, 0);
            ADD_FAILURE() << "no exception for source " << c.source;
        } catch (std::out_of_range const &e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.source)), std::string::npos)
                << e.what();
        }
    }
}
