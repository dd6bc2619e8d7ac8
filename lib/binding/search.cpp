// Bindings of the searches martins and relaxed_martins and of the Path record (10 functions).
#include <string>
#include <utility>
#include <vector>

#include "graph_wrapper.h"
#include "iterators.h"
#include "module.h"

using rt::Args;

namespace {

// ---- Path ----

const char COSTS_ARG[] = "std::vector< float,std::allocator< float > > *";
// Type text for argument errors, used both when the conversion fails and when the pointer turns
// out null.
const char NODES_ARG[] = "std::list< int,std::allocator< int > > *";

PyObject *Path_cost_set(PyObject *, PyObject *args) {
    Args a(args, "OO:Path_cost_set");
    Path *p;
    std::vector<float> *c;
    if (!a || !a.ptr(0, p, T(T_PATH), "Path *") || !a.ptr(1, c, T(T_COSTS), COSTS_ARG)) return nullptr;
    // A null Path is no error: nothing is stored and None is returned. A null container is refused
    // as argument 2.
    if (!p) return rt::none();
    if (!c) return rt::fail_null(a.name(), 2, COSTS_ARG);
    // Assigning the member to itself, as in p.cost = p.cost, needs no copy and is skipped.
    if (&p->cost != c && !core([&] { p->cost = *c; })) return nullptr;
    return rt::none();
}

PyObject *Path_cost_get(PyObject *, PyObject *args) {
    Args a(args, "O:Path_cost_get");
    Path *p;
    if (!a || !a.ptr(0, p, T(T_PATH), "Path *")) return nullptr;
    if (!p) return rt::none();
    // The result points at the member inside the Path, not at a copy, so changes made through it
    // show in the Path. The Path's own wrapper is passed along as the parent.
    return rt::make_result(&p->cost, T(T_COSTS), 0, a.wrapper(0));
}

PyObject *Path_nodes_set(PyObject *, PyObject *args) {
    Args a(args, "OO:Path_nodes_set");
    Path *p;
    std::list<int> *l;
    if (!a || !a.ptr(0, p, T(T_PATH), "Path *") || !a.ptr(1, l, T(T_NODES), NODES_ARG)) return nullptr;
    if (!p) return rt::none();
    if (!l) return rt::fail_null(a.name(), 2, NODES_ARG);
    if (&p->nodes == l) return rt::none();
    // The copy is made aside and swapped in, so a failed copy leaves the old nodes in place. The
    // old elements die with the local list on return, which is why list_changed must report the
    // change.
    std::list<int> copy;
    if (!core([&] { copy = *l; })) return nullptr;
    p->nodes.swap(copy);
    list_changed(&p->nodes);
    return rt::none();
}

// None gives None, like Path_cost_get.
PyObject *Path_nodes_get(PyObject *, PyObject *args) {
    Args a(args, "O:Path_nodes_get");
    Path *p;
    if (!a || !a.ptr(0, p, T(T_PATH), "Path *")) return nullptr;
    if (!p) return rt::none();
    return rt::make_result(&p->nodes, T(T_NODES), 0, a.wrapper(0));
}

PyObject *Path_size(PyObject *, PyObject *args) {
    Args a(args, "O:Path_size");
    Path *p;
    // Taken with ref where the accessors use ptr, because p is dereferenced below without a null
    // test.
    if (!a || !a.ref(0, p, T(T_PATH), "Path const *")) return nullptr;
    return rt::from_size(p->size());
}

PyObject *new_Path(PyObject *, PyObject *args) {
    Args a(args, ":new_Path");
    if (!a) return nullptr;
    return new_result([] { return new Path(); }, T_PATH, rt::BARE);
}

PyObject *delete_Path(PyObject *, PyObject *args) {
    return delete_object<Path>(args, "O:delete_Path", T_PATH, "Path *");
}

PyObject *Path_swigregister(PyObject *, PyObject *args) { return rt::register_class(args, T(T_PATH)); }

// ---- Searches ----

// A new tuple of owning Path objects, one per route, in result order.
PyObject *route_tuple(std::vector<Path> &routes) {
    // The slots start out null and are filled in order. If one Path cannot be made, releasing the
    // tuple also releases those already stored.
    PyObject *t = PyTuple_New(static_cast<Py_ssize_t>(routes.size()));
    if (!t) return nullptr;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        // Each route is moved out of the vector, so the caller's routes are spent afterwards, even
        // when a later one fails.
        PyObject *o = new_result([&] { return new Path(std::move(routes[i])); }, T_PATH);
        if (!o) {
            Py_DECREF(t);
            return nullptr;
        }
        // SET_ITEM takes over the reference to o, so there is no release here.
        PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), o);
    }
    return t;
}

// The parser format of an n-argument form, e.g. "OOOO:martins".
const char *form_format(int n, bool relaxed) {
    // The strings are static so that the returned pointer stays valid after the call. Each is
    // built on first use, an empty one meaning not built yet; the largest index is 11, for the
    // longest relaxed form.
    static std::string formats[2][12];
    std::string &f = formats[relaxed][n];
    if (f.empty()) f = std::string(static_cast<std::size_t>(n), 'O') + (relaxed ? ":relaxed_martins" : ":martins");
    return f.c_str();
}

