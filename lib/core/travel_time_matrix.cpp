// Travel-time matrices over C++ threads that share the read-only graph and take rows in turn.
#include "travel_time_matrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "earliest_arrivals.h"

namespace {

void check_destinations(Graph const &g, std::vector<int> const &destinations) {
    for (int d : destinations)
        check_node(g, d, "destination");
}

// One-source searches of one thread, whose query keeps its source list from search to search.
struct Single_source {
    Arrival_search search;
    Arrival_query query;

    std::vector<float> const &run(Graph const &g, int source, float time, int day) {
        query.sources.assign(1, source);
        query.time = time;
        query.day = day;
        search.run(g, query);
        return search.arrival();
    }
};

// Runs unit(buffers, k) for k = 0 .. units - 1 on `threads` threads (this one among them), each
// taking the next unit in turn with Buffers of its own. The first failure (out of memory) stops
// the others and is rethrown once all have ended.
template <class Buffers, class Unit>
void run_units(std::size_t units, unsigned threads, Unit unit) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
        try {
            Buffers buffers;
            for (std::size_t k; (k = next++) < units;)
                unit(buffers, k);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure)
                failure = std::current_exception();
            next = units;
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(work);
    } catch (...) {  // fewer threads than asked: the ones started and this one share the units
    }
    work();
    for (std::thread &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace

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
    Arrival_query first;
    first.sources = q.origins;
    first.time = q.time;
    first.day = q.day;
    check_query(first, g, "origin");  // all origins, the time and the day
    check_destinations(g, q.destinations);

    std::size_t rows = q.origins.size(), cols = q.destinations.size();
    std::vector<double> matrix(rows * cols);
    run_units<Single_source>(rows, matrix_threads(q.threads, rows), [&](Single_source &search, std::size_t i) {
        std::vector<float> const &arrival = search.run(g, q.origins[i], q.time, q.day);
        double *row = matrix.data() + i * cols;  // no element to index when cols is 0
        for (std::size_t j = 0; j < cols; ++j)
            row[j] = static_cast<double>(arrival[q.destinations[j]]) - q.time;
        if (done)
            ++*done;
    });
    return matrix;
}

std::vector<float> window_departures(Window_query const &q) {
    check_window(q.start, q.end);
    if (!(q.step > 0) || std::isinf(q.step))
        throw std::invalid_argument("step " + number_text(q.step) + " is not a positive finite duration");
    double count = std::ceil((static_cast<double>(q.end) - q.start) / q.step);
    if (count > INT_MAX)
        throw std::invalid_argument("the window from " + number_text(q.start) + " to " + number_text(q.end) +
                                    " at step " + number_text(q.step) + " holds more than " +
                                    std::to_string(INT_MAX) + " departures");
    std::vector<float> departures;
    departures.reserve(static_cast<std::size_t>(count));
    // Each departure from the start, not by adding steps up: no rounding accumulates.
    for (std::size_t k = 0;; ++k) {
        float t = static_cast<float>(q.start + static_cast<double>(k) * q.step);
        if (!(t < q.end))
            break;
        departures.push_back(t);
    }
    return departures;
}

