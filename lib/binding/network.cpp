// Bindings of the network classes: No_traffic, Duration, Node, Edge and Graph (38 functions).
#include <cstddef>
#include <mutex>
#include <string>

#include "graph_wrapper.h"
#include "binder.h"
#include "module.h"

using rt::Args;

// graph_copy.cpp
void copy_structure(Graph_t &to, Graph_t const &from);

namespace {

// A new owned record as a bare owning wrapper; the constructor's failures are core failures.
template <class C, class... A>
PyObject *make_new(TypeNo t, A const &...a) {
    // The types of a select the constructor. Without arguments this is new C(), which zeroes the
    // members of a class that has no constructor of its own.
    return new_result([&] { return new C(a...); }, t, rt::BARE);
}

// ---- No_traffic ----

PyObject *new_No_traffic(PyObject *, PyObject *args) {
    Args a(args, ":new_No_traffic");
    if (!a) return nullptr;
    return make_new<No_traffic>(T_NO_TRAFFIC);
}

PyObject *delete_No_traffic(PyObject *, PyObject *args) {
    return delete_object<No_traffic>(args, "O:delete_No_traffic", T_NO_TRAFFIC, "No_traffic *");
}

// One instance for each class of this file. The class registered for T_NO_TRAFFIC is also the one
// core_failure raises for a No_traffic from the core, provided it derives from BaseException.
template <TypeNo N>
PyObject *swigregister(PyObject *, PyObject *args) {
    return rt::register_class(args, T(N));
}

// ---- Duration ----

PyObject *new_Duration_default(PyObject *, PyObject *args) {
    Args a(args, ":new_Duration");
    if (!a) return nullptr;
    return make_new<Duration>(T_DURATION);
}

PyObject *new_Duration_const(PyObject *, PyObject *args) {
    Args a(args, "O:new_Duration");
    float d;
    if (!a || !a.get(0, d, "float")) return nullptr;
    return make_new<Duration>(T_DURATION, d);
}

const rt::ArgTest float_arg[] = {{rt::ArgTest::FLOAT, 0}};
// The number of arguments already separates the two forms; the empty one has no tests, hence the
// null.
const rt::Overload new_Duration_forms[] = {
    {0, nullptr, new_Duration_default, "Duration()"},
    {1, float_arg, new_Duration_const, "Duration(float)"},
};

PyObject *new_Duration(PyObject *, PyObject *args) {
    return rt::dispatch(args, "new_Duration", new_Duration_forms);
}

// The type names after the member pointer stand for the object and its arguments in order, one for
// each O of the format: here the object, two floats and a string.
BIND_METHOD(Duration_append, "OOOO:Duration_append", &Duration::append, "Duration *", "float", "float",
            "std::string const &")
BIND_METHOD(Duration_call, "OOO:Duration___call__", &Duration::operator(), "Duration const *", "float", "int")

PyObject *delete_Duration(PyObject *, PyObject *args) {
    return delete_object<Duration>(args, "O:delete_Duration", T_DURATION, "Duration *");
}

// ---- Node ----

PyObject *new_Node(PyObject *, PyObject *args) {
    Args a(args, ":new_Node");
    if (!a) return nullptr;
    return make_new<Node>(T_NODE);
}

PyObject *delete_Node(PyObject *, PyObject *args) {
    return delete_object<Node>(args, "O:delete_Node", T_NODE, "Node *");
}

// ---- Edge ----

PyObject *new_Edge(PyObject *, PyObject *args) {
    Args a(args, ":new_Edge");
    if (!a) return nullptr;
    return make_new<Edge>(T_EDGE);
}

// One float field: the setter writes only for a non-None object, the getter needs one.
template <float Edge::*F, const char *SetFmt, const char *GetFmt>
struct EdgeField {
    static PyObject *set(PyObject *, PyObject *args) {
        Args a(args, SetFmt);
        Edge *e;
        float v;
        // Both arguments are converted before the object is tested, so a value that is not a float
        // raises even when the object is None.
        if (!a || !a.ptr(0, e, T(T_EDGE), "Edge *") || !a.get(1, v, "float")) return nullptr;
        if (e) e->*F = v;
        return rt::none();
    }
    static PyObject *get(PyObject *, PyObject *args) {
        Args a(args, GetFmt);
        Edge *e;
        if (!a || !a.ref(0, e, T(T_EDGE), "Edge *")) return nullptr;
        return rt::from_float(e->*F);
    }
};

// Each use defines the two format arrays, which must be named objects to serve as template
// arguments, and a typedef for the table below. EDGE_FIELD(co2) gives "OO:Edge_co2_set",
// "O:Edge_co2_get" and co2_field. The name must be that of a float member of Edge, since &Edge::f
// is formed from it.
#define EDGE_FIELD(f)                                                      \
    constexpr char f##_set_fmt[] = "OO:Edge_" #f "_set";                   \
    constexpr char f##_get_fmt[] = "O:Edge_" #f "_get";                    \
    typedef EdgeField<&Edge::f, f##_set_fmt, f##_get_fmt> f##_field;
EDGE_FIELD(distance)
EDGE_FIELD(elevation)
EDGE_FIELD(mode_change)
EDGE_FIELD(cost)
EDGE_FIELD(line_change)
EDGE_FIELD(co2)
#undef EDGE_FIELD

PyObject *Edge_duration_set(PyObject *, PyObject *args) {
    Args a(args, "OO:Edge_duration_set");
    Edge *e;
    Duration *d;
    if (!a || !a.ptr(0, e, T(T_EDGE), "Edge *") || !a.ptr(1, d, T(T_DURATION), "Duration *")) return nullptr;
    // The order matters: a None edge returns None whatever the duration is, while a None duration
    // for a real edge is an error, because the assignment below needs an object to read from.
    if (!e) return rt::none();
    if (!d) return rt::fail_null(a.name(), 2, "Duration *");
    if (!core([&] { e->duration = *d; })) return nullptr;
    return rt::none();
}

PyObject *Edge_duration_get(PyObject *, PyObject *args) {
    Args a(args, "O:Edge_duration_get");
    Edge *e;
    if (!a || !a.ref(0, e, T(T_EDGE), "Edge *")) return nullptr;
    // A view of the member inside the edge, without ownership: changes made through it change the
    // edge itself. The edge's wrapper is passed along because the pointer is valid only as long as
    // the edge exists.
    return rt::make_result(&e->duration, T(T_DURATION), 0, a.wrapper(0));
}

PyObject *delete_Edge(PyObject *, PyObject *args) {
    return delete_object<Edge>(args, "O:delete_Edge", T_EDGE, "Edge *");
}

// ---- Graph ----

PyObject *Graph_g_set(PyObject *, PyObject *args) {
    Args a(args, "OO:Graph_g_set");
    Graph *gr;
    Graph_t *g;
    if (!a || !a.ptr(0, gr, T(T_GRAPH), "Graph *") || !a.ptr(1, g, T(T_GRAPH_T), "Graph_t *")) return nullptr;
    if (!gr) return rt::none();
    if (!g) return rt::fail_null(a.name(), 2, "Graph_t *");
    // Reached when the result of Graph_g_get is assigned back to its own graph. There is nothing
    // to copy, so the lock is not taken.
    if (&gr->g == g) return rt::none();
    // Keeps searches out while the structure is replaced. It is taken after the None checks, so
    // those paths never wait, and the guard gives it up on the failure return too.
    std::lock_guard<Graph_lock> hold(gr->lock);
    if (!core([&] { copy_structure(gr->g, *g); })) return nullptr;
    return rt::none();
}

// None gives None here instead of an error, unlike Edge_duration_get. The result is a view into
// the graph that does not own it, so it goes with the graph's wrapper.
PyObject *Graph_g_get(PyObject *, PyObject *args) {
    Args a(args, "O:Graph_g_get");
    Graph *gr;
    if (!a || !a.ptr(0, gr, T(T_GRAPH), "Graph *")) return nullptr;
    if (!gr) return rt::none();
    return rt::make_result(&gr->g, T(T_GRAPH_T), rt::BARE, a.wrapper(0));
}

PyObject *new_Graph_count(PyObject *, PyObject *args) {
    Args a(args, "O:new_Graph");
    int n;
    if (!a || !a.get(0, n, "int")) return nullptr;
    return make_new<Graph>(T_GRAPH, n);
}

PyObject *new_Graph_file(PyObject *, PyObject *args) {
    Args a(args, "O:new_Graph");
    std::string filename;
    if (!a || !a.get(0, filename, "std::string const &")) return nullptr;
    // Exceptions of the constructor are translated by core_failure; a graph_file_error, for one,
    // arrives in Python as an IOError with error number and file name.
    return make_new<Graph>(T_GRAPH, filename);
}

const rt::ArgTest int_arg[] = {{rt::ArgTest::INT, 0}};
const rt::ArgTest text_arg[] = {{rt::ArgTest::TEXT, 0}};
// Both forms take one argument, so its type decides: Graph(5) goes to the count form,
// Graph("town") to the file form.
const rt::Overload new_Graph_forms[] = {
    {1, int_arg, new_Graph_count, "Graph(int)"},
    {1, text_arg, new_Graph_file, "Graph(std::string const &)"},
};

PyObject *new_Graph(PyObject *, PyObject *args) {
    return rt::dispatch(args, "new_Graph", new_Graph_forms);
}

// add_edge, public_transport_edge and load are bound through the writer macro, dijkstra and save
// through the plain one. A new member that changes the graph belongs with the writers, as searches
// may be reading it without the interpreter lock.
BIND_GRAPH_WRITER(Graph_add_edge, "OOOO:Graph_add_edge", &Graph::add_edge, "Graph *", "int", "int", "Edge const &")
BIND_GRAPH_WRITER(Graph_public_transport_edge, "OOOOOO:Graph_public_transport_edge", &Graph::public_transport_edge,
            "Graph *", "int", "int", "float", "float", "std::string const &")
BIND_METHOD(Graph_dijkstra, "OOO:Graph_dijkstra", &Graph::dijkstra, "Graph *", "int", "int")
BIND_METHOD(Graph_save, "OO:Graph_save", &Graph::save, "Graph const *", "std::string const &")
BIND_GRAPH_WRITER(Graph_load, "OO:Graph_load", &Graph::load, "Graph *", "std::string const &")

PyObject *delete_Graph(PyObject *, PyObject *args) {
    // For a Graph, delete_object picks the non-template before_destroy defined below, which waits
    // for running searches, over the empty template used for the other classes.
    return delete_object<Graph>(args, "O:delete_Graph", T_GRAPH, "Graph *");
}

}  // namespace

