// Cost-vector tests with NaN, relaxed dominance, queue order among ties, settled lists.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "labels.h"
#include "martins_core.h"

namespace {

float const qnan = std::numeric_limits<float>::quiet_NaN();
float const inf = std::numeric_limits<float>::infinity();

template <std::size_t N>
Label<N> label(boost::array<float, N> cost, int node = 0) {
    return Label<N>{node, cost, node, 0};
}

}  // namespace

TEST(Labels, CostVectorTests) {
    struct Case {
        boost::array<float, 3> s, l;
        bool less, equal, covers, strictly;
    } const cases[] = {
        {{1, 2, 3}, {1, 2, 3}, false, true, true, false},
        {{1, 2, 3}, {1, 2, 4}, true, false, true, true},
        {{1, 2, 4}, {1, 2, 3}, false, false, false, false},
        {{0, 0, 5}, {1, 1, 4}, true, false, false, false},  // greater in one criterion only
        {{2, 0, 0}, {1, 5, 5}, false, false, false, false},
        {{qnan, 1, 2}, {qnan, 2, 2}, true, false, true, true},   // NaN neither better nor worse
        {{qnan, 2, 2}, {qnan, 2, 2}, false, false, false, false},  // not equal, nothing smaller
        {{1, qnan, 3}, {1, qnan, 4}, true, false, true, true},
        {{1, 2, qnan}, {2, 2, 0}, true, false, true, true},
        {{3, qnan, 1}, {2, qnan, 1}, false, false, false, false},
        {{1, 2, 3}, {qnan, qnan, qnan}, false, false, false, false},
    };
    for (Case const &c : cases) {
        Label<3> s = label(c.s), l = label(c.l);
        SCOPED_TRACE(testing::Message() << c.s[0] << "," << c.s[1] << "," << c.s[2] << " vs "
                                        << c.l[0] << "," << c.l[1] << "," << c.l[2]);
        EXPECT_EQ(less(s, l), c.less);
        EXPECT_EQ(equal(s, l), c.equal);
        EXPECT_EQ(covers(s, l), c.covers);
        EXPECT_EQ(strictly_dominates(s, l), c.strictly);
        EXPECT_EQ(Strict_dominance().covers(s, l), c.covers);
        EXPECT_EQ(Strict_dominance().erases(s, l), c.strictly);
    }
}

TEST(Labels, SingleCriterionReducesToTime) {
    EXPECT_TRUE(covers(label<1>({5}), label<1>({5})));
    EXPECT_TRUE(covers(label<1>({4}), label<1>({5})));
    EXPECT_FALSE(covers(label<1>({6}), label<1>({5})));
    EXPECT_FALSE(strictly_dominates(label<1>({5}), label<1>({5})));
    EXPECT_TRUE(strictly_dominates(label<1>({4}), label<1>({5})));
}

TEST(Labels, RelaxedCovers) {
    struct Case {
        boost::array<float, 2> s, l;
        float limit;
        bool covered;
    } const cases[] = {
        {{100, 50}, {130, 45}, 10, false},  // 30 / 5 = 6 below the limit: survives
        {{100, 50}, {160, 45}, 10, true},   // 60 / 5 = 12
        {{100, 50}, {150, 45}, 10, true},   // exactly the limit
        {{100, 50}, {90, 80}, 10, false},   // arrives earlier
        {{100, 50}, {100, 50}, 10, true},   // equal
        {{100, 50}, {100, 45}, 10, false},  // same time, better: quotient 0
        {{100, 50}, {100, 45}, 0, true},
        {{100, 50}, {100, 45}, -1, true},
        {{100, 50}, {130, 55}, inf, true},  // worse on everything, whatever the limit
        {{100, 50}, {1e30f, 45}, inf, false},
        {{100, 50}, {1e30f, 45}, qnan, false},
        {{100, 50}, {qnan, 45}, 10, false},  // time difference NaN
        {{100, 50}, {130, qnan}, 10, false},  // a NaN quotient is a reason to survive
        // 1/3 in long double is below the float limit; in float both would be equal.
        {{0, 3}, {1, 0}, 1.0f / 3.0f, false},
        // 1e8 - 0.5 is exact in long double; in float it would round up to the limit.
        {{0.5f, 1}, {1e8f, 0}, 1e8f, false},
    };
    for (Case const &c : cases) {
        boost::array<float, 1> limits = {{c.limit}};
        Label<2> s = label(c.s), l = label(c.l);
        EXPECT_EQ(relaxed_covers(s, l, limits), c.covered)
            << c.s[0] << "," << c.s[1] << " vs " << c.l[0] << "," << c.l[1] << " limit " << c.limit;
        Relaxed_dominance<2> policy{limits};
        EXPECT_EQ(policy.covers(s, l), c.covered);
        EXPECT_EQ(policy.erases(s, l), c.covered);
    }
    // With two objectives, one objective with a cheap saving is enough to survive.
    boost::array<float, 2> limits = {{10, 1}};
    EXPECT_TRUE(relaxed_covers(label<3>({100, 50, 7}), label<3>({160, 45, 6}), limits));
    EXPECT_FALSE(relaxed_covers(label<3>({100, 50, 7}), label<3>({160, 45, -100}), limits));
}

