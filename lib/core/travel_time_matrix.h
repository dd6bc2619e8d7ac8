// Travel-time matrices: one one-to-all search per origin (and departure of a window), run in parallel
// threads over one graph.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "graph.h"

struct Matrix_query {
    std::vector<int> origins;
    std::vector<int> destinations;
    float time = 0;
    int day = 0;
    unsigned threads = 0;  // 0: one per hardware thread
};

// Row-major durations: entry (i, j) is the earliest arrival at destinations[j] leaving
// origins[i] at q.time on q.day, minus q.time; +infinity where unreachable. The result does not
// depend on the thread count. Everything is checked before any search starts: an empty origin
// list, a bad time or day (std::invalid_argument), and origins or destinations that are not nodes
// (std::out_of_range). `done`, when given, counts finished rows as they finish.
std::vector<double> travel_time_matrix(Graph const &g, Matrix_query const &q,
                                       std::atomic<std::size_t> *done = nullptr);

// Departures every `step` over a window of clock times, summarized per origin and destination by
// percentiles of their travel times: what accessibility studies use in place of one departure.
struct Window_query {
    std::vector<int> origins;
    std::vector<int> destinations;
    float start = 0;  // the first departure
    float end = 0;    // departures are before this clock: start, start + step, ...
    double step = 60;
    int day = 0;
    std::vector<double> percentiles;  // each 0 to 100
    unsigned threads = 0;             // 0: one per hardware thread
};

// The departure clocks of a window: start + k step for k = 0, 1, ... while below end (as 32-bit
// clocks). Throws std::invalid_argument for a start or end that is not finite, a step that is not
// positive and finite, an end not after the start, or more departures than a 32-bit int counts.
std::vector<float> window_departures(Window_query const &q);

// One row-major matrix per percentile p, in the order of q.percentiles: entry (i, j) is the
// nearest-rank percentile of the window's travel times from origins[i] to destinations[j] (each
// the travel_time_matrix entry of its departure), that is the smallest of them within which at
// least p % of the departures arrive; +infinity where fewer than p % can arrive at all (p = 0 gives
// the shortest, p = 100 the longest). Everything is checked first, as for travel_time_matrix, with
// std::invalid_argument for no percentile or one outside 0..100. The result does not depend on the
// thread count; each thread holds one origin's travel times (destinations x departures doubles)
// at a time.
std::vector<std::vector<double>> travel_time_percentiles(Graph const &g, Window_query const &q);

// Cumulative opportunities over a window of departures: with one percentile p, the sum of the
// destinations' weights (1 each where there are none) whose percentile p travel time (as
// travel_time_percentiles gives it) is within each limit.
struct Access_query : Window_query {
    std::vector<double> weights;  // one per destination, finite; empty: 1 each
    std::vector<double> limits;   // travel times, each 0 or more and finite
};

// One row per limit, in the order of q.limits, of one sum per origin; summed in destination order,
// so the result does not depend on the thread count. Checked first as travel_time_percentiles,
// with std::invalid_argument for more or fewer than one percentile, weights of another count than
// the destinations or not finite, and no limit or one that is negative or not finite.
std::vector<std::vector<double>> accessibility(Graph const &g, Access_query const &q);

// The thread count used for `threads`: the hardware's for 0, never more than there are rows.
unsigned matrix_threads(unsigned threads, std::size_t rows);
