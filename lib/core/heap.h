// The 4-ary min-heap of the searches, with its entries' keys inline, and the fetching ahead of
// what they expand next: the node on top, and the nodes reached but not yet expanded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph.h"

// A growable array of trivially copyable entries placed so that entry 1 starts a cache line: the
// four children of entry i, 4i + 1 to 4i + 4, then lie on as few lines as their size allows.
template <class T>
class Line_array {
    static_assert(std::is_trivially_copyable<T>::value, "entries move as bytes");
    static constexpr std::size_t line = 64;

public:
    Line_array() = default;
    Line_array(Line_array const &) = delete;
    Line_array &operator=(Line_array const &) = delete;
    ~Line_array() { ::operator delete(raw_); }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    T &operator[](std::size_t i) { return data_[i]; }
    T const &operator[](std::size_t i) const { return data_[i]; }
    T &back() { return data_[size_ - 1]; }
    void pop_back() { --size_; }
    void push_back(T const &x) {
        if (size_ == capacity_)
            reserve(capacity_ ? 2 * capacity_ : 16);
        data_[size_++] = x;
    }
    void reserve(std::size_t n) {
        if (n <= capacity_)
            return;
        // Entry 0 sits just before a line boundary; the raw block has room to place it so.
        void *raw = ::operator new(n * sizeof(T) + 2 * line);
        std::uintptr_t const first =
            (reinterpret_cast<std::uintptr_t>(raw) + sizeof(T) + line - 1) & ~(line - 1);
        T *data = reinterpret_cast<T *>(first - sizeof(T));
        if (size_)
            std::memcpy(static_cast<void *>(data), data_, size_ * sizeof(T));
        ::operator delete(raw_);
        raw_ = raw;
        data_ = data;
        capacity_ = n;
    }

private:
    void *raw_ = nullptr;
    T *data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// Sifts as Boost's d_ary_heap_indirect does (an entry moves past another only when strictly
// before it; among children the first strictly smallest wins), so equal keys leave in the same
// order as there. `moved(entry, position)` hears of every entry's new place, for decrease-key.
template <class Entry, class Before, class Moved>
class Four_heap {
public:
    Four_heap(Before before, Moved moved) : before_(before), moved_(moved) {}

    bool empty() const { return heap_.empty(); }
    std::size_t size() const { return heap_.size(); }
    Entry const &top() const { return heap_[0]; }
    Entry &at(std::size_t i) { return heap_[i]; }
    void reserve_one() {
        if (heap_.size() == heap_.capacity())
            heap_.reserve(heap_.empty() ? 16 : 2 * heap_.size());
    }

    void push(Entry const &e) {
        heap_.push_back(e);
        up(heap_.size() - 1);
    }

    void pop() {
        Entry last = heap_.back();
        heap_.pop_back();
        if (!heap_.empty())
            sift_down(0, last);
    }

    // The entry at i got a later key.
    void down(std::size_t i) { sift_down(i, heap_[i]); }

    // Drops the entry at i; the last entry takes its place and moves whichever way its key says.
    void erase(std::size_t i) {
        Entry last = heap_.back();
        heap_.pop_back();
        if (i == heap_.size())
            return;
        if (i > 0 && before_(last, heap_[(i - 1) / 4])) {
            heap_[i] = last;
            up(i);
        } else {
            sift_down(i, last);
        }
    }

    // The entry at i got an earlier key.
    void up(std::size_t i) {
        Entry moving = heap_[i];
        while (i > 0) {
            std::size_t parent = (i - 1) / 4;
            if (!before_(moving, heap_[parent]))
                break;
            place(i, heap_[parent]);
            i = parent;
        }
        place(i, moving);
    }

private:
    // Puts `moving` at i or below it, as the children's keys require.
    void sift_down(std::size_t i, Entry moving) {
        std::size_t n = heap_.size();
        for (;;) {
            std::size_t first = 4 * i + 1;
            if (first >= n)
                break;
            std::size_t end = first + 4 <= n ? first + 4 : n, best = first;
            for (std::size_t c = first + 1; c < end; ++c)
                if (before_(heap_[c], heap_[best]))
                    best = c;
            if (!before_(heap_[best], moving))
                break;
            place(i, heap_[best]);
            i = best;
        }
        place(i, moving);
    }

    void place(std::size_t i, Entry const &e) {
        heap_[i] = e;
        moved_(e, i);
    }

