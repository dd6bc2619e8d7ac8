// Inspection of the records: node and edge counts, each node's out-edges as owning copies, timetables.
#include <string>

#include "engine.h"

using rt::Args;

namespace {

PyObject *node_count(PyObject *, PyObject *args) {
    Args a(args, "O:node_count");
    Graph *g;
    if (!a || !graph_arg(a, 0, g)) return nullptr;
    return rt::from_size(boost::num_vertices(g->g));
}

PyObject *edge_count(PyObject *, PyObject *args) {
    Args a(args, "O:edge_count");
    Graph *g;
    if (!a || !graph_arg(a, 0, g)) return nullptr;
    return rt::from_size(count_edges(g->g));
}

// [(target, Edge)] in insertion order; every Edge is a copy owned by the caller.
PyObject *out_edges(PyObject *, PyObject *args) {
    Args a(args, "OO:out_edges");
    Graph *g;
    int node;
    if (!a || !graph_arg(a, 0, g) || !int_arg(a[1], "node", node)) return nullptr;
    std::size_t n = boost::num_vertices(g->g);
    if (node < 0 || static_cast<std::size_t>(node) >= n)
        return PyErr_Format(PyExc_IndexError, "node %d is not a node of the graph (node count %lu)", node,
                            static_cast<unsigned long>(n));
    PyObject *list = PyList_New(0);
    if (!list) return nullptr;
    // The copies are made first: making a Python object may run Python code, which may change g.
    std::vector<std::pair<int, Edge *>> copies;
    bool ok = core([&] {
        copies.reserve(boost::out_degree(static_cast<std::size_t>(node), g->g));
        for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(node), g->g); ei != ee; ++ei) {
            Edge *e = new Edge(g->g[*ei]);
            copies.emplace_back(static_cast<int>(boost::target(*ei, g->g)), e);
        }
    });
    std::size_t made = 0;
    for (; ok && made < copies.size(); ++made) {
        PyObject *edge = owned_result(copies[made].second, T_EDGE);
        PyObject *pair = edge ? Py_BuildValue("(iN)", copies[made].first, edge) : nullptr;
        if (!pair || PyList_Append(list, pair) < 0) ok = false;
        Py_XDECREF(pair);
    }
    for (std::size_t i = made; i < copies.size(); ++i) delete copies[i].second;
    if (!ok) {
        Py_DECREF(list);
        return nullptr;
    }
    return list;
}

// The day set as '0'/'1' text with its last character day 0, from the highest day that runs.
std::string services_text(Services const &days) {
    std::string text;
    for (int d = 127; d >= 0; --d)
        if (!text.empty() || days.test(static_cast<std::size_t>(d))) text.push_back(days.test(static_cast<std::size_t>(d)) ? '1' : '0');
    return text;
}

// (const_duration, [(start, arrival, days)]): a Duration's mode and its runs in append order.
PyObject *duration_state(PyObject *, PyObject *args) {
    Args a(args, "O:duration_state");
    Duration *d;
    if (!a || !a.ref(0, d, T(T_DURATION), "Duration const *")) return nullptr;
    PyObject *runs = PyList_New(0);
    if (!runs) return nullptr;
    for (Time const &run : d->timetable) {
        std::string days;
        if (!core([&] { days = services_text(run.get<2>()); })) {
            Py_DECREF(runs);
            return nullptr;
        }
        PyObject *entry = Py_BuildValue("(NNN)", rt::from_float(run.get<0>()), rt::from_float(run.get<1>()),
                                        rt::text_from_string(days.c_str()));
        if (!entry || PyList_Append(runs, entry) < 0) {
            Py_XDECREF(entry);
            Py_DECREF(runs);
            return nullptr;
        }
        Py_DECREF(entry);
    }
    return Py_BuildValue("(iN)", d->const_duration, runs);
}

}  // namespace

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
PyMethodDef inspection_methods[] = {
    FN("node_count", node_count),
    FN("edge_count", edge_count),
    FN("out_edges", out_edges),
    FN("duration_state", duration_state),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
