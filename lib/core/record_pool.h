// Records of one size carved from aligned blocks, so that millions of them lie together, one cache
// line each and without a malloc header, and each block goes back to the system with its last record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sys/mman.h>

#include "memory_map.h"

// Size and Tag name one pool: each has its blocks, its lock and a cache of free slots per thread.
// A slot freed where a different copy of the pool's code runs (another extension module linking
// the core) goes back to the pool whose block holds it, since every block names its owner.
template <std::size_t Size, class Tag>
class Record_pool {
public:
    static constexpr std::size_t slot_size = (Size + 63) / 64 * 64;
    // One huge page where the kernel gives them: a search reads records at random across a graph
    // of hundreds of megabytes, and in 4 KB pages nearly every read would also miss the TLB.
    // Loading faults one page per block instead of 512.
    static constexpr std::size_t block_size = std::size_t(1) << 21;
    // The first slot of a block holds its header.
    static constexpr std::size_t slots_per_block = block_size / slot_size - 1;
    // Slots that a thread takes from the shared lists or gives back at once; a thread keeps at
    // most twice as many, so a thread cannot hold on to much memory after its records are freed.
    static constexpr std::size_t batch = 64;

private:
    static void *map_block() {
        void *const block = map_aligned(block_size, true);
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    static void unmap_block(void *p) { ::munmap(p, block_size); }

public:
    // Where blocks of block_size bytes aligned to block_size come from and go back to;
    // replaceable so that tests can refuse memory. The source throws std::bad_alloc. Blocks are
    // mapped from the system and unmapped as they empty, so that freeing a graph gives its
    // memory back at once, whatever the heap does with its own free space.
    static inline void *(*block_source)() = map_block;
    static inline void (*block_sink)(void *) = unmap_block;

    // A slot of slot_size bytes aligned to 64; throws std::bad_alloc when no block can be had.
    static void *allocate() {
        Cache &c = cache();
        if (c.head) {
            Free *f = c.head;
            c.head = f->next;
            --c.count;
            return f;
        }
        if (c.next != c.end) {
            void *p = c.next;
            c.next += slot_size;
            return p;
        }
        return refill(c);
    }

    // p from allocate() of this pool, on any thread and in any copy of its code.
    static void deallocate(void *p) noexcept {
        Cache &c = cache();
        if (c.closed) {  // during this thread's exit, after its cache went back
            give_back(static_cast<Free *>(p), 1);
            return;
        }
        Free *f = static_cast<Free *>(p);
        f->next = c.head;
        c.head = f;
        if (++c.count > 2 * batch) {
            c.head = give_back(c.head, batch);
            c.count -= batch;
        }
    }

    // Blocks the pool holds now.
    static std::size_t blocks() {
        std::lock_guard<std::mutex> hold(shared.mutex);
        return shared.blocks;
    }

    // Gives the calling thread's cached slots back now rather than at its exit.
    static void release_thread_cache() noexcept {
        cache().give_all_back();
    }

private:
    struct Free {
        Free *next;
    };
    struct Shared;
    struct Block {
        Shared *owner;
        Block *prev, *next;   // in owner's list of blocks with slots to hand out, when listed
        Free *free;           // slots given back
        std::uint32_t used;   // slots handed out, to callers or thread caches
        std::uint32_t carved; // slots handed out at least once; the others were never touched
        bool listed;
    };
    static_assert(sizeof(Block) <= slot_size, "the header fits the first slot");
    struct Shared {
        std::mutex mutex;
        Block *open = nullptr;  // blocks with slots to hand out
        std::size_t blocks = 0;
    };
    // Constant-initialised and without a destructor of its own, so records freed by static
    // destructors at exit still find it.
    static inline Shared shared;

    struct Cache {
        Free *head = nullptr;  // slots given back on this thread
        std::size_t count = 0;
        // Never used slots of one block, handed out in order: they are not touched before use.
        char *next = nullptr, *end = nullptr;
        bool closed = false;
        void give_all_back() noexcept {
            for (; next != end; next += slot_size) {
                Free *f = reinterpret_cast<Free *>(next);
                f->next = head;
                head = f;
                ++count;
            }
            head = give_back(head, count);
            count = 0;
        }
        ~Cache() {
            give_all_back();
            closed = true;
        }
    };
    static Cache &cache() {
        static thread_local Cache c;
        return c;
    }

    static void lock() { shared.mutex.lock(); }
    static void unlock() { shared.mutex.unlock(); }

    static Block *block_of(void *p) {
        return reinterpret_cast<Block *>(reinterpret_cast<std::uintptr_t>(p) & ~(block_size - 1));
    }

    static void unlist(Shared &s, Block *b) {
        (b->prev ? b->prev->next : s.open) = b->next;
        if (b->next)
            b->next->prev = b->prev;
        b->listed = false;
    }

    // Up to a batch of slots of one block into c, the first of them returned: given-back slots
    // of a listed block first, else never used ones.
    static void *refill(Cache &c) {
        std::size_t const want = c.closed ? 1 : batch;
        std::lock_guard<std::mutex> hold(shared.mutex);
        Block *b = shared.open;
        if (!b) {
            // May throw: nothing has changed yet.
            b = ::new (block_source()) Block{&shared, nullptr, nullptr, nullptr, 0, 0, true};
            // A child forked while another thread holds the lock would wait for ever.
            static bool const fork_safe = pthread_atfork(lock, unlock, unlock) == 0;
            (void)fork_safe;
            shared.open = b;
            ++shared.blocks;
        }
        void *first;
        if (b->free) {
            std::size_t n = 1;
            Free *f = b->free, *last = f;
            while (n < want && last->next) {
                last = last->next;
                ++n;
            }
            b->free = last->next;
            last->next = nullptr;
            c.head = f->next;
            c.count = n - 1;
            b->used += static_cast<std::uint32_t>(n);
            first = f;
        } else {
            std::size_t const left = slots_per_block - b->carved;
            std::size_t const n = left < want ? left : want;
            char *p = reinterpret_cast<char *>(b) + slot_size * (1 + b->carved);
            b->carved += static_cast<std::uint32_t>(n);
            b->used += static_cast<std::uint32_t>(n);
            c.next = p + slot_size;
            c.end = p + slot_size * n;
            first = p;
        }
        if (!b->free && b->carved == slots_per_block)
            unlist(shared, b);
        return first;
    }

    // The first n slots of the list starting at f go back to their blocks' owners; blocks left
    // without records go back to the system. Returns the rest of the list.
    static Free *give_back(Free *f, std::size_t n) noexcept {
        Shared *locked = nullptr;
        for (; n > 0; --n) {
            Free *next = f->next;
            Block *b = block_of(f);
            if (b->owner != locked) {
                if (locked)
                    locked->mutex.unlock();
                locked = b->owner;
                locked->mutex.lock();
            }
            f->next = b->free;
            b->free = f;
            if (--b->used == 0) {
                if (b->listed)
                    unlist(*locked, b);
                --locked->blocks;
                block_sink(b);
            } else if (!b->listed) {
                b->prev = nullptr;
                b->next = locked->open;
                if (b->next)
                    b->next->prev = b;
                locked->open = b;
                b->listed = true;
            }
            f = next;
        }
        if (locked)
            locked->mutex.unlock();
        return f;
    }
};
