// The searches' fast structures against the reference ones, side by side on seeded random input.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/detail/d_ary_heap.hpp>
#include <boost/graph/two_bit_color_map.hpp>
#include <boost/property_map/property_map.hpp>
#include <gtest/gtest.h>

#include "graph_wrapper.h"
#include "labels.h"
#include "martins_core.h"

namespace {

// NaN differs even from itself, so results that may hold it are compared through same() below and
// not with ==.
float const qnan = std::numeric_limits<float>::quiet_NaN();
float const inf = std::numeric_limits<float>::infinity();

// The second half holds only when both are NaN, since no other float differs from itself. 0.0f and
// -0.0f count as equal.
bool same(float a, float b) { return a == b || (a != a && b != b); }

// ---- Queues: the heap against the multi-index container on random operation sequences ----

// `nodes` few against `steps` many gives long open lists per node, which wrap around their
// taken prefix and are re-keyed often.
template <std::size_t N>
void compare_queues(unsigned seed, int nodes, int steps) {
    // The generator depends on the seed alone, so a failing seed named in the trace replays the
    // same sequence of operations.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Both queues get the same labels and calls throughout; old_q is the yardstick, and its
    // emptiness also steers which operation runs.
    Label_queue<N> old_q;
    Open_labels<N> new_q(static_cast<std::size_t>(nodes));
    Strict_dominance strict;
    int pred = 0;
    for (int step = 0; step < steps; ++step) {
        Label<N> l;
        l.node = pick(0, nodes - 1);
        for (std::size_t i = 0; i < N; ++i)
            l.cost[i] = static_cast<float>(pick(0, 3));  // few values: many equal vectors
        // One label in eight gets an odd cost: -0.0f equals 0.0f though its bits differ, and -inf
        // lies below the other values, so both probe the order at its edges.
        if (pick(0, 7) == 0)
            l.cost[pick(0, static_cast<int>(N) - 1)] = pick(0, 1) ? -0.0f : -inf;
        // A running number that marks the label. Equal cost vectors are common here, so only this
        // tells which of several tied labels a queue handed out.
        l.pred_node = pred++;
        l.pred_index = 0;
        // Of twelve values, 0-3 insert, 4-5 take the least label, 6-7 test and erase under strict
        // dominance, 8-9 do so under relaxed dominance, and 10-11 admit. A 4 or 5 drawn on an
        // empty queue falls through to the strict test and erase.
        int op = pick(0, 11);
        if (op < 4) {
            insert(old_q, l);
            insert(new_q, l);
        } else if (op >= 10) {
            // The search's one-pass test: rejects what an open label covers, else drops what the
            // candidate strictly dominates before it goes in.
            bool admitted = !dominated_in_queue(old_q, l, strict);
            // admit_strict both answers and, when it admits, already drops the covered labels from
            // new_q. It doesn't insert the candidate; that stays a separate call.
            ASSERT_EQ(new_q.admit_strict(l.node, l.cost), admitted) << "step " << step;
            if (admitted) {
                // Only the old queue still needs this erase. The size check at the end of the step
                // would show it if admit_strict had dropped a different number.
                erase_dominated(old_q, l, strict);
                insert(old_q, l);
                insert(new_q, l);
            }
        } else if (op < 6 && !old_q.empty()) {
            // Looked at before taking, because next_node must name the node of the label that
            // take_min then removes.
            ASSERT_EQ(new_q.next_node(), old_q.template get<by_cost>().begin()->node);
            Label<N> a = take_min(old_q), b = take_min(new_q);
            ASSERT_EQ(a.pred_node, b.pred_node) << "step " << step;  // the very same label
            ASSERT_EQ(a.node, b.node);
            for (std::size_t i = 0; i < N; ++i)
                ASSERT_EQ(a.cost[i], b.cost[i]);
        } else if (op < 8) {
            // Here l is only a probe and never goes in. Both queues must give the same verdict
            // first, then lose the same labels.
            ASSERT_EQ(dominated_in_queue(old_q, l, strict), dominated_in_queue(new_q, l, strict));
            erase_dominated(old_q, l, strict);
            erase_dominated(new_q, l, strict);
        } else {
            // Relaxed dominance is instantiated only from two criteria up, so with N = 1 the
            // operations 8 and 9 leave both queues as they are.
            if constexpr (N >= 2) {
                Relaxed_dominance<N> relaxed;
                // One limit, 0, 1 or 2, serves for the whole array. Costs are mostly 0 to 3, so
                // such limits can change the verdict.
                relaxed.limits.fill(static_cast<float>(pick(0, 2)));
                ASSERT_EQ(dominated_in_queue(old_q, l, relaxed), dominated_in_queue(new_q, l, relaxed));
                erase_dominated(old_q, l, relaxed);
                erase_dominated(new_q, l, relaxed);
            }
        }
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // comparison.
        ASSERT_EQ(old_q.size(), new_q.size()) << "step " << step;
    }
    // Emptying both queues checks the order of what random steps left behind, including labels
    // that were never at the front before.
    while (!old_q.empty())
        ASSERT_EQ(take_min(old_q).pred_node, take_min(new_q).pred_node);
    EXPECT_TRUE(new_q.empty());
}

// Costs at the ends of the float order and next to zero, few enough to repeat: keys then differ
// in the high or low bits of any of their words, or only in the sequence number.
template <std::size_t N>
void compare_take_order(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // -0.0f and 0.0f must tie. 16777216 is 2^24, where floats start to lie 2 apart, so it and
    // 16777218 are direct neighbours that differ in the lowest bit.
    float const values[] = {-inf, -FLT_MAX, -1.5f, -std::numeric_limits<float>::denorm_min(),
                            -0.0f, 0.0f, std::numeric_limits<float>::denorm_min(), 1.0f,
                            16777216.0f, 16777218.0f, FLT_MAX, inf};
    // pick includes its upper bound, so this is the last index: 12 values give 11.
    int const last = static_cast<int>(sizeof values / sizeof values[0]) - 1;
    Label_queue<N> old_q;
    Open_labels<N> new_q(3);
    for (int step = 0; step < 600; ++step) {
        // Two steps in three insert, so of 600 steps about 400 insert and 200 take, and some 200
        // labels are left for the final drain.
        if (old_q.empty() || pick(0, 2) > 0) {
            Label<N> l;
            l.node = pick(0, 2);
            for (std::size_t i = 0; i < N; ++i)
                l.cost[i] = values[pick(0, last)];
            // The step number is unique to the label, so ties between equal cost vectors are
            // checked too.
            l.pred_node = step;
            l.pred_index = 0;
            insert(old_q, l);
            insert(new_q, l);
        } else {
            ASSERT_EQ(take_min(old_q).pred_node, take_min(new_q).pred_node) << "step " << step;
        }
    }
    while (!old_q.empty())
        ASSERT_EQ(take_min(old_q).pred_node, take_min(new_q).pred_node);
    EXPECT_TRUE(new_q.empty());
}

// ---- Settled lists: the objective fronts against the plain scan ----

// With `trade_off`, the first two objectives pull against each other, so that fronts grow past
// what they hold inline. Labels arrive in no dominance order, so fronts also meet points that
// earlier ones cover, which a search never gives them.
template <std::size_t N>
void compare_fronts(unsigned seed, bool trade_off) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // The plain list answers by scanning and serves as the yardstick; both structures cover the
    // same three nodes.
    Settled<Label<N>> lists(3);
    Settled_in_order<Label<N>> fronts(3);
    Strict_dominance strict;
    // Only ever raised, so a label settled earlier never has a later time than a candidate of this
    // step. The in-order query is asked under that condition only.
    float clock = 0;
    int pred = 0;
    for (int step = 0; step < 300; ++step) {
        // Times never go back, as in a search; objectives may be negative or infinite.
        clock += static_cast<float>(pick(0, 1));
        Label<N> l;
        l.node = pick(0, 2);
        l.cost[0] = clock;
        for (std::size_t i = 1; i < N; ++i) {
            // The ends of the range stand in for the infinities: 8 becomes inf and -4 becomes
            // -inf, while -3 to 7 are used as they are.
            int v = pick(-4, 8);
            l.cost[i] = v == 8 ? inf : v == -4 ? -inf : static_cast<float>(v);
        }
        // The two costs add up to 29, 30 or 31: v = 10 gives 10 against 19 to 21. Few such points
        // cover one another, so many stay on the front. With N = 2 there is no second objective,
        // and the flag changes nothing.
        if (trade_off && N >= 3) {
            int v = pick(0, 30);
            l.cost[1] = static_cast<float>(v);
            l.cost[2] = static_cast<float>(30 - v + pick(-1, 1));
        }
        l.pred_node = pred++;
        l.pred_index = 0;
        // The candidate shares the label's objectives but may come one time unit later. It is
        // tested at all three nodes before l is settled, so l can't cover its own candidate.
        Label<N> c = l;
        c.cost[0] = clock + static_cast<float>(pick(0, 1));
        for (int v = 0; v < 3; ++v)
            ASSERT_EQ(fronts.covered_in_order(v, c.cost), dominated_in_list(lists, v, c, strict))
                << "step " << step << " node " << v;
        // About half the labels are settled, whether or not they are covered, while the others
        // serve only as queries.
        if (pick(0, 1)) {
            settle(lists, l);
            // The handle must lead back to this very label, as pred_node proves. The sizes must
            // also agree, so a covered label still counts as settled in the fronts.
            std::size_t handle = settle(fronts, l);
            ASSERT_EQ(settled_at(fronts, l.node, handle).pred_node, l.pred_node);
            ASSERT_EQ(fronts.size(l.node), lists.size(l.node));
        }
    }
}

