// Travel-time matrices: the same rows for every thread count, and checks before any thread starts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "earliest_arrivals.h"
#include "search_fixtures.h"
#include "travel_time_matrix.h"

TEST(TravelTimeMatrix, RowsAreOneToAllSearchesWhateverTheThreads) {
    for (unsigned seed = 0; seed < 40; ++seed) {
        Graph g = random_network(seed, 30, 120);
        Matrix_query q;
        for (int v = 0; v < 30; v += 2)
            q.origins.push_back(v);
        q.origins.push_back(0);  // an origin twice
        q.destinations = {29, 0, 3, 3, 17};
        q.time = 20;
        q.day = static_cast<int>(seed % 3);
        std::vector<double> expected;
        // Expected values are laid out row by row: one row per origin in the order given, repeats
        // included, and within it one value per destination. The 16 origins and 5 destinations
        // make 80 values.
        for (int o : q.origins) {
            Arrival_query one;
            one.sources = {o};
            one.time = q.time;
            one.day = q.day;
            std::vector<float> a = earliest_arrivals(g, one);
            for (int d : q.destinations)
                expected.push_back(static_cast<double>(a[d]) - q.time);
        }
        // With 16 rows, 7 threads cannot share them evenly and 64 outnumber them; the result must
        // still equal the one-thread result exactly, order included.
        for (unsigned threads : {1u, 2u, 7u, 64u, 0u}) {
            q.threads = threads;
            EXPECT_EQ(travel_time_matrix(g, q), expected) << "seed " << seed << ", " << threads << " threads";
        }
    }
}

TEST(TravelTimeMatrix, BadQueriesThrowBeforeAnySearch) {
    Graph g(4);
    Matrix_query empty;
    empty.destinations = {0};
    expect_refusal([&] { travel_time_matrix(g, empty); }, false, "no origin node given");
    Matrix_query bad_destination;
    bad_destination.origins = {0, 1};
    // Nodes run from 0 to 3, so 4 is the first index past the end.
    bad_destination.destinations = {1, 4};
    expect_refusal([&] { travel_time_matrix(g, bad_destination); }, true,
                   "destination node 4 is not a node of the graph (node count 4)");
    Matrix_query bad_origin = bad_destination;
    // The valid origin 0 comes first, so the message must name the second entry.
    bad_origin.origins = {0, -2};
    bad_origin.destinations = {1};
    expect_refusal([&] { travel_time_matrix(g, bad_origin); }, true,
                   "origin node -2 is not a node of the graph (node count 4)");
}

TEST(TravelTimeMatrix, ThreadCountNeverExceedsTheRows) {
    EXPECT_EQ(matrix_threads(8, 3), 3u);
    EXPECT_EQ(matrix_threads(2, 100), 2u);
    // Zero rows still yield one thread, so the row limit has a floor of 1.
    EXPECT_EQ(matrix_threads(5, 0), 1u);
    // A request of 0 fixes no count, so only the lower bound is checked.
    EXPECT_GE(matrix_threads(0, 1000), 1u);
}
