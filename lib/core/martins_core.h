// The label-setting multi-criteria search, generic over the criteria count and the dominance policy.
#pragma once

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph.h"
#include "labels.h"
#include "path.h"

// Pareto dominance: a candidate is rejected when covered, open labels erased when strictly beaten.
struct Strict_dominance {
    // A candidate below a whole list in one criterion cannot be covered by any label of it.
    static constexpr bool floor_rejects = true;
    template <std::size_t N>
    bool covers(Label<N> const &s, Label<N> const &l) const {
        return ::covers(s, l);
    }
    template <std::size_t N>
    bool erases(Label<N> const &c, Label<N> const &u) const {
        return strictly_dominates(c, u);
    }
};

// S relaxed-dominates L when L arrives no earlier and, for every objective k, L either saves
// nothing on it or pays at least limits[k-1] extra time per unit saved. Long double throughout.
template <std::size_t N>
bool relaxed_covers(Label<N> const &s, Label<N> const &l, boost::array<float, N - 1> const &limits) {
    long double d0 = static_cast<long double>(l.cost[0]) - s.cost[0];
    if (!(d0 >= 0))
        return false;
    for (std::size_t k = 1; k < N; ++k) {
        long double dk = static_cast<long double>(l.cost[k]) - s.cost[k];
        if (dk >= 0)
            continue;
        if (-d0 / dk >= limits[k - 1])
            continue;
        return false;  // a quotient below the limit, or NaN: a reason for L to survive
    }
    return true;
}

template <std::size_t N>
struct Relaxed_dominance {
    static constexpr bool floor_rejects = false;
    boost::array<float, N - 1> limits;

    bool covers(Label<N> const &s, Label<N> const &l) const { return relaxed_covers(s, l, limits); }
    // Same test with the new label in the dominating role.
    bool erases(Label<N> const &c, Label<N> const &u) const { return relaxed_covers(c, u, limits); }
};

// Counters a caller may ask for; the search itself never reads them.
struct Martins_stats {
    std::size_t settled = 0;    // labels taken from the queue
    std::size_t peak_open = 0;  // largest queue size seen
};

namespace martins_detail {

void check_nodes(int start, int target, std::size_t nodes);
void check_offsets(std::vector<int> const &offsets, std::size_t expected);
void write_progress(int start, int target, std::size_t nodes, std::size_t edges);

}  // namespace martins_detail

// The default of martins_core's `on_settle`: nothing watches the labels as they settle.
struct No_settle_watch {
    template <class L>
    void operator()(L const &) const {}
};

// on_settle sees every label as it settles, in settle order (the one-to-all front end keeps them).
template <std::size_t N, class Policy, class Watch = No_settle_watch>
std::vector<Path> martins_core(int start, int target, Graph const &graph, int start_time, int day,
                               std::vector<int> offsets, Policy policy,
                               Martins_stats *stats = nullptr, Watch on_settle = Watch()) {
    static_assert(N >= 1 && N <= 4, "one to four criteria");
    typedef Label<N> label_t;
    Graph_t const &g = graph.g;
    std::size_t nodes = boost::num_vertices(g);
    martins_detail::check_nodes(start, target, nodes);
    martins_detail::check_offsets(offsets, N - 1);
    martins_detail::write_progress(start, target, nodes, count_edges(g));

    Settled<label_t> settled(nodes);
    Label_queue<N> queue;
    std::size_t peak_open = 1, settled_count = 0;

    label_t first;
    first.node = start;
    first.cost.fill(0.0f);
    first.cost[0] = static_cast<float>(start_time);
    first.pred_node = start;
    first.pred_index = 0;
    insert(queue, first);

    int off[N > 1 ? N - 1 : 1] = {0};
    for (std::size_t k = 0; k + 1 < N; ++k)
        off[k] = offsets[k];

    while (!queue.empty()) {
        label_t l = take_min(queue);
        int p = static_cast<int>(settle(settled, l));
        ++settled_count;
        on_settle(l);
        for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(l.node), g); ei != ee; ++ei) {
            Edge const &e = g[*ei];
            label_t c;
            c.node = static_cast<int>(boost::target(*ei, g));
            c.pred_node = l.node;
            c.pred_index = p;
            try {
                c.cost[0] = evaluate(e.duration, l.cost[0], day);
            } catch (No_traffic const &) {
                continue;
            }
            char const *bytes = reinterpret_cast<char const *>(&e);
            for (std::size_t k = 1; k < N; ++k) {
                float a;
                std::memcpy(&a, bytes + off[k - 1], sizeof a);
                c.cost[k] = l.cost[k] + a;
            }
            if (dominated_in_queue(queue, c, policy) ||
                dominated_in_list(settled, c.node, c, policy) ||
                (target != -1 && dominated_in_list(settled, target, c, policy)))
                continue;
            erase_dominated(queue, c, policy);
            insert(queue, c);
            if (queue.size() > peak_open)
                peak_open = queue.size();
        }
    }
    if (stats) {
        stats->settled = settled_count;
        stats->peak_open = peak_open;
    }

    std::vector<Path> paths;
    if (target == -1)
        return paths;
    long double start_clock = static_cast<float>(start_time);
    std::size_t found = settled.size(target);
    paths.reserve(found);
    for (std::size_t i = 0; i < found; ++i) {
        label_t const &t = settled_at(settled, target, i);
        Path path;
        path.cost.resize(N);
        path.cost[0] = static_cast<float>(static_cast<long double>(t.cost[0]) - start_clock);
        for (std::size_t k = 1; k < N; ++k)
            path.cost[k] = t.cost[k];
        label_t const *x = &t;
        for (;;) {
            path.nodes.push_front(x->node);
            if (x->node == start)
                break;
            x = &settled_at(settled, x->pred_node, static_cast<std::size_t>(x->pred_index));
        }
        paths.push_back(std::move(path));
    }
    return paths;
}
