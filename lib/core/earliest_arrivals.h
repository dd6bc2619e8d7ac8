// One-to-all earliest-arrival searches from one or more sources, and the earliest route to one node.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "graph.h"
#include "path.h"

// What an earliest-arrival query asks: leave every source at clock `time` on `day`; nodes whose
// travel time would exceed max_duration count as unreachable.
struct Arrival_query {
    std::vector<int> sources;
    float time = 0;
    int day = 0;
    double max_duration = std::numeric_limits<double>::infinity();
};

// Throws std::invalid_argument for no source, a time that is NaN or infinite, a day outside 0..127 or a negative or
// NaN max_duration, and std::out_of_range naming a source that is not a node of g (messages call the
// sources `role`).
void check_query(Arrival_query const &q, Graph const &g, char const *role = "source");

// Throws std::out_of_range for a node that is not one of g: "<role> node N is not a node of the
// graph (node count n)".
void check_node(Graph const &g, int node, char const *role);

// Throws std::invalid_argument for a window of departures whose start or end is not finite, or whose
// end is not after its start.
void check_window(float start, float end);

// A value as error messages show it: "NaN" whatever its sign, else the shortest exact-enough form.
std::string number_text(double v);

// Reusable buffers of one search thread: one instance runs many queries over graphs of any size.
// The graph is only read; the caller keeps it unchanged while run() runs.
class Arrival_search {
public:
    // Runs q (checked first) to its end, or until `target` (when >= 0) is settled. Travel times
    // follow Duration's rule on q.day; an edge without a usable run is skipped.
    void run(Graph const &g, Arrival_query const &q, int target = -1);

    // Per node: the earliest arrival clock, +infinity where unreachable (valid after run(); after a
    // run stopped at its target, only the target and the nodes of its route are final).
    std::vector<float> const &arrival() const { return arrival_; }
    // Per node: the node it was reached from, -1 for sources and unreached nodes.
    std::vector<int> const &predecessor() const { return pred_; }

private:
    std::vector<float> arrival_;
    std::vector<int> pred_;
    std::vector<std::size_t> heap_index_;
};

// Whether every edge of g is first-in-first-out and never negative on `day`: leaving later never
// arrives earlier, and nothing arrives before it leaves. Constant edges are; a timetable is where
// the runs operating on the day, in insertion order, have non-decreasing starts and arrivals and
// each arrives at or after its start (the order that import gives its chains, and a sufficient one).
// Where one is not, `edge` (when given) gets its source and target.
bool first_in_first_out(Graph const &g, int day, std::pair<int, int> *edge = nullptr);

// The earliest arrivals of one source for a series of departures on one day, latest first, over a
// graph first_in_first_out on that day. A traveller leaving earlier may wait at the source for a
// later departure, so no node is reached later than by the search before: each search keeps the
// arrivals of the one before and expands only the nodes that it reaches earlier, and gives exactly
// the arrivals of Arrival_search. Reusable buffers of one thread; nothing is checked.
class Descending_departures_search {
public:
    // The next run() is the first (the latest departure) of a series over a graph of n nodes.
    void start(std::size_t n);
    // Leaves source at clock `time`, not later than the run before in this series.
    void run(Graph const &g, int source, float time, int day);
    // Per node: the earliest arrival clock of the latest run, +infinity where unreachable.
    std::vector<float> const &arrival() const { return best_; }

private:
    std::vector<float> best_;     // the arrivals so far: a bound for the next departure
    std::vector<float> arrival_;  // this search's arrivals below the bound, +infinity elsewhere
    std::vector<std::size_t> heap_index_;
    std::vector<std::size_t> reached_;
};

// Earliest arrival clock per node (+infinity where unreachable or beyond q.max_duration).
std::vector<float> earliest_arrivals(Graph const &g, Arrival_query const &q);

// An earliest-arrival route from source to target leaving at `time` on `day`: nodes from source
// to target and cost = [arrival - time]. False when the target is unreachable.
bool earliest_route(Graph const &g, int source, int target, float time, int day, Path &route);
