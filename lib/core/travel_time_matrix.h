// Travel-time matrices: one one-to-all search per origin, run in parallel threads over one graph.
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

// The thread count used for `threads`: the hardware's for 0, never more than there are rows.
unsigned matrix_threads(unsigned threads, std::size_t rows);
