// Bindings of the engine's searches: one-to-all arrivals, routes, matrices, Pareto sets, itineraries.
#include <string>

#include "arrival_profile.h"
#include "earliest_arrivals.h"
#include "engine.h"
#include "itinerary.h"
#include "martins_all.h"
#include "travel_time_matrix.h"

using rt::Args;

namespace {

// A new list of n items made by item(i) (new references); null when one cannot be made.
template <class F>
PyObject *list_of(std::size_t n, F item) {
    // The slots start out null, and PyList_SET_ITEM takes over each new reference. Releasing a
    // half-filled list is allowed and frees the items made so far, so item(i) only has to return
    // null with an exception set.
    PyObject *list = PyList_New(static_cast<Py_ssize_t>(n));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject *x = item(i);
        if (!x) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), x);
    }
    return list;
}

PyObject *arrivals_array(std::vector<float> const &arrival) {
    // double_array takes doubles; widening a float is exact and keeps infinity.
    std::vector<double> values(arrival.begin(), arrival.end());
    return double_array(values.data(), values.size());
}

// earliest_arrivals(graph, sources, time, day, max_duration or None) -> array('d') per node.
PyObject *earliest_arrivals_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOOO:earliest_arrivals");
    Graph *g;
    Arrival_query q;
    // The readers run left to right and stop at the first that fails, whose exception is the one
    // raised. They copy the arguments into C++ values here, because Python objects must not be
    // touched once read_unlocked gives up the interpreter lock.
    if (!a || !graph_arg(a, 0, g) || !node_list_arg(a[1], "source node", q.sources) ||
        !clock_arg(a[2], "time", q.time) || !int_arg(a[3], "day", q.day))
        return nullptr;
    // None leaves max_duration at the default of Arrival_query.
    if (a[4] != Py_None && !double_arg(a[4], "max_duration", q.max_duration)) return nullptr;
    std::vector<float> arrival;
    if (!read_unlocked(*g, [&] { arrival = earliest_arrivals(*g, q); })) return nullptr;
    return arrivals_array(arrival);
}

// earliest_route(graph, source, target, time, day) -> Path or None.
PyObject *earliest_route_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOOO:earliest_route");
    Graph *g;
    int source, target, day;
    float time;
    if (!a || !graph_arg(a, 0, g) || !int_arg(a[1], "source node", source) ||
        !int_arg(a[2], "target node", target) || !clock_arg(a[3], "time", time) || !int_arg(a[4], "day", day))
        return nullptr;
    Path route;
    bool found = false;
    if (!read_unlocked(*g, [&] { found = earliest_route(*g, source, target, time, day, route); })) return nullptr;
    // A target that was not reached is a normal answer, None, and not an exception.
    if (!found) return rt::none();
    return new_result([&] { return new Path(std::move(route)); }, T_PATH);
}

// A thread count of 1 or more, or None (0: every core).
bool threads_arg(PyObject *o, unsigned &out) {
    if (o == Py_None) return true;
    int threads;
    if (!int_arg(o, "threads", threads)) return false;
    if (threads < 1) {
        PyErr_Format(PyExc_ValueError, "threads %d is below 1", threads);
        return false;
    }
    out = static_cast<unsigned>(threads);
    return true;
}

// travel_time_matrix(graph, origins, destinations, time, day, threads or None) -> [array('d')] per origin.
PyObject *travel_time_matrix_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOOOO:travel_time_matrix");
    Graph *g;
    Matrix_query q;
    if (!a || !graph_arg(a, 0, g) || !node_list_arg(a[1], "origin node", q.origins) ||
        !node_list_arg(a[2], "destination node", q.destinations) || !clock_arg(a[3], "time", q.time) ||
        !int_arg(a[4], "day", q.day))
        return nullptr;
    if (!threads_arg(a[5], q.threads)) return nullptr;
    std::vector<double> matrix;
    if (!read_unlocked(*g, [&] { matrix = travel_time_matrix(*g, q); })) return nullptr;
    std::size_t cols = q.destinations.size();
    return list_of(q.origins.size(), [&](std::size_t i) { return double_array(matrix.data() + i * cols, cols); });
}

// The arguments that every window call starts with: graph, origins, destinations, start, end, step, day.
bool window_args(Args const &a, Graph *&g, Window_query &q) {
    return graph_arg(a, 0, g) && node_list_arg(a[1], "origin node", q.origins) &&
           node_list_arg(a[2], "destination node", q.destinations) && clock_arg(a[3], "start", q.start) &&
           clock_arg(a[4], "end", q.end) && double_arg(a[5], "step", q.step) && int_arg(a[6], "day", q.day);
}

// travel_time_percentiles(graph, origins, destinations, start, end, step, day, percentiles, threads or None)
// -> per percentile, [array('d')] per origin.
PyObject *travel_time_percentiles_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOOOOOOO:travel_time_percentiles");
    Graph *g;
    Window_query q;
    if (!a || !window_args(a, g, q) || !number_list_arg(a[7], "percentile", q.percentiles) ||
        !threads_arg(a[8], q.threads))
        return nullptr;
    std::vector<std::vector<double>> matrices;
    if (!read_unlocked(*g, [&] { matrices = travel_time_percentiles(*g, q); })) return nullptr;
    std::size_t cols = q.destinations.size();
    return list_of(matrices.size(), [&](std::size_t p) {
        return list_of(q.origins.size(),
                       [&](std::size_t i) { return double_array(matrices[p].data() + i * cols, cols); });
    });
}

