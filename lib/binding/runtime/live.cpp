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

// The registry as the modules of one ring share it: the functions of the shared object that made the
// ring, and the wrapper types of every module that joined it (whose hidden fields all modules read).
// An object made by one module and destroyed or viewed through another is thus known to both.
struct Shared_liveness {
    std::uint32_t layout;  // a module of another layout keeps a registry of its own
    std::uint64_t (*add)(void *p, TypeInfo *t);
    Entry *(*find)(void *p);  // null when p is not live
    void (*erase)(void *p);
    enum { MAX_TYPES = 16 };
    PyTypeObject *wrapper_types[MAX_TYPES];
    int wrapper_type_count;
};

const std::uint32_t layout_code = sizeof(Shared_liveness) << 16 | sizeof(SwigPyObject) << 4 | sizeof(Entry);

// Never destroyed: wrappers may die during interpreter shutdown after static destructors ran, and the
// objects left alive on purpose (no destructor found) stay reachable for the leak checker.
std::unordered_map<void *, Entry> &table() {
    static auto *t = new std::unordered_map<void *, Entry>;
    return *t;
}

std::uint64_t g_next_serial = 1;

std::uint64_t local_add(void *p, TypeInfo *t) {
    std::uint64_t s = g_next_serial++;
    try {
        table()[p] = Entry{s, t, 1};
    } catch (std::bad_alloc const &) {
        return 0;
    }
    return s;
}

Entry *local_find(void *p) {
    auto it = table().find(p);
    return it == table().end() ? nullptr : &it->second;
}

void local_erase(void *p) { table().erase(p); }

Shared_liveness g_local = {layout_code, local_add, local_find, local_erase, {}, 0};
Shared_liveness *g_live = &g_local;

bool same_kind(TypeInfo *a, TypeInfo *b) { return a == b || cast_check(a, b) != nullptr; }

}  // namespace

void live_join(ModuleInfo *head, ModuleInfo *self) {
    if (head == self) {
        self->clientdata = &g_local;
    } else {
        auto *shared = static_cast<Shared_liveness *>(head->clientdata);
        if (shared && shared->layout == layout_code) g_live = shared;
    }
    PyTypeObject *mine = wrapper_type();
    for (int i = 0; i < g_live->wrapper_type_count; ++i)
        if (g_live->wrapper_types[i] == mine) return;
    if (g_live->wrapper_type_count < Shared_liveness::MAX_TYPES)
        g_live->wrapper_types[g_live->wrapper_type_count++] = mine;
    else
        g_live = &g_local;  // no room to be read by the others: stay on our own
}

bool shares_liveness(PyTypeObject *t) {
    for (int i = 0; i < g_live->wrapper_type_count; ++i)
        if (g_live->wrapper_types[i] == t) return true;
    return false;
}

std::uint64_t live_add(void *p, TypeInfo *t) { return g_live->add(p, t); }

bool live_take(SwigPyObject *w, void *p, TypeInfo *t) {
    Entry *e = g_live->find(p);
    if (!e || !same_kind(e->type, t)) return false;
    if (w && is_own_wrapper(reinterpret_cast<PyObject *>(w)) && w->serial && w->serial != e->serial)
        return false;
    g_live->erase(p);
    return true;
}

void live_touch(void *p, TypeInfo *t) {
    Entry *e = g_live->find(p);
    if (e && same_kind(e->type, t)) ++e->generation;
}

std::uint32_t live_generation(void *p) {
    Entry *e = g_live->find(p);
    return e ? e->generation : 0;
}

bool alive(SwigPyObject *w) {
    while (is_own_wrapper(reinterpret_cast<PyObject *>(w))) {
        if (w->serial) {
            Entry *e = g_live->find(w->ptr);
            return e && e->serial == w->serial;
        }
        SwigPyObject *parent = reinterpret_cast<SwigPyObject *>(w->parent);
        if (!parent) return true;
        if (is_own_wrapper(w->parent) && parent->serial) {
            Entry *e = g_live->find(parent->ptr);
            return e && e->serial == parent->serial && e->generation == w->parent_gen;
        }
        w = parent;
    }
    return true;
}

}  // namespace rt
