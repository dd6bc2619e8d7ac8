// One-to-all earliest arrival over time-dependent travel times, many sources at once.
#include "earliest_arrivals.h"

#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/graph/detail/d_ary_heap.hpp>

#include "heap.h"
#include "timetable_run.h"

namespace {

const float unreached = std::numeric_limits<float>::infinity();

// The same 4-ary indirect heap as Boost's Dijkstra, over raw per-node arrays; word-sized node numbers
// and positions, since 32-bit ones cost a tenth more in sign extensions inside the heap's loops.
typedef boost::d_ary_heap_indirect<std::size_t, 4, std::size_t *, float *, std::less<float>> heap_t;

}  // namespace

std::string number_text(double v) {
    if (std::isnan(v))
        return "NaN";
    std::ostringstream out;
    out.precision(9);
    out << v;
    return out.str();
}

void check_node(Graph const &g, int node, char const *role) {
    std::size_t n = boost::num_vertices(g.g);
    if (node < 0 || static_cast<std::size_t>(node) >= n)
        throw std::out_of_range(std::string(role) + " node " + std::to_string(node) +
                                " is not a node of the graph (node count " + std::to_string(n) + ")");
}

void check_window(float start, float end) {
    if (!std::isfinite(start))
        throw std::invalid_argument("window start " + number_text(start) + " is not a finite clock time");
    if (!std::isfinite(end))
        throw std::invalid_argument("window end " + number_text(end) + " is not a finite clock time");
    if (!(end > start))
        throw std::invalid_argument("the window from " + number_text(start) + " to " + number_text(end) +
                                    " holds no departure (its end must be after its start)");
}

void check_query(Arrival_query const &q, Graph const &g, char const *role) {
    if (q.sources.empty())
        throw std::invalid_argument(std::string("no ") + role + " node given");
    // An infinite start would equal the mark of unreached nodes.
    if (!std::isfinite(q.time))
        throw std::invalid_argument("start time " + number_text(q.time) + " is not a finite clock time");
    if (q.day < 0 || q.day > 127)
        throw std::invalid_argument("day " + std::to_string(q.day) + " is outside 0..127");
    if (!(q.max_duration >= 0))
        throw std::invalid_argument("max_duration " + number_text(q.max_duration) +
                                    " is negative or NaN");
    for (int s : q.sources)
        check_node(g, s, role);
}

void Arrival_search::run(Graph const &graph, Arrival_query const &q, int target) {
    check_query(q, graph);
    Graph_t const &g = graph.g;
    std::size_t n = boost::num_vertices(g);
    arrival_.assign(n, unreached);
    pred_.assign(n, -1);
    heap_index_.resize(n);
    heap_t heap(arrival_.data(), heap_index_.data());
    // A node with a finite arrival is in the heap or settled; the heap marks settled ones.
    auto settled = [&](std::size_t v) { return heap_index_[v] == static_cast<std::size_t>(-1); };

    for (int s : q.sources) {
        if (arrival_[s] == unreached) {
            arrival_[s] = q.time;
            heap.push(static_cast<std::size_t>(s));
        }
    }
    // The comparison stays in double: a float bound would round and admit or drop a boundary node.
    double bound = static_cast<double>(q.time) + q.max_duration;
    int day = q.day;
    while (!heap.empty()) {
        std::size_t u = heap.top();
        heap.pop();
        if (!heap.empty())
            prefetch_out_edges(g, static_cast<int>(heap.top()));
        float t = arrival_[u];
        if (static_cast<double>(t) > bound)
            break;  // every node left in the heap is later still
        if (static_cast<int>(u) == target)
            break;
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei) {
            std::size_t v = boost::target(*ei, g);
            float a;
            if (!arrival_at(g[*ei].duration, t, day, a) || !(a < arrival_[v]))
                continue;
            // Only a run that arrives before it leaves (possible in a loaded file) can lower a
            // settled node, which keeps its value.
            bool queued = arrival_[v] != unreached;
            if (a < t && queued && settled(v))
                continue;
            arrival_[v] = a;
            pred_[v] = static_cast<int>(u);
            if (queued)
                heap.update(v);
            else
                heap.push(v);
        }
    }
    if (bound < std::numeric_limits<double>::infinity()) {
        for (std::size_t v = 0; v < n; ++v) {
            if (static_cast<double>(arrival_[v]) > bound) {
                arrival_[v] = unreached;
                pred_[v] = -1;
            }
        }
    }
}

bool first_in_first_out(Graph const &graph, int day, std::pair<int, int> *edge) {
    Graph_t const &g = graph.g;
    for (auto [ei, ee] = boost::edges(g); ei != ee; ++ei) {
        Duration const &d = g[*ei].duration;
        if (d.const_duration >= 0)
            continue;
        float start = -unreached, arrival = -unreached;
        for (Time const &run : d.timetable) {
            if (!run.get<2>().test(static_cast<std::size_t>(day)))
                continue;
            // Written so that a NaN fails every test.
            if (!(run.get<0>() >= start && run.get<1>() >= arrival && run.get<1>() >= run.get<0>())) {
                if (edge)
                    *edge = {static_cast<int>(boost::source(*ei, g)), static_cast<int>(boost::target(*ei, g))};
                return false;
            }
            start = run.get<0>();
            arrival = run.get<1>();
        }
    }
    return true;
}

void Descending_departures_search::start(std::size_t n) {
    best_.assign(n, unreached);
    arrival_.assign(n, unreached);
    heap_index_.resize(n);
    reached_.clear();
}

void Descending_departures_search::run(Graph const &graph, int source, float time, int day) {
    Graph_t const &g = graph.g;
    std::size_t s = static_cast<std::size_t>(source);
    if (!(time < best_[s]))
        return;  // the same departure clock as the search before: the same arrivals
    heap_t heap(arrival_.data(), heap_index_.data());
    reached_.clear();
    arrival_[s] = time;
    reached_.push_back(s);
    heap.push(s);
    while (!heap.empty()) {
        std::size_t u = heap.top();
        heap.pop();
        if (!heap.empty())
            prefetch_out_edges(g, static_cast<int>(heap.top()));
        float t = arrival_[u];
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei) {
            std::size_t v = boost::target(*ei, g);
            float a;
            // Not below the bound: v and whatever it leads to keep the arrivals of the search before.
            if (!arrival_at(g[*ei].duration, t, day, a) || !(a < arrival_[v]) || !(a < best_[v]))
                continue;
            bool queued = arrival_[v] != unreached;
            arrival_[v] = a;
            if (queued) {
                heap.update(v);
            } else {
                reached_.push_back(v);
                heap.push(v);
            }
        }
    }
    for (std::size_t v : reached_) {
        best_[v] = arrival_[v];
        arrival_[v] = unreached;
    }
}

std::vector<float> earliest_arrivals(Graph const &g, Arrival_query const &q) {
    Arrival_search search;
    search.run(g, q);
    return search.arrival();
}

bool earliest_route(Graph const &g, int source, int target, float time, int day, Path &route) {
    check_node(g, target, "target");
    Arrival_query q;
    q.sources.push_back(source);
    q.time = time;
    q.day = day;
    Arrival_search search;
    search.run(g, q, target);
    float arrival = search.arrival()[target];
    if (arrival == unreached)
        return false;
    route.nodes.clear();
    for (int v = target; v != -1; v = search.predecessor()[v])
        route.nodes.push_front(v);
    // As the multi-criteria searches form it: the difference in extended precision, stored as float.
    route.cost.assign(1, static_cast<float>(static_cast<long double>(arrival) - time));
    return true;
}
