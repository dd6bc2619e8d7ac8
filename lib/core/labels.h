// Labels of the multi-criteria searches: cost-vector tests, the settled lists and the open-label queue.
#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <vector>

#include <boost/array.hpp>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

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
            more_.emplace_back();
        }
        std::deque<L> &rest = more_[s.more];
        rest.push_back(l);
        return rest.size();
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
    std::deque<Slot> firsts_;         // deque: slots never move
    std::deque<std::deque<L>> more_;  // labels after the first, per node that has them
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
