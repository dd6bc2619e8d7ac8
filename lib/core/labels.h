// Labels of the multi-criteria searches: cost-vector tests, the settled lists and the open-label queue.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(__x86_64__)
#include <immintrin.h>
#endif

#include <boost/array.hpp>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include "heap.h"

// One partial route: criterion 0 is the clock time at `node`, the others summed attributes.
template <std::size_t N>
struct Label {
    int node;
    boost::array<float, N> cost;
    int pred_node;   // node of the predecessor label
    int pred_index;  // its handle where it settled: its position in pred_node's list, or in the
                     // one array of Settled_in_order
};

// Lexicographic less-than of the cost vectors; a NaN pair decides nothing and moves on.
template <std::size_t N>
bool less(boost::array<float, N> const &a, boost::array<float, N> const &b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (a[i] < b[i])
            return true;
        if (b[i] < a[i])
            return false;
    }
    return false;
}

template <std::size_t N>
bool less(Label<N> const &a, Label<N> const &b) {
    return less(a.cost, b.cost);
}

template <std::size_t N>
bool equal(Label<N> const &a, Label<N> const &b) {
    for (std::size_t i = 0; i < N; ++i)
        if (!(a.cost[i] == b.cost[i]))
            return false;
    return true;
}

// S is no worse than L in any criterion: no component where S is greater, and either one where
// it is smaller or all equal. A NaN component is neither greater nor smaller, but never equal.
// Flags instead of early exits: the lists are scanned per candidate, and this stays branch-free.
template <std::size_t N>
bool covers(Label<N> const &s, Label<N> const &l) {
    bool greater = false, smaller = false, same = true;
    for (std::size_t i = 0; i < N; ++i) {
        greater |= s.cost[i] > l.cost[i];
        smaller |= s.cost[i] < l.cost[i];
        same &= s.cost[i] == l.cost[i];
    }
    return !greater && (smaller || same);
}

template <std::size_t N>
bool strictly_dominates(Label<N> const &l, Label<N> const &u) {
    bool greater = false, smaller = false;
    for (std::size_t i = 0; i < N; ++i) {
        greater |= l.cost[i] > u.cost[i];
        smaller |= l.cost[i] < u.cost[i];
    }
    return !greater && smaller;
}

template <std::size_t N>
struct Cost_less {
    bool operator()(boost::array<float, N> const &a, boost::array<float, N> const &b) const {
        return less(a, b);
    }
};

struct by_cost {};
struct by_node {};

// Open labels: taken smallest cost vector first (equal vectors in insertion order, since the
// ordered index inserts after equivalent keys), and reachable per node through the hash.
template <std::size_t N>
using Label_queue = boost::multi_index_container<
    Label<N>,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_non_unique<
            boost::multi_index::tag<by_cost>,
            boost::multi_index::member<Label<N>, boost::array<float, N>, &Label<N>::cost>,
            Cost_less<N>>,
        boost::multi_index::hashed_non_unique<
            boost::multi_index::tag<by_node>,
            boost::multi_index::member<Label<N>, int, &Label<N>::node>>>>;

template <std::size_t N>
void insert(Label_queue<N> &q, Label<N> const &l) {
    q.insert(l);
}

template <std::size_t N>
Label<N> take_min(Label_queue<N> &q) {
    auto &by_c = q.template get<by_cost>();
    Label<N> l = *by_c.begin();
    by_c.erase(by_c.begin());
    return l;
}

// Some open label of l's node covers l under the policy.
template <std::size_t N, class Policy>
bool dominated_in_queue(Label_queue<N> const &q, Label<N> const &l, Policy const &policy) {
    auto range = q.template get<by_node>().equal_range(l.node);
    for (auto it = range.first; it != range.second; ++it)
        if (policy.covers(*it, l))
            return true;
    return false;
}

// Removes every open label of l's node that l dominates under the policy.
template <std::size_t N, class Policy>
void erase_dominated(Label_queue<N> &q, Label<N> const &l, Policy const &policy) {
    auto &by_n = q.template get<by_node>();
    auto range = by_n.equal_range(l.node);
    for (auto it = range.first; it != range.second;) {
        if (policy.erases(l, *it))
            it = by_n.erase(it);
        else
            ++it;
    }
}

