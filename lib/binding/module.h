// What the binding files of _vialto share: the type numbers, core-failure translation and the method tables.
#pragma once

#include <stdexcept>

#include "runtime/convert.h"
#include "runtime/dispatch.h"
#include "runtime/live.h"
#include "runtime/object.h"

// The 26 descriptors of the module, numbered in table order (ascending mangled name).
enum TypeNo {
    T_DURATION,             // "_p_Duration"
    T_EDGE,                 // "_p_Edge"
    T_GRAPH,                // "_p_Graph"
    T_MODE,                 // "_p_Mode"
    T_NO_TRAFFIC,           // "_p_No_traffic"
    T_NODE,                 // "_p_Node"
    T_PATH,                 // "_p_Path" (accepts T_PATHS_VALUE)
    T_ALLOCATOR,            // "_p_allocator_type"
    T_GRAPH_T,              // Graph_t
    T_EDGE_T,               // edge_t
    T_TIME,                 // Time
    T_CHAR,                 // "_p_char"
    T_DIFFERENCE,           // "_p_difference_type"
    T_PYOBJECT_PP,          // "_p_p_PyObject"
    T_SIZE,                 // "_p_size_type"
    T_SERVICES,             // Services
    T_INVALID_ARGUMENT,     // "_p_std__invalid_argument"
    T_NODES,                // std::list< int >
    T_NODES_ALLOCATOR,      // std::list< int >::allocator_type
    T_PATHS,                // std::vector< Path >
    T_PATHS_ALLOCATOR,      // std::vector< Path >::allocator_type
    T_PATHS_VALUE,          // std::vector< Path >::value_type (accepts T_PATH)
    T_COSTS,                // std::vector< float >
    T_COSTS_ALLOCATOR,      // std::vector< float >::allocator_type
    T_ITERATOR,             // swig::SwigPyIterator
    T_VALUE,                // "_p_value_type"
    TYPE_COUNT
};

inline rt::TypeInfo *T(TypeNo n) { return rt::type_at(n); }

// This module's table for module_join (types_table.cpp).
rt::ModuleInfo *vialto_module_info();

// The one translation point of core failures: call it inside catch (...); it sets the Python exception
// for the exception in flight and returns null.
//   No_traffic -> the registered No_traffic exception class (an instance of it), else RuntimeError;
//   invalid_argument -> ValueError; out_of_range -> IndexError; range_error, overflow_error ->
//   OverflowError; bad_alloc -> MemoryError; archive_exception, ios_base::failure -> IOError;
//   other std::exception -> RuntimeError(what()); anything else -> RuntimeError("unknown C++ exception").
PyObject *core_failure();

// Runs f (a core call) and translates any exception; false when one was raised.
template <class F>
inline bool core(F &&f) {
    try {
        f();
        return true;
    } catch (...) {
        core_failure();
        return false;
    }
}

// The owning result object of a new core object p; p is destroyed when no object can be made.
template <class X>
PyObject *owned_result(X *p, TypeNo t, int flags = 0) {
    PyObject *r = rt::make_result(p, T(t), rt::OWN | flags);
    if (!r) delete p;
    return r;
}

// The owning result object of the object that make() creates, out of memory included.
template <class F>
PyObject *new_result(F &&make, TypeNo t, int flags = 0) {
    decltype(make()) p = nullptr;
    if (!core([&] { p = make(); })) return nullptr;
    return owned_result(p, t, flags);
}

// Raises a wrapped std::invalid_argument (a new owning bare wrapper of "_p_std__invalid_argument"
// holding a copy) with the class registered for that type as exception class, else RuntimeError.
PyObject *raise_wrapped_invalid_argument(std::invalid_argument const &e);

// Runs before delete_<Class> destroys an object; for a graph it waits until no search reads it.
template <class C>
inline void before_destroy(C *) {}
struct Graph;
void before_destroy(Graph *g);

// delete_<Class>(obj): takes ownership over and destroys the object when it is a live owned object of
// type t; None, views and dead objects destroy nothing. Returns None.
template <class C>
PyObject *delete_object(PyObject *args, const char *fmt, TypeNo t, const char *tt) {
    rt::Args a(args, fmt);
    if (!a) return nullptr;
    void *p;
    rt::SwigPyObject *w;
    int code = rt::to_ptr(a[0], &p, T(t), rt::TAKE | rt::NO_LIVE_CHECK, &w);
    if (code != rt::OK) return rt::fail_arg(code, a.name(), 1, tt);
    if (p && rt::live_take(w, p, T(t))) {
        before_destroy(static_cast<C *>(p));
        delete static_cast<C *>(p);
    }
    return rt::none();
}

// Method tables of the areas, concatenated in this order by init_vialto (each ends with a null entry).
extern PyMethodDef frame_methods[];
extern PyMethodDef iterator_methods[];
extern PyMethodDef paths_methods[], costs_methods[], nodes_methods[];
extern PyMethodDef search_methods[];
extern PyMethodDef network_methods[];
