// Itineraries: a route's node sequence replayed edge by edge, parallel edges chosen by its costs.
#include "itinerary.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "earliest_arrivals.h"
#include "martins.h"
#include "timetable_run.h"

namespace {

// Where a replay stands after some steps: the clock, the sums so far, and how it got there.
struct Replay {
    // Time of arrival at the node this step ends on, on the same scale as start_time. The next
    // step looks for its run from here.
    float clock;
    std::vector<float> sums;
    std::size_t parent;  // index in the previous step's states
    Leg leg;             // the step that led here
};

// Equal states have equal futures; bit patterns, so that NaN states compare too.
std::vector<std::uint32_t> state_key(float clock, std::vector<float> const &sums) {
    // Word 0 holds the clock and the rest one sum each, so two objectives give three words. Going
    // by bits, 0.0 and -0.0 count as different states, which costs at most a redundant replay.
    // With no objectives there is no key[1] to copy to.
    std::vector<std::uint32_t> key(1 + sums.size());
    std::memcpy(&key[0], &clock, sizeof clock);
    if (!sums.empty())
        std::memcpy(&key[1], sums.data(), sums.size() * sizeof(float));
    return key;
}

// Streams print six significant digits by default, so two costs that differ only beyond that look
// alike in a message.
std::string vector_text(std::vector<float> const &v) {
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < v.size(); ++i)
        out << (i ? ", " : "") << v[i];
    out << ']';
    return out.str();
}

// offset counts bytes from the start of the Edge and must be that of a float member.
float attribute(Edge const &e, int offset) {
    float a;
    std::memcpy(&a, reinterpret_cast<char const *>(&e) + offset, sizeof a);
    return a;
}

// More distinct partial replays than this at one step: the replay gives up rather than run away.
const std::size_t max_states = 50000;

}  // namespace