// The same queue as Label_queue for cost vectors without NaN (where the lexicographic order is a
// strict weak order, so "equal vectors in insertion order" is the order by vector, then sequence).
// Each node keeps its open labels in an array sorted by (cost, sequence), smallest first, and a
// 4-ary heap holds one entry per node that has open labels, keyed by that smallest one: the heap
// is as large as the wavefront of nodes rather than of labels, the global order of takes is the
// same, and erased labels leave nothing behind in it.
template <std::size_t N>
class Open_labels {
public:
    explicit Open_labels(std::size_t nodes) : node_(nodes), heap_(Before(), Moved{node_.data()}) {}
    Open_labels(Open_labels const &) = delete;  // the heap points into node_
    Open_labels &operator=(Open_labels const &) = delete;

    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    void insert(Label<N> const &l) {
        if (seq_ == std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();  // four billion insertions: far beyond any memory
        Node_state &ns = node_[l.node];
        std::vector<Open> &list = ns.open;
        if (list.size() == list.capacity()) {
            if (4 * ns.head >= list.size() && ns.head > 0) {
                list.erase(list.begin(), list.begin() + ns.head);  // room from the taken ones
                ns.head = 0;
            } else {
                list.reserve(list.empty() ? 4 : 2 * list.size());
            }
        }
        heap_.reserve_one();
        // Nothing below allocates: a failure above leaves the queue as it was. The new label has
        // the largest sequence number, so it goes after every label with a cost no greater; new
        // labels are mostly the latest of their node, so the search starts from the back.
        std::size_t at = list.size();
        while (at > ns.head && less(l.cost, list[at - 1].cost))
            --at;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at),
                    Open{l.cost, l.pred_node, l.pred_index, seq_});
        if (at == ns.head) {
            Entry e = entry(l.cost, seq_, static_cast<std::uint32_t>(l.node));
            if (ns.at == none) {
                heap_.push(e);
            } else {
                heap_.at(ns.at) = e;
                heap_.up(ns.at);
            }
        }
        ++seq_;
        ++live_;
    }

    Label<N> take_min() {
        std::uint32_t v = heap_.top().node();
        Node_state &ns = node_[v];
        std::vector<Open> &list = ns.open;
        Open o = list[ns.head++];
        --live_;
        if (ns.head == list.size()) {
            list.clear();
            ns.head = 0;
            ns.at = none;
            heap_.pop();
        } else {
            heap_.at(0) = entry(list[ns.head].cost, list[ns.head].seq, v);
            heap_.down(0);
        }
        return Label<N>{static_cast<int>(v), o.cost, o.pred_node, o.pred_index};
    }

    // Node v has an open label.
    bool has_open(int v) const { return node_[v].at != none; }

    // The node of the label taken next, or -1.
    int next_node() const { return heap_.empty() ? -1 : static_cast<int>(heap_.top().node()); }
    // The clock of the label taken next, read back from its key; only when there is one.
    float next_clock() const {
        return unordered(static_cast<std::uint32_t>(heap_.top().key[0] >> 32));
    }

    // Starts loading what a candidate for node v reads.
    void prefetch(int v) const {
        Node_state const &ns = node_[v];
        __builtin_prefetch(&ns);
    }

    // Some open label of node v satisfies pred, which sees the cost vectors only.
    template <class Pred>
    bool any(int v, Pred pred) const {
        Node_state const &ns = node_[v];
        for (std::size_t i = ns.head; i < ns.open.size(); ++i)
            if (pred(ns.open[i].cost))
                return true;
        return false;
    }

    // Erases every open label of node v whose cost vector satisfies pred.
    template <class Pred>
    void erase_if(int v, Pred pred) {
        remove_where(v, pred);
    }

    // Pareto tests without NaN in one pass over node v's open labels: false when one of them has
    // no criterion above c's (covers c); else erases those that c strictly dominates.
    bool admit_strict(int v, boost::array<float, N> const &c) {
        bool beats = false;
        probe_t b = probe(c);
        Node_state const &ns = node_[v];
        for (Open const *o = ns.open.data() + ns.head, *end = ns.open.data() + ns.open.size();
             o != end; ++o) {
            unsigned no_greater, no_smaller;
            compare(*o, b, &no_greater, &no_smaller);
            if (no_greater == all)
                return false;
            beats |= no_smaller == all;
        }
        if (beats)
            remove_where(v, [&](boost::array<float, N> const &u) {
                bool no_smaller = true;
                for (std::size_t i = 0; i < N; ++i)
                    no_smaller &= u[i] >= c[i];
                return no_smaller;
            });
        return true;
    }

private:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    // A label without its node, which the array it lies in gives.
    struct Open {
        boost::array<float, N> cost;
        int pred_node, pred_index;
        std::uint32_t seq;
    };
    struct Node_state {
        std::vector<Open> open;     // sorted by (cost, sequence); those before head are taken
        std::uint32_t head = 0;     // the smallest open label
        std::uint32_t at = none;    // position of the node's heap entry, or none without open labels
    };
    // The key: the criteria and then the sequence number as 32-bit words whose unsigned order
    // is the order of the floats (NaN aside; -0 is made +0 so that it ties), two to a 64-bit word.
    // With an even criteria count the node fills the last word's free half (sequence numbers
    // differ, so it never decides), and an entry is a word smaller.
    static constexpr std::size_t words = (N + 2) / 2;
    static constexpr bool node_in_key = N % 2 == 0;
    struct Packed_entry {
        std::uint64_t key[words];
        std::uint32_t node() const { return static_cast<std::uint32_t>(key[words - 1]); }
        void set_node(std::uint32_t v) { key[words - 1] |= v; }
    };
    struct Entry_and_node {
        std::uint64_t key[words];
        std::uint32_t node_;
        std::uint32_t node() const { return node_; }
        void set_node(std::uint32_t v) { node_ = v; }
    };
    typedef typename std::conditional<node_in_key, Packed_entry, Entry_and_node>::type Entry;
    static std::uint32_t ordered(float x) {
        std::uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        if (x == 0)
            u = 0;
        return u & 0x80000000u ? ~u : u | 0x80000000u;
    }
    // The float that ordered() gave w for (+0 for either zero).
    static float unordered(std::uint32_t w) {
        std::uint32_t const u = w & 0x80000000u ? w & 0x7fffffffu : ~w;
        float x;
        std::memcpy(&x, &u, sizeof x);
        return x;
    }
    static Entry entry(boost::array<float, N> const &cost, std::uint32_t seq, std::uint32_t node) {
        Entry e{};
        for (std::size_t i = 0; i <= N; ++i) {
            std::uint64_t w = i < N ? ordered(cost[i]) : seq;
            e.key[i / 2] |= i % 2 ? w : w << 32;
        }
        e.set_node(node);
        return e;
    }
    // Without branches on the words, so that the heap's child selection compiles to moves.
    struct Before {
        bool operator()(Entry const &a, Entry const &b) const {
            unsigned __int128 x = static_cast<unsigned __int128>(a.key[0]) << 64 | a.key[1 % words];
            unsigned __int128 y = static_cast<unsigned __int128>(b.key[0]) << 64 | b.key[1 % words];
            if (words <= 2)
                return x < y;
#if defined(__x86_64__)
            // Three words compare as one number, by the borrow out of a - b: a compare and two
            // subtracts with borrow, half the instructions of the test below.
            unsigned char borrow = 0;
            unsigned long long digit;
            for (std::size_t i = words; i-- > 0;)
                borrow = _subborrow_u64(borrow, a.key[i], b.key[i], &digit);
            return borrow;
#else
            // Equal leading words are common (whole-number costs), so no branch on them either.
            return (x < y) | ((x == y) & (a.key[words - 1] < b.key[words - 1]));
#endif
        }
    };
    struct Moved {
        Node_state *nodes;
        void operator()(Entry const &e, std::size_t i) const {
            nodes[e.node()].at = static_cast<std::uint32_t>(i);
        }
    };

    // Bit i of the first result: o's criterion i is at or below c's; of the second: at or above.
    static constexpr unsigned all = (1u << N) - 1;
#ifdef __SSE2__
    typedef __m128 probe_t;
    static probe_t probe(boost::array<float, N> const &c) {
        float lanes[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i < N; ++i)
            lanes[i] = c[i];
        return _mm_loadu_ps(lanes);
    }
    // Four lanes from the cost on: an Open holds at least 16 bytes from there, and the lanes
    // past the criteria are masked off.
    static void compare(Open const &o, probe_t b, unsigned *no_greater, unsigned *no_smaller) {
        static_assert(sizeof(Open) - offsetof(Open, cost) >= 16, "four lanes fit in an Open");
        __m128 a = _mm_loadu_ps(o.cost.data());
        *no_greater = static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(a, b))) & all;
        *no_smaller = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(a, b))) & all;
    }
