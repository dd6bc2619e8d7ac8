// Labels of the multi-criteria searches: cost-vector tests, the settled lists and the open-label queue.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <vector>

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
    int pred_index;  // its position in the settled list of pred_node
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
// strict weak order, so "equal vectors in insertion order" is the order by vector, then sequence):
// a 4-ary heap of (cost, sequence) entries over slots, and per node a contiguous array of its
// open labels' costs, which the dominance tests scan. Erasing frees the slot at once; its heap
// entry goes stale and is dropped when it surfaces, recognised by a sequence number that no
// longer matches its slot.
template <std::size_t N>
class Open_labels {
public:
    explicit Open_labels(std::size_t nodes) : list_of_(nodes, -1), heap_(Before(), Ignore()) {}

    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    void insert(Label<N> const &l) {
        if (seq_ == std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();  // four billion insertions: far beyond any memory
        int &list = list_of_[l.node];
        if (list < 0) {
            list = static_cast<int>(lists_.size());
            lists_.emplace_back();
        }
        std::vector<Ref> &refs = lists_[list];
        room_for_one(refs);
        heap_.reserve_one();
        std::uint32_t s;
        if (free_ != none) {
            s = free_;
            free_ = slots_[s].at;
        } else {
            s = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        // Nothing below allocates: a failure above leaves the queue as it was.
        Slot &slot = slots_[s];
        slot.label = l;
        slot.seq = seq_;
        slot.at = static_cast<std::uint32_t>(refs.size());
        refs.push_back(Ref{l.cost, s});
        heap_.push(entry(l.cost, seq_, s));
        ++seq_;
        ++live_;
    }

    Label<N> take_min() {
        for (;;) {
            Entry top = heap_.top();
            heap_.pop();
            Slot &slot = slots_[top.slot];
            if (slot.seq != seq_of(top))
                continue;  // erased since it was pushed
            Label<N> l = slot.label;
            std::vector<Ref> &refs = lists_[list_of_[l.node]];
            remove(refs, slot.at);
            return l;
        }
    }

    // The node of the label taken next, or -1; a hint only (it may be an erased label's).
    int next_node() const { return heap_.empty() ? -1 : slots_[heap_.top().slot].label.node; }

    // Some open label of node v satisfies pred, which sees the cost vectors only.
    template <class Pred>
    bool any(int v, Pred pred) const {
        int list = list_of_[v];
        if (list < 0)
            return false;
        for (Ref const &r : lists_[list])
            if (pred(r.cost))
                return true;
        return false;
    }

    // Erases every open label of node v whose cost vector satisfies pred.
    template <class Pred>
    void erase_if(int v, Pred pred) {
        int list = list_of_[v];
        if (list < 0)
            return;
        std::vector<Ref> &refs = lists_[list];
        for (std::size_t i = 0; i < refs.size();) {
            if (pred(refs[i].cost))
                remove(refs, static_cast<std::uint32_t>(i));  // the last one moves to i
            else
                ++i;
        }
    }

    // Pareto tests without NaN in one pass over node v's open labels: false when one of them has
    // no criterion above c's (covers c); else erases those that c strictly dominates.
    bool admit_strict(int v, boost::array<float, N> const &c) {
        int list = list_of_[v];
        if (list < 0)
            return true;
        std::vector<Ref> &refs = lists_[list];
        beaten_.clear();
        for (std::size_t j = 0; j < refs.size(); ++j) {
            bool no_greater = true, no_smaller = true;
            for (std::size_t i = 0; i < N; ++i) {
                no_greater &= refs[j].cost[i] <= c[i];
                no_smaller &= refs[j].cost[i] >= c[i];
            }
            if (no_greater)
                return false;
            if (no_smaller)
                beaten_.push_back(static_cast<std::uint32_t>(j));
        }
        for (auto j = beaten_.rbegin(); j != beaten_.rend(); ++j)
            remove(refs, *j);  // from the back, so that the entry moved into place is kept
        return true;
    }

private:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    struct Slot {
        Label<N> label;
        std::uint32_t seq;  // the sequence number of the live label, or none once freed
        std::uint32_t at;   // position in its node's array; the next free slot once freed
    };
    struct Ref {
        boost::array<float, N> cost;
        std::uint32_t slot;
    };
    // The key: the criteria and then the sequence number as 32-bit words whose unsigned order
    // is the order of the floats (NaN aside; -0 is made +0 so that it ties), two to a 64-bit word.
    static constexpr std::size_t words = (N + 2) / 2;
    struct Entry {
        std::uint64_t key[words];
        std::uint32_t slot;
    };
    static std::uint32_t ordered(float x) {
        std::uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        if (x == 0)
            u = 0;
        return u & 0x80000000u ? ~u : u | 0x80000000u;
    }
    static Entry entry(boost::array<float, N> const &cost, std::uint32_t seq, std::uint32_t slot) {
        Entry e{};
        for (std::size_t i = 0; i <= N; ++i) {
            std::uint64_t w = i < N ? ordered(cost[i]) : seq;
            e.key[i / 2] |= i % 2 ? w : w << 32;
        }
        e.slot = slot;
        return e;
    }
    static std::uint32_t seq_of(Entry const &e) {
        return static_cast<std::uint32_t>(N % 2 ? e.key[N / 2] : e.key[N / 2] >> 32);
    }
    // Without branches on the words, so that the heap's child selection compiles to moves.
    struct Before {
        bool operator()(Entry const &a, Entry const &b) const {
            unsigned __int128 x = static_cast<unsigned __int128>(a.key[0]) << 64 | a.key[1 % words];
            unsigned __int128 y = static_cast<unsigned __int128>(b.key[0]) << 64 | b.key[1 % words];
            if (words <= 2)
                return x < y;
            return x < y || (x == y && a.key[words - 1] < b.key[words - 1]);
        }
    };
    struct Ignore {
        void operator()(Entry const &, std::size_t) const {}
    };

    template <class V>
    static void room_for_one(V &v) {
        if (v.size() == v.capacity())
            v.reserve(v.empty() ? 4 : 2 * v.size());
    }

    // Drops entry i of a node's array, frees its slot, and moves the last entry into its place.
    void remove(std::vector<Ref> &refs, std::uint32_t i) {
        std::uint32_t s = refs[i].slot;
        refs[i] = refs.back();
        slots_[refs[i].slot].at = i;
        refs.pop_back();
        slots_[s].seq = none;
        slots_[s].at = free_;
        free_ = s;
        --live_;
    }

    std::vector<int> list_of_;  // per node: index into lists_, or -1 before its first label
    std::deque<std::vector<Ref>> lists_;
    std::vector<Slot> slots_;
    Four_heap<Entry, Before, Ignore> heap_;
    std::vector<std::uint32_t> beaten_;  // scratch of admit_strict
    std::uint32_t free_ = none;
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
// label have every objective at or below these values?": a point that another point is no better
// than is dropped. Sorted by the first objective, so the test reads only points at or below the
// candidate there; with two objectives the points form a staircase and one search answers.
// Valid only without NaN.
template <std::size_t M>
class Objective_front {
public:
    typedef boost::array<float, M> point_t;

    bool covers(point_t const &c) const {
        std::size_t end = points_at_or_below(c[0]);
        if (M == 2)
            return end > 0 && points_[end - 1][1] <= c[1];
        for (std::size_t i = 0; i < end; ++i)
            if (no_greater(points_[i], c))
                return true;
        return false;
    }

    void add(point_t const &p) {
        if (covers(p))
            return;
        auto pos = std::lower_bound(points_.begin(), points_.end(), p[0], first_before);
        auto keep = std::remove_if(pos, points_.end(),
                                   [&](point_t const &q) { return no_greater(p, q); });
        points_.erase(keep, points_.end());
        points_.insert(pos, p);
    }

private:
    // How many points have a first objective at or below v: a binary search without branches.
    std::size_t points_at_or_below(float v) const {
        std::size_t n = points_.size();
        if (n == 0)
            return 0;
        point_t const *base = points_.data();
        while (n > 1) {
            std::size_t half = n / 2;
            base = base[half][0] <= v ? base + half : base;
            n -= half;
        }
        return static_cast<std::size_t>(base - points_.data()) + (base[0][0] <= v);
    }
    static bool first_before(point_t const &q, float v) { return q[0] < v; }
    static bool no_greater(point_t const &a, point_t const &b) {
        for (std::size_t i = 0; i < M; ++i)
            if (a[i] > b[i])
                return false;
        return true;
    }
    std::vector<point_t> points_;
};

// The settled labels, one append-only list per node, positions stable forever. A node's first
// label lives in one shared store and only a second label gives the node a deque of its own:
// most nodes of a large graph settle at most one label, and an empty std::deque costs ~576 bytes.
template <class L>
class Settled {
    typedef decltype(L::cost) cost_t;
    static constexpr std::size_t criteria = cost_t::static_size;

public:
    // With `fronts`, lists of more than one label keep the fronts that covered_in_order reads.
    explicit Settled(std::size_t nodes, bool fronts = false)
        : fronts_on_(fronts && criteria >= 3), first_(nodes, -1) {}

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
            more_.emplace_back();
            if (fronts_on_) {
                fronts_.emplace_back();
                fronts_.back().add(objectives(s.label.cost));
            }
        }
        if (fronts_on_)
            fronts_[s.more].add(objectives(l.cost));
        std::deque<L> &rest = more_[s.more];
        rest.push_back(l);
        return rest.size();
    }

    // Some label of v's list has no criterion above c's, for a search that holds no NaN and
    // settles in order of time, so that every label settled so far is no later than c.
    bool covered_in_order(int v, cost_t const &c) const {
        int f = first_[v];
        if (f < 0)
            return false;
        if (criteria == 1)
            return true;  // the time alone decides, and no settled label is later than c
        Slot const &s = firsts_[f];
        // The floor is the one label, or answers alone, or rules out a candidate below it.
        for (std::size_t i = 1; i < criteria; ++i)
            if (s.floor.low[i] > c[i])
                return false;
        if (criteria == 2 || s.more < 0)
            return true;
        return fronts_[s.more].covers(objectives(c));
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
    // Fronts serve three and four criteria: with two, the floor alone answers.
    bool fronts_on_;
    typedef Objective_front<criteria >= 2 ? criteria - 1 : 1> front_t;

    static typename front_t::point_t objectives(cost_t const &c) {
        typename front_t::point_t p;
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = c[criteria >= 2 ? i + 1 : 0];
        return p;
    }

    struct Slot {
        L label;
        int more;  // index into more_ and fronts_, or -1
        Cost_floor<criteria> floor;
    };
    std::vector<int> first_;          // per node: index into firsts_, or -1 for an empty list
    std::deque<Slot> firsts_;         // deque: slots never move
    std::deque<std::deque<L>> more_;  // labels after the first, per node that has them
    std::deque<front_t> fronts_;      // per node that has more than one label
};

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