// Returns one leg per step, or throws if the arguments or the walk do not fit. cost[0] is the
// total duration and cost[k + 1] the sum of objective k. The walk is replayed forwards keeping all
// distinct states, and the legs are then read backwards from the first end state that matches the
// cost. A single node has no steps and gives no legs if its cost matches the start state.
std::vector<Leg> itinerary(Graph const &graph, std::vector<int> const &nodes,
                           std::vector<float> const &cost, float start_time, int day,
                           std::vector<Objective> const &objectives) {
    Graph_t const &g = graph.g;
    std::size_t n = boost::num_vertices(g);
    // An infinite start would make the final duration inf - inf, a NaN, which equals no cost[0].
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
    // Must come before the edge scans, which cast these ids to an unsigned index: -1 would turn
    // into a huge one.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] < 0 || static_cast<std::size_t>(nodes[i]) >= n)
            throw std::out_of_range("path node " + std::to_string(nodes[i]) + " at position " +
                                    std::to_string(i) + " is not a node of the graph (node count " +
                                    std::to_string(n) + ")");
    std::vector<int> offsets;
    for (Objective o : objectives)
        offsets.push_back(objective_offset(o));

    // The subtraction relies on the check for an empty path above; with no nodes it would wrap
    // around.
    std::size_t steps = nodes.size() - 1, objective_count = offsets.size();
    // Per step and objective, the smallest and largest attribute of the parallel edges, summed
    // over the steps still to come: a partial replay that cannot end at the path's sums is dropped
    // (with a margin for float rounding), which keeps the replay of long paths small.
    std::vector<std::vector<double>> low(steps + 1, std::vector<double>(objective_count, 0.0)),
        high = low, size = low;
    // Runs backwards so that row i + 1 is already a total when added to row i; row `steps` stays
    // zero. If step 0 has parallel edges of 2 and 5 and step 1 a single edge of 3, row 1 is 3 to 3
    // and row 0 is 5 to 8.
    for (std::size_t i = steps; i-- > 0;) {
        int u = nodes[i], v = nodes[i + 1];
        bool any_edge = false;
        for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(u), g); ei != ee; ++ei) {
            if (static_cast<int>(boost::target(*ei, g)) != v)
                continue;
            for (std::size_t k = 0; k < objective_count; ++k) {
                double a = attribute(g[*ei], offsets[k]);
                // The first matching edge sets both bounds, since the rows start at 0 and a plain
                // min would never rise above that. any_edge therefore changes only after all
                // objectives of that edge are done.
                low[i][k] = any_edge ? std::min(low[i][k], a) : a;
                high[i][k] = any_edge ? std::max(high[i][k], a) : a;
                size[i][k] = std::max(size[i][k], std::fabs(a));
            }
            any_edge = true;
        }
        if (!any_edge)
            throw std::invalid_argument("the path is not a walk of the graph: step " + std::to_string(i) +
                                        " has no edge from node " + std::to_string(u) + " to node " +
                                        std::to_string(v));
        for (std::size_t k = 0; k < objective_count; ++k) {
            low[i][k] += low[i + 1][k];
            high[i][k] += high[i + 1][k];
            size[i][k] += size[i + 1][k];
        }
    }

    // Breadth-first over the steps, one state per distinct (clock, sums), the first edge to reach
    // it kept. Sums are added in the order and precision of the multi-criteria search, so the
    // path's own edges reproduce it exactly.
    float start_clock = start_time;
    // layers[i] holds the states on reaching nodes[i]. Every layer is kept to the end, because the
    // parent indices lead back through them.
    std::vector<std::vector<Replay>> layers(1);
    layers[0].push_back(Replay{start_clock, std::vector<float>(objective_count, 0.0f), 0, Leg{}});
    for (std::size_t i = 0; i < steps; ++i) {
        int u = nodes[i], v = nodes[i + 1];
        std::vector<Replay> next;
        std::set<std::vector<std::uint32_t>> seen;
        // Valid only until layers grows at the end of this pass, which may move its elements.
        std::vector<Replay> const &states = layers[i];
        bool any_run = false;
        for (std::size_t from = 0; from < states.size(); ++from) {
            Replay const &s = states[from];
            for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(u), g); ei != ee; ++ei) {
                if (static_cast<int>(boost::target(*ei, g)) != v)
                    continue;
                Edge const &e = g[*ei];
                float arrival;
                if (!arrival_at(e.duration, s.clock, day, arrival))
                    continue;
                // Set before pruning, so that a step no run serves can be told apart from one
                // whose sums cannot fit.
                any_run = true;
                std::vector<float> sums(s.sums);
                bool possible = true;
                for (std::size_t k = 0; k < objective_count; ++k) {
                    sums[k] = s.sums[k] + attribute(e, offsets[k]);
                    // Scaled by the magnitudes over the whole path, so attributes of opposite sign
                    // that cancel still leave room for rounding. In the example of 2 or 5 and then
                    // 3 with a cost of 8, the margin is 1e-4 * (1 + 8 + 8) = 0.0017. Taking the
                    // edge of 2 reaches at most 2 + 3 = 5, so that state is dropped.
                    double margin = 1e-4 * (1.0 + std::fabs(cost[k + 1]) + size[0][k]);
                    // A NaN sum fails both comparisons and so stays in the replay.
                    if (sums[k] + low[i + 1][k] > cost[k + 1] + margin ||
                        sums[k] + high[i + 1][k] < cost[k + 1] - margin)
                        possible = false;
                }
                if (!possible || !seen.insert(state_key(arrival, sums)).second)
                    continue;
                // -1 marks an edge of constant duration, which is left at once: departure is the
                // clock and the wait is 0. Otherwise the wait lasts until the run departs, such as
                // 30 for a clock of 100 and a departure at 130.
                int run = e.duration.const_duration >= 0 ? -1 : taken_run(e.duration, s.clock, day);
                float departure = run < 0 ? s.clock : e.duration.timetable[run].get<0>();
                next.push_back(Replay{arrival, std::move(sums), from,
                                      Leg{u, v, departure, arrival, departure - s.clock, run}});
                if (next.size() > max_states)
                    throw std::invalid_argument("step " + std::to_string(i) + " (node " + std::to_string(u) +
                                                " to node " + std::to_string(v) + ") has more than " +
                                                std::to_string(max_states) +
                                                " distinct ways to continue the path; the replay gives up");
            }
        }
        if (next.empty() && !any_run)
            throw std::invalid_argument("step " + std::to_string(i) + " (node " + std::to_string(u) + " to node " +
                                        std::to_string(v) + ") has no edge with a run leaving in time on day " +
                                        std::to_string(day));
        if (next.empty())
            throw std::invalid_argument("no choice of edges along the path reproduces its cost " + vector_text(cost) +
                                        ": its objective sums are out of reach from step " + std::to_string(i) +
                                        " (node " + std::to_string(u) + " to node " + std::to_string(v) + ")");
        layers.push_back(std::move(next));
    }
    std::vector<Replay> const &states = layers[steps];
    std::vector<float> ends;
    for (Replay const &s : states) {
        // Compared without tolerance, unlike the pruning above, so a change in how this difference
        // is rounded can reject a path that is now reproduced.
        float duration = static_cast<float>(static_cast<long double>(s.clock) - start_clock);
        bool reproduced = duration == cost[0];
        for (std::size_t k = 0; reproduced && k < objective_count; ++k)
            reproduced = same(s.sums[k], cost[k + 1]);
        if (reproduced) {
            std::vector<Leg> legs(steps);
            // The index comes from the element's address, so s has to stay a reference into
            // states, not a copy.
            std::size_t at = static_cast<std::size_t>(&s - states.data());
            // The state at index `at` of layer i + 1 holds the leg of step i, and its parent is an
            // index into layer i.
            for (std::size_t i = steps; i-- > 0;) {
                legs[i] = layers[i + 1][at].leg;
                at = layers[i + 1][at].parent;
            }
            return legs;
        }
        // Only the first end state's cost goes into the message; the others are just counted.
        // There is at least one, since a step without states has thrown already.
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
