// The sequence proxies Paths, Costs and Nodes: one template of container functions over a traits struct each.
#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "graph_wrapper.h"
#include "iterators.h"
#include "module.h"

// ---- Traits: names, types and element conversions of each container class ----

struct PathsTraits {
    typedef std::vector<Path> C;
    typedef Path V;
    static constexpr bool is_list = false;
    static constexpr TypeNo type = T_PATHS, allocator = T_PATHS_ALLOCATOR;
    static constexpr const char *name = "Paths", *c = "std::vector< Path >",
                                *ca = "std::vector< Path,std::allocator< Path > >",
                                *e = "std::vector< Path >::value_type const &";
    // An element leaving the container: an owned copy, or a view for indexing, front and back.
    static PyObject *out(Path const &p);
    static PyObject *view(Path &p, rt::SwigPyObject *parent);
    // Element argument: *v points at the element (into tmp or a wrapped Path); None gives null.
    static int in(PyObject *o, Path const *&v, Path &tmp);
    static bool test(PyObject *o);       // element test of the overload choice (None passes)
    static bool item_test(PyObject *o);  // item of a Python sequence given as container (None passes)
    // An element replaced in place: positions into its node list are no longer valid.
    static void replaced(Path &p) { list_changed(&p.nodes); }
};

struct CostsTraits {
    typedef std::vector<float> C;
    typedef float V;
    static constexpr bool is_list = false;
    static constexpr TypeNo type = T_COSTS, allocator = T_COSTS_ALLOCATOR;
    static constexpr const char *name = "Costs", *c = "std::vector< float >",
                                *ca = "std::vector< float,std::allocator< float > >",
                                *e = "std::vector< float >::value_type";
    static PyObject *out(float v) { return rt::from_float(v); }
    static PyObject *view(float &v, rt::SwigPyObject *) { return rt::from_float(v); }
    static int in(PyObject *o, float const *&v, float &tmp) { return v = &tmp, rt::to_float(o, &tmp); }
    static bool test(PyObject *o) { return rt::is_float(o); }
    static bool item_test(PyObject *o) { return rt::is_float(o); }
    static void replaced(float &) {}
};

struct NodesTraits {
    typedef std::list<int> C;
    typedef int V;
    static constexpr bool is_list = true;
    static constexpr TypeNo type = T_NODES, allocator = T_NODES_ALLOCATOR;
    static constexpr const char *name = "Nodes", *c = "std::list< int >",
                                *ca = "std::list< int,std::allocator< int > >", *e = "std::list< int >::value_type";
    static PyObject *out(int v) { return rt::from_int(v); }
    static PyObject *view(int &v, rt::SwigPyObject *) { return rt::from_int(v); }
    static int in(PyObject *o, int const *&v, int &tmp) { return v = &tmp, rt::to_int(o, &tmp); }
    static bool test(PyObject *o) { return rt::is_int(o); }
    static bool item_test(PyObject *o) { return rt::is_int(o); }
    static void replaced(int &) {}
};

// ---- Shared, not per class ----

// MemoryError unless a container of `count` elements of `element_bytes` each (per list node, for
// lists) fits both the container's limit and the memory the machine has left: asking for more would
// end in the kernel's out-of-memory kill rather than in bad_alloc.
bool room_for(std::size_t count, std::size_t max_size, std::size_t element_bytes);

// Reads the bounds of a slice key for length n, refusing bounds that are not integers (TypeError).
bool slice_bounds(PyObject *key, std::size_t n, std::ptrdiff_t *start, std::ptrdiff_t *stop);

inline bool is_slice(PyObject *o) { return Py_TYPE(o) == &PySlice_Type; }

// The index rules; each raises IndexError "index out of range" and returns false when it fails.
bool element_index(std::ptrdiff_t i, std::size_t n, std::size_t *out);
bool insertion_index(std::ptrdiff_t i, std::size_t n, std::size_t *out);
std::size_t slice_stop(std::ptrdiff_t j, std::size_t n, bool *ok);

// The argument type texts of one class, built from its three type names.
struct SeqTexts {
    std::string self, self_const, index, count, position, swap, copy, slice_value, element, element_proto;
    SeqTexts(const char *c, const char *ca, const char *e);
};