// ---- Searches: automatic structures against the reference ones ----

struct Outcome {
    // Stays empty when the search throws, since the assignment never completes.
    std::vector<Path> paths;
    Martins_stats stats;
    // The message of the std::invalid_argument that ended the search, or empty when it ran to its
    // end.
    std::string failure;
};

// Paths are compared position by position, so the two searches must return them in the same order
// and not merely as the same set.
void expect_same(Outcome const &a, Outcome const &b) {
    EXPECT_EQ(a.failure, b.failure);
    ASSERT_EQ(a.paths.size(), b.paths.size());
    for (std::size_t i = 0; i < a.paths.size(); ++i) {
        EXPECT_EQ(a.paths[i].nodes, b.paths[i].nodes) << "path " << i;
        ASSERT_EQ(a.paths[i].cost.size(), b.paths[i].cost.size());
        for (std::size_t k = 0; k < a.paths[i].cost.size(); ++k)
            EXPECT_TRUE(same(a.paths[i].cost[k], b.paths[i].cost[k])) << "path " << i << " cost " << k;
    }
    // The counters must match as well as the answers: the fast structures may not settle or insert
    // other labels than the reference. They are skipped when a search threw. exact_order is left
    // out because it tells which structures ran and so may differ.
    if (a.failure.empty()) {
        EXPECT_EQ(a.stats.settled, b.stats.settled);
        EXPECT_EQ(a.stats.inserted, b.stats.inserted);
        EXPECT_EQ(a.stats.peak_open, b.stats.peak_open);
    }
}

