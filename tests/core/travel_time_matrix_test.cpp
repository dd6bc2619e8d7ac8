// Travel-time matrices: the same rows for every thread count, and checks before any thread starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "earliest_arrivals.h"
#include "search_fixtures.h"
#include "travel_time_matrix.h"

// Expected rows come from one `earliest_arrivals` call per origin, and the matrix must hold the
// same numbers origin by origin, destinations in query order. The comparison is exact, with no
// tolerance, and it still works for unreachable nodes because infinity equals infinity.
TEST(TravelTimeMatrix, RowsAreOneToAllSearchesWhateverTheThreads) {
    for (unsigned seed = 0; seed < 40; ++seed) {
        Graph g = random_network(seed, 30, 120);
        Matrix_query q;
        for (int v = 0; v < 30; v += 2)
            q.origins.push_back(v);
        q.origins.push_back(0);  // an origin twice
        // Unsorted, with node 3 twice and node 0 also an origin: columns follow the positions in
        // this list, not node numbers, so a repeated destination keeps its own column.
        q.destinations = {29, 0, 3, 3, 17};
        q.time = 20;
        q.day = static_cast<int>(seed % 3);
        std::vector<double> expected;
        for (int o : q.origins) {
            Arrival_query one;
            one.sources = {o};
            one.time = q.time;
            one.day = q.day;
            // One search gives the arrivals at all nodes, indexed by node number; the arrival is
            // widened to double before the departure time is taken off, so the difference is not
            // rounded to float.
            std::vector<float> a = earliest_arrivals(g, one);
            for (int d : q.destinations)
                expected.push_back(static_cast<double>(a[d]) - q.time);
        }
        // There are 16 rows (15 even nodes plus the repeated 0): 7 threads cannot share them
        // evenly, 64 are more than there are rows, and 0 names no count.
        for (unsigned threads : {1u, 2u, 7u, 64u, 0u}) {
            q.threads = threads;
            EXPECT_EQ(travel_time_matrix(g, q), expected) << "seed " << seed << ", " << threads << " threads";
        }
    }
}

// The flag given to `expect_refusal` is true where a node index is out of range and false for
// other bad input. Node 4 is the first index past a graph of 4 nodes, so it tests the upper bound
// exactly.
TEST(TravelTimeMatrix, BadQueriesThrowBeforeAnySearch) {
    Graph g(4);
    Matrix_query empty;
    empty.destinations = {0};
    expect_refusal([&] { travel_time_matrix(g, empty); }, false, "no origin node given");
    Matrix_query bad_destination;
    bad_destination.origins = {0, 1};
    bad_destination.destinations = {1, 4};
    expect_refusal([&] { travel_time_matrix(g, bad_destination); }, true,
                   "destination node 4 is not a node of the graph (node count 4)");
    // The copy gets a valid destination list again, so that the origin -2 is the only thing left
    // to refuse.
    Matrix_query bad_origin = bad_destination;
    bad_origin.origins = {0, -2};
    bad_origin.destinations = {1};
    expect_refusal([&] { travel_time_matrix(g, bad_origin); }, true,
                   "origin node -2 is not a node of the graph (node count 4)");
}

// The first argument is the requested count, the second the number of rows. No rows still gives 1
// thread, and a request of 0 has no fixed answer, so only its lower bound is checked.
TEST(TravelTimeMatrix, ThreadCountNeverExceedsTheRows) {
    EXPECT_EQ(matrix_threads(8, 3), 3u);
    EXPECT_EQ(matrix_threads(2, 100), 2u);
    EXPECT_EQ(matrix_threads(5, 0), 1u);
    EXPECT_GE(matrix_threads(0, 1000), 1u);
}

// The travel times of each departure of the window, by origin, destination, then departure.
static std::vector<std::vector<std::vector<double>>> window_times(Graph const &g, Window_query const &w) {
    // Cells are addressed by position in the query lists, so repeated origins or destinations each
    // collect their own times.
    std::vector<std::vector<std::vector<double>>> times(
        w.origins.size(), std::vector<std::vector<double>>(w.destinations.size()));
    // Each departure gets a separate matrix query, which makes this a reference that shares no
    // work between departures.
    for (float t : window_departures(w)) {
        Matrix_query one;
        one.origins = w.origins;
        one.destinations = w.destinations;
        one.time = t;
        one.day = w.day;
        std::vector<double> m = travel_time_matrix(g, one);
        for (std::size_t i = 0; i < w.origins.size(); ++i)
            for (std::size_t j = 0; j < w.destinations.size(); ++j)
                times[i][j].push_back(m[i * w.destinations.size() + j]);
    }
    return times;
}

