// Graph building: node-set growth, parallel edges, gathering runs on one edge, refusals.
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "graph_wrapper.h"

namespace {

// Targets of v's out-edges, in list order.
std::vector<int> targets(Graph const &g, int v) {
    std::vector<int> out;
    // Parallel edges appear once per copy, so the result shows duplicates as well as order.
    for (auto [ei, ee] = boost::out_edges(v, g.g); ei != ee; ++ei)
        out.push_back(static_cast<int>(boost::target(*ei, g.g)));
    return out;
}

// The timetable stays empty, so the edge has a constant duration and no runs.
Edge walk(float seconds, float distance = 0) {
    Edge e;
    e.duration = Duration(seconds);
    e.distance = distance;
    return e;
}

}  // namespace

TEST(Graph, Construction) {
    EXPECT_EQ(boost::num_vertices(Graph(0).g), 0u);
    Graph g(3);
    EXPECT_EQ(boost::num_vertices(g.g), 3u);
    EXPECT_EQ(count_edges(g.g), 0u);
    EXPECT_THROW(Graph(-1), std::invalid_argument);
}

TEST(Graph, AddEdgeGrowsNodeSetAndKeepsOrder) {
    Graph g(3);
    // Nodes count from 0, so edge 5 to 2 on three nodes needs 5 + 1 = 6 of them; 3 and 4 come
    // along without edges. Further down, 1 to 9 grows the set through its target instead, to 10.
    g.add_edge(5, 2, walk(1));
    EXPECT_EQ(boost::num_vertices(g.g), 6u);
    EXPECT_TRUE(targets(g, 3).empty());
    EXPECT_TRUE(targets(g, 4).empty());
    g.add_edge(5, 0, walk(2));
    g.add_edge(5, 2, walk(3, 7));  // parallel edge
    g.add_edge(5, 5, walk(4));     // loop
    EXPECT_EQ(targets(g, 5), (std::vector<int>{2, 0, 2, 5}));
    EXPECT_EQ(count_edges(g.g), 4u);
    g.add_edge(1, 9, walk(1));
    EXPECT_EQ(boost::num_vertices(g.g), 10u);
}

TEST(Graph, AddEdgeCopiesTheRecord) {
    Graph g;
    Edge e = walk(10);
    e.duration.append(1, 2, "1");
    g.add_edge(0, 1, e);
    // Whatever happens to e from here on, the stored edge must keep its single run and a cost of
    // 0.
    e.cost = 99;
    e.duration.append(3, 4, "1");
    Edge const &stored = g.g[*boost::out_edges(0, g.g).first];
    EXPECT_EQ(stored.cost, 0.0f);
    EXPECT_EQ(stored.duration.timetable.size(), 1u);
    EXPECT_EQ(stored.duration.const_duration, 10);
}

TEST(Graph, PublicTransportEdgeGathersRunsOnFirstEdge) {
    Graph g(3);
    EXPECT_TRUE(g.public_transport_edge(0, 1, 100, 200, "1"));
    // False means that the run joined an edge already there. Runs stay in the order of the calls,
    // 100 before 50, not in order of departure.
    EXPECT_FALSE(g.public_transport_edge(0, 1, 50, 150, "1"));
    ASSERT_EQ(targets(g, 0), std::vector<int>{1});
    Edge const &e = g.g[*boost::out_edges(0, g.g).first];
    ASSERT_EQ(e.duration.timetable.size(), 2u);
    EXPECT_EQ(e.duration.timetable[0].get<0>(), 100);
    EXPECT_EQ(e.duration.timetable[1].get<0>(), 50);
    EXPECT_EQ(e.distance, 0);
    EXPECT_EQ(e.duration.const_duration, -1);
}

TEST(Graph, PublicTransportEdgeChoosesAnyModeAndTheFirstParallelEdge) {
    Graph g(3);
    g.add_edge(1, 2, walk(30, 1));
    g.add_edge(1, 2, walk(40, 2));
    // Two walks already join 1 and 2, so both calls return false and both runs land on the first
    // walk.
    EXPECT_FALSE(g.public_transport_edge(1, 2, 0, 10, "1"));
    EXPECT_FALSE(g.public_transport_edge(1, 2, 20, 30, "1"));
    auto ei = boost::out_edges(1, g.g).first;
    EXPECT_EQ(g.g[*ei].duration.timetable.size(), 2u);
    EXPECT_FLOAT_EQ(g.g[*ei].duration(0, 0), 30);  // constant mode ignores the runs
    ++ei;
    EXPECT_TRUE(g.g[*ei].duration.timetable.empty());
    EXPECT_EQ(count_edges(g.g), 2u);
}

TEST(Graph, PublicTransportEdgeBeyondNodeCountGrows) {
    Graph g(2);
    EXPECT_TRUE(g.public_transport_edge(4, 1, 0, 10, "1"));
    EXPECT_EQ(boost::num_vertices(g.g), 5u);
    EXPECT_EQ(targets(g, 4), std::vector<int>{1});
}

TEST(Graph, RefusedRunLeavesNewEdgeEmpty) {
    Graph g(2);
    // The edge is made before the service string is refused, so the throwing call still leaves
    // four nodes and 0 to 3 without runs. The second refusal, for a run that arrives as it leaves,
    // adds nothing more.
    EXPECT_THROW(g.public_transport_edge(0, 3, 0, 10, "1x"), std::invalid_argument);
    ASSERT_EQ(targets(g, 0), std::vector<int>{3});
    EXPECT_TRUE(g.g[*boost::out_edges(0, g.g).first].duration.timetable.empty());
    EXPECT_EQ(boost::num_vertices(g.g), 4u);
    EXPECT_THROW(g.public_transport_edge(0, 3, 10, 10, "1"), std::invalid_argument);
    EXPECT_TRUE(g.g[*boost::out_edges(0, g.g).first].duration.timetable.empty());
    EXPECT_EQ(count_edges(g.g), 1u);
}

TEST(Graph, NegativeIndicesChangeNothing) {
    Graph g(2);
    g.add_edge(0, 1, walk(1));
    // The valid index 5 would need six nodes, so a count still at 2 shows that both indices are
    // checked before the graph grows.
    EXPECT_THROW(g.add_edge(-1, 5, walk(1)), std::out_of_range);
    EXPECT_THROW(g.add_edge(5, -1, walk(1)), std::out_of_range);
    EXPECT_THROW(g.public_transport_edge(-1, 0, 0, 1, "1"), std::out_of_range);
    EXPECT_THROW(g.public_transport_edge(0, -2, 0, 1, "1"), std::out_of_range);
    EXPECT_EQ(boost::num_vertices(g.g), 2u);
    EXPECT_EQ(count_edges(g.g), 1u);
}

TEST(Graph, OutOfMemoryIsBadAllocWithNoEdge) {
    Graph g(1);
    // This target needs 2147483648 nodes. The failure must come before the edge is stored.
    EXPECT_THROW(g.add_edge(0, 2147483647, walk(1)), std::bad_alloc);
    EXPECT_EQ(count_edges(g.g), 0u);
}
