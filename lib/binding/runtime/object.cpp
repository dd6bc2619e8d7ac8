// The SwigPyObject type: its operations, ownership and destruction; the "this" lookup; result making.
#include "object.h"

#include <cstdio>
#include <cstring>

#include "live.h"

namespace rt {

// Implements the Python object that carries a C++ pointer, from its making to its release.
// make_result wraps a pointer, enters it in the liveness registry when it is owned, and stores the
// wrapper under "this" in an instance of the registered class; find_this goes the other way, from
// an argument back to its wrapper. w_dealloc ends the cycle: it calls the class's destroy function
// when the own flag is set, then drops the chain and the parent. The cache stays null until
// wrapper_type has readied the type.
PyTypeObject *wrapper_type_cache = nullptr;

namespace {

PyObject *g_this = nullptr;

SwigPyObject *self_of(PyObject *o) { return reinterpret_cast<SwigPyObject *>(o); }

PyObject *repr_of(SwigPyObject *w) {
    // The address printed is that of the wrapper itself, not of the wrapped pointer, which w_str
    // and w_long give.
    PyObject *r = RT_TEXT_FORMAT("<Swig Object of type '%s' at %p>", display_name(w->ty), static_cast<void *>(w));
    if (r && w->next) {
        PyObject *n = PyObject_Repr(w->next);
        text_append(&r, n);
    }
    return r;
}

PyObject *w_repr(PyObject *o) { return repr_of(self_of(o)); }

PyObject *w_repr_method(PyObject *o, PyObject *) { return repr_of(self_of(o)); }

int w_print(PyObject *o, FILE *fp, int) {
    PyObject *r = repr_of(self_of(o));
    if (!r) return -1;
    std::fputs(text_utf8(r), fp);
    Py_DECREF(r);
    return 0;
}

PyObject *w_str(PyObject *o) {
    SwigPyObject *w = self_of(o);
    char buf[2 * sizeof(void *) + 2];
    static const char hex[] = "0123456789abcdef";
    // The digits follow the bytes in memory order, not the numeric value: with 8-byte
    // little-endian pointers, 0x1000 gives "_0010000000000000" and then the type name. The buffer
    // holds the underscore, two digits per byte and the terminator.
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&w->ptr);
    char *p = buf;
    *p++ = '_';
    for (std::size_t i = 0; i < sizeof(void *); ++i) {
        *p++ = hex[b[i] >> 4];
        *p++ = hex[b[i] & 15];
    }
    *p = 0;
    return RT_TEXT_FORMAT("%s%s", buf, w->ty ? w->ty->name : "");
}

PyObject *w_long(PyObject *o) { return PyLong_FromVoidPtr(self_of(o)->ptr); }

PyObject *w_format(PyObject *o, const char *fmt) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, reinterpret_cast<unsigned long>(self_of(o)->ptr));
    return text_from_string(buf);
}
PyObject *w_hex(PyObject *o) { return w_format(o, "%lx"); }
PyObject *w_oct(PyObject *o) { return w_format(o, "%lo"); }

