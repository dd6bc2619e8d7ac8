// The block arena: exact-size free lists over regions carved in order.
#include "block_arena.h"

#include <cstdint>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sys/mman.h>

namespace block_arena {

namespace {

constexpr std::size_t classes = largest / granule;  // free lists by size in granules, 1 to classes

struct Arena;
struct Free;

// The first granule of each region.
struct Region {
    Arena *owner;
    std::size_t live;  // blocks handed out
    Free *free;        // the region's free blocks
};
static_assert(sizeof(Region) <= granule, "the header fits the first granule");

// A free block: in the list of its size, and in its region's list, so that a region that empties
// can take all of its blocks out of the size lists before it is unmapped.
struct Free {
    Free *prev, *next;
    Free *region_prev, *region_next;
    std::size_t granules;
};
static_assert(sizeof(Free) <= granule, "a free block fits one granule");

// Constant-initialised and without a destructor of its own, so that blocks freed by static
// destructors at exit still find it.
struct Arena {
    std::mutex mutex;
    Free *lists[classes + 1] = {};
    Region *current = nullptr;  // carved from `bump` to `end`
    char *bump = nullptr, *end = nullptr;
    std::size_t regions = 0;
};
Arena arena;

void *map_region() { return map_aligned(region_size, true); }

void unmap_region(void *p) { ::munmap(p, region_size); }

void lock() { arena.mutex.lock(); }
void unlock() { arena.mutex.unlock(); }

std::size_t granules_of(std::size_t bytes) { return bytes == 0 ? 1 : (bytes + granule - 1) / granule; }

Region *region_of(void const *p) {
    return reinterpret_cast<Region *>(reinterpret_cast<std::uintptr_t>(p) & ~(region_size - 1));
}

char *first_block(Region *r) { return reinterpret_cast<char *>(r) + granule; }

void link(Arena &a, Region *r, Free *f, std::size_t granules) {
    f->granules = granules;
    f->prev = nullptr;
    f->next = a.lists[granules];
    if (f->next)
        f->next->prev = f;
    a.lists[granules] = f;
    f->region_prev = nullptr;
    f->region_next = r->free;
    if (f->region_next)
        f->region_next->region_prev = f;
    r->free = f;
}

void unlink(Arena &a, Region *r, Free *f) {
    (f->prev ? f->prev->next : a.lists[f->granules]) = f->next;
    if (f->next)
        f->next->prev = f->prev;
    (f->region_prev ? f->region_prev->region_next : r->free) = f->region_next;
    if (f->region_next)
        f->region_next->region_prev = f->region_prev;
}

// Takes every free block of r out of the size lists: r holds no block any more.
void empty(Arena &a, Region *r) {
    while (r->free)
        unlink(a, r, r->free);
}

}  // namespace

void *(*region_source)() = map_region;
void (*region_sink)(void *) = unmap_region;

void *allocate(std::size_t bytes) noexcept {
    if (bytes > largest)
        return ::operator new(bytes, std::nothrow);
    std::size_t const g = granules_of(bytes);
    Arena &a = arena;
    std::lock_guard<std::mutex> hold(a.mutex);
    if (Free *f = a.lists[g]) {
        Region *r = region_of(f);
        unlink(a, r, f);
        ++r->live;
        return f;
    }
    if (static_cast<std::size_t>(a.end - a.bump) < g * granule) {
        void *const m = region_source();
        if (!m)
            return nullptr;  // nothing has changed
        // A child forked while another thread holds the lock would wait for ever.
        static bool const fork_safe = pthread_atfork(lock, unlock, unlock) == 0;
        (void)fork_safe;
        Region *const old = a.current;
        if (old) {
            if (old->live == 0) {
                empty(a, old);
                region_sink(old);
                --a.regions;
            } else if (a.bump != a.end) {
                // The rest of the old region serves a later request of its size.
                std::size_t const rest = static_cast<std::size_t>(a.end - a.bump) / granule;
                link(a, old, reinterpret_cast<Free *>(a.bump), rest);
            }
        }
        Region *const r = ::new (m) Region{&a, 0, nullptr};
        ++a.regions;
        a.current = r;
        a.bump = first_block(r);
        a.end = reinterpret_cast<char *>(r) + region_size;
    }
    void *const p = a.bump;
    a.bump += g * granule;
    ++a.current->live;
    return p;
}

void deallocate(void *p, std::size_t bytes) noexcept {
    if (!p)
        return;
    if (bytes > largest) {
        ::operator delete(p);
        return;
    }
    Region *const r = region_of(p);
    Arena &a = *r->owner;
    std::lock_guard<std::mutex> hold(a.mutex);
    link(a, r, static_cast<Free *>(p), granules_of(bytes));
    if (--r->live > 0)
        return;
    empty(a, r);
    if (r == a.current) {
        a.bump = first_block(r);  // carved afresh, and kept for the next blocks
    } else {
        region_sink(r);
        --a.regions;
    }
}

std::size_t regions() noexcept {
    std::lock_guard<std::mutex> hold(arena.mutex);
    return arena.regions;
}

}  // namespace block_arena