// Turns a refusal into data, so that two searches that both refuse an input agree when their
// messages do. Any other exception type passes on to the test.
template <std::size_t N, class Policy>
Outcome search(Graph const &g, int s, int t, int start_time, std::vector<int> const &offsets,
               Policy const &policy, Label_structures structures, int day = 0) {
    Outcome o;
    try {
        o.paths = martins_core<N>(s, t, g, start_time, day, offsets, policy, &o.stats, structures);
    } catch (std::invalid_argument const &e) {
        o.failure = e.what();
    }
    return o;
}

// Kinds of attribute values a network draws from.
enum Values { plain, with_nan, negative, with_inf };

// Fills g, of n nodes, with random edges.
void random_network(Graph &g, int n, std::mt19937 &rng, Values values, bool sorted_runs,
                    bool odd_runs) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Between one and four edges per node on average, so some nodes may stay out of reach.
    int m = pick(n, 4 * n);
    for (int i = 0; i < m; ++i) {
        // One edge in six is made a loop on purpose, and the free draw for v can add more.
        int u = pick(0, n - 1), v = pick(0, 5) == 0 ? u : pick(0, n - 1);  // loops
        Edge e;
        float *attrs[] = {&e.distance, &e.elevation, &e.mode_change, &e.cost, &e.line_change, &e.co2};
        for (float *a : attrs) {
            // Drawn for plain networks too. A value of 0 here, one chance in ten, lets the
            // network's kind replace the ordinary 0 to 3 below.
            int r = pick(0, 9);
            *a = static_cast<float>(pick(0, 3));
            if (values == with_nan && r == 0)
                *a = qnan;
            if (values == negative && r == 0)
                *a = -static_cast<float>(pick(1, 2));
            if (values == with_inf && r == 0)
                *a = pick(0, 1) ? inf : -inf;
        }
        // Two edges in three take a fixed time; the others follow a timetable.
        if (pick(0, 2) > 0) {
            e.duration = Duration(static_cast<float>(pick(0, 5)));
        } else {
            std::vector<Time> runs;
            // k may start at 0, which leaves the timetable empty, so that edge has no run to
            // offer.
            for (int k = pick(0, 4); k > 0; --k) {
                float start = static_cast<float>(pick(0, 40));
                float arrival = start + static_cast<float>(pick(1, 10));
                if (odd_runs && pick(0, 7) == 0)
                    arrival = pick(0, 1) ? qnan : start - 5;  // only a file could hold these
                Services days;
                // The small networks are searched on day 0, so about one run in five is there but
                // doesn't operate.
                days[0] = pick(0, 4) > 0;
                days[1] = true;
                runs.push_back(Time(start, arrival, days));
            }
            // Left unsorted otherwise, so the searches also meet runs out of start order. Runs
            // with equal starts may end up in either order, which does no harm as both searches
            // read the same graph.
            if (sorted_runs)
                std::sort(runs.begin(), runs.end(), [](Time const &a, Time const &b) {
                    return a.get<0>() < b.get<0>();
                });
            e.duration.timetable = runs;
        }
        g.add_edge(u, v, e);  // repeated pairs give parallel edges
    }
}

