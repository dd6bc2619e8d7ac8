// Record pools: slots handed out once, reused, freed on any thread, blocks given back, refusals;
// and the edge records of graphs that come from one, through copies, moves, swaps and frees.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "edge_pool.h"
#include "graph_wrapper.h"

namespace {

// Each test has a pool of its own, so that block counts start from zero.
struct Basic_tag {};
struct Reuse_tag {};
struct Threads_tag {};
struct Shared_tag {};
struct Refusal_tag {};
typedef Record_pool<40, Basic_tag> Basic_pool;
typedef Record_pool<64, Reuse_tag> Reuse_pool;
typedef Record_pool<64, Threads_tag> Threads_pool;
typedef Record_pool<64, Shared_tag> Shared_pool;
typedef Record_pool<64, Refusal_tag> Refusal_pool;

template <class F>
void on_thread(F f) {
    std::thread t(f);
    t.join();
}

bool aligned_64(void const *p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

TEST(RecordPool, SlotsAreDistinctAlignedAndGoBackWithTheirBlocks) {
    EXPECT_EQ(Basic_pool::slot_size, 64u);
    std::size_t const n = 3 * Basic_pool::slots_per_block + 5;
    on_thread([&] {
        std::vector<char *> slots;
        for (std::size_t i = 0; i < n; ++i) {
            char *p = static_cast<char *>(Basic_pool::allocate());
            std::fill(p, p + 40, static_cast<char>(i));
            slots.push_back(p);
        }
        EXPECT_EQ(Basic_pool::blocks(), 4u);
        std::set<char *> distinct(slots.begin(), slots.end());
        EXPECT_EQ(distinct.size(), n);
        EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), aligned_64));
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(slots[i][39], static_cast<char>(i)) << i;  // no slot overlaps another
        for (char *p : slots)
            Basic_pool::deallocate(p);
        Basic_pool::release_thread_cache();
        EXPECT_EQ(Basic_pool::blocks(), 0u);
    });
    EXPECT_EQ(Basic_pool::blocks(), 0u);
}

TEST(RecordPool, FreedSlotsAreHandedOutAgain) {
    on_thread([] {
        void *a = Reuse_pool::allocate();
        Reuse_pool::deallocate(a);
        EXPECT_EQ(Reuse_pool::allocate(), a);  // from this thread's cache
        // Slots given back from the cache fill their block again before a new block is taken.
        std::vector<void *> slots(Reuse_pool::slots_per_block - 1);
        for (void *&p : slots)
            p = Reuse_pool::allocate();
        EXPECT_EQ(Reuse_pool::blocks(), 1u);
        for (void *p : slots)
            Reuse_pool::deallocate(p);
        Reuse_pool::release_thread_cache();
        for (void *&p : slots)
            p = Reuse_pool::allocate();
        EXPECT_EQ(Reuse_pool::blocks(), 1u);
        for (void *p : slots)
            Reuse_pool::deallocate(p);
        Reuse_pool::deallocate(a);
    });
    // The thread's exit gave its cache back, and with it the last slots of the block.
    EXPECT_EQ(Reuse_pool::blocks(), 0u);
}

TEST(RecordPool, SlotsFreedOnAnotherThreadGoBack) {
    std::vector<std::uint64_t *> slots;
    on_thread([&] {
        for (std::uint64_t i = 0; i < 5000; ++i) {
            slots.push_back(static_cast<std::uint64_t *>(Threads_pool::allocate()));
            *slots.back() = i * 7;
        }
    });
    EXPECT_EQ(Threads_pool::blocks(), (5000 + Threads_pool::slots_per_block - 1) / Threads_pool::slots_per_block);
    on_thread([&] {
        for (std::uint64_t i = 0; i < slots.size(); ++i) {
            ASSERT_EQ(*slots[i], i * 7);
            Threads_pool::deallocate(slots[i]);
        }
    });
    EXPECT_EQ(Threads_pool::blocks(), 0u);
}

