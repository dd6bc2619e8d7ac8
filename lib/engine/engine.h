// What the binding files of vialto._engine share: argument readers, the unlocked graph read, results.
#pragma once

#include <exception>
#include <mutex>
#include <vector>

#include "graph.h"
#include "module.h"
#include "timetable_layout.h"

// Argument readers of the engine's own arguments. Each raises (TypeError for a wrong kind,
// OverflowError for an int beyond 32 bits, ValueError for a bad value) naming `what`, and returns false.
bool int_arg(PyObject *o, const char *what, int &out);
bool clock_arg(PyObject *o, const char *what, float &out);       // int or float within float range
bool double_arg(PyObject *o, const char *what, double &out);     // int or float
bool node_list_arg(PyObject *o, const char *what, std::vector<int> &out);  // a sequence of ints
bool number_list_arg(PyObject *o, const char *what, std::vector<double> &out);  // a sequence of numbers
bool objective_list_arg(PyObject *o, std::vector<Objective> &out);          // a sequence of codes
bool typecode_arg(PyObject *o, const char *choices, char &out);  // one of two array typecodes
inline bool id_typecode_arg(PyObject *o, char &out) { return typecode_arg(o, "ql", out); }  // of 8-byte OSM ids

// The graph argument i of a call: a Graph of either module, live; None is refused.
bool graph_arg(rt::Args const &a, int i, Graph *&g);

// Runs f, which reads g, without the interpreter lock and with g's lock held shared; a core
// failure is raised afterwards and false returned. Writers of g take its lock only while they hold
// the interpreter lock, as we do here, so taking it never waits for them; it is given back before
// the interpreter lock is taken again, so a writer waiting for it (with that lock) never blocks us.
template <class F>
bool read_unlocked(Graph const &g, F &&f) {
    g.lock.lock_shared();
    std::exception_ptr failure;
    Py_BEGIN_ALLOW_THREADS
    try {
        f();
    } catch (...) {
        failure = std::current_exception();
    }
    g.lock.unlock_shared();
    Py_END_ALLOW_THREADS
    if (!failure) return true;
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        core_failure();
    }
    return false;
}

// A new array.array of `typecode` holding a copy of the bytes; of 'd' holding the values.
PyObject *new_array(char typecode, void const *data, std::size_t bytes);
PyObject *double_array(double const *values, std::size_t n);

// Read access to an array.array('i') for the length of a call (Python 3 keeps it from resizing).
class Int_array {
public:
    // TypeError naming `what` for anything else.
    bool get(PyObject *o, const char *what);
    Column<std::int32_t> values;

private:
    rt::Read_buffer bytes_;
};
// Read access to a buffer of whole items of `item` bytes (an array.array, bytes) for the length of a
// call: get() gives their count, or raises (TypeError for no buffer, ValueError naming `what`).
class Item_buffer {
public:
    bool get(PyObject *o, std::size_t item, const char *what, std::size_t &n);
    template <class T>
    T const *as() const { return static_cast<T const *>(view_.data); }

private:
    rt::Read_buffer view_;
};

// A timetable run index as an int, or None for -1 (a constant edge).
PyObject *run_value(int run);

extern PyMethodDef inspection_methods[];
extern PyMethodDef engine_search_methods[];
extern PyMethodDef timetable_methods[];
extern PyMethodDef osm_methods[];
extern PyMethodDef street_methods[];
extern PyMethodDef height_methods[];