template <std::size_t N>
void compare_searches(unsigned seed, std::size_t *fast_runs) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Relies on the order of the enumerators: seed 4 gives plain, 5 with_nan, 6 negative and 7
    // with_inf.
    Values values = static_cast<Values>(seed % 4);
    int n = pick(2, 8);
    Graph g(n);
    // Sorting follows seed % 3 and odd runs seed % 5. Neither shares a factor with the 4 above, so
    // the combinations all occur over the seeds.
    random_network(g, n, rng, values, seed % 3 == 0, seed % 5 == 0);
    // N counts the time as its first criterion, so N - 1 offsets are drawn. They are byte offsets
    // 0 to 20 in steps of 4, one for each of the six float attributes.
    std::vector<int> offsets;
    for (std::size_t k = 1; k < N; ++k)
        offsets.push_back(4 * pick(0, 5));  // repeats allowed
    // One search in four gets -1, which is no node, as its target. Otherwise s and t may coincide.
    int s = pick(0, n - 1), t = pick(0, 3) == 0 ? -1 : pick(0, n - 1);
    // Runs start at 0 to 40, so a search from 10 finds some of them already gone.
    int start_time = pick(0, 1) ? 0 : 10;
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", criteria " << N << ", values "
                                    << values << ", " << s << " -> " << t);
    // The two calls differ in the structures argument alone, so any difference in outcome comes
    // from there.
    Outcome fast = search<N>(g, s, t, start_time, offsets, Strict_dominance(),
                             Label_structures::automatic);
    Outcome ref = search<N>(g, s, t, start_time, offsets, Strict_dominance(),
                            Label_structures::reference);
    expect_same(fast, ref);
    // A reference search that completes has to report exact_order. The counter below relies on
    // this flag to tell real fast runs from fallbacks.
    EXPECT_TRUE(ref.failure.empty() ? ref.stats.exact_order : true);
    *fast_runs += fast.failure.empty() && !fast.stats.exact_order;
    if constexpr (N >= 2) {
        // Holds ordinary limits along with infinite, NaN and negative ones. Whatever the search
        // makes of them, a refusal included, must be the same with both structures.
        float const choices[] = {0, 1, 2.5f, inf, qnan, -1};
        Relaxed_dominance<N> policy;
        for (float &l : policy.limits)
            l = choices[pick(0, 5)];
        Outcome rf = search<N>(g, s, t, start_time, offsets, policy, Label_structures::automatic);
        Outcome rr = search<N>(g, s, t, start_time, offsets, policy, Label_structures::reference);
        expect_same(rf, rr);
    }
}