// Threads that allocate, hand slots to each other and free them at random: a slot is never
// handed out twice while in use, and every block goes back in the end.
TEST(RecordPool, ThreadsSharingSlots) {
    std::mutex m;
    std::vector<std::uint64_t *> handed;
    std::atomic<int> faults(0);
    auto work = [&](std::uint64_t id) {
        std::mt19937 rng(static_cast<unsigned>(id));
        std::vector<std::pair<std::uint64_t *, std::uint64_t>> mine;
        for (std::uint64_t step = 0; step < 40000; ++step) {
            unsigned const r = rng() % 8;
            if (r < 4 || mine.empty()) {
                std::uint64_t *p = static_cast<std::uint64_t *>(Shared_pool::allocate());
                std::uint64_t const mark = id << 32 | step;
                p[0] = p[7] = mark;
                mine.emplace_back(p, mark);
            } else if (r < 6) {
                std::swap(mine[rng() % mine.size()], mine.back());
                if (mine.back().first[0] != mine.back().second || mine.back().first[7] != mine.back().second)
                    ++faults;
                Shared_pool::deallocate(mine.back().first);
                mine.pop_back();
            } else if (r == 6) {
                std::lock_guard<std::mutex> hold(m);
                std::uint64_t *p = mine.back().first;
                p[0] = p[7] = 0;  // anyone's now
                handed.push_back(p);
                mine.pop_back();
            } else {
                std::lock_guard<std::mutex> hold(m);
                if (!handed.empty()) {
                    if (handed.back()[0] != 0 || handed.back()[7] != 0)
                        ++faults;
                    Shared_pool::deallocate(handed.back());
                    handed.pop_back();
                }
            }
        }
        for (auto const &s : mine) {
            if (s.first[0] != s.second || s.first[7] != s.second)
                ++faults;
            Shared_pool::deallocate(s.first);
        }
    };
    std::vector<std::thread> threads;
    for (std::uint64_t id = 1; id <= 4; ++id)
        threads.emplace_back(work, id);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(faults.load(), 0);
    on_thread([&] {
        for (std::uint64_t *p : handed)
            Shared_pool::deallocate(p);
    });
    EXPECT_EQ(Shared_pool::blocks(), 0u);
}

// While it exists, Pool's blocks come from here: refused while `refusing` is set, else from
// the pool's own source.
template <class Pool>
struct Refusing_source {
    static inline bool refusing = false;
    static inline void *(*own)() = nullptr;
    static void *block() {
        if (refusing)
            throw std::bad_alloc();
        return own();
    }
    Refusing_source() {
        own = Pool::block_source;
        Pool::block_source = block;
    }
    ~Refusing_source() {
        Pool::block_source = own;
        refusing = false;
    }
};

TEST(RecordPool, RefusedBlockIsBadAllocAndChangesNothing) {
    typedef Refusing_source<Refusal_pool> source;
    source installed;
    on_thread([] {
        bool &refusing = source::refusing;
        refusing = true;
        EXPECT_THROW(Refusal_pool::allocate(), std::bad_alloc);
        EXPECT_EQ(Refusal_pool::blocks(), 0u);
        refusing = false;
        std::vector<void *> slots(Refusal_pool::slots_per_block);
        for (void *&p : slots)
            p = Refusal_pool::allocate();
        EXPECT_EQ(Refusal_pool::blocks(), 1u);
        // The block is full: the next slot needs a block, which is refused.
        refusing = true;
        EXPECT_THROW(Refusal_pool::allocate(), std::bad_alloc);
        EXPECT_EQ(Refusal_pool::blocks(), 1u);
        // Freed slots are still handed out without a new block.
        Refusal_pool::deallocate(slots.back());
        EXPECT_EQ(Refusal_pool::allocate(), slots.back());
        refusing = false;
        for (void *p : slots)
            Refusal_pool::deallocate(p);
    });
    EXPECT_EQ(Refusal_pool::blocks(), 0u);
}

// Everything about a graph's edges that the tests compare, in list order.
struct Edge_view {
    int source, target;
    float distance, co2;
    int const_duration;
    std::size_t runs;
    bool operator==(Edge_view const &o) const {
        return source == o.source && target == o.target && distance == o.distance && co2 == o.co2 &&
               const_duration == o.const_duration && runs == o.runs;
    }
};

std::vector<Edge_view> edges_of(Graph_t const &g) {
    std::vector<Edge_view> out;
    for (std::size_t u = 0; u < boost::num_vertices(g); ++u)
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei) {
            Edge const &e = g[*ei];
            out.push_back({static_cast<int>(u), static_cast<int>(boost::target(*ei, g)), e.distance,
                           e.co2, e.duration.const_duration, e.duration.timetable.size()});
        }
    return out;
}

bool records_aligned(Graph_t const &g) {
    bool all = true;
    for (std::size_t u = 0; u < boost::num_vertices(g); ++u)
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei)
            all &= aligned_64(&g[*ei]);
    return all;
}