// Compares addresses only: wrappers of different types at one address are equal. The integers give
// a total order that comparing unrelated pointers would not guarantee.
int w_compare(PyObject *a, PyObject *b) {
    std::uintptr_t x = reinterpret_cast<std::uintptr_t>(self_of(a)->ptr);
    std::uintptr_t y = reinterpret_cast<std::uintptr_t>(self_of(b)->ptr);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Python 2 orders through the three-way comparison; Python 3 has only this one, which orders too.
PyObject *w_richcompare(PyObject *a, PyObject *b, int op) {
    // NotImplemented hands the operation back to the interpreter: on Python 2 an ordering then
    // falls through to w_compare, and for a foreign operand the other side gets its turn.
    bool ordering = op != Py_EQ && op != Py_NE;
    if ((ordering && !python3) || !is_wrapper(a) || !is_wrapper(b)) {
        Py_INCREF(Py_NotImplemented);
        return Py_NotImplemented;
    }
    int c = w_compare(a, b);
    bool r = false;
    switch (op) {
    case Py_EQ: r = c == 0; break;
    case Py_NE: r = c != 0; break;
    case Py_LT: r = c < 0; break;
    case Py_LE: r = c <= 0; break;
    case Py_GT: r = c > 0; break;
    case Py_GE: r = c >= 0; break;
    }
    return PyBool_FromLong(r);
}

// Only the flag changes: the serial and the registry entry stay, so alive() still answers for the
// object.
PyObject *w_disown(PyObject *o, PyObject *) {
    self_of(o)->own = 0;
    return none();
}

// Does not enter the object in the registry: a wrapper without a serial stays without one.
PyObject *w_acquire(PyObject *o, PyObject *) {
    self_of(o)->own = 1;
    return none();
}

PyObject *w_own(PyObject *o, PyObject *args) {
    PyObject *flag = nullptr;
    if (!PyArg_UnpackTuple(args, "own", 0, 1, &flag)) return nullptr;
    SwigPyObject *w = self_of(o);
    // Read before the flag changes, so own(x) returns the former state. A truth test that raises
    // leaves the flag as it was.
    PyObject *previous = PyBool_FromLong(w->own);
    if (flag) {
        int t = PyObject_IsTrue(flag);
        if (t < 0) {
            Py_DECREF(previous);
            return nullptr;
        }
        w->own = t ? 1 : 0;
    }
    return previous;
}

PyObject *w_append(PyObject *o, PyObject *other) {
    if (!is_wrapper(other)) {
        PyErr_SetString(PyExc_SystemError, "Expected a SwigPyObject");
        return nullptr;
    }
    // A circular chain would make repr, conversion and release loop forever.
    for (PyObject *c = other; c; c = self_of(c)->next) {
        // Appending an object to itself is caught on the first step, since the walk starts at
        // `other`.
        if (c == o) {
            PyErr_SetString(PyExc_ValueError, "appending this object would make the 'this' chain circular");
            return nullptr;
        }
    }
    SwigPyObject *w = self_of(o);
    Py_INCREF(other);
    // Replaces an earlier next instead of going to the tail. The new link is stored before the old
    // one is released, so code run by that release sees a valid chain.
    Py_XSETREF(w->next, other);
    return none();
}

PyObject *w_next(PyObject *o, PyObject *) {
    SwigPyObject *w = self_of(o);
    if (!w->next) return none();
    Py_INCREF(w->next);
    return w->next;
}

// Releases w's "this" chain one link at a time: a recursive release of a long chain would
// overflow the C stack. Links that others still hold are left to them.
void release_chain(SwigPyObject *w) {
    PyObject *next = w->next;
    w->next = nullptr;
    // A count of 1 means that this chain holds the only reference, so the link would die here
    // anyway.
    while (next && Py_REFCNT(next) == 1 && is_own_wrapper(next)) {
        SwigPyObject *n = self_of(next);
        PyObject *after = n->next;
        // With its next taken away, the link's own dealloc finds no chain to follow, so the depth
        // stays the same for a chain of any length.
        n->next = nullptr;
        Py_DECREF(next);
        next = after;
    }
    // What is left is null, a link held elsewhere or a wrapper of a type outside the shared
    // registry; one ordinary release is enough.
    Py_XDECREF(next);
}

void w_dealloc(PyObject *o) {
    SwigPyObject *w = self_of(o);
    if (w->own == 1) {
        ClassRecord *r = w->ty ? w->ty->clientdata : nullptr;
        if (r && r->destroy) {
            PyObject *et, *ev, *tb;
            // Destroy may run Python code and its failure is dropped below, so an exception
            // already pending in the caller is set aside and put back afterwards.
            PyErr_Fetch(&et, &ev, &tb);
            PyObject *res;
            // Held for the call: a destroy that registers another class would free the record.
            PyObject *destroy = r->destroy;
            Py_INCREF(destroy);
            if (r->destroy_fresh) {
                SwigPyObject *fresh = new_wrapper(w->ptr, w->ty, 0, w->serial);
                if (fresh && w->parent) {
                    Py_INCREF(w->parent);
                    fresh->parent = w->parent;
                    fresh->parent_gen = w->parent_gen;
                }
                PyObject *args = fresh ? PyTuple_Pack(1, reinterpret_cast<PyObject *>(fresh)) : nullptr;
                Py_XDECREF(reinterpret_cast<PyObject *>(fresh));
                res = args ? PyObject_Call(destroy, args, nullptr) : nullptr;
                Py_XDECREF(args);
            } else {
                // The dying wrapper itself, called without an argument tuple, whose release would free
                // the wrapper a second time. A destroy that keeps the wrapper revives it, as __del__ may.
                o->ob_refcnt = 1;
                res = PyCFunction_GET_FUNCTION(destroy)(PyCFunction_GET_SELF(destroy), o);
                // If destroy kept no reference, the count goes from 1 to 0 and the release goes
                // on. If it kept one, it goes from 2 to 1: the memory must stay, and the last
                // release by the new holder runs this function again.
                if (--o->ob_refcnt != 0) {
                    Py_XDECREF(res);
                    Py_DECREF(destroy);
                    PyErr_Clear();
                    PyErr_Restore(et, ev, tb);
                    return;
                }
            }
            Py_DECREF(destroy);
            if (res) Py_DECREF(res);
            else PyErr_Clear();
            PyErr_Restore(et, ev, tb);
        } else if (!(python3 && registry_released())) {
            // Python 3 collects the cycles left at shutdown after the registry is gone, where Python 2
            // never frees them: the object stays in both, and Python 3 is as silent about it.
            std::printf("swig/python detected a memory leak of type '%s', no destructor found.\n",
                        w->ty ? display_name(w->ty) : "unknown");
            std::fflush(stdout);
        }
    }
    release_chain(w);
    // Dropped only after the destroy call, so that this release cannot take the parent away while
    // an object inside it is still being destroyed.
    Py_CLEAR(w->parent);
    PyObject_Del(o);
}

PyMethodDef w_methods[] = {
    {"disown", as_method(w_disown), METH_NOARGS, "releases ownership of the pointer"},
    {"acquire", as_method(w_acquire), METH_NOARGS, "aquires ownership of the pointer"},
    {"own", as_method(w_own), METH_VARARGS, "returns/sets ownership of the pointer"},
    {"append", as_method(w_append), METH_O, "appends another 'this' object"},
    {"next", as_method(w_next), METH_NOARGS, "returns the next 'this' object"},
    {"__repr__", as_method(w_repr_method), METH_NOARGS | METH_COEXIST, "returns object representation"},
    {nullptr, nullptr, 0, nullptr}};

// Both start zeroed as static storage and are filled in by wrapper_type on first use.
PyNumberMethods w_number;
PyTypeObject w_type;

}  // namespace