namespace {

// The checks of a window query; the window's departures.
std::vector<float> checked_window(Graph const &g, Window_query const &q) {
    std::vector<float> departures = window_departures(q);
    Arrival_query first;
    first.sources = q.origins;
    first.time = q.start;
    first.day = q.day;
    check_query(first, g, "origin");
    check_destinations(g, q.destinations);
    if (q.percentiles.empty())
        throw std::invalid_argument("no percentile given");
    for (double p : q.percentiles)
        if (!(p >= 0 && p <= 100))
            throw std::invalid_argument("percentile " + number_text(p) + " is outside 0..100");
    return departures;
}

// Nearest rank: the position, among `runs` sorted values, of the smallest with at least p % of them
// at or below it.
std::size_t rank_of(double p, std::size_t runs) {
    double rank = std::ceil(p * static_cast<double>(runs) / 100);
    return rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
}

// Searches every departure of the window from every origin and calls origin_done(i, times) once per
// origin, from the thread that finished its last search, with its travel times by destination, then
// departure (destinations x departures values, each destination's sorted).
template <class Done>
void search_window(Graph const &g, Window_query const &q, std::vector<float> const &departures, Done origin_done) {
    std::size_t rows = q.origins.size(), cols = q.destinations.size(), runs = departures.size();
    if (cols && runs > std::numeric_limits<std::size_t>::max() / sizeof(double) / cols)
        throw std::bad_alloc();
    // Units of work: an origin's departures cut into parts, enough of them to keep every thread
    // busy when there are few origins. Where the graph allows, each part runs its departures latest
    // first, each search bounded by the one before.
    bool descending = runs > 1 && first_in_first_out(g, q.day);
    unsigned threads = matrix_threads(q.threads, rows * runs);
    std::size_t parts = std::min(runs, std::max<std::size_t>(1, (2 * threads + rows - 1) / rows));
    std::size_t units = rows * parts;
    threads = matrix_threads(q.threads, units);

    // Per origin while its parts run: the travel times. The thread that finishes an origin's last
    // part hands them on and frees them.
    std::vector<std::unique_ptr<double[]>> times(rows);
    std::mutex times_lock;
    std::unique_ptr<std::atomic<std::size_t>[]> left(new std::atomic<std::size_t>[rows]);
    for (std::size_t i = 0; i < rows; ++i)
        left[i] = parts;
    std::size_t n = boost::num_vertices(g.g);
    struct Searches {
        Single_source plain;
        Descending_departures_search descending;
    };
    run_units<Searches>(units, threads, [&](Searches &search, std::size_t k) {
        std::size_t i = k / parts, part = k % parts;
        std::size_t first = runs * part / parts, last = runs * (part + 1) / parts;
        double *column;
        {
            std::lock_guard<std::mutex> hold(times_lock);
            if (!times[i])
                times[i].reset(new double[cols * runs]);
            column = times[i].get();
        }
        if (descending)
            search.descending.start(n);
        for (std::size_t d = last; d-- > first;) {
            if (descending)
                search.descending.run(g, q.origins[i], departures[d], q.day);
            std::vector<float> const &arrival = descending ? search.descending.arrival()
                                                           : search.plain.run(g, q.origins[i], departures[d], q.day);
            for (std::size_t j = 0; j < cols; ++j)
                column[j * runs + d] = static_cast<double>(arrival[q.destinations[j]]) - departures[d];
        }
        if (--left[i] != 0)
            return;
        for (std::size_t j = 0; j < cols; ++j)
            std::sort(column + j * runs, column + (j + 1) * runs);
        origin_done(i, static_cast<double const *>(column));
        std::lock_guard<std::mutex> hold(times_lock);
        times[i].reset();
    });
}

}  // namespace

std::vector<std::vector<double>> travel_time_percentiles(Graph const &g, Window_query const &q) {
    std::vector<float> departures = checked_window(g, q);
    std::size_t rows = q.origins.size(), cols = q.destinations.size(), runs = departures.size();
    std::vector<std::size_t> ranks;
    for (double p : q.percentiles)
        ranks.push_back(rank_of(p, runs));
    std::vector<std::vector<double>> matrices(q.percentiles.size(), std::vector<double>(rows * cols));
    search_window(g, q, departures, [&](std::size_t i, double const *times) {
        for (std::size_t j = 0; j < cols; ++j)
            for (std::size_t p = 0; p < ranks.size(); ++p)
                matrices[p][i * cols + j] = times[j * runs + ranks[p]];
    });
    return matrices;
}

std::vector<std::vector<double>> accessibility(Graph const &g, Access_query const &q) {
    std::vector<float> departures = checked_window(g, q);
    if (q.percentiles.size() != 1)
        throw std::invalid_argument("accessibility takes one percentile, not " + std::to_string(q.percentiles.size()));
    std::size_t rows = q.origins.size(), cols = q.destinations.size(), runs = departures.size();
    if (!q.weights.empty() && q.weights.size() != cols)
        throw std::invalid_argument(std::to_string(q.weights.size()) + " weights for " + std::to_string(cols) +
                                    " destinations");
    for (std::size_t j = 0; j < q.weights.size(); ++j)
        if (!std::isfinite(q.weights[j]))
            throw std::invalid_argument("weight " + number_text(q.weights[j]) + " of destination " +
                                        std::to_string(j) + " is not a finite number");
    if (q.limits.empty())
        throw std::invalid_argument("no limit given");
    for (double limit : q.limits)
        if (!(limit >= 0) || std::isinf(limit))
            throw std::invalid_argument("limit " + number_text(limit) + " is negative or not finite");
    std::size_t rank = rank_of(q.percentiles[0], runs);
    std::vector<std::vector<double>> sums(q.limits.size(), std::vector<double>(rows));
    search_window(g, q, departures, [&](std::size_t i, double const *times) {
        // In destination order, so that the sums do not depend on the threads.
        for (std::size_t j = 0; j < cols; ++j) {
            double t = times[j * runs + rank], w = q.weights.empty() ? 1.0 : q.weights[j];
            for (std::size_t l = 0; l < q.limits.size(); ++l)
                if (t <= q.limits[l])
                    sums[l][i] += w;
        }
    });
    return sums;
}
