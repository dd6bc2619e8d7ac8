// Single include point for the Python C API (2.7 or 3, see compat.h) and small casting helpers shared by the runtime.
#pragma once

#include "compat.h"

#include <cstring>

namespace rt {

// Method tables store every C function as PyCFunction; the interpreter calls it by its flags.
template <class F>
inline PyCFunction as_method(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f));
}

// Starts a static type object (header, name, instance size, default flags); the caller sets its slots
// and calls PyType_Ready.
inline void begin_type(PyTypeObject &t, const char *name, Py_ssize_t size) {
    PyObject head = {_PyObject_EXTRA_INIT 1, &PyType_Type};
    std::memcpy(&t, &head, sizeof head);
    t.tp_name = name;
    t.tp_basicsize = size;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
}

inline PyObject *none() {
    Py_INCREF(Py_None);
    return Py_None;
}

}  // namespace rt