#else
    typedef boost::array<float, N> probe_t;
    static probe_t probe(boost::array<float, N> const &c) { return c; }
    static void compare(Open const &o, probe_t const &c, unsigned *no_greater,
                        unsigned *no_smaller) {
        unsigned g = 0, s = 0;
        for (std::size_t i = 0; i < N; ++i) {
            g |= static_cast<unsigned>(o.cost[i] <= c[i]) << i;
            s |= static_cast<unsigned>(o.cost[i] >= c[i]) << i;
        }
        *no_greater = g;
        *no_smaller = s;
    }
#endif

    // Drops node v's open labels whose costs satisfy pred, keeping the order of the others, and
    // re-keys the node's heap entry when its smallest label went.
    template <class Pred>
    void remove_where(int v, Pred pred) {
        Node_state &ns = node_[v];
        std::vector<Open> &list = ns.open;
        if (list.empty())
            return;
        std::uint32_t smallest = list[ns.head].seq;
        std::size_t kept = 0;
        for (std::size_t i = ns.head; i < list.size(); ++i)
            if (!pred(list[i].cost))
                list[kept++] = list[i];
        live_ -= list.size() - ns.head - kept;
        list.resize(kept);
        ns.head = 0;
        if (list.empty()) {
            std::uint32_t at = ns.at;
            ns.at = none;
            heap_.erase(at);
        } else if (list[0].seq != smallest) {
            heap_.at(ns.at) = entry(list[0].cost, list[0].seq, static_cast<std::uint32_t>(v));
            heap_.down(ns.at);
        }
    }

    std::vector<Node_state> node_;
    Four_heap<Entry, Before, Moved> heap_;
    std::uint32_t seq_ = 0;
    std::size_t live_ = 0;
};

template <std::size_t N>
void insert(Open_labels<N> &q, Label<N> const &l) {
    q.insert(l);
}

template <std::size_t N>
Label<N> take_min(Open_labels<N> &q) {
    return q.take_min();
}

// The policies look at cost vectors only, so a label with the cost alone stands in for each.
template <std::size_t N, class Policy>
bool dominated_in_queue(Open_labels<N> const &q, Label<N> const &l, Policy const &policy) {
    return q.any(l.node, [&](boost::array<float, N> const &c) {
        return policy.covers(Label<N>{l.node, c, 0, 0}, l);
    });
}

template <std::size_t N, class Policy>
void erase_dominated(Open_labels<N> &q, Label<N> const &l, Policy const &policy) {
    q.erase_if(l.node, [&](boost::array<float, N> const &c) {
        return policy.erases(l, Label<N>{l.node, c, 0, 0});
    });
}

// Per settled list: the smallest value of each criterion, and which criteria hold a NaN.
template <std::size_t N>
struct Cost_floor {
    boost::array<float, N> low;
    unsigned nan_mask = 0;

    explicit Cost_floor(boost::array<float, N> const &c) {
        low.fill(std::numeric_limits<float>::infinity());
        add(c);
    }
    void add(boost::array<float, N> const &c) {
        for (std::size_t i = 0; i < N; ++i) {
            if (c[i] != c[i])
                nan_mask |= 1u << i;
            else if (c[i] < low[i])
                low[i] = c[i];
        }
    }
    // c is below every label of the list in some criterion, so no label there covers c.
    bool below(boost::array<float, N> const &c) const {
        for (std::size_t i = 0; i < N; ++i)
            if (!(nan_mask >> i & 1u) && c[i] < low[i])
                return true;
        return false;
    }
};

// The objective values of one node's settled labels, kept only as far as they answer "does some
// label have every objective at or below these values?". Up to `near` points sit inline, one row
// per objective with NaN in the unused places (NaN is at or below nothing), and are all tested at
// once; a larger front moves to an array sorted by the first objective, pruned to the points that
// no other point is at or below, where the test reads only points at or below the candidate there
// (with two objectives the points form a staircase and one search answers). Valid only without NaN.
template <std::size_t M>
class Objective_front {
public:
    typedef boost::array<float, M> point_t;