// Grids whose fast roads cost more in the objectives hold many labels per node, so open lists
// grow long, settled fronts outgrow their inline points and the target holds a long Pareto set.
// Some roads are doubled or timetabled, some nodes have loops, and `values` brings NaN, negative
// or infinite attributes as in the small networks.
template <std::size_t N>
void compare_grid_searches(unsigned seed, std::size_t *fast_runs) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Values values = static_cast<Values>(seed % 4);
    int w = pick(5, 10), h = pick(5, 10);
    Graph g(w * h);
    auto road = [&](int u, int v) {
        // Time is len * slowness, and each attribute is at most len * (4 - slowness). With len 2,
        // slowness 1 takes 2 and costs up to 6 per attribute, while slowness 4 takes 8 and costs
        // 0. Neither road covers the other in general, so labels pile up.
        int len = pick(1, 3), slowness = pick(1, 4);
        Edge e;
        float *attrs[] = {&e.distance, &e.elevation, &e.mode_change, &e.cost, &e.line_change, &e.co2};
        for (float *a : attrs)
            *a = static_cast<float>(len * pick(0, 4 - slowness));
        // One road in 31 has one attribute replaced. The index values - 1 maps with_nan to NaN,
        // negative to -1 and with_inf to inf; plain must be caught first, as its index would be
        // -1.
        if (pick(0, 30) == 0) {
            float odd[] = {qnan, -1, inf};
            *attrs[pick(0, 5)] = values == plain ? 0 : odd[values - 1];
        }
        if (pick(0, 7) > 0) {
            e.duration = Duration(static_cast<float>(len * slowness));
        } else {
            for (int k = pick(1, 4); k > 0; --k) {
                float start = static_cast<float>(pick(0, 80));
                // Services(1) runs on day 0, Services(2) on day 1 only and Services(3) on both.
                // The search is on day 0, so about a third of these runs are passed over.
                e.duration.timetable.push_back(
                    Time(start, start + static_cast<float>(len * pick(1, 4)), Services(pick(1, 3))));
            }
            // Odd seeds sort the runs by start and even seeds leave them as drawn, so grids cover
            // both orders.
            if (seed % 2)
                std::sort(e.duration.timetable.begin(), e.duration.timetable.end(),
                          [](Time const &a, Time const &b) { return a.get<0>() < b.get<0>(); });
        }
        g.add_edge(u, v, e);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Nodes are numbered row by row: with w = 5, x = 2 and y = 1 give node 7.
            int u = y * w + x;
            // Looks only right and down, so a pair of neighbours comes up once; -1 marks the
            // border.
            for (int v : {x + 1 < w ? u + 1 : -1, y + 1 < h ? u + w : -1}) {
                if (v < 0)
                    continue;
                for (int copies = pick(0, 5) == 0 ? 2 : 1; copies > 0; --copies) {
                    // The two directions are drawn separately, so going back may cost and take
                    // something else.
                    road(u, v);
                    road(v, u);
                }
            }
            if (pick(0, 9) == 0)
                road(u, u);
        }
    std::vector<int> offsets;
    for (std::size_t k = 1; k < N; ++k)
        offsets.push_back(4 * pick(0, 5));
    // The start lies in the top row and a real target in the bottom row, so a path has to cross
    // the full height and gathers many trade-offs on the way.
    int s = pick(0, w - 1), t = pick(0, 3) == 0 ? -1 : w * h - 1 - pick(0, w - 1);
    SCOPED_TRACE(testing::Message() << "grid seed " << seed << ", criteria " << N << ", values "
                                    << values << ", " << w << "x" << h << ", " << s << " -> " << t);
    Outcome fast = search<N>(g, s, t, 0, offsets, Strict_dominance(), Label_structures::automatic);
    Outcome ref = search<N>(g, s, t, 0, offsets, Strict_dominance(), Label_structures::reference);
    expect_same(fast, ref);
    *fast_runs += fast.failure.empty() && !fast.stats.exact_order;
    Relaxed_dominance<N> policy;
    for (float &l : policy.limits)
        l = static_cast<float>(pick(0, 2));
    expect_same(search<N>(g, s, t, 0, offsets, policy, Label_structures::automatic),
                search<N>(g, s, t, 0, offsets, policy, Label_structures::reference));
}

