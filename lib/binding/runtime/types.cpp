// The registry ring, descriptor lookup by name and class registration.
#include "types.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "live.h"
#include "object.h"

namespace rt {

namespace {

// Links the type tables of the modules into a ring, so that they share descriptors, casts and
// registered classes. module_join must run first: it finds or founds the ring, replaces the
// module's descriptors by those already there and merges the cast lists. type_query, cast_check
// and register_class then work on these shared descriptors. At shutdown release_registry drops the
// class references and sets g_released, which w_dealloc consults on Python 3 before it reports a
// leak.
ModuleInfo *g_module = nullptr;
bool g_released = false;

// Compares a query with one name of a descriptor string, blanks ignored on both sides.
bool same_name(const char *a, const char *a_end, const char *b, const char *b_end) {
    for (;;) {
        while (a != a_end && *a == ' ') ++a;
        while (b != b_end && *b == ' ') ++b;
        // "Graph " equals "Graph" because the blank is skipped before this test; "Graph" against
        // "Graph *" ends on one side only and fails.
        if (a == a_end || b == b_end) return a == a_end && b == b_end;
        if (*a++ != *b++) return false;
    }
}

bool matches_any_name(TypeInfo const *t, const char *q) {
    if (!t->str) return false;
    const char *q_end = q + std::strlen(q);
    const char *s = t->str;
    for (;;) {
        // The string holds alternatives separated by bars: for "A|B" the query is compared with
        // "A", then with "B", and must match one of them whole.
        const char *bar = std::strchr(s, '|');
        const char *end = bar ? bar : s + std::strlen(s);
        if (same_name(q, q_end, s, end)) return true;
        if (!bar) return false;
        s = bar + 1;
    }
}

TypeInfo *find_mangled(ModuleInfo *m, const char *name) {
    // A binary search over the half-open range [lo, hi), so each module's table must be sorted by
    // strcmp order of the names.
    std::size_t lo = 0, hi = m->size;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        int c = std::strcmp(name, m->types[mid]->name);
        if (c == 0) return m->types[mid];
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return nullptr;
}

// Looks through every module of the ring except `skip`.
TypeInfo *ring_find_mangled(ModuleInfo *start, const char *name, ModuleInfo *skip) {
    // The test comes after the step, so a ring of one module is searched once and the walk ends on
    // returning to the start.
    ModuleInfo *m = start;
    do {
        if (m != skip) {
            if (TypeInfo *t = find_mangled(m, name)) return t;
        }
        m = m->next;
    } while (m != start);
    return nullptr;
}

bool in_cast_list(TypeInfo *t, const char *name) {
    for (CastEntry *c = t->cast; c; c = c->next)
        if (std::strcmp(c->type->name, name) == 0) return true;
    return false;
}

// Puts c at the front and overwrites both its links, so c must not be linked in a list when it
// comes here.
void push_cast(TypeInfo *t, CastEntry *c) {
    c->prev = nullptr;
    c->next = t->cast;
    if (t->cast) t->cast->prev = c;
    t->cast = c;
}

void release_record(ClassRecord *r) {
    Py_XDECREF(r->klass);
    Py_XDECREF(r->maker);
    Py_XDECREF(r->maker_args);
    Py_XDECREF(r->destroy);
    delete r;
}

// Release action of type_pointer, at interpreter shutdown: registrations drop their references.
void release_registry(void *head) {
    ModuleInfo *start = static_cast<ModuleInfo *>(head);
    ModuleInfo *m = start;
    do {
        for (std::size_t i = 0; i < m->size; ++i) {
            TypeInfo *t = m->types[i];
            if (t->owndata && t->clientdata) {
                ClassRecord *r = t->clientdata;
                // Each pointer to the record is cleared around the whole ring before it is freed;
                // otherwise another descriptor that owns it too would free it again.
                for (ModuleInfo *k = start;;) {  // equivalent types share the record
                    for (std::size_t j = 0; j < k->size; ++j)
                        if (k->types[j]->clientdata == r) k->types[j]->clientdata = nullptr;
                    k = k->next;
                    if (k == start) break;
                }
                t->owndata = 0;
                release_record(r);
            }
        }
        m = m->next;
    } while (m != start);
    release_this_key();
    g_released = true;
}

}  // namespace

ModuleInfo *this_module() { return g_module; }

bool registry_released() { return g_released; }

void module_join(ModuleInfo *module) {
    if (g_module == module) return;  // initialised again: already in the ring
    g_module = module;
    // A ring of one, so that walks from this module end even before it is linked to others.
    module->next = module;
    ModuleInfo *head = nullptr;

    PyObject *rt_mod = PyImport_ImportModule("swig_runtime_data4");
    // The first module to load finds no such import; that is the normal case and must leave no
    // exception behind.
    if (!rt_mod) PyErr_Clear();
    PyObject *pointer = rt_mod ? PyObject_GetAttrString(rt_mod, "type_pointer") : nullptr;
    if (rt_mod && !pointer) PyErr_Clear();
    if (pointer) head = static_cast<ModuleInfo *>(opaque_get(pointer));
    Py_XDECREF(pointer);
    Py_XDECREF(rt_mod);

    if (!head) {
        PyObject *m = module_add("swig_runtime_data4");
        PyObject *cobj = opaque_new(module, release_registry);
        // PyModule_AddObject takes over the reference to cobj when it succeeds.
        if (m && cobj) PyModule_AddObject(m, "type_pointer", cobj);
        else Py_XDECREF(cobj);
        head = module;
    } else {
        bool present = false;
        ModuleInfo *m = head;
        do {
            if (m == module) present = true;
            m = m->next;
        } while (m != head);
        if (!present) {
            // Inserted right behind the head: head -> A becomes head -> module -> A, and the ring
            // stays closed.
            module->next = head->next;
            head->next = module;
        }
    }
    live_join(head, module);

    // Resolve every descriptor, then merge the cast lists (entries refer to resolved descriptors).
    for (std::size_t i = 0; i < module->size; ++i) {
        // The module itself is skipped, or the search could return the very descriptor to be
        // replaced. The replacement has the same name, so the table stays sorted for find_mangled.
        TypeInfo *shared = ring_find_mangled(module, module->types[i]->name, module);
        if (shared) module->types[i] = shared;
    }
    for (std::size_t i = 0; i < module->size; ++i) {
        TypeInfo *t = module->types[i];
        for (CastEntry **c = module->cast_initial[i]; c && *c; ++c) {
            CastEntry *e = *c;
            // The entry may still point to this module's own copy of a type that the first loop
            // replaced.
            if (TypeInfo *r = ring_find_mangled(module, e->type->name, nullptr)) e->type = r;
            // t may be another module's descriptor whose list already has this cast; adding it
            // again would make a duplicate.
            if (!in_cast_list(t, e->type->name)) push_cast(t, e);
        }
    }
}

TypeInfo *type_query(const char *name) {
    static std::unordered_map<std::string, TypeInfo *> cache;
    auto hit = cache.find(name);
    if (hit != cache.end()) return hit->second;
    ModuleInfo *start = g_module;
    // Mangled names come first, by binary search; only when no module has one are the readable
    // names compared one by one. Needs module_join to have set g_module.
    TypeInfo *found = ring_find_mangled(start, name, nullptr);
    if (!found) {
        ModuleInfo *m = start;
        do {
            for (std::size_t i = 0; i < m->size && !found; ++i)
                if (matches_any_name(m->types[i], name)) found = m->types[i];
            m = m->next;
        } while (!found && m != start);
    }
    // A miss is not cached, since a module that joins later may bring the type.
    if (found) {
        try {
            cache.emplace(name, found);
        } catch (std::bad_alloc const &) {  // not cached: found again next time
        }
    }
    return found;
}

const char *display_name(TypeInfo const *t) {
    if (!t) return "unknown";
    if (!t->str) return t->name;
    // The last alternative is the one shown: "A|B" gives "B", and a string without a bar is given
    // whole.
    const char *last = t->str;
    for (const char *s = t->str; *s; ++s)
        if (*s == '|') last = s + 1;
    return last;
}

CastEntry *cast_check(TypeInfo *from, TypeInfo *to) {
    for (CastEntry *c = to->cast; c; c = c->next) {
        if (c->type == from || std::strcmp(c->type->name, from->name) == 0) {
            // Moves the match to the front: A, B, C becomes C, A, B when C matches. c is not the
            // first entry, so its prev is set, while its next is null at the tail.
            if (c != to->cast) {  // most recent match first
                c->prev->next = c->next;
                if (c->next) c->next->prev = c->prev;
                push_cast(to, c);
            }
            return c;
        }
    }
    return nullptr;
}

PyObject *register_class(PyObject *args, TypeInfo *t) {
    PyObject *klass;
    if (!PyArg_ParseTuple(args, "O:swigregister", &klass)) return nullptr;
    ClassRecord *r = new (std::nothrow) ClassRecord();
    if (!r) return PyErr_NoMemory();
    Py_INCREF(klass);
    r->klass = klass;
    if (is_classic_class(klass)) {
        r->maker = nullptr;
        r->maker_args = nullptr;
    } else {
        r->maker = PyObject_GetAttrString(klass, "__new__");
        if (!r->maker) PyErr_Clear();
        // make_result passes this tuple to __new__, which expects the class as its first argument.
        r->maker_args = PyTuple_Pack(1, klass);
    }
    // A class may lack this attribute; w_dealloc then prints its leak message for owned objects.
    r->destroy = PyObject_GetAttrString(klass, "__swig_destroy__");
    if (!r->destroy) PyErr_Clear();
    r->destroy_fresh = 1;
    // A METH_O function takes its argument directly, so w_dealloc can pass it the dying wrapper;
    // other callables need an argument tuple and thus a fresh wrapper.
    if (r->destroy && PyCFunction_Check(r->destroy) && (PyCFunction_GET_FLAGS(r->destroy) & METH_O))
        r->destroy_fresh = 0;

    // Only a record that t owns may be released here; a borrowed one belongs to an equivalent
    // type.
    ClassRecord *old = t->owndata ? t->clientdata : nullptr;
    t->clientdata = r;
    t->owndata = 1;
    bool old_in_use = false;
    for (CastEntry *c = t->cast; c; c = c->next) {
        TypeInfo *e = c->type;
        // An entry without a convert function is an equivalent type and shares the record; one
        // that needs a conversion is a different class and keeps its own.
        if (e == t || c->convert) continue;
        if (!e->clientdata) {
            // Lent only: owndata stays 0, so t remains the owner.
            e->clientdata = r;
        } else if (old && e->clientdata == old && !e->owndata) {
            // An equivalent type keeps the record it was given: it now owns it, so that the
            // shutdown release frees it once.
            e->owndata = 1;
            old_in_use = true;
        }
    }
    // Released last, when t already has its new record, because dropping the references may run
    // Python code that uses t.
    if (old && !old_in_use) release_record(old);
    return none();
}

}  // namespace rt