    Objective_front() {
        for (auto &row : lane_)
            for (float &x : row)
                x = std::numeric_limits<float>::quiet_NaN();
    }

    bool covers(point_t const &c) const {
        if (count_ <= near)
            return covers_near(c);
        std::size_t end = points_at_or_below(c[0]);
        if (M == 2)
            return end > 0 && far_[end - 1][1] <= c[1];
        for (std::size_t i = 0; i < end; ++i)
            if (no_greater(far_[i], c))
                return true;
        return false;
    }

    void add(point_t const &p) {
        if (count_ <= near) {
            // Inline, a point that another covers changes no answer, so p is not tested first: in
            // a search no settled label's point is covered by its node's earlier ones. The points
            // that p covers go; mostly there are none.
            if (count_ < near && !covers_any_near(p)) {
                for (std::size_t k = 0; k < M; ++k)
                    lane_[k][count_] = p[k];
                ++count_;
                return;
            }
            std::uint32_t kept = 0;
            for (std::uint32_t i = 0; i < count_; ++i) {
                if (no_greater(p, point(i)))
                    continue;
                for (std::size_t k = 0; k < M; ++k)
                    lane_[k][kept] = lane_[k][i];
                ++kept;
            }
            if (kept < near) {
                for (std::size_t k = 0; k < M; ++k) {
                    lane_[k][kept] = p[k];
                    for (std::uint32_t i = kept + 1; i < count_; ++i)
                        lane_[k][i] = std::numeric_limits<float>::quiet_NaN();
                }
                count_ = kept + 1;
                return;
            }
            outgrow(p);
            return;
        }
        if (covers(p))
            return;
        auto pos = std::lower_bound(far_.begin(), far_.end(), p[0], first_before);
        auto keep = std::remove_if(pos, far_.end(),
                                   [&](point_t const &q) { return no_greater(p, q); });
        far_.erase(keep, far_.end());
        far_.insert(pos, p);
        count_ = static_cast<std::uint32_t>(far_.size()) > near
                     ? static_cast<std::uint32_t>(far_.size())
                     : near + 1;  // stays on the array once there
    }

private:
    static constexpr std::uint32_t near = 8;

    point_t point(std::uint32_t i) const {
        point_t q;
        for (std::size_t k = 0; k < M; ++k)
            q[k] = lane_[k][i];
        return q;
    }

    // The inline points and p move to the array, as a front: first those that no other point
    // covers (of equal points the first), sorted by the first objective.
    void outgrow(point_t const &p) {
        std::vector<point_t> all;
        for (std::uint32_t i = 0; i < near; ++i)
            all.push_back(point(i));
        all.push_back(p);
        for (std::size_t i = 0; i < all.size(); ++i) {
            bool covered = false;
            for (std::size_t j = 0; j < all.size() && !covered; ++j)
                covered = j != i && no_greater(all[j], all[i]) && (!no_greater(all[i], all[j]) || j < i);
            if (!covered)
                far_.push_back(all[i]);
        }
        std::sort(far_.begin(), far_.end(),
                  [](point_t const &a, point_t const &b) { return a[0] < b[0]; });
        count_ = near + 1;
    }

    bool covers_near(point_t const &c) const {
        if constexpr (M == 1)
            return lane_[0][0] <= c[0];  // every later point is above the first
        return any_near<true>(c);
    }
    // Some inline point has no objective below p's.
    bool covers_any_near(point_t const &p) const { return any_near<false>(p); }