// Grids whose roads are timetables long enough for their runs to be copied, so that the fast
// structures evaluate each hop from where its previous evaluation stopped: runs hours apart or
// sharing starts, gaps wider than a window, day sets that leave stretches of runs out, and
// costs that trade against time, so that a node settles many labels whose clocks step through
// its hops' runs a few at a time or jump far. Counts the hops evaluated on copies, and labels.
template <std::size_t N>
void compare_timetabled_grid_searches(unsigned seed, std::size_t *copied_edges,
                                      std::size_t *labels, std::size_t *nodes) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int const w = pick(4, 9), h = pick(4, 9);
    Graph g(w * h);
    auto road = [&](int u, int v) {
        Edge e;
        // A ride of 3 gives a price of 8. Time and attributes pull apart, which keeps several
        // labels alive at a node.
        int const ride = pick(1, 10), price = 11 - ride;  // the quicker the dearer
        float *attrs[] = {&e.distance, &e.elevation, &e.mode_change, &e.cost, &e.line_change, &e.co2};
        for (float *a : attrs)
            *a = static_cast<float>(price * pick(1, 3));
        float start = static_cast<float>(pick(0, 100));
        for (int k = pick(8, 120); k > 0; --k) {
            // One run in three repeats the previous start, and no step goes back, so the runs are
            // appended in order of start.
            start += pick(0, 2) == 0 ? 0.0f : static_cast<float>(pick(1, 20));
            if (pick(0, 15) == 0)
                start += static_cast<float>(pick(100, 600));
            // The string is read from the right, so its last character is day 0. The first one
            // stays '1', so on day 2 every run operates, against about two in three on day 0 and
            // one in six on day 1.
            std::string days = "111";
            days[2] = pick(0, 2) > 0 ? '1' : '0';  // day 0
            days[1] = pick(0, 5) == 0 ? '1' : '0';  // day 1: few runs
            e.duration.append(start, start + static_cast<float>(ride * pick(3, 10)), days);
        }
        *copied_edges += e.duration.starts.copied() == e.duration.timetable.size();
        g.add_edge(u, v, e);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int const u = y * w + x;
            for (int v : {x + 1 < w ? u + 1 : -1, y + 1 < h ? u + w : -1}) {
                if (v < 0)
                    continue;
                // Up to three parallel roads per direction, each with its own timetable and price.
                for (int copies = pick(1, 3); copies > 0; --copies) {
                    road(u, v);
                    road(v, u);
                }
            }
        }
    std::vector<int> offsets;
    for (std::size_t k = 1; k < N; ++k)
        offsets.push_back(4 * pick(0, 5));
    int const s = pick(0, w * h - 1), t = pick(0, 2) == 0 ? -1 : pick(0, w * h - 1);
    // The day sets how dense the timetables are, and the start time can fall after the first runs,
    // so evaluation doesn't always begin at the first run.
    int const start_time = pick(0, 200), day = pick(0, 2);
    SCOPED_TRACE(testing::Message() << "timetabled grid seed " << seed << ", criteria " << N
                                    << ", " << w << "x" << h << ", " << s << " -> " << t
                                    << " at " << start_time << " on day " << day);
    Outcome const fast =
        search<N>(g, s, t, start_time, offsets, Strict_dominance(), Label_structures::automatic, day);
    Outcome const ref =
        search<N>(g, s, t, start_time, offsets, Strict_dominance(), Label_structures::reference, day);
    expect_same(fast, ref);
    EXPECT_FALSE(fast.stats.exact_order);  // no NaN and no clock going back: the fast structures ran
    *labels += fast.stats.settled;
    *nodes += static_cast<std::size_t>(w * h);
    Relaxed_dominance<N> policy;
    for (float &l : policy.limits)
        l = static_cast<float>(pick(0, 2));
    expect_same(search<N>(g, s, t, start_time, offsets, policy, Label_structures::automatic, day),
                search<N>(g, s, t, start_time, offsets, policy, Label_structures::reference, day));
}

}  // namespace

// The step count grows with the nodes, 2400 for six and 800 for two, so a node sees about 400
// steps either way.
TEST(LabelStructures, HeapTakesAndTestsAsTheMultiIndexQueue) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        for (int nodes : {6, 2}) {
            compare_queues<1>(seed, nodes, 400 * nodes);
            compare_queues<2>(seed, nodes, 400 * nodes);
            compare_queues<3>(seed, nodes, 400 * nodes);
            compare_queues<4>(seed, nodes, 400 * nodes);
        }
    }
}

TEST(LabelStructures, HeapTakesExtremeCostsInTheOrderOfTheMultiIndexQueue) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        compare_take_order<1>(seed);
        compare_take_order<2>(seed);
        compare_take_order<3>(seed);
        compare_take_order<4>(seed);
    }
}

// Starts at two criteria, since a front needs at least one objective besides the time.
TEST(LabelStructures, ObjectiveFrontsAnswerAsTheListScan) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        for (bool trade_off : {false, true}) {
            compare_fronts<2>(seed, trade_off);
            compare_fronts<3>(seed, trade_off);
            compare_fronts<4>(seed, trade_off);
        }
    }
}

TEST(LabelStructures, SearchesMatchTheReferenceStructures) {
    // Output of the searches is collected and dropped. GoogleTest allows one capture at a time, so
    // it has to be ended before another one starts.
    testing::internal::CaptureStdout();
    std::size_t fast_runs = 0, total = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        compare_searches<1>(seed, &fast_runs);
        compare_searches<2>(seed, &fast_runs);
        compare_searches<3>(seed, &fast_runs);
        compare_searches<4>(seed, &fast_runs);
        total += 4;
    }
    testing::internal::GetCapturedStdout();
    // Most networks hold no NaN, so the fast structures really ran, not only the fallback.
    EXPECT_GT(fast_runs, total / 3);
}