PyTypeObject *wrapper_type() {
    if (wrapper_type_cache) return wrapper_type_cache;
    set_address_numbers(w_number, w_long, w_hex, w_oct);
    begin_type(w_type, "SwigPyObject", sizeof(SwigPyObject));
    w_type.tp_dealloc = w_dealloc;
    set_print(w_type, w_print);
    set_compare(w_type, w_compare);
    w_type.tp_repr = w_repr;
    w_type.tp_as_number = &w_number;
    // Equality goes by address, and hashing raises TypeError, so wrappers cannot be dictionary
    // keys or set members.
    w_type.tp_hash = PyObject_HashNotImplemented;
    w_type.tp_str = w_str;
    w_type.tp_getattro = PyObject_GenericGetAttr;
    w_type.tp_flags = Py_TPFLAGS_DEFAULT | TPFLAGS_CHECKTYPES;
    w_type.tp_doc = "Swig object carries a C/C++ instance pointer";
    w_type.tp_richcompare = w_richcompare;
    w_type.tp_methods = w_methods;
    if (PyType_Ready(&w_type) < 0) return nullptr;
    // Cached only once PyType_Ready has succeeded; after a failure the next call tries again.
    wrapper_type_cache = &w_type;
    return wrapper_type_cache;
}

SwigPyObject *new_wrapper(void *ptr, TypeInfo *ty, int own, std::uint64_t serial) {
    SwigPyObject *w = PyObject_New(SwigPyObject, wrapper_type());
    if (!w) return nullptr;
    // PyObject_New leaves the fields behind the header uninitialised, so each must be set here:
    // w_dealloc reads own, next and parent.
    w->ptr = ptr;
    w->ty = ty;
    w->own = own;
    w->next = nullptr;
    w->serial = serial;
    w->parent = nullptr;
    w->parent_gen = 0;
    return w;
}

PyObject *this_key() {
    if (!g_this) g_this = intern_text("this");
    return g_this;
}

// The pointer is nulled too, so a later this_key interns the string anew.
void release_this_key() { Py_CLEAR(g_this); }

std::uint64_t attribute_lookups = 0;

// Replaces x by its "this" until a wrapper turns up, so nested holders work. The limit of 64 steps
// ends a "this" that leads back to itself with null instead of an endless loop.
SwigPyObject *find_this(PyObject *x) {
    // Temporaries made by a getattr stay alive for a few more lookups (the call in progress).
    static PyObject *recent[16];
    // Wraps around the 16 slots: the seventeenth temporary releases the first, so a borrowed
    // result from this path must not be kept beyond the call in progress.
    static unsigned recent_at = 0;
    for (int depth = 0; depth < 64; ++depth) {
        if (is_wrapper(x)) return self_of(x);
        PyObject *found = nullptr;
        if (is_classic_instance(x)) {
            found = classic_lookup(x, this_key());
        } else if (PyObject **dictptr = _PyObject_GetDictPtr(x)) {
            // An object that has a dictionary slot is judged by its dictionary alone: without
            // "this" there the result is null, and no property or __getattr__ runs.
            found = *dictptr ? PyDict_GetItem(*dictptr, this_key()) : nullptr;
        } else if (PyWeakref_CheckProxy(x)) {
            PyObject *ref = PyWeakref_GET_OBJECT(x);
            // A proxy whose target has died yields None here.
            if (ref == Py_None) return nullptr;
            found = ref;
        } else {
            // Counted before the call, so that failed lookups count as well: they too may have run
            // Python code.
            ++attribute_lookups;
            found = PyObject_GetAttr(x, this_key());
            if (!found) {
                PyErr_Clear();
                return nullptr;
            }
            if (Py_REFCNT(found) > 1) Py_DECREF(found);  // held elsewhere: a borrowed use is safe
            else Py_XSETREF(recent[recent_at++ % 16], found);
        }
        if (!found) return nullptr;
        x = found;
    }
    return nullptr;
}

