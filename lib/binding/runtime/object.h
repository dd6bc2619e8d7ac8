// The wrapped-pointer object SwigPyObject, the "this" lookup and the making of result objects.
#pragma once

#include <cstdint>
#include <cstring>

#include "types.h"

namespace rt {

// The first four fields are what other modules of the runtime read; the rest is private to the
// shared object that made the wrapper (read only when Py_TYPE is our own wrapper type).
struct SwigPyObject {
    PyObject_HEAD
    void *ptr;
    TypeInfo *ty;
    int own;
    PyObject *next;
    // Hidden: liveness of the object behind the wrapper.
    std::uint64_t serial;  // nonzero: the object is (was) the owned object of that serial
    PyObject *parent;      // a view: the wrapper it points into (one reference), else null
    std::uint32_t parent_gen;  // the parent's storage generation when the view was made
};

// The SwigPyObject type of this shared object, made on first use.
PyTypeObject *wrapper_type();

// True for our wrapper type and for any type named exactly "SwigPyObject" (other modules).
inline bool is_wrapper(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    extern PyTypeObject *wrapper_type_cache;
    return t == wrapper_type_cache || (t->tp_name[0] == 'S' && std::strcmp(t->tp_name, "SwigPyObject") == 0);
}

bool shares_liveness(PyTypeObject *t);

// True when o is a wrapper made by this shared object or by a module sharing its liveness registry
// (its hidden fields may be read).
inline bool is_own_wrapper(PyObject *o) {
    extern PyTypeObject *wrapper_type_cache;
    return Py_TYPE(o) == wrapper_type_cache || (wrapper_type_cache && shares_liveness(Py_TYPE(o)));
}

// A new bare wrapper (no next, no parent). serial: see live.h (0 for none).
SwigPyObject *new_wrapper(void *ptr, TypeInfo *ty, int own, std::uint64_t serial = 0);

// The wrapped pointer inside x (the "this" lookup), borrowed; null when there is none.
SwigPyObject *find_this(PyObject *x);

// Counts the "this" lookups that read an attribute, which may run Python code.
extern std::uint64_t attribute_lookups;

// Result flags.
enum { OWN = 1, BARE = 2 };

// Makes the Python result for a non-null pointer: a wrapper, or an instance of the class registered
// for the type holding it under "this" (unless BARE). With OWN, the object is entered into the
// liveness registry as a new owned object. parent: make a view that keeps `parent` (a wrapper) alive
// and dies with it. Null ptr gives None.
PyObject *make_result(void *ptr, TypeInfo *ty, int flags, SwigPyObject *parent = nullptr);

// Another wrapper (or instance, unless BARE) for the object of `same`, sharing its liveness: e.g. an
// iterator method returning its own iterator. OWN only sets the new wrapper's own flag (ownership moved,
// the caller clears it on `same`); the object is not entered again.
PyObject *make_alias(SwigPyObject *same, int flags);

// The wrapper inside a made result: the result itself or its instance's "this".
SwigPyObject *result_wrapper(PyObject *result);

// The interned key "this" (made once), and its release at shutdown.
PyObject *this_key();
void release_this_key();

}  // namespace rt