TEST(LabelStructures, GridSearchesWithManyLabelsPerNodeMatchTheReferenceStructures) {
    testing::internal::CaptureStdout();
    std::size_t fast_runs = 0;
    for (unsigned seed = 1; seed <= 80; ++seed) {
        compare_grid_searches<2>(seed, &fast_runs);
        compare_grid_searches<3>(seed, &fast_runs);
        compare_grid_searches<4>(seed, &fast_runs);
    }
    testing::internal::GetCapturedStdout();
    // 80 seeds times 3 criteria counts make 240 strict searches, and more than 120 of them must
    // have completed on the fast structures.
    EXPECT_GT(fast_runs, 80u * 3 / 2);
}

TEST(LabelStructures, TimetabledGridSearchesMatchTheReferenceStructures) {
    testing::internal::CaptureStdout();
    std::size_t copied_edges = 0, labels = 0, nodes = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        compare_timetabled_grid_searches<2>(seed, &copied_edges, &labels, &nodes);
        compare_timetabled_grid_searches<3>(seed, &copied_edges, &labels, &nodes);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(copied_edges, 4000u);  // the timetables were evaluated on their copies
    EXPECT_GT(labels, 3 * nodes);    // with several labels, so several evaluations, per node
}

// Each case changes only the first edge of the chain 0 -> 1 -> 2, so the same single path is
// expected while the choice of structures varies.
TEST(LabelStructures, NaNOrAClockGoingBackFallsBackToTheReference) {
    struct Case {
        float distance, start, arrival;
        bool fast;
    } const cases[] = {
        {1, 5, 9, true},
        {qnan, 5, 9, false},   // a NaN objective
        {1, 5, qnan, false},   // a NaN clock
        {1, 5, -3, false},     // a run that arrives before the clock it is taken at
        {inf, 5, 9, true},     // infinity keeps a strict order
    };
    for (Case const &c : cases) {
        Graph g(3);
        Edge e;
        e.distance = c.distance;
        // Put into the timetable directly, since the cases include arrivals that are NaN or lie
        // before the start.
        e.duration.timetable.push_back(Time(c.start, c.arrival, Services(1)));
        g.add_edge(0, 1, e);
        Edge f;
        f.duration = Duration(1);
        g.add_edge(1, 2, f);
        Martins_stats stats;
        testing::internal::CaptureStdout();
        // Offset 0 selects the distance. The structures argument is left at its default, so the
        // search has to notice by itself when the fast ones don't fit.
        std::vector<Path> paths = martins_core<2>(0, 2, g, 0, 0, {0}, Strict_dominance(), &stats);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(stats.exact_order, !c.fast) << c.distance << " " << c.arrival;
        ASSERT_EQ(paths.size(), 1u);
        // The path must be right whichever structures were chosen; a fallback may not change the
        // answer.
        EXPECT_EQ(paths[0].nodes, (std::list<int>{0, 1, 2}));
    }
}