    Line_array<Entry> heap_;
    Before before_;
    Moved moved_;
};

template <class Entry, class Before, class Moved>
Four_heap<Entry, Before, Moved> make_four_heap(Before before, Moved moved) {
    return Four_heap<Entry, Before, Moved>(before, moved);
}

// The prefetch helpers are always inlined: a call to one of them only reads memory, so the
// compiler may drop the call as one without effect, prefetches and all.

// Fetching the first out-edge of the node expanded next, while the current one's edges are done,
// hides most of the cache miss that otherwise starts each expansion.
[[gnu::always_inline]] inline void prefetch_out_edges(Graph_t const &g, int v) {
    if (v < 0)
        return;
    auto const &edges = g.out_edge_list(static_cast<std::size_t>(v));
    if (!edges.empty())
        __builtin_prefetch(&*edges.begin());
}

// The node record itself, which prefetch_out_edges has to read.
[[gnu::always_inline]] inline void prefetch_node(Graph_t const &g, std::size_t v) {
    __builtin_prefetch(&g.m_vertices[v]);
}

// Before an expansion, for the next one: the first out-edge of the node on top, and the node
// records of the root's children, among which the node after it most often is, so that reading
// a node record no longer stalls each expansion.
template <class Heap>
[[gnu::always_inline]] inline void prefetch_next_expansions(Graph_t const &g, Heap &heap) {
    if (heap.empty())
        return;
    prefetch_out_edges(g, static_cast<int>(heap.top().node));
    for (std::size_t i = 1; i < 5 && i < heap.size(); ++i)
        prefetch_node(g, heap.at(i).node);
}

// The later stages for the same node, each once the one before has had time to arrive: its
// out-edges' records, which lie apart from its list nodes, then the first line of what
// evaluating their timetables reads.
[[gnu::always_inline]] inline void prefetch_edge_records(Graph_t const &g, int v) {
    if (v < 0)
        return;
    for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(v), g); ei != ee; ++ei)
        __builtin_prefetch(&g[*ei]);
}

[[gnu::always_inline]] inline void prefetch_timetables(Graph_t const &g, int v) {
    if (v < 0)
        return;
    for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(v), g); ei != ee; ++ei)
        g[*ei].duration.starts.prefetch();
}

// The edge records of the heap's top node: called after an expansion, which gave its list nodes
// time to arrive.
template <class Heap>
[[gnu::always_inline]] inline void prefetch_edge_records(Graph_t const &g, Heap const &heap) {
    if (!heap.empty())
        prefetch_edge_records(g, static_cast<int>(heap.top().node));
}

// Nodes that a search has reached but not yet expanded, each brought a step nearer the caches per
// label settled: its node record, its out-edge list nodes one by one with their edge records, then
// the first lines of their timetables' blocks. A first expansion otherwise waits on that chain of
// dependent reads in turn, since each needs the one before; a step at a time while other labels
// settle, each read has the time to arrive before the next needs it.
class Expansion_warmer {
public:
    // v is warmed from the next step() on.
    void add(Graph_t const &g, int v) {
        __builtin_prefetch(&g.m_vertices[static_cast<std::size_t>(v)]);
        nodes_.push_back(Warming{&g.out_edge_list(static_cast<std::size_t>(v)), {}, v, 0});
    }
    bool empty() const { return nodes_.empty(); }

    // One step for each node being warmed, and ready(v) for each whose reads have all been asked
    // for a step ago.
    template <class Ready>
    void step(Ready ready) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (!advance(nodes_[i])) {
                ready(nodes_[i].node);
                continue;
            }
            if (kept != i)
                nodes_[kept] = nodes_[i];
            ++kept;
        }
        nodes_.resize(kept);
    }

private:
    typedef typename std::remove_reference<decltype(
        std::declval<Graph_t const &>().out_edge_list(0))>::type list_t;
    struct Warming {
        list_t const *list;
        typename list_t::const_iterator at;  // the list node to read next, while stage is 1
        int node;
        int stage;  // 0: the node record; 1: the list nodes; 2: the edge records; 3: ready
    };
    // False once w is ready.
    static bool advance(Warming &w) {
        switch (w.stage) {
        case 0:
            if (w.list->empty())
                return false;
            w.at = w.list->begin();
            __builtin_prefetch(&*w.at);
            w.stage = 1;
            return true;
        case 1:
            // The list node at `at` has arrived: on to its edge record and the next list node.
            __builtin_prefetch(&w.at->get_property());
            if (++w.at != w.list->end())
                __builtin_prefetch(&*w.at);
            else
                w.stage = 2;
            return true;
        case 2:
            for (auto const &e : *w.list)
                e.get_property().duration.starts.prefetch();
            w.stage = 3;
            return true;
        default:
            return false;
        }
    }
    std::vector<Warming> nodes_;
};