// accessibility(graph, origins, destinations, start, end, step, day, percentile, weights or None, limits,
// threads or None) -> per limit, array('d') of one sum per origin.
PyObject *accessibility_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOOOOOOOOO:accessibility");
    Graph *g;
    Access_query q;
    q.percentiles.resize(1);
    if (!a || !window_args(a, g, q) || !double_arg(a[7], "percentile", q.percentiles[0]) ||
        (a[8] != Py_None && !number_list_arg(a[8], "weight", q.weights)) ||
        !number_list_arg(a[9], "limit", q.limits) || !threads_arg(a[10], q.threads))
        return nullptr;
    std::vector<std::vector<double>> sums;
    if (!read_unlocked(*g, [&] { sums = accessibility(*g, q); })) return nullptr;
    return list_of(sums.size(), [&](std::size_t l) { return double_array(sums[l].data(), sums[l].size()); });
}

// arrival_profile(graph, source, target, start, end, day) -> [(departure, arrival)] by departure.
PyObject *arrival_profile_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOOOO:arrival_profile");
    Graph *g;
    Profile_query q;
    if (!a || !graph_arg(a, 0, g) || !int_arg(a[1], "source node", q.source) ||
        !int_arg(a[2], "target node", q.target) || !clock_arg(a[3], "start", q.start) ||
        !clock_arg(a[4], "end", q.end) || !int_arg(a[5], "day", q.day))
        return nullptr;
    std::vector<std::pair<float, float>> profile;
    if (!read_unlocked(*g, [&] { profile = arrival_profile(*g, q); })) return nullptr;
    return list_of(profile.size(), [&](std::size_t i) {
        return Py_BuildValue("(NN)", rt::from_float(profile[i].first), rt::from_float(profile[i].second));
    });
}

// martins_all(source, graph, time, day, objectives) -> per node, a list of cost tuples in settle order.
PyObject *martins_all_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOOO:martins_all");
    Graph *g;
    int source, time, day;
    std::vector<Objective> objectives;
    // Here the source comes before the graph, and time is a whole int, whereas the other searches
    // read it with clock_arg.
    if (!a || !int_arg(a[0], "source node", source) || !graph_arg(a, 1, g) || !int_arg(a[2], "time", time) ||
        !int_arg(a[3], "day", day) || !objective_list_arg(a[4], objectives))
        return nullptr;
    Pareto_sets sets;
    if (!read_unlocked(*g, [&] { sets = martins_all(source, *g, time, day, objectives); })) return nullptr;
    // `first` has one entry more than there are lists to make, hence the minus 1.
    return list_of(sets.first.size() - 1, [&](std::size_t v) {
        return list_of(sets.labels(static_cast<int>(v)), [&](std::size_t i) {
            // c points into sets, which lives until the whole nested list is built.
            float const *c = sets.cost(static_cast<int>(v), i);
            PyObject *vec = PyTuple_New(static_cast<Py_ssize_t>(sets.criteria));
            // A failed float clears vec, which ends the loop; the null then travels through both
            // list_of levels, each releasing what it had built. The tuple takes over each x, so x
            // needs no release.
            for (std::size_t k = 0; vec && k < sets.criteria; ++k) {
                PyObject *x = rt::from_float(c[k]);
                if (!x) Py_CLEAR(vec);
                else PyTuple_SET_ITEM(vec, static_cast<Py_ssize_t>(k), x);
            }
            return vec;
        });
    });
}

// itinerary(graph, path, time, day, objectives) -> [(source, target, departure, arrival, wait, run)].
PyObject *itinerary_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOOO:itinerary");
    Graph *g;
    Path *path;
    float time;
    int day;
    std::vector<Objective> objectives;
    if (!a || !graph_arg(a, 0, g) || !a.ref(1, path, T(T_PATH), "Path const *") || !clock_arg(a[2], "time", time) ||
        !int_arg(a[3], "day", day) || !objective_list_arg(a[4], objectives))
        return nullptr;
    // Copied while the interpreter lock is held: another thread may change the path afterwards.
    std::vector<int> nodes;
    std::vector<float> cost;
    // The graph needs no such copy, since read_unlocked holds its lock during the search, but that
    // lock does not cover the Path.
    if (!core([&] {
            nodes.assign(path->nodes.begin(), path->nodes.end());
            cost = path->cost;
        }))
        return nullptr;
    std::vector<Leg> legs;
    if (!read_unlocked(*g, [&] { legs = itinerary(*g, nodes, cost, time, day, objectives); })) return nullptr;
    return list_of(legs.size(), [&](std::size_t i) {
        Leg const &l = legs[i];
        // N hands the new references over to the tuple, so none is released here. If one of the
        // makers returns null, Py_BuildValue fails as a whole and list_of drops the legs built so
        // far. A negative run shows as None.
        return Py_BuildValue("(iiNNNN)", l.source, l.target, rt::from_float(l.departure), rt::from_float(l.arrival),
                             rt::from_float(l.wait), run_value(l.run));
    });
}

}  // namespace

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
PyMethodDef engine_search_methods[] = {
    FN("earliest_arrivals", earliest_arrivals_entry),
    FN("earliest_route", earliest_route_entry),
    FN("travel_time_matrix", travel_time_matrix_entry),
    FN("travel_time_percentiles", travel_time_percentiles_entry),
    FN("arrival_profile", arrival_profile_entry),
    FN("accessibility", accessibility_entry),
    FN("martins_all", martins_all_entry),
    FN("itinerary", itinerary_entry),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