PyObject *make_result(void *ptr, TypeInfo *ty, int flags, SwigPyObject *parent) {
    if (!ptr) return none();
    SwigPyObject *w = new_wrapper(ptr, ty, 0);
    if (!w) return nullptr;
    if (flags & OWN) {
        w->serial = live_add(ptr, ty);
        // own is still 0 at this point, so releasing the wrapper does not destroy ptr.
        if (!w->serial) {
            Py_DECREF(w);
            return PyErr_NoMemory();
        }
        w->own = 1;
    }
    if (parent) {
        Py_INCREF(parent);
        w->parent = reinterpret_cast<PyObject *>(parent);
        // Records the parent's generation of this moment: a new object has 1, live_touch makes it
        // 2, and alive() then finds the view's 1 outdated. A parent without a serial leaves 0, and
        // alive() follows its parent instead.
        if (is_own_wrapper(reinterpret_cast<PyObject *>(parent)) && parent->serial)
            w->parent_gen = live_generation(parent->ptr);
    }
    PyObject *wo = reinterpret_cast<PyObject *>(w);
    ClassRecord *r = ty->clientdata;
    // From here on a failure to build the instance is cleared, and the bare wrapper is returned in
    // its place.
    if ((flags & BARE) || !r) return wo;
    if (r->maker) {
        // Held for the call: a maker that registers another class would free the record.
        PyObject *maker = r->maker, *maker_args = r->maker_args;
        Py_INCREF(maker);
        Py_XINCREF(maker_args);
        // The maker is the class's __new__ with the class as its argument, so __init__ does not
        // run and cannot construct a second object.
        PyObject *inst = maker_args ? PyObject_Call(maker, maker_args, nullptr) : nullptr;
        Py_DECREF(maker);
        Py_XDECREF(maker_args);
        if (!inst) {
            PyErr_Clear();
            return wo;
        }
        PyObject **dictptr = fresh_dict_slot(inst);
        if (dictptr) {
            if (!*dictptr) *dictptr = PyDict_New();
            if (!*dictptr || PyDict_SetItem(*dictptr, this_key(), wo) < 0) {
                PyErr_Clear();
                Py_DECREF(inst);
                return wo;
            }
        }
        // The instance's dictionary holds its own reference by now, so ours is dropped.
        Py_DECREF(wo);
        return inst;
    }
    // Without a maker the instance is built around a dictionary that already holds "this".
    PyObject *dict = PyDict_New();
    PyObject *inst = nullptr;
    if (dict && PyDict_SetItem(dict, this_key(), wo) == 0) inst = classic_new_raw(r->klass, dict);
    Py_XDECREF(dict);
    if (!inst) {
        PyErr_Clear();
        return wo;
    }
    Py_DECREF(wo);
    return inst;
}

PyObject *make_alias(SwigPyObject *same, int flags) {
    bool ours = is_own_wrapper(reinterpret_cast<PyObject *>(same));
    // OWN is masked out because make_result would enter the address again under a new serial, and
    // `same` with its other aliases would then count as dead.
    PyObject *r = make_result(same->ptr, same->ty, flags & BARE,
                              ours ? reinterpret_cast<SwigPyObject *>(same->parent) : nullptr);
    // The hidden fields of a foreign wrapper may not be read, so its alias gets no serial or
    // parent.
    if (!r || !ours) return r;
    SwigPyObject *w = result_wrapper(r);
    if (w) {
        w->own = (flags & OWN) ? 1 : 0;
        w->serial = same->serial;
        // Overwrites the current generation that make_result took, so an alias of an outdated view
        // is outdated too.
        w->parent_gen = same->parent_gen;
    }
    return r;
}

// The wrapper is borrowed from the result and must not be used after it is released.
SwigPyObject *result_wrapper(PyObject *result) {
    if (!result || result == Py_None) return nullptr;
    return find_this(result);
}

}  // namespace rt
