// Itineraries: a route's node sequence replayed edge by edge, parallel edges chosen by its costs.
#include "itinerary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "earliest_arrivals.h"
#include "martins.h"
#include "timetable_run.h"

namespace {

// Where a replay stands after some steps: the clock, the sums so far and the edges taken.
struct Replay {
    float clock;
    std::vector<float> sums;
    std::vector<Leg> legs;
};

bool same_state(Replay const &a, Replay const &b) {
    return a.clock == b.clock && a.sums == b.sums;
}

std::string vector_text(std::vector<float> const &v) {
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < v.size(); ++i)
        out << (i ? ", " : "") << v[i];
    out << ']';
    return out.str();
}

}  // namespace

std::vector<Leg> itinerary(Graph const &graph, std::vector<int> const &nodes,
                           std::vector<float> const &cost, float start_time, int day,
                           std::vector<Objective> const &objectives) {
    Graph_t const &g = graph.g;
    std::size_t n = boost::num_vertices(g);
    if (!std::isfinite(start_time))
        throw std::invalid_argument("start time " + number_text(start_time) +
                                    " is not a finite clock time");
    if (day < 0 || day > 127)
        throw std::invalid_argument("day " + std::to_string(day) + " is outside 0..127");
    if (nodes.empty())
        throw std::invalid_argument("the path has no nodes");
    if (cost.size() != objectives.size() + 1)
        throw std::invalid_argument("the path has " + std::to_string(cost.size()) +
                                    " cost entries, expected 1 + " +
                                    std::to_string(objectives.size()) + " objectives");
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] < 0 || static_cast<std::size_t>(nodes[i]) >= n)
            throw std::out_of_range("path node " + std::to_string(nodes[i]) + " at position " +
                                    std::to_string(i) + " is not a node of the graph (node count " +
                                    std::to_string(n) + ")");
    std::vector<int> offsets;
    for (Objective o : objectives)
        offsets.push_back(objective_offset(o));

    // Breadth-first over the steps, one state per distinct (clock, sums): equal states have equal
    // futures, so the first edge that reaches one is kept. Sums are added in the order and
    // precision of the multi-criteria search, so the path's own edges reproduce it exactly.
    float start_clock = start_time;
    std::vector<Replay> states(1, Replay{start_clock, std::vector<float>(offsets.size(), 0.0f), {}});
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        int u = nodes[i], v = nodes[i + 1];
        std::vector<Replay> next;
        bool any_edge = false;
        for (Replay const &s : states) {
            for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(u), g); ei != ee; ++ei) {
                if (static_cast<int>(boost::target(*ei, g)) != v)
                    continue;
                any_edge = true;
                Edge const &e = g[*ei];
                float arrival;
                if (!arrival_at(e.duration, s.clock, day, arrival))
                    continue;
                Replay r{arrival, s.sums, {}};
                char const *bytes = reinterpret_cast<char const *>(&e);
                for (std::size_t k = 0; k < offsets.size(); ++k) {
                    float a;
                    std::memcpy(&a, bytes + offsets[k], sizeof a);
                    r.sums[k] = s.sums[k] + a;
                }
                if (std::any_of(next.begin(), next.end(),
                                [&](Replay const &x) { return same_state(x, r); }))
                    continue;
                int run = e.duration.const_duration >= 0 ? -1 : taken_run(e.duration, s.clock, day);
                float departure = run < 0 ? s.clock : e.duration.timetable[run].get<0>();
                r.legs = s.legs;
                r.legs.push_back(Leg{u, v, departure, arrival, departure - s.clock, run});
                next.push_back(std::move(r));
            }
        }
        if (!any_edge)
            throw std::invalid_argument("the path is not a walk of the graph: step " +
                                        std::to_string(i) + " has no edge from node " +
                                        std::to_string(u) + " to node " + std::to_string(v));
        if (next.empty())
            throw std::invalid_argument("step " + std::to_string(i) + " (node " +
                                        std::to_string(u) + " to node " + std::to_string(v) +
                                        ") has no edge with a run leaving in time on day " +
                                        std::to_string(day));
        states.swap(next);
    }
    std::vector<float> ends;
    for (Replay const &s : states) {
        float duration = static_cast<float>(static_cast<long double>(s.clock) - start_clock);
        if (duration == cost[0] && s.sums == std::vector<float>(cost.begin() + 1, cost.end()))
            return s.legs;
        if (ends.empty()) {
            ends.push_back(duration);
            ends.insert(ends.end(), s.sums.begin(), s.sums.end());
        }
    }
    throw std::invalid_argument("no choice of edges along the path reproduces its cost " +
                                vector_text(cost) + ": the walk arrives with cost " +
                                vector_text(ends) +
                                (states.size() > 1 ? " (and " + std::to_string(states.size() - 1) +
                                                         " other choices)"
                                                   : std::string()));
}
