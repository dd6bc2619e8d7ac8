// The liveness registry: address -> serial of each live owned object, so that no wrapper reaches freed storage.
#include "live.h"

#include <new>
#include <unordered_map>

namespace rt {

namespace {

struct Entry {
    std::uint64_t serial;
    TypeInfo *type;
    std::uint32_t generation;
};

// Never destroyed: wrappers may die during interpreter shutdown after static destructors ran, and the
// objects left alive on purpose (no destructor found) stay reachable for the leak checker.
std::unordered_map<void *, Entry> &table() {
    static auto *t = new std::unordered_map<void *, Entry>;
    return *t;
}

std::uint64_t g_next_serial = 1;

bool same_kind(TypeInfo *a, TypeInfo *b) { return a == b || cast_check(a, b) != nullptr; }

}  // namespace

std::uint64_t live_add(void *p, TypeInfo *t) {
    std::uint64_t s = g_next_serial++;
    try {
        table()[p] = Entry{s, t, 1};
    } catch (std::bad_alloc const &) {
        return 0;
    }
    return s;
}

bool live_take(SwigPyObject *w, void *p, TypeInfo *t) {
    auto it = table().find(p);
    if (it == table().end() || !same_kind(it->second.type, t)) return false;
    if (w && is_own_wrapper(reinterpret_cast<PyObject *>(w)) && w->serial && w->serial != it->second.serial)
        return false;
    table().erase(it);
    return true;
}

void live_touch(void *p, TypeInfo *t) {
    auto it = table().find(p);
    if (it != table().end() && same_kind(it->second.type, t)) ++it->second.generation;
}

std::uint32_t live_generation(void *p) {
    auto it = table().find(p);
    return it == table().end() ? 0 : it->second.generation;
}

bool alive(SwigPyObject *w) {
    while (is_own_wrapper(reinterpret_cast<PyObject *>(w))) {
        if (w->serial) {
            auto it = table().find(w->ptr);
            return it != table().end() && it->second.serial == w->serial;
        }
        SwigPyObject *parent = reinterpret_cast<SwigPyObject *>(w->parent);
        if (!parent) return true;
        if (is_own_wrapper(w->parent) && parent->serial) {
            auto it = table().find(parent->ptr);
            return it != table().end() && it->second.serial == parent->serial &&
                   it->second.generation == w->parent_gen;
        }
        w = parent;
    }
    return true;
}

}  // namespace rt