TEST(TravelTimePercentiles, EachIsTheSmallestTimeWithinWhichThatShareOfDeparturesArrives) {
    // Networks where later departures may arrive earlier, and ones where they never do, whose
    // departures are searched latest first.
    for (unsigned seed = 0; seed < 60; ++seed) {
        Graph g = seed % 2 ? random_network(seed, 25, 100) : fifo_network(seed, 25, 100);
        Window_query w;
        w.origins = {0, 3, 3, 24, 11};
        w.destinations = {0, 5, 24, 12, 12};
        w.start = 10;
        // The window leaves out its end, so the extra 1 keeps the last departure inside: seed 0
        // gives 10 to 11 with the single departure 10, seed 6 gives 10 to 65 with departures 10,
        // 19, ... 64.
        w.end = 10 + static_cast<float>(seed % 7) * 9 + 1;  // 1 to 7 departures
        w.step = 9;
        w.day = static_cast<int>(seed % 3);
        // Out of order and with 50 twice: results must come back in the order asked, one matrix
        // per entry.
        w.percentiles = {50, 0, 100, 12.5, 90, 50};
        std::vector<std::vector<std::vector<double>>> times = window_times(g, w);
        for (unsigned threads : {1u, 3u, 40u, 0u}) {
            w.threads = threads;
            std::vector<std::vector<double>> got = travel_time_percentiles(g, w);
            // An assertion that ends the test here, since the loops below index `got` by
            // percentile.
            ASSERT_EQ(got.size(), w.percentiles.size());
            for (std::size_t p = 0; p < w.percentiles.size(); ++p)
                for (std::size_t i = 0; i < w.origins.size(); ++i)
                    for (std::size_t j = 0; j < w.destinations.size(); ++j) {
                        std::vector<double> const &all = times[i][j];
                        double v = got[p][i * w.destinations.size() + j];
                        // v is one of the times; at least p % are at or below it, fewer below it.
                        std::size_t at_or_below = 0, below = 0;
                        // Departures that never arrive count too: an infinite time is at or below
                        // an infinite v, so v may itself be infinity.
                        for (double x : all) {
                            at_or_below += x <= v;
                            below += x < v;
                        }
                        // Both sides are kept in percent times departures, which avoids a
                        // division. With 7 departures and percentile 50 the share is 350: the 4th
                        // smallest time passes, as 400 >= 350 and, without ties, 300 < 350.
                        double share = w.percentiles[p] * static_cast<double>(all.size());
                        EXPECT_NE(std::find(all.begin(), all.end(), v), all.end());
                        EXPECT_GE(100.0 * at_or_below, share) << "seed " << seed;
                        // Percentile 0 has a share of 0, which no count can be under, so the first
                        // condition is what accepts the smallest time there.
                        EXPECT_TRUE(below == 0 || 100.0 * below < share) << "seed " << seed;
                    }
        }
    }
}

TEST(TravelTimePercentiles, TheWindowEndsBeforeItsEnd) {
    Window_query w;
    w.start = 0;
    w.end = 10;
    w.step = 3;
    EXPECT_EQ(window_departures(w), (std::vector<float>{0, 3, 6, 9}));
    // An end that falls exactly on a step drops that departure, here 9.
    w.end = 9;
    EXPECT_EQ(window_departures(w), (std::vector<float>{0, 3, 6}));
    w.start = 28800;
    w.end = 28801;
    // Quarters are exact in a float near 28800, so the expected values can be compared for
    // equality.
    w.step = 0.25;
    EXPECT_EQ(window_departures(w), (std::vector<float>{28800, 28800.25, 28800.5, 28800.75}));
    w.end = 28800.5f;
    // A step far longer than the window still leaves the departure at the start.
    w.step = 1e9;
    EXPECT_EQ(window_departures(w), (std::vector<float>{28800}));
}

TEST(TravelTimePercentiles, BadWindowsAndPercentilesThrowBeforeAnySearch) {
    Graph g(3);
    // A valid query that each case below spoils in one respect; start is not set and is 0, as the
    // expected messages show.
    Window_query good;
    good.origins = {0};
    good.destinations = {2};
    good.end = 60;
    good.percentiles = {50};
    struct Case {
        void (*change)(Window_query &);
        bool index_error;
        char const *message;
    } cases[] = {
        {[](Window_query &w) { w.end = w.start; }, false,
         "the window from 0 to 0 holds no departure (its end must be after its start)"},
        {[](Window_query &w) { w.start = std::numeric_limits<float>::infinity(); }, false,
         "window start inf is not a finite clock time"},
        {[](Window_query &w) { w.end = std::nanf(""); }, false, "window end NaN is not a finite clock time"},
        {[](Window_query &w) { w.step = 0; }, false, "step 0 is not a positive finite duration"},
        {[](Window_query &w) { w.step = -1; }, false, "step -1 is not a positive finite duration"},
        {[](Window_query &w) { w.step = std::nan(""); }, false, "step NaN is not a positive finite duration"},
        {[](Window_query &w) { w.step = 1e-6; w.end = 1e4; }, false,
         "the window from 0 to 10000 at step 1e-06 holds more than 2147483647 departures"},
        {[](Window_query &w) { w.percentiles.clear(); }, false, "no percentile given"},
        {[](Window_query &w) { w.percentiles = {50, 100.5}; }, false, "percentile 100.5 is outside 0..100"},
        {[](Window_query &w) { w.percentiles = {std::nan("")}; }, false, "percentile NaN is outside 0..100"},
        {[](Window_query &w) { w.day = 128; }, false, "day 128 is outside 0..127"},
        {[](Window_query &w) { w.origins.clear(); }, false, "no origin node given"},
        {[](Window_query &w) { w.origins = {0, 3}; }, true, "origin node 3 is not a node of the graph (node count 3)"},
        {[](Window_query &w) { w.destinations = {-1}; }, true,
         "destination node -1 is not a node of the graph (node count 3)"},
    };
    for (Case const &c : cases) {
        // A fresh copy for each case, so that no change carries over into the next.
        Window_query w = good;
        c.change(w);
        expect_refusal([&] { travel_time_percentiles(g, w); }, c.index_error, c.message);
    }
    // The unspoiled query is accepted, so the refusals above come from the changes alone. The
    // graph has no edges, hence the infinite time to node 2.
    EXPECT_EQ(travel_time_percentiles(g, good), (std::vector<std::vector<double>>{
                                                   {std::numeric_limits<double>::infinity()}}));
}

