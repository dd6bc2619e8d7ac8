// The label-setting multi-criteria search, generic over the criteria count and the dominance policy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "graph.h"
#include "heap.h"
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
    std::size_t settled = 0;     // labels taken from the queue
    std::size_t inserted = 0;    // labels put into the queue, the start label included
    std::size_t peak_open = 0;   // largest queue size seen
    bool exact_order = false;    // the search ran on the structures that order NaN as Label_queue
};

// Which structures hold the open and settled labels. Both give the same results; the heap and
// the objective fronts need cost vectors without NaN and clock times that never go back, so a
// search that meets either starts again on Label_queue and plain list scans.
enum class Label_structures { automatic, reference };

namespace martins_detail {

void check_nodes(int start, int target, std::size_t nodes);
void check_offsets(std::vector<int> const &offsets, std::size_t expected);
void write_progress(int start, int target, std::size_t nodes, std::size_t edges);

// Thrown inside the search when its cost vectors leave what the fast structures order exactly.
struct Needs_reference {};

// Bytes the process may still take before the machine or its address-space limit runs out.
// Replaceable so that tests can stand in a small machine.
extern double (*memory_left)();
// Insertions between two looks at memory_left; tests make it small.
extern std::size_t memory_check_interval;
// Ends the search with std::bad_alloc when what is left falls below what it holds or a reserve.
void check_memory(std::size_t bytes_held);

// An edge from `from` to `to` reproduces a hop of a label chain: a constant-duration edge, the
// same clock step and increments whatever the clock; with `timed`, also a timetabled edge whose
// evaluation at t_from gives t_to (at that clock only). Records one such edge into `hop`, or
// returns false.
bool repeatable_hop(Graph_t const &g, int from, int to, float t_from, float t_to,
                    float const *from_costs, float const *to_costs, int const *offsets,
                    std::size_t objectives, int day, bool timed, Edge const **hop);
// The candidate's label after one more lap along `edges`, given from the candidate's hop back:
// the lap can be repeated when this label survives the candidate. Constant durations run alike
// at any clock; a lap through a timetabled edge repeats only from the clock it started at, which
// it came back to, and keeps it.
void next_lap(std::vector<Edge const *> const &edges, int const *offsets, std::size_t objectives,
              float const *costs, float *next);
// Refuses the search with std::invalid_argument naming the cycle (`nodes` from the candidate's
// node back to it) and the first criterion that the lap lowers or leaves undefined.
[[noreturn]] void refuse_lap(std::vector<int> const &nodes, int const *offsets,
                             std::size_t criteria, float const *costs, float const *next);
// Some cycle of edges that can repeat a lap lowers one of these objectives: only then can a lap
// of a search without NaN repeat for ever. Those are the constant-duration edges and, where some
// timetabled run does not arrive after it starts (only a graph file holds such runs), every
// timetabled edge too, since only such a run can bring the clock back; `timed` tells which.
bool may_lap_for_ever(Graph_t const &g, int const *offsets, std::size_t objectives, bool *timed);

template <std::size_t N>
bool has_nan(boost::array<float, N> const &c) {
    bool nan = false;
    for (std::size_t i = 0; i < N; ++i)
        nan |= c[i] != c[i];
    return nan;
}

// NaN or an infinity: a difference of two such labels can be NaN, which no test orders.
template <std::size_t N>
bool has_non_finite(boost::array<float, N> const &c) {
    bool odd = false;
    for (std::size_t i = 0; i < N; ++i)
        odd |= !(c[i] - c[i] == 0);
    return odd;
}

}  // namespace martins_detail

