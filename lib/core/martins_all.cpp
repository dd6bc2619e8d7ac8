// One-to-all front end of the multi-criteria search: the labels of every node, grouped per node.
#include "martins_all.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "martins.h"
#include "martins_core.h"

namespace {

// Keeps (node, cost vector) of every settled label in settle order; a restarted search starts afresh.
template <std::size_t N>
struct Keep_settled {
    // A pointer, because martins_core takes its watch by value and the copy must still fill the
    // vector in collect.
    std::vector<std::pair<int, boost::array<float, N>>> *order;
    void operator()(Label<N> const &l) const { order->emplace_back(l.node, l.cost); }
    // Labels settled before Needs_reference was thrown settle again in the second run; without the
    // clear they would appear twice.
    void restart() const { order->clear(); }
};

template <std::size_t N>
Pareto_sets collect(int start, Graph const &g, int start_time, int day, std::vector<int> offsets) {
    std::vector<std::pair<int, boost::array<float, N>>> order;
    // With target -1 no target label prunes the search and the returned paths are empty, so they
    // are dropped.
    martins_core<N>(start, -1, g, start_time, day, std::move(offsets), Strict_dominance(), nullptr,
                    Label_structures::automatic, Keep_settled<N>{&order});
    Pareto_sets sets;
    sets.criteria = N;
    std::size_t n = boost::num_vertices(g.g);
    sets.first.assign(n + 1, 0);
    // Counts go one slot to the right so that the running sum turns them into starts: 2, 0 and 3
    // labels give first = 0, 2, 2, 5, where the unreached node has an empty range.
    for (auto const &entry : order)
        ++sets.first[entry.first + 1];
    for (std::size_t v = 0; v < n; ++v)
        sets.first[v + 1] += sets.first[v];
    // Separate write cursors leave first intact; filling in settle order keeps that order within
    // each node.
    std::vector<std::size_t> fill(sets.first.begin(), sets.first.end() - 1);
    sets.costs.resize(order.size() * N);
    // Rounded to float like the start label's clock, so that label's duration is exactly 0.
    long double start_clock = static_cast<float>(start_time);
    for (auto const &entry : order) {
        float *c = &sets.costs[fill[entry.first]++ * N];
        // Duration as martins reports it: the difference in extended precision, stored as float.
        c[0] = static_cast<float>(static_cast<long double>(entry.second[0]) - start_clock);
        for (std::size_t k = 1; k < N; ++k)
            c[k] = entry.second[k];
    }
    return sets;
}

}  // namespace

Pareto_sets martins_all(int start, Graph const &g, int start_time, int day,
                        std::vector<Objective> const &objectives) {
    if (objectives.size() > 3)
        throw std::invalid_argument("martins_all: at most three objectives, got " +
                                    std::to_string(objectives.size()));
    std::vector<int> offsets;
    for (Objective o : objectives)
        offsets.push_back(objective_offset(o));
    // The criteria count is a template argument: the objectives plus one for duration.
    switch (objectives.size()) {
    case 0:
        return collect<1>(start, g, start_time, day, offsets);
    case 1:
        return collect<2>(start, g, start_time, day, offsets);
    case 2:
        return collect<3>(start, g, start_time, day, offsets);
    default:
        return collect<4>(start, g, start_time, day, offsets);
    }
}