TEST(LabelQueue, LexicographicOrderWithTiesInInsertionOrder) {
    Label_queue<2> q;
    // (node, cost): equal vectors on different nodes, and one NaN-free reordering.
    struct Item {
        int node;
        float t, a;
    } const items[] = {{7, 5, 1}, {3, 5, 1}, {9, 4, 9}, {1, 5, 0}, {4, 5, 1}, {2, 5, 1}};
    for (Item const &i : items)
        insert(q, label<2>({i.t, i.a}, i.node));
    EXPECT_EQ(q.size(), 6u);
    std::vector<int> order;
    while (!q.empty())
        order.push_back(take_min(q).node);
    EXPECT_EQ(order, (std::vector<int>{9, 1, 7, 3, 4, 2}));
}

TEST(LabelQueue, TiesInsertedAfterTakesStayInInsertionOrder) {
    Label_queue<1> q;
    insert(q, label<1>({1}, 0));
    insert(q, label<1>({2}, 1));
    EXPECT_EQ(take_min(q).node, 0);
    insert(q, label<1>({2}, 2));
    insert(q, label<1>({2}, 3));
    insert(q, label<1>({1.5f}, 4));
    std::vector<int> order;
    while (q.size() > 0)
        order.push_back(take_min(q).node);
    EXPECT_EQ(order, (std::vector<int>{4, 1, 2, 3}));
}

TEST(LabelQueue, NodeViewTestsAndErasesOnlyThatNode) {
    Label_queue<2> q;
    insert(q, label<2>({5, 5}, 1));
    insert(q, label<2>({6, 4}, 1));
    insert(q, label<2>({9, 9}, 1));
    insert(q, label<2>({9, 9}, 2));
    Strict_dominance strict;
    EXPECT_TRUE(dominated_in_queue(q, label<2>({5, 5}, 1), strict));   // equal is covered
    EXPECT_TRUE(dominated_in_queue(q, label<2>({7, 4}, 1), strict));
    EXPECT_FALSE(dominated_in_queue(q, label<2>({4, 9}, 1), strict));
    EXPECT_FALSE(dominated_in_queue(q, label<2>({10, 10}, 3), strict));
    erase_dominated(q, label<2>({5, 4}, 1), strict);  // beats all three labels of node 1
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(take_min(q).node, 2);

    Label_queue<2> r;
    insert(r, label<2>({5, 5}, 1));
    insert(r, label<2>({5, 6}, 1));
    erase_dominated(r, label<2>({5, 5}, 1), strict);  // an equal label stays
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(take_min(r).cost[1], 5);
}

TEST(Settled, ListsBehaveAsIfEveryNodeHadOne) {
    Settled<Label<1>> s(5);
    EXPECT_EQ(s.node_count(), 5u);
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(s.size(v), 0u);
    EXPECT_EQ(settle(s, label<1>({10}, 3)), 0u);
    EXPECT_EQ(settle(s, label<1>({11}, 1)), 0u);
    EXPECT_EQ(settle(s, label<1>({12}, 3)), 1u);
    EXPECT_EQ(settle(s, label<1>({13}, 3)), 2u);
    EXPECT_EQ(s.size(3), 3u);
    EXPECT_EQ(s.size(1), 1u);
    EXPECT_EQ(s.size(0), 0u);
    // Positions stay valid handles while other lists grow.
    Label<1> const &first = settled_at(s, 3, 0);
    for (int i = 0; i < 1000; ++i)
        settle(s, label<1>({float(i)}, i % 5));
    EXPECT_EQ(&first, &settled_at(s, 3, 0));
    EXPECT_EQ(settled_at(s, 3, 0).cost[0], 10);
    EXPECT_EQ(settled_at(s, 3, 1).cost[0], 12);
    EXPECT_EQ(settled_at(s, 3, 2).cost[0], 13);
    EXPECT_EQ(settled_at(s, 1, 0).cost[0], 11);
    EXPECT_EQ(s.size(0), 200u);
    EXPECT_EQ(settled_at(s, 0, 199).cost[0], 995);

    Strict_dominance strict;
    EXPECT_TRUE(dominated_in_list(s, 1, label<1>({11}, 1), strict));
    EXPECT_FALSE(dominated_in_list(s, 1, label<1>({0.5f}, 1), strict));
    EXPECT_TRUE(dominated_in_list(s, 3, label<1>({1000}, 1), strict));  // any node's list
    // A NaN criterion in a list never blocks coverage, however low the candidate is there.
    Settled<Label<2>> with_nan(2);
    settle(with_nan, label<2>({3, 4}, 1));
    settle(with_nan, label<2>({qnan, 1}, 1));
    EXPECT_TRUE(dominated_in_list(with_nan, 1, label<2>({-100, 5}, 0), strict));
    EXPECT_FALSE(dominated_in_list(with_nan, 1, label<2>({-100, 0.5f}, 0), strict));
    EXPECT_TRUE(dominated_in_list(with_nan, 1, label<2>({3, 4}, 0), strict));
    Settled<Label<1>> empty(2);
    EXPECT_FALSE(dominated_in_list(empty, 1, label<1>({1e30f}, 1), strict));
}