TEST(Accessibility, SumsTheWeightsOfTheDestinationsWhosePercentileIsWithinEachLimit) {
    for (unsigned seed = 0; seed < 30; ++seed) {
        Graph g = seed % 2 ? random_network(seed, 25, 100) : fifo_network(seed, 25, 100);
        Access_query q;
        q.origins = {0, 4, 4, 19};
        // The even nodes 0 to 24, 13 in all; this is the row length used for the count at the end.
        for (int v = 0; v < 25; v += 2)
            q.destinations.push_back(v);
        q.start = 10;
        q.end = 60;
        q.step = 7;
        q.day = static_cast<int>(seed % 3);
        q.percentiles = {seed % 3 ? 50.0 : 90.0};
        // Limits are inclusive: 0 still admits a time of exactly 0, while an unreachable
        // destination is outside even 1000.
        q.limits = {0, 15, 40.5, 1000};
        // Weights cycle through 0.5, 1.5, 2.5 and 3.5, whose sums are exact in a double, so the
        // totals are equal whatever the order of addition.
        for (std::size_t j = 0; j < q.destinations.size(); ++j)
            q.weights.push_back(static_cast<double>(j % 4) + 0.5);
        // The access query also serves as a window query; it has one percentile, so the result's
        // first matrix is the only one.
        std::vector<double> matrix = travel_time_percentiles(g, q)[0];
        std::vector<std::vector<double>> expected(q.limits.size(), std::vector<double>(q.origins.size()));
        for (std::size_t l = 0; l < q.limits.size(); ++l)
            for (std::size_t i = 0; i < q.origins.size(); ++i)
                for (std::size_t j = 0; j < q.destinations.size(); ++j)
                    if (matrix[i * q.destinations.size() + j] <= q.limits[l])
                        expected[l][i] += q.weights[j];
        for (unsigned threads : {1u, 5u, 0u}) {
            q.threads = threads;
            EXPECT_EQ(accessibility(g, q), expected) << "seed " << seed;
        }
        q.weights.clear();  // each destination counts 1
        std::vector<std::vector<double>> counts = accessibility(g, q);
        // Index 3 is the limit 1000 and index 0 the first origin, whose row is the first 13 cells
        // of the matrix.
        EXPECT_EQ(counts[3][0], static_cast<double>(std::count_if(matrix.begin(), matrix.begin() + 13,
                                                                  [](double t) { return t <= 1000; })));
    }
}

TEST(Accessibility, BadWeightsAndLimitsAreRefused) {
    Graph g(3);
    Access_query good;
    good.origins = {0};
    good.destinations = {1, 2};
    good.end = 60;
    good.percentiles = {50};
    good.limits = {30};
    // With no edges neither destination is reached within 30, so the valid query gives a sum of 0
    // rather than an error; its empty weights are accepted as well.
    EXPECT_EQ(accessibility(g, good), (std::vector<std::vector<double>>{{0}}));
    struct Case {
        void (*change)(Access_query &);
        char const *message;
    } cases[] = {
        {[](Access_query &q) { q.percentiles = {50, 90}; }, "accessibility takes one percentile, not 2"},
        {[](Access_query &q) { q.weights = {1}; }, "1 weights for 2 destinations"},
        {[](Access_query &q) { q.weights = {1, std::nan("")}; }, "weight NaN of destination 1 is not a finite number"},
        {[](Access_query &q) { q.limits.clear(); }, "no limit given"},
        {[](Access_query &q) { q.limits = {30, -1}; }, "limit -1 is negative or not finite"},
        {[](Access_query &q) { q.limits = {std::numeric_limits<double>::infinity()}; },
         "limit inf is negative or not finite"},
        {[](Access_query &q) { q.percentiles = {101}; }, "percentile 101 is outside 0..100"},
    };
    for (Case const &c : cases) {
        Access_query q = good;
        c.change(q);
        // Bad weights, limits and percentiles are all refused as bad values, never as index
        // errors, so the flag is false for each case.
        expect_refusal([&] { accessibility(g, q); }, false, c.message);
    }
}