// 3000 edges, and timetables towards the one node that no other edge reaches.
Graph built_graph() {
    Graph g(1001);
    for (int i = 0; i < 3000; ++i) {
        Edge e;
        e.distance = static_cast<float>(i);
        e.co2 = static_cast<float>(i % 7);
        if (i % 10 == 0) {
            g.add_edge(i % 1000, (i * 7) % 1000, e);
            g.public_transport_edge(i % 1000, 1000, 100.0f + i, 200.0f + i, "101");
        } else {
            e.duration = Duration(static_cast<float>(i % 50));
            g.add_edge(i % 1000, (i * 7) % 1000, e);
        }
    }
    return g;
}

// Copies, moves and swaps keep every edge, each thread frees what it is given, and the pool
// ends with the blocks it had.
TEST(EdgeRecords, CopiesMovesSwapsAndFreesOnOtherThreads) {
    std::size_t const before = Edge_pool::blocks();
    Graph *original = nullptr, *copy = nullptr, *moved = nullptr, *other = nullptr;
    std::vector<Edge_view> expected;
    on_thread([&] {
        original = new Graph(built_graph());
        expected = edges_of(original->g);
    });
    ASSERT_EQ(expected.size(), 3100u);  // runs on a repeated pair join its edge
    // Where records come from the pool, a graph of them is one cache line per record.
    EXPECT_EQ(records_aligned(original->g), edge_records_pooled);
    on_thread([&] {
        copy = new Graph(*original);
        moved = new Graph(std::move(*original));
        other = new Graph(3);
        other->add_edge(0, 1, Edge());
    });
    EXPECT_EQ(edges_of(copy->g), expected);
    EXPECT_EQ(edges_of(moved->g), expected);
    on_thread([&] {
        swap_graphs(copy->g, other->g);
        std::swap(copy->g, moved->g);
    });
    EXPECT_EQ(edges_of(other->g), expected);
    EXPECT_EQ(edges_of(moved->g).size(), 1u);  // other's edge, by way of the copy
    EXPECT_EQ(edges_of(copy->g), expected);
    on_thread([&] {
        *moved = *copy;  // assignment frees the edge it had
        delete copy;
    });
    EXPECT_EQ(edges_of(moved->g), expected);
    on_thread([&] { delete original; });
    on_thread([&] { delete moved; });
    on_thread([&] { delete other; });
    EXPECT_EQ(Edge_pool::blocks(), before);
}

// Edge copies that the bindings own, freed apart from any graph.
TEST(EdgeRecords, SingleRecordsAndRuns) {
    std::size_t const before = Edge_pool::blocks();
    std::vector<Edge *> records;
    on_thread([&] {
        for (int i = 0; i < 2000; ++i) {
            Edge e;
            e.distance = static_cast<float>(i);
            e.duration.append(1.0f, 2.0f + static_cast<float>(i), "1");
            records.push_back(new Edge(e));
        }
    });
    on_thread([&] {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(records[i]->distance, static_cast<float>(i));
            ASSERT_EQ(records[i]->duration(0.0f, 0), 2.0f + static_cast<float>(i));
            delete records[i];
        }
    });
    EXPECT_EQ(Edge_pool::blocks(), before);
}

// Once the pool cannot have a block, adding an edge is bad_alloc with no edge added, and the
// graph takes edges again when memory comes back.
TEST(EdgeRecords, OutOfMemoryIsBadAllocWithNoEdge) {
    typedef Refusing_source<Edge_pool> source;
    source installed;
    on_thread([] {
        bool &refusing = source::refusing;
        Graph g(2);
        refusing = true;
        std::size_t added = 0;
        bool refused = false;
        // The slots at hand run out: those of blocks that other records keep.
        while (!refused && added < 200 * Edge_pool::slots_per_block) {
            try {
                g.add_edge(0, 1, Edge());
                ++added;
            } catch (std::bad_alloc const &) {
                refused = true;
            }
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(count_edges(g.g), added);
        EXPECT_THROW(g.public_transport_edge(1, 0, 1.0f, 2.0f, "1"), std::bad_alloc);
        EXPECT_EQ(count_edges(g.g), added);
        refusing = false;
        g.add_edge(1, 0, Edge());
        EXPECT_EQ(count_edges(g.g), added + 1);
    });
}

}  // namespace