namespace martins_detail {

// An out-edge as a search first expands its node, with what evaluating it reads first: later
// expansions of the node read an array of these instead of the out-edge list, the edge records
// and the first lines of the timetables' blocks. One cache line each, so that fetching a node's
// hops ahead loads a line per hop; the edges themselves lie in an array beside them.
template <std::size_t N>
struct alignas(64) Hop {
    int target;
    // How the hop is evaluated: its constant duration, the copies of the runs in `view`, or the
    // edge's duration itself.
    enum Evaluation : std::uint8_t { constant, copies, on_duration } evaluation;
    // Where the view's evaluations go on from: the search's clocks never go back on the fast
    // structures, so that each evaluation of the hop starts where the one before it stopped.
    std::uint16_t cursor;
    int const_duration;
    float increments[N > 1 ? N - 1 : 1];
    Start_buckets::Copy_view view;
};
static_assert(sizeof(Hop<1>) == 64 && sizeof(Hop<4>) == 64, "a hop is one line");

// Each node's hops: where they start in the search's array, and how many; `unseen` before the
// node's first expansion.
struct Hop_span {
    static constexpr std::uint32_t unseen = 0xffffffffu;
    std::uint32_t begin = unseen, count = 0;
};

template <std::size_t N, class Queue, class Policy, class Watch>
std::vector<Path> run(int start, int target, Graph_t const &g, int start_time, int day,
                      int const *off, Policy const &policy, bool fast, Martins_stats *stats,
                      Watch &on_settle) {
    typedef Label<N> label_t;
    // Settled in lexicographic order under Pareto dominance, a label is covered by its node's
    // settled labels exactly when its node's objective front covers its objectives.
    constexpr bool in_order = N >= 2 && std::is_same<Queue, Open_labels<N>>::value &&
                              std::is_same<Policy, Strict_dominance>::value;
    typedef typename std::conditional<in_order, Settled_in_order<label_t>, Settled<label_t>>::type
        settled_t;
    std::size_t nodes = boost::num_vertices(g);
    settled_t settled(nodes);
    std::vector<std::size_t> found;  // handles of the target's labels, in settle order
    Queue queue(nodes);
    std::size_t peak_open = 1, settled_count = 0, inserted = 1;
    std::size_t next_memory_check = memory_check_interval;
    // Laps are watched only once an increment could make one survive, and only where a cycle of
    // edges that can repeat a lap lowers an objective.
    int watch = 0;  // 0: not yet, 1: watching, -1: no cycle can repeat for ever
    bool timed_laps = false;  // laps through timetabled edges can come back to their clock
    std::vector<int> lap_nodes;
    std::vector<Edge const *> lap_edges;
    typedef Hop<N> hop_t;
    std::vector<hop_t> hops;
    std::vector<Edge const *> hop_edges;  // each hop's edge: read where the hop cannot answer
    std::vector<Hop_span> spans(nodes);
    bool copied_hops = false;  // some hop evaluates copies of runs: only then is there a line to fetch
    Expansion_warmer warmer;

    // Copies node v's out-edges into hops, with their cursors at `clock`, which must be no later
    // than any clock they will be evaluated at.
    auto copy_out_edges = [&](int v, float clock) {
        Hop_span &span = spans[static_cast<std::size_t>(v)];
        std::uint32_t const begin = static_cast<std::uint32_t>(hops.size());
        for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(v), g); ei != ee; ++ei) {
            hop_t h;
            Edge const &e = g[*ei];
            h.target = static_cast<int>(boost::target(*ei, g));
            h.const_duration = e.duration.const_duration;
            h.evaluation = h.const_duration >= 0             ? hop_t::constant
                           : e.duration.copy_view(day, h.view) ? hop_t::copies
                                                               : hop_t::on_duration;
            h.cursor = h.evaluation == hop_t::copies ? h.view.cursor_at(clock) : 0;
            char const *bytes = reinterpret_cast<char const *>(&e);
            for (std::size_t k = 1; k < N; ++k)
                std::memcpy(&h.increments[k - 1], bytes + off[k - 1], sizeof(float));
            copied_hops |= h.evaluation == hop_t::copies;
            hops.push_back(h);
            hop_edges.push_back(&e);
        }
        span.begin = begin;
        span.count = static_cast<std::uint32_t>(hops.size() - begin);
    };

    label_t first;
    first.node = start;
    first.cost.fill(0.0f);
    first.cost[0] = static_cast<float>(start_time);
    first.pred_node = start;
    first.pred_index = 0;
    insert(queue, first);

    while (!queue.empty()) {
        label_t l = take_min(queue);
        int next = -1;  // the node expanded next, unless a candidate of this one comes first
        Hop_span next_span;
        if constexpr (std::is_same<Queue, Open_labels<N>>::value) {
            next = queue.next_node();
            if (next >= 0)
                next_span = spans[static_cast<std::size_t>(next)];
            if (next_span.begin == Hop_span::unseen)
                prefetch_out_edges(g, next);
            else
                for (std::uint32_t h = 0; h < next_span.count; ++h) {
                    char const *at = reinterpret_cast<char const *>(&hops[next_span.begin + h]);
                    __builtin_prefetch(at);
                }
        }
        std::size_t handle = settle(settled, l);
        int p = static_cast<int>(handle);
        if (l.node == target)
            found.push_back(handle);
        ++settled_count;
        on_settle(l);
        Hop_span &span = spans[static_cast<std::size_t>(l.node)];
        if (span.begin == Hop_span::unseen)
            copy_out_edges(l.node, l.cost[0]);
        // The out-edges go in batches: every edge of a batch is evaluated before any candidate is
        // tested, so that the timetable reads of the batch overlap instead of waiting in turn.
        constexpr std::size_t batch = 8;
        float batch_arrival[batch];
        bool batch_runs[batch];
        for (std::uint32_t from = span.begin, to = span.begin + span.count; from != to;) {
            std::size_t const batch_size = std::min<std::size_t>(batch, to - from);
            std::size_t const batch_at = from;
            hop_t *const batch_hop = hops.data() + batch_at;
            from += static_cast<std::uint32_t>(batch_size);
            if constexpr (std::is_same<Queue, Open_labels<N>>::value)
                for (std::size_t b = 0; b < batch_size; ++b) {
                    queue.prefetch(batch_hop[b].target);
                    settled.prefetch(batch_hop[b].target);
                }
            if (next_span.begin == Hop_span::unseen)
                prefetch_edge_records(g, next);
            // What evaluate(edge.duration, ...) gives, from the hop where it can.
            for (std::size_t b = 0; b < batch_size; ++b) {
                hop_t &h = batch_hop[b];
                float const t = l.cost[0];
                if (h.evaluation == hop_t::constant) {
                    batch_arrival[b] = t + h.const_duration;
                    batch_runs[b] = true;
                } else if (h.evaluation == hop_t::copies && t == t) {
                    // Only the fast structures take the labels in clock order.
                    if constexpr (std::is_same<Queue, Open_labels<N>>::value)
                        batch_runs[b] = h.view.arrival_from(t, h.cursor, batch_arrival[b]);
                    else
                        batch_runs[b] = h.view.arrival(t, batch_arrival[b]);
                } else {
                    Edge const &e = *hop_edges[batch_at + b];
                    batch_runs[b] = evaluate(e.duration, t, day, batch_arrival[b]);
                }
            }
            for (std::size_t b = 0; b < batch_size; ++b) {
                hop_t const &h = batch_hop[b];
                label_t c;
                c.node = h.target;
                c.pred_node = l.node;
                c.pred_index = p;
                if (!batch_runs[b])
                    continue;
                c.cost[0] = batch_arrival[b];
                bool lowers = false;  // an increment below zero (or NaN)
                for (std::size_t k = 1; k < N; ++k) {
                    float const a = h.increments[k - 1];
                    lowers |= !(a >= 0);
                    c.cost[k] = l.cost[k] + a;
                }
                if (fast && (!(c.cost[0] >= l.cost[0]) || has_nan(c.cost)))
                    throw Needs_reference();
                // The three rejection tests have no effects, so the cheapest go first.
                if constexpr (in_order) {
                    if (settled.covered_in_order(c.node, c.cost) ||
                        (target != -1 && settled.covered_in_order(target, c.cost)))
                        continue;
                } else if (dominated_in_list(settled, c.node, c, policy) ||
                           (target != -1 && dominated_in_list(settled, target, c, policy))) {
                    continue;
                }
                bool strict_in_order = false;
                if constexpr (std::is_same<Queue, Open_labels<N>>::value &&
                              std::is_same<Policy, Strict_dominance>::value) {
                    if (!queue.admit_strict(c.node, c.cost))
                        continue;
                    strict_in_order = true;  // the beaten open labels are gone already
                } else if (dominated_in_queue(queue, c, policy)) {
                    continue;
                }
                // A lap that survives must lower an objective somewhere on it (at its label's edge,
                // then, at the latest one lap on), unless its labels hold NaN or an infinity.
                bool const odd = has_non_finite(c.cost);
                if ((lowers || odd) && watch == 0)
                    watch = may_lap_for_ever(g, off, N - 1, &timed_laps) ? 1 : -1;
                if (((lowers && watch == 1) || odd) && settled.size(c.node) > 0) {
                    // Walk back through hops that edges repeat, looking for an earlier label of
                    // this node: the lap from it to c can be run again. A lap through a timetabled
                    // edge repeats only from the same clock, so one that came back at another
                    // clock is walked on to an earlier visit.
                    lap_nodes.assign(1, c.node);
                    lap_edges.clear();
                    bool timed = false;  // the lap so far holds a timetabled hop
                    label_t const *y = &c;
                    int x_node = c.pred_node, x_index = c.pred_index;
                    for (;;) {
                        label_t const &x = settled_at(settled, x_node, static_cast<std::size_t>(x_index));
                        Edge const *hop;
                        if (!repeatable_hop(g, x.node, y->node, x.cost[0], y->cost[0], x.cost.data() + 1,
                                            y->cost.data() + 1, off, N - 1, day, timed_laps, &hop))
                            break;
                        lap_nodes.push_back(x.node);
                        lap_edges.push_back(hop);
                        timed |= hop->duration.const_duration < 0;
                        if (x.node == c.node && (!timed || same(x.cost[0], c.cost[0]))) {
                            label_t next = c;
                            next_lap(lap_edges, off, N - 1, c.cost.data(), next.cost.data());
                            if (!policy.covers(c, next))
                                refuse_lap(lap_nodes, off, N, c.cost.data(), next.cost.data());
                            if (!timed_laps)
                                break;
                        }
                        if (x.node == start && x_index == 0)
                            break;  // the start label
                        y = &x;
                        x_node = x.pred_node;
                        x_index = x.pred_index;
                    }
                }
                if (!strict_in_order)
                    erase_dominated(queue, c, policy);
                if constexpr (std::is_same<Queue, Open_labels<N>>::value) {
                    // A node without open labels whose out-edges are not copied yet is reached for
                    // the first time (or again after all its open labels were beaten): it is warmed
                    // for its first expansion. Only once timetables are copied, whose blocks end
                    // the chain of reads; a search over constant durations runs as before.
                    if (copied_hops && !queue.has_open(c.node) &&
                        spans[static_cast<std::size_t>(c.node)].begin == Hop_span::unseen)
                        warmer.add(g, c.node);
                    queue.insert(c);
                } else {
                    insert(queue, c);
                }
                ++inserted;
                if (queue.size() > peak_open)
                    peak_open = queue.size();
                if (inserted == next_memory_check) {
                    check_memory((settled_count + queue.size()) * 2 * sizeof(label_t) +
                             hops.size() * (sizeof(hop_t) + sizeof(Edge const *)));
                    next_memory_check += memory_check_interval;
                }
            }
        }
        if (next_span.begin == Hop_span::unseen)
            prefetch_timetables(g, next);
        // A node warmed through has its out-edges copied now, at the clock of this label, which
        // no later label undercuts: its first expansion then reads them like any later one.
        if (!warmer.empty())
            warmer.step([&](int v) {
                if (spans[static_cast<std::size_t>(v)].begin == Hop_span::unseen)
                    copy_out_edges(v, l.cost[0]);
            });
        // The next node's hops have had the whole expansion to arrive: on to the lines its
        // evaluations read, which have the take and the settling to arrive in turn.
        if constexpr (std::is_same<Queue, Open_labels<N>>::value)
            if (next_span.begin != Hop_span::unseen && copied_hops && !queue.empty()) {
                float const next_clock = queue.next_clock();
                for (std::uint32_t k = 0; k < next_span.count; ++k) {
                    hop_t const &h = hops[next_span.begin + k];
                    if (h.evaluation == hop_t::copies) {
                        h.view.prefetch_from(h.cursor);
                        h.view.prefetch_jump(next_clock);
                    }
                }
            }
    }
    if (stats) {
        stats->settled = settled_count;
        stats->inserted = inserted;
        stats->peak_open = peak_open;
        stats->exact_order = !fast;
    }

    std::vector<Path> paths;
    if (target == -1)
        return paths;
    long double start_clock = static_cast<float>(start_time);
    paths.reserve(found.size());
    for (std::size_t i : found) {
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

// One criterion without NaN and with clocks that never go back: a node settles at most one label
// (the first one covers every later candidate) and holds at most one open label (a candidate
// either is covered by it or beats it), so the search is Dijkstra's with a decrease-key heap
// ordered by (time, insertion number), which is the queue's order.
inline std::vector<Path> run_single(int start, int target, Graph_t const &g, int start_time,
                                    int day, Martins_stats *stats) {
    std::size_t nodes = boost::num_vertices(g);
    std::uint32_t const unseen = 0xffffffffu, done = 0xfffffffeu;
    struct Entry {
        float time;
        std::uint32_t seq, node;
    };
    // Time and state side by side: a candidate reads both, with one cache miss.
    struct Node_state {
        float time;
        std::uint32_t state;  // heap position, or one of the two above
    };
    std::unique_ptr<Node_state[]> node(new Node_state[nodes]);
    std::unique_ptr<int[]> pred(new int[nodes]);
    for (std::size_t v = 0; v < nodes; ++v)
        node[v].state = unseen;
    std::uint32_t seq = 0;
    Node_state *pos = node.get();
    auto heap = make_four_heap<Entry>(
        [](Entry const &a, Entry const &b) {
            return a.time < b.time || (!(b.time < a.time) && a.seq < b.seq);
        },
        [pos](Entry const &e, std::size_t i) { pos[e.node].state = static_cast<std::uint32_t>(i); });

    std::size_t settled = 0, inserted = 1, peak_open = 1;
    node[start].time = static_cast<float>(start_time);
    pred[start] = start;
    heap.push(Entry{node[start].time, seq++, static_cast<std::uint32_t>(start)});
    bool target_done = false;
    while (!heap.empty()) {
        std::uint32_t u = heap.top().node;
        heap.pop();
        node[u].state = done;
        prefetch_next_expansions(g, heap);
        ++settled;
        target_done |= static_cast<int>(u) == target;
        float at = node[u].time;
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei) {
            std::uint32_t v = static_cast<std::uint32_t>(boost::target(*ei, g));
            std::uint32_t sv = node[v].state;
            float a;
            if (!evaluate(g[*ei].duration, at, day, a))
                continue;
            if (!(a >= at))
                throw Needs_reference();
            // Covered by the settled target label, by v's settled label, or by its open one.
            if (target_done || sv == done || (sv != unseen && !(a < node[v].time)))
                continue;
            if (seq == std::numeric_limits<std::uint32_t>::max())
                throw std::bad_alloc();
            node[v].time = a;
            pred[v] = static_cast<int>(u);
            ++inserted;
            if (sv == unseen) {
                heap.push(Entry{a, seq++, v});
                if (heap.size() > peak_open)
                    peak_open = heap.size();
            } else {
                heap.at(sv).time = a;
                heap.at(sv).seq = seq++;
                heap.up(sv);
            }
        }
        prefetch_edge_records(g, heap);
    }
    if (stats) {
        stats->settled = settled;
        stats->inserted = inserted;
        stats->peak_open = peak_open;
        stats->exact_order = false;
    }
    std::vector<Path> paths;
    if (target == -1 || node[target].state != done)
        return paths;
    Path path;
    long double start_clock = static_cast<float>(start_time);
    path.cost.push_back(static_cast<float>(static_cast<long double>(node[target].time) - start_clock));
    for (int x = target;; x = pred[x]) {
        path.nodes.push_front(x);
        if (x == start)
            break;
    }
    paths.push_back(std::move(path));
    return paths;
}