// The searches that read g unlocked take its lock only while they hold the interpreter lock, as the
// caller does now: once the exclusive lock is ours, none is left and none can start before the delete.
void before_destroy(Graph *g) {
    // Getting the lock is the whole purpose; nothing is done under it. It is released at once
    // because it is a member of the graph that the caller deletes next.
    g->lock.lock();
    g->lock.unlock();
}

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
// Overloaded constructors have a single entry here, and new_Duration and new_Graph pass the call
// on to the fitting form. The null entry ends the table and must stay last.
PyMethodDef network_methods[] = {
    FN("new_No_traffic", new_No_traffic),
    FN("delete_No_traffic", delete_No_traffic),
    FN("No_traffic_swigregister", swigregister<T_NO_TRAFFIC>),
    FN("new_Duration", new_Duration),
    FN("Duration_append", Duration_append),
    FN("Duration___call__", Duration_call),
    FN("delete_Duration", delete_Duration),
    FN("Duration_swigregister", swigregister<T_DURATION>),
    FN("new_Node", new_Node),
    FN("delete_Node", delete_Node),
    FN("Node_swigregister", swigregister<T_NODE>),
    FN("new_Edge", new_Edge),
    FN("Edge_distance_set", distance_field::set),
    FN("Edge_distance_get", distance_field::get),
    FN("Edge_elevation_set", elevation_field::set),
    FN("Edge_elevation_get", elevation_field::get),
    FN("Edge_mode_change_set", mode_change_field::set),
    FN("Edge_mode_change_get", mode_change_field::get),
    FN("Edge_cost_set", cost_field::set),
    FN("Edge_cost_get", cost_field::get),
    FN("Edge_line_change_set", line_change_field::set),
    FN("Edge_line_change_get", line_change_field::get),
    FN("Edge_co2_set", co2_field::set),
    FN("Edge_co2_get", co2_field::get),
    FN("Edge_duration_set", Edge_duration_set),
    FN("Edge_duration_get", Edge_duration_get),
    FN("delete_Edge", delete_Edge),
    FN("Edge_swigregister", swigregister<T_EDGE>),
    FN("Graph_g_set", Graph_g_set),
    FN("Graph_g_get", Graph_g_get),
    FN("new_Graph", new_Graph),
    FN("Graph_add_edge", Graph_add_edge),
    FN("Graph_public_transport_edge", Graph_public_transport_edge),
    FN("Graph_dijkstra", Graph_dijkstra),
    FN("Graph_save", Graph_save),
    FN("Graph_load", Graph_load),
    FN("delete_Graph", delete_Graph),
    FN("Graph_swigregister", swigregister<T_GRAPH>),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