namespace {

// The earliest-arrival search as it was, on Boost's breadth-first visit and indirect heap.
struct found_goal {};
typedef boost::graph_traits<Graph_t>::vertex_descriptor vertex_t;
typedef boost::property_map<Graph_t, boost::vertex_index_t>::const_type index_map_t;
typedef boost::iterator_property_map<float *, index_map_t> arrival_map_t;
typedef boost::iterator_property_map<std::size_t *, index_map_t> heap_index_map_t;
// The heap holds vertices and looks their arrivals up through the map, least first. An arrival
// must therefore be lowered before the heap is told to update that vertex.
typedef boost::d_ary_heap_indirect<vertex_t, 4, heap_index_map_t, arrival_map_t, std::less<float>>
    queue_t;

// Boost takes the visitor by value, so it holds pointers: its copies then work on the same
// arrivals and the same queue.
struct Reference_visitor : boost::default_bfs_visitor {
    vertex_t target;
    float *arrival;
    queue_t *queue;
    // Called when a vertex leaves the queue, so the target counts as reached only once its arrival
    // is final in the visit. Throwing is how the visit is cut short.
    void examine_vertex(vertex_t u, Graph_t const &) const {
        if (u == target)
            throw found_goal();
    }
    // Comes before Boost pushes the newly found vertex, so its arrival is already set when the
    // heap places it.
    void tree_edge(edge_t e, Graph_t const &g) const { relax(e, g); }
    void gray_target(edge_t e, Graph_t const &g) const {
        // During a loop edge the vertex is still gray but has left the heap, so updating it there
        // would use a stale position. Other gray targets are still queued and move up after an
        // improvement.
        if (relax(e, g) && boost::target(e, g) != boost::source(e, g))
            queue->update(boost::target(e, g));
    }
    bool relax(edge_t e, Graph_t const &g) const {
        vertex_t u = boost::source(e, g), v = boost::target(e, g);
        float a = evaluate(g[e].duration, arrival[u], 0);
        // Written as a negation so that a NaN arrival is turned down as well.
        if (!(a < arrival[v]))
            return false;
        arrival[v] = a;
        return true;
    }
};

// 1 reached, 0 not reached, 2 No_traffic.
int reference_dijkstra(Graph const &graph, int source, int target) {
    Graph_t const &g = graph.g;
    std::size_t n = boost::num_vertices(g);
    // FLT_MAX marks vertices not reached yet, so any smaller arrival replaces it.
    std::vector<float> arrival(n, FLT_MAX);
    std::vector<std::size_t> heap_index(n);
    index_map_t index = boost::get(boost::vertex_index, g);
    // breadth_first_visit doesn't reset colours itself, so it needs this fresh map, in which all
    // vertices start white.
    auto color = boost::make_two_bit_color_map(n, index);
    queue_t queue(arrival_map_t(arrival.data(), index), heap_index_map_t(heap_index.data(), index));
    // Set before the visit, since the first relaxations start from it. The test's runs begin
    // between 29998 and 30006, so some leave before this clock and some after.
    arrival[source] = 30000;
    Reference_visitor visitor;
    // Converted to the unsigned vertex type, -1 becomes its largest value, which no vertex has, so
    // the visit never stops early.
    visitor.target = target < 0 ? static_cast<vertex_t>(-1) : static_cast<vertex_t>(target);
    visitor.arrival = arrival.data();
    visitor.queue = &queue;
    try {
        // Either exception passes through Boost's loop to the handlers below; returning normally
        // means the queue ran empty without meeting the target.
        boost::breadth_first_visit(g, static_cast<vertex_t>(source), queue, visitor, color);
    } catch (found_goal const &) {
        return 1;
    } catch (No_traffic const &) {
        return 2;
    }
    return 0;
}

}  // namespace

TEST(LabelStructures, DijkstraAnswersAsBoostsVisitLoop) {
    std::size_t reached = 0, failed = 0;
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        int n = pick(1, 12);
        Graph g(n);
        for (int i = pick(0, 4 * n); i > 0; --i) {
            int u = pick(0, n - 1), v = pick(0, 4) == 0 ? u : pick(0, n - 1);
            Edge e;
            // Six edges in ten take a fixed time, three have a timetable and one is left with a
            // default duration.
            int kind = pick(0, 9);
            if (kind < 6) {
                e.duration = Duration(static_cast<float>(pick(0, 3)));  // ties everywhere
            } else if (kind < 9) {
                for (int k = pick(1, 3); k > 0; --k) {
                    float start = 30000 + static_cast<float>(pick(-2, 6));
                    // One run in sixteen arrives a unit before it leaves, so the clock can go back
                    // and the order of relaxations matters.
                    float arrival = pick(0, 15) == 0 ? start - 1 : start + static_cast<float>(pick(1, 4));
                    // 0 operates on no day, and 2 not on day 0, so an edge can have runs and still
                    // offer none on the day searched.
                    e.duration.timetable.push_back(Time(start, arrival, Services(pick(0, 3))));
                }
            }  // else: no run at all
            g.add_edge(u, v, e);
        }
        // Both ends of the range, -1 and n, name no node of the graph; the two searches must agree
        // there too.
        int s = pick(0, n - 1), t = pick(-1, n);
        int expected = reference_dijkstra(g, s, t), got;
        try {
            // No_traffic gets its own code, so failing has to happen on the same graphs, not just
            // a missing path.
            got = g.dijkstra(s, t) ? 1 : 0;
        } catch (No_traffic const &) {
            got = 2;
        }
        EXPECT_EQ(got, expected) << "seed " << seed;
        reached += expected == 1;
        failed += expected == 2;
    }
    EXPECT_GT(reached, 300u);  // both outcomes and failures occur often
    EXPECT_GT(failed, 100u);
}