// One form of the searches: K objectives, each followed by a trade-off limit when relaxed; WithDay is
// false only for the four-argument martins.
template <int K, bool Relaxed, bool WithDay = true>
PyObject *search_form(PyObject *, PyObject *args) {
    // Total argument count: martins with three objectives has 5 + 3 = 8, relaxed_martins with two
    // has 5 + 2 * 2 = 9, and the form without a day has 4.
    const int n = (WithDay ? 5 : 4) + K * (Relaxed ? 2 : 1);
    Args a(args, form_format(n, Relaxed));
    // The initial day only keeps the variable defined in the four-argument form, whose call to
    // martins does not pass it.
    int start, target, start_time, day = 30000;
    Graph *g;
    // Arguments are converted left to right and the first failure ends the call, so the error
    // concerns the earliest bad argument.
    if (!a || !a.get(0, start, "int") || !a.get(1, target, "int") || !a.ref(2, g, T(T_GRAPH), "Graph &") ||
        !a.get(3, start_time, "int") || (WithDay && !a.get(4, day, "int")))
        return nullptr;
    // Three slots whatever K is, because all branches below are compiled in each instantiation.
    // Only the first K are filled from arguments, and the branch taken reads no others.
    Objective o[3] = {dist, dist, dist};
    float limit[3] = {0, 0, 0};
    for (int k = 0; k < K; ++k) {
        // Plain forms have objectives at 5, 6, 7. Relaxed forms have them at 5, 7, 9, with the
        // limits between them at 6, 8, 10.
        int at = 5 + k * (Relaxed ? 2 : 1), code;
        if (!a.get(at, code, "Objective")) return nullptr;
        o[k] = static_cast<Objective>(code);
        if (Relaxed && !a.get(at + 1, limit[k], "float")) return nullptr;
    }
    std::vector<Path> routes;
    // The conditions depend on template arguments alone, so a given instantiation makes the same
    // one of these calls each time. The search runs inside core, and a false result ends the
    // binding with null.
    bool ok = core([&] {
        if (Relaxed && K == 1) routes = relaxed_martins(start, target, *g, start_time, day, o[0], limit[0]);
        else if (Relaxed && K == 2)
            routes = relaxed_martins(start, target, *g, start_time, day, o[0], limit[0], o[1], limit[1]);
        else if (Relaxed)
            routes = relaxed_martins(start, target, *g, start_time, day, o[0], limit[0], o[1], limit[1], o[2],
                                     limit[2]);
        else if (!WithDay) routes = martins(start, target, *g, start_time);
        else if (K == 0) routes = martins(start, target, *g, start_time, day);
        else if (K == 1) routes = martins(start, target, *g, start_time, day, o[0]);
        else if (K == 2) routes = martins(start, target, *g, start_time, day, o[0], o[1]);
        else routes = martins(start, target, *g, start_time, day, o[0], o[1], o[2]);
    });
    if (!ok) return nullptr;
    return route_tuple(routes);
}

using rt::ArgTest;
const ArgTest I = {ArgTest::INT, 0, nullptr}, G = {ArgTest::PTR, T_GRAPH, nullptr},
              F = {ArgTest::FLOAT, 0, nullptr};
// Shared by all martins forms: a form with n arguments corresponds to the first n entries, so the
// order must match the longest signature.
const ArgTest martins_tests[] = {I, I, G, I, I, I, I, I};
// After the five common arguments, objective and limit tests alternate, as search_form reads them.
const ArgTest relaxed_tests[] = {I, I, G, I, I, I, F, I, F, I, F};

// The argument counts here must equal the n that search_form computes from the same template
// arguments, since that n also builds the parser format.
const rt::Overload martins_forms[] = {
    {4, martins_tests, search_form<0, false, false>, "martins(int,int,Graph &,int)"},
    {5, martins_tests, search_form<0, false>, "martins(int,int,Graph &,int,int)"},
    {6, martins_tests, search_form<1, false>, "martins(int,int,Graph &,int,int,Objective)"},
    {7, martins_tests, search_form<2, false>, "martins(int,int,Graph &,int,int,Objective,Objective)"},
    {8, martins_tests, search_form<3, false>, "martins(int,int,Graph &,int,int,Objective,Objective,Objective)"},
};
// The message lists the five-argument form first.
const char *const martins_lines[] = {
    "martins(int,int,Graph &,int,int)",
    "martins(int,int,Graph &,int)",
    "martins(int,int,Graph &,int,int,Objective)",
    "martins(int,int,Graph &,int,int,Objective,Objective)",
    "martins(int,int,Graph &,int,int,Objective,Objective,Objective)",
    nullptr,
};

// Counts rise by two because each further objective brings its limit; there are no forms with 8 or
// 10 arguments.
const rt::Overload relaxed_forms[] = {
    {7, relaxed_tests, search_form<1, true>, "relaxed_martins(int,int,Graph &,int,int,Objective,float)"},
    {9, relaxed_tests, search_form<2, true>,
     "relaxed_martins(int,int,Graph &,int,int,Objective,float,Objective,float)"},
    {11, relaxed_tests, search_form<3, true>,
     "relaxed_martins(int,int,Graph &,int,int,Objective,float,Objective,float,Objective,float)"},
};

// Passes martins_lines separately because the order in the error message differs from the order of
// the forms.
PyObject *martins_entry(PyObject *, PyObject *args) {
    return rt::dispatch(args, "martins", martins_forms, martins_lines);
}

PyObject *relaxed_martins_entry(PyObject *, PyObject *args) {
    return rt::dispatch(args, "relaxed_martins", relaxed_forms);
}

}  // namespace

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
// The null entry at the end marks the end of the table for Python.
PyMethodDef search_methods[] = {
    FN("Path_cost_set", Path_cost_set),
    FN("Path_cost_get", Path_cost_get),
    FN("Path_nodes_set", Path_nodes_set),
    FN("Path_nodes_get", Path_nodes_get),
    FN("Path_size", Path_size),
    FN("new_Path", new_Path),
    FN("delete_Path", delete_Path),
    FN("Path_swigregister", Path_swigregister),
    FN("martins", martins_entry),
    FN("relaxed_martins", relaxed_martins_entry),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