    // Some inline point is at or below c in every objective, or with `below` false at or above.
#ifdef __SSE2__
    static_assert(near == 8, "two groups of four lanes");
    template <bool below>
    bool any_near(point_t const &c) const {
        __m128 low = _mm_castsi128_ps(_mm_set1_epi32(-1)), high = low;
        for (std::size_t k = 0; k < M; ++k) {
            __m128 ck = _mm_set1_ps(c[k]), a = _mm_loadu_ps(lane_[k]), b = _mm_loadu_ps(lane_[k] + 4);
            low = _mm_and_ps(low, below ? _mm_cmple_ps(a, ck) : _mm_cmpge_ps(a, ck));
            high = _mm_and_ps(high, below ? _mm_cmple_ps(b, ck) : _mm_cmpge_ps(b, ck));
        }
        return _mm_movemask_ps(_mm_or_ps(low, high)) != 0;
    }
#else
    template <bool below>
    bool any_near(point_t const &c) const {
        unsigned hits = 0;
        for (std::uint32_t i = 0; i < near; ++i) {
            bool all = true;
            for (std::size_t k = 0; k < M; ++k)
                all &= below ? lane_[k][i] <= c[k] : lane_[k][i] >= c[k];
            hits |= static_cast<unsigned>(all);
        }
        return hits != 0;
    }
#endif
    // How many points have a first objective at or below v: a binary search without branches.
    std::size_t points_at_or_below(float v) const {
        std::size_t n = far_.size();
        if (n == 0)
            return 0;
        point_t const *base = far_.data();
        while (n > 1) {
            std::size_t half = n / 2;
            base = base[half][0] <= v ? base + half : base;
            n -= half;
        }
        return static_cast<std::size_t>(base - far_.data()) + (base[0][0] <= v);
    }
    static bool first_before(point_t const &q, float v) { return q[0] < v; }
    static bool no_greater(point_t const &a, point_t const &b) {
        for (std::size_t i = 0; i < M; ++i)
            if (a[i] > b[i])
                return false;
        return true;
    }

    std::uint32_t count_ = 0;  // points inline, or more than `near` once they are in far_
    float lane_[M][near];      // inline points by objective; read only while count_ <= near
    std::vector<point_t> far_;
};

// An append-only array whose elements never move: fixed chunks of a power-of-two size, so that
// indexing is a shift and a mask (a std::deque of large elements holds a handful per chunk and
// indexes through its map).
template <class T>
class Chunked {
public:
    std::size_t size() const { return size_; }
    T &operator[](std::size_t i) { return chunks_[i >> shift][i & (chunk - 1)]; }
    T const &operator[](std::size_t i) const { return chunks_[i >> shift][i & (chunk - 1)]; }
    T &back() { return (*this)[size_ - 1]; }
    void push_back(T &&x) {
        if (size_ % chunk == 0) {
            chunks_.emplace_back();
            chunks_.back().reserve(chunk);  // never grows again, so its elements stay put
        }
        chunks_.back().push_back(std::move(x));
        ++size_;
    }

private:
    static constexpr std::size_t shift = 8, chunk = std::size_t(1) << shift;
    std::vector<std::vector<T>> chunks_;
    std::size_t size_ = 0;
};

// The settled labels, one append-only list per node, positions stable forever. A node's first
// label lives in one shared store and only a second label gives the node a deque of its own:
// most nodes of a large graph settle at most one label, and an empty std::deque costs ~576 bytes.
template <class L>
class Settled {
    typedef decltype(L::cost) cost_t;
    static constexpr std::size_t criteria = cost_t::static_size;

public:
    explicit Settled(std::size_t nodes) : first_(nodes, -1) {}

    std::size_t node_count() const { return first_.size(); }

    std::size_t size(int v) const {
        int f = first_[v];
        if (f < 0)
            return 0;
        int m = firsts_[f].more;
        return 1 + (m < 0 ? 0 : more_[m].size());
    }

    L const &at(int v, std::size_t i) const {
        Slot const &s = firsts_[first_[v]];
        return i == 0 ? s.label : more_[s.more][i - 1];
    }

    // Appends l to the list of l.node; returns its position there.
    std::size_t settle(L const &l) {
        int &f = first_[l.node];
        if (f < 0) {
            f = static_cast<int>(firsts_.size());
            firsts_.push_back(Slot{l, -1, Cost_floor<criteria>(l.cost)});
            return 0;
        }
        Slot &s = firsts_[f];
        s.floor.add(l.cost);
        if (s.more < 0) {
            s.more = static_cast<int>(more_.size());
            more_.push_back(std::deque<L>());
        }
        std::deque<L> &rest = more_[s.more];
        rest.push_back(l);
        return rest.size();
    }

    // Starts loading what a candidate for node v reads.
    void prefetch(int v) const {
        int f = first_[v];
        if (f >= 0)
            __builtin_prefetch(&firsts_[static_cast<std::size_t>(f)]);
    }

