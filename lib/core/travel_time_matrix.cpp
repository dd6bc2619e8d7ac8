// Travel-time matrices over C++ threads that share the read-only graph and take rows in turn.
#include "travel_time_matrix.h"

#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "earliest_arrivals.h"

unsigned matrix_threads(unsigned threads, std::size_t rows) {
    unsigned t = threads ? threads : std::thread::hardware_concurrency();
    if (t == 0)
        t = 1;
    if (rows < t)
        t = rows ? static_cast<unsigned>(rows) : 1u;
    return t;
}

std::vector<double> travel_time_matrix(Graph const &g, Matrix_query const &q,
                                       std::atomic<std::size_t> *done) {
    std::size_t n = boost::num_vertices(g.g);
    Arrival_query first;
    first.sources = q.origins;
    first.time = q.time;
    first.day = q.day;
    check_query(first, g, "origin");  // all origins, the time and the day
    for (int d : q.destinations)
        if (d < 0 || static_cast<std::size_t>(d) >= n)
            throw std::out_of_range("destination node " + std::to_string(d) +
                                    " is not a node of the graph (node count " +
                                    std::to_string(n) + ")");

    std::size_t rows = q.origins.size(), cols = q.destinations.size();
    std::vector<double> matrix(rows * cols);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
        try {
            Arrival_search search;
            Arrival_query one;
            one.sources.resize(1);
            one.time = q.time;
            one.day = q.day;
            for (std::size_t i; (i = next++) < rows;) {
                one.sources[0] = q.origins[i];
                search.run(g, one);
                std::vector<float> const &arrival = search.arrival();
                double *row = matrix.data() + i * cols;  // no element to index when cols is 0
                for (std::size_t j = 0; j < cols; ++j)
                    row[j] = static_cast<double>(arrival[q.destinations[j]]) - q.time;
                if (done)
                    ++*done;
            }
        } catch (...) {  // out of memory: the first failure is rethrown, the others stop too
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure)
                failure = std::current_exception();
            next = rows;
        }
    };
    unsigned threads = matrix_threads(q.threads, rows);
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(work);
    } catch (...) {  // fewer threads than asked: the ones started and this one share the rows
    }
    work();
    for (std::thread &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return matrix;
}