// Label_queue built for a node count, so that both queues are made alike.
template <std::size_t N>
struct Reference_queue : Label_queue<N> {
    explicit Reference_queue(std::size_t) {}
};

}  // namespace martins_detail

// The default of martins_core's `on_settle`: nothing watches the labels as they settle.
struct No_settle_watch {
    template <class L>
    void operator()(L const &) const {}
    void restart() const {}
};

// on_settle sees every label as it settles, in settle order (the one-to-all front end keeps them);
// restart() tells it that the search starts again from the beginning, on the exact structures.
template <std::size_t N, class Policy, class Watch = No_settle_watch>
std::vector<Path> martins_core(int start, int target, Graph const &graph, int start_time, int day,
                               std::vector<int> offsets, Policy policy,
                               Martins_stats *stats = nullptr,
                               Label_structures structures = Label_structures::automatic,
                               Watch on_settle = Watch()) {
    static_assert(N >= 1 && N <= 4, "one to four criteria");
    Graph_t const &g = graph.g;
    std::size_t nodes = boost::num_vertices(g);
    martins_detail::check_nodes(start, target, nodes);
    martins_detail::check_offsets(offsets, N - 1);
    martins_detail::write_progress(start, target, nodes, count_edges(g));

    int off[N > 1 ? N - 1 : 1] = {0};
    for (std::size_t k = 0; k + 1 < N; ++k)
        off[k] = offsets[k];
    // The single-criterion search keeps no labels to show: a watched one takes the exact structures.
    constexpr bool watched = !std::is_same<Watch, No_settle_watch>::value;
    if (structures == Label_structures::automatic && !(N == 1 && watched)) {
        try {
            if constexpr (N == 1)
                return martins_detail::run_single(start, target, g, start_time, day, stats);
            else
                return martins_detail::run<N, Open_labels<N>>(start, target, g, start_time, day,
                                                              off, policy, true, stats, on_settle);
        } catch (martins_detail::Needs_reference const &) {
            on_settle.restart();
        }
    }
    return martins_detail::run<N, martins_detail::Reference_queue<N>>(
        start, target, g, start_time, day, off, policy, false, stats, on_settle);
}