    // Some label of v's list satisfies pred; stops at the first one. Newest first: with
    // non-negative costs the latest label of a list is the likeliest to cover a new candidate.
    // When `coverage` holds, pred is a covers test against c, and the floor answers early.
    template <class Pred>
    bool any(int v, cost_t const &c, bool coverage, Pred pred) const {
        int f = first_[v];
        if (f < 0)
            return false;
        Slot const &s = firsts_[f];
        if (coverage && s.floor.below(c))
            return false;
        if (s.more >= 0) {
            std::deque<L> const &rest = more_[s.more];
            for (auto it = rest.rbegin(); it != rest.rend(); ++it)
                if (pred(*it))
                    return true;
        }
        return pred(s.label);
    }

private:
    struct Slot {
        L label;
        int more;  // index into more_, or -1
        Cost_floor<criteria> floor;
    };
    std::vector<int> first_;          // per node: index into firsts_, or -1 for an empty list
    Chunked<Slot> firsts_;
    Chunked<std::deque<L>> more_;  // labels after the first, per node that has them
};

// The settled labels of a search that settles them in lexicographic order and holds no NaN,
// under Pareto dominance: one array in settle order, whose positions are the labels' handles (a
// predecessor is found without its node's list), and per reached node the label count and the
// front of its labels' objectives, which alone answers whether a candidate is covered. Appending
// in settle order writes one place in memory instead of a list per node.
template <class L>
class Settled_in_order {
    typedef decltype(L::cost) cost_t;
    static constexpr std::size_t criteria = cost_t::static_size;
    static_assert(criteria >= 2, "the time alone needs no front");
    typedef Objective_front<criteria - 1> front_t;

public:
    explicit Settled_in_order(std::size_t nodes) : slot_(nodes, -1) {}

    std::size_t size(int v) const {
        int s = slot_[v];
        return s < 0 ? 0 : fronts_[static_cast<std::size_t>(s)].labels;
    }

    L const &at(std::size_t i) const { return labels_[i]; }

    // Appends l; returns its handle.
    std::size_t settle(L const &l) {
        if (labels_.size() == static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::bad_alloc();  // handles are ints; far beyond any memory anyway
        // The array first: a node's count never names a label that failed to go in.
        labels_.push_back(L(l));
        int &s = slot_[l.node];
        if (s < 0) {
            fronts_.push_back(Slot());
            s = static_cast<int>(fronts_.size() - 1);
        }
        Slot &slot = fronts_[static_cast<std::size_t>(s)];
        slot.front.add(objectives(l.cost));
        ++slot.labels;
        return labels_.size() - 1;
    }

    // Some settled label of v has no criterion above c's: c is no earlier than any of them.
    bool covered_in_order(int v, cost_t const &c) const {
        int s = slot_[v];
        return s >= 0 && fronts_[static_cast<std::size_t>(s)].front.covers(objectives(c));
    }

    // Starts loading what a candidate for node v reads: the front's inline points span two lines.
    void prefetch(int v) const {
        int s = slot_[v];
        if (s >= 0) {
            char const *at = reinterpret_cast<char const *>(&fronts_[static_cast<std::size_t>(s)]);
            __builtin_prefetch(at);
            __builtin_prefetch(at + 64);
        }
    }

private:
    static typename front_t::point_t objectives(cost_t const &c) {
        typename front_t::point_t p;
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = c[i + 1];
        return p;
    }

    struct Slot {
        front_t front;
        std::uint32_t labels = 0;
    };
    std::vector<int> slot_;  // per node: index into fronts_, or -1 before its first label
    Chunked<Slot> fronts_;
    Chunked<L> labels_;
};

template <class L>
std::size_t settle(Settled_in_order<L> &settled, L const &l) {
    return settled.settle(l);
}

// The node is not needed: handles are positions in the one array.
template <class L>
L const &settled_at(Settled_in_order<L> const &settled, int, std::size_t i) {
    return settled.at(i);
}

template <class L>
std::size_t settle(Settled<L> &settled, L const &l) {
    return settled.settle(l);
}

template <class L>
L const &settled_at(Settled<L> const &settled, int v, std::size_t i) {
    return settled.at(v, i);
}

// Some settled label of node v covers l under the policy.
template <std::size_t N, class Policy>
bool dominated_in_list(Settled<Label<N>> const &settled, int v, Label<N> const &l,
                       Policy const &policy) {
    return settled.any(v, l.cost, Policy::floor_rejects,
                       [&](Label<N> const &s) { return policy.covers(s, l); });
}
