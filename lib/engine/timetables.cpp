// Bindings of the bulk timetable import: stop times read into columns, runs laid out as chains in a graph.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "stop_times_reader.h"

using rt::Args;

namespace {

// A sequence of texts as their bytes (UTF-8 for str); None is an empty text where allowed.
bool text_list(PyObject *o, const char *what, bool none_allowed, std::vector<std::string> &out) {
    PyObject *seq = PySequence_Fast(o, "ids must be a sequence of texts");
    if (!seq) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    bool ok = core([&] { out.reserve(static_cast<std::size_t>(n)); });
    for (Py_ssize_t i = 0; ok && i < n; ++i) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq, i);
        const char *data;
        Py_ssize_t size;
        if (item == Py_None && none_allowed) {
            out.emplace_back();
        } else if (rt::text_bytes(item, &data, &size)) {
            ok = core([&] { out.emplace_back(data, static_cast<std::size_t>(size)); });
        } else {
            PyErr_Format(PyExc_TypeError, "%s must be a text, not %.100s", what, Py_TYPE(item)->tp_name);
            ok = false;
        }
    }
    Py_DECREF(seq);
    return ok;
}

PyObject *int_array(std::vector<std::int32_t> const &v) {
    return new_array('i', v.data(), v.size() * sizeof(std::int32_t));
}

// A tuple of n array.array('i'), read into `arrays`; with `optional`, the last may be left out.
bool int_arrays(PyObject *o, const char *what, std::size_t n, Int_array *arrays, bool optional = false) {
    std::size_t size = PyTuple_Check(o) ? static_cast<std::size_t>(PyTuple_GET_SIZE(o)) : 0;
    if (!PyTuple_Check(o) || !(size == n || (optional && size + 1 == n))) {
        if (optional)
            PyErr_Format(PyExc_TypeError, "%s must be a tuple of %d or %d arrays", what, static_cast<int>(n - 1),
                         static_cast<int>(n));
        else
            PyErr_Format(PyExc_TypeError, "%s must be a tuple of %d arrays", what, static_cast<int>(n));
        return false;
    }
    for (std::size_t i = 0; i < size; ++i)
        if (!arrays[i].get(PyTuple_GET_ITEM(o, static_cast<Py_ssize_t>(i)), what)) return false;
    return true;
}

// read_stop_times(read, trip_ids, stop_ids, positions) -> (trip, sequence, arrival, departure, stop,
// restriction) arrays, or None when the file holds anything the careful reader must see. read()
// gives the file's bytes a chunk at a time, b'' at its end; stop_ids has None for stops that no row
// may name; positions are the field numbers of trip_id, stop_sequence, arrival_time, departure_time,
// stop_id and optionally of pickup_type and drop_off_type (below 0 for a column the file does not
// have). A row without times has -1 for both; restriction is empty unless some row forbids boarding
// (bit 0) or alighting (bit 1).
PyObject *read_stop_times(PyObject *, PyObject *args) {
    Args a(args, "OOOO:read_stop_times");
    std::vector<std::string> trips, stops;
    std::vector<int> positions;
    if (!a || !text_list(a[1], "trip id", false, trips) || !text_list(a[2], "stop id", true, stops) ||
        !node_list_arg(a[3], "column position", positions))
        return nullptr;
    if (positions.size() != Stop_times_reader::column_count &&
        positions.size() != Stop_times_reader::required_columns)
        return PyErr_Format(PyExc_ValueError, "read_stop_times needs %d or %d column positions, not %d",
                            static_cast<int>(Stop_times_reader::required_columns),
                            static_cast<int>(Stop_times_reader::column_count), static_cast<int>(positions.size()));
    int columns[Stop_times_reader::column_count];
    std::fill(columns, columns + Stop_times_reader::column_count, -1);
    std::copy(positions.begin(), positions.end(), columns);
    std::unique_ptr<Stop_times_reader> reader;
    if (!core([&] { reader.reset(new Stop_times_reader(std::move(trips), std::move(stops), columns)); }))
        return nullptr;
    bool going = true;
    while (going) {
        PyObject *chunk = PyObject_CallObject(a[0], nullptr);
        if (!chunk) return nullptr;
        if (!PyBytes_Check(chunk)) {
            PyErr_Format(PyExc_TypeError, "read() must give bytes, not %.100s", Py_TYPE(chunk)->tp_name);
            Py_DECREF(chunk);
            return nullptr;
        }
        std::size_t size = static_cast<std::size_t>(PyBytes_GET_SIZE(chunk));
        bool ok = core([&] { going = size ? reader->feed(PyBytes_AS_STRING(chunk), size) : false; });
        Py_DECREF(chunk);
        if (!ok) return nullptr;
        if (size && !going) return rt::none();
    }
    bool read = false;
    if (!core([&] { read = reader->finish(); })) return nullptr;
    if (!read) return rt::none();
    Stop_time_columns &c = reader->columns;
    std::vector<std::int32_t> *parts[] = {&c.trip, &c.sequence, &c.arrival, &c.departure, &c.stop, &c.restriction};
    Py_ssize_t const count = sizeof parts / sizeof parts[0];
    PyObject *result = PyTuple_New(count);
    for (Py_ssize_t i = 0; result && i < count; ++i) {
        PyObject *column = int_array(*parts[i]);
        std::vector<std::int32_t>().swap(*parts[i]);  // freed as soon as copied
        if (!column) Py_CLEAR(result);
        else PyTuple_SET_ITEM(result, i, column);
    }
    return result;
}

// Day sets as ints (bit d for day d); equal sets share one object.
class Day_ints {
public:
    ~Day_ints() {
        for (auto &entry : made_) Py_DECREF(entry.second);
    }
    PyObject *list(std::vector<Services> const &sets) {
        PyObject *list = PyList_New(static_cast<Py_ssize_t>(sets.size()));
        for (std::size_t i = 0; list && i < sets.size(); ++i) {
            PyObject *x = value(sets[i]);
            if (!x) Py_CLEAR(list);
            else PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), x);
        }
        return list;
    }

private:
    PyObject *value(Services const &s) {
        Services const low_mask(~0ULL);
        std::pair<unsigned long long, unsigned long long> key((s & low_mask).to_ullong(), ((s >> 64) & low_mask).to_ullong());
        auto found = made_.find(key);
        if (found == made_.end()) {
            PyObject *low = PyLong_FromUnsignedLongLong(key.first), *high = PyLong_FromUnsignedLongLong(key.second);
            PyObject *bits = PyLong_FromLong(64);
            PyObject *shifted = high && bits ? PyNumber_Lshift(high, bits) : nullptr;
            PyObject *x = shifted && low ? PyNumber_Or(shifted, low) : nullptr;
            Py_XDECREF(low);
            Py_XDECREF(high);
            Py_XDECREF(bits);
            Py_XDECREF(shifted);
            if (!x) return nullptr;
            found = made_.emplace(key, x).first;
        }
        Py_INCREF(found->second);
        return found->second;
    }
    std::map<std::pair<unsigned long long, unsigned long long>, PyObject *> made_;
};

// Services from 16 bytes, most significant first: bit d is day d.
Services services_of(unsigned char const *bytes) {
    Services s;
    for (int i = 0; i < 16; ++i) s = (s << 8) | Services(bytes[i]);
    return s;
}

const char *problem_name(Trip_problem p) {
    switch (p) {
    case Trip_problem::repeated_sequence: return "repeated_sequence";
    case Trip_problem::departs_before_arrival: return "departs_before_arrival";
    case Trip_problem::arrives_before_departure: return "arrives_before_departure";
    default: return "none";
    }
}

int set_item(PyObject *dict, const char *key, PyObject *value) {
    if (!value) return -1;
    int r = PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
    return r;
}

// lay_out_timetable(stop_times, (trip_route, trip_service), services, frequencies, route_types,
// place_count) -> dict of the layout's counts and columns. stop_times are the columns of
// read_stop_times, the restrictions among them or not; services hold 32 bytes per service (its days, then the days of its runs' copies
// after midnight, each 16 bytes with day 0 the lowest bit of the last); frequencies are (trip,
// start, end, headway) arrays. A trip out of sequence or back in time gives
// {'problem': (trip, kind, stop_sequence)}.
PyObject *lay_out_timetable(PyObject *, PyObject *args) {
    Args a(args, "OOOOOO:lay_out_timetable");
    Int_array rows[6], trips[2], frequencies[4], route_types;
    int place_count;
    if (!a || !int_arrays(a[0], "stop_times", 6, rows, true) || !int_arrays(a[1], "trips", 2, trips) ||
        !int_arrays(a[3], "frequencies", 4, frequencies) || !route_types.get(a[4], "route_types") ||
        !int_arg(a[5], "place_count", place_count))
        return nullptr;
    if (!PyBytes_Check(a[2]) || PyBytes_GET_SIZE(a[2]) % 32)
        return PyErr_Format(PyExc_TypeError, "services must be bytes, 32 per service");
    Timetable t;
    Column<std::int32_t> *row_columns[] = {&t.trip, &t.sequence, &t.arrival, &t.departure, &t.stop};
    for (int i = 0; i < 5; ++i) *row_columns[i] = rows[i].values;
    for (int i = 1; i < 5; ++i)
        if (row_columns[i]->size != t.trip.size)
            return PyErr_Format(PyExc_ValueError, "stop_times columns of different lengths");
    t.restriction = rows[5].values;
    if (t.restriction.size != 0 && t.restriction.size != t.trip.size)
        return PyErr_Format(PyExc_ValueError, "stop_times restrictions must be none or one per row");
    t.trip_route = trips[0].values;
    t.trip_service = trips[1].values;
    if (t.trip_service.size != t.trip_route.size)
        return PyErr_Format(PyExc_ValueError, "trip columns of different lengths");
    t.frequency_trip = frequencies[0].values;
    t.frequency_start = frequencies[1].values;
    t.frequency_end = frequencies[2].values;
    t.frequency_headway = frequencies[3].values;
    t.route_type = route_types.values;
    t.place_count = place_count;
    std::size_t services = static_cast<std::size_t>(PyBytes_GET_SIZE(a[2])) / 32;
    auto const *bytes = reinterpret_cast<unsigned char const *>(PyBytes_AS_STRING(a[2]));
    for (std::size_t i = 0; i < t.trip_route.size; ++i) {
        if (t.trip_service[i] < 0 || static_cast<std::size_t>(t.trip_service[i]) >= services ||
            t.trip_route[i] < 0 || static_cast<std::size_t>(t.trip_route[i]) >= t.route_type.size)
            return PyErr_Format(PyExc_ValueError, "trip %d names no service or route", static_cast<int>(i));
    }
    bool frequencies_fit = t.frequency_start.size == t.frequency_trip.size &&
                           t.frequency_end.size == t.frequency_trip.size && t.frequency_headway.size == t.frequency_trip.size;
    for (std::size_t i = 0; frequencies_fit && i < t.frequency_trip.size; ++i)
        frequencies_fit = t.frequency_headway[i] > 0;
    if (!frequencies_fit)
        return PyErr_Format(PyExc_ValueError, "frequencies need columns of one length and headways above 0");
    if (place_count < 0) return PyErr_Format(PyExc_ValueError, "place_count %d is negative", place_count);

    Timetable_layout layout;
    bool laid = false;
    if (!core([&] {
            for (std::size_t s = 0; s < services; ++s) {
                t.service_days.push_back(services_of(bytes + 32 * s));
                t.service_next_days.push_back(services_of(bytes + 32 * s + 16));
            }
            laid = lay_out(t, layout);
        }))
        return nullptr;
    PyObject *result = PyDict_New();
    if (!result) return nullptr;
    if (!laid) {
        if (set_item(result, "problem", Py_BuildValue("(isi)", layout.problem_trip, problem_name(layout.problem),
                                                      static_cast<int>(layout.problem_sequence))) < 0)
            Py_CLEAR(result);
        return result;
    }
    PyObject *pairs = PyList_New(static_cast<Py_ssize_t>(layout.pairs.size()));
    for (std::size_t i = 0; pairs && i < layout.pairs.size(); ++i) {
        PyObject *pair = Py_BuildValue("(ii)", layout.pairs[i].first, layout.pairs[i].second);
        if (!pair) Py_CLEAR(pairs);
        else PyList_SET_ITEM(pairs, static_cast<Py_ssize_t>(i), pair);
    }
    Day_ints days;
    bool ok = set_item(result, "pairs", pairs) == 0 &&
              set_item(result, "nodes", rt::int_from_long(layout.node_count)) == 0 &&
              set_item(result, "edges", rt::from_size(layout.edges)) == 0 &&
              set_item(result, "trips", rt::int_from_long(layout.trips_with_runs)) == 0 &&
              set_item(result, "runs", rt::from_size(layout.runs)) == 0 &&
              set_item(result, "days with service", rt::from_size(layout.every_day.count())) == 0;
    std::pair<const char *, std::vector<std::int32_t> *> columns[] = {
        {"chain_route", &layout.chain_route}, {"chain_node", &layout.chain_node},
        {"chain_stop_begin", &layout.chain_stop_begin}, {"chain_stops", &layout.chain_stops},
        {"chain_run_begin", &layout.chain_run_begin}, {"chain_arrive", &layout.chain_arrive},
        {"chain_access", &layout.chain_access},
        {"departures", &layout.departures},
        {"arrivals", &layout.arrivals}, {"choice_begin", &layout.choice_begin}, {"choice_trip", &layout.choice_trip}};
    for (auto &column : columns) {
        ok = ok && set_item(result, column.first, int_array(*column.second)) == 0;
        std::vector<std::int32_t>().swap(*column.second);
    }
    ok = ok && set_item(result, "run_days", days.list(layout.run_days)) == 0 &&
         set_item(result, "choice_days", days.list(layout.choice_days)) == 0;
    if (!ok) Py_CLEAR(result);
    return result;
}

// Services from an int of bits (bit d: day d, 0 <= d < 128); false with an exception set otherwise
// (OverflowError for a negative set or one beyond 128 days).
bool days_of(PyObject *o, Services &days) {
    if (!rt::is_word_int(o) && !PyLong_Check(o)) {
        PyErr_Format(PyExc_TypeError, "a day set must be an int, not %.100s", Py_TYPE(o)->tp_name);
        return false;
    }
    PyObject *value = PyNumber_Long(o);  // Python 2's int: its shifts and masks would stay ints
    PyObject *bits = PyLong_FromLong(64), *mask = PyLong_FromUnsignedLongLong(~0ULL);
    PyObject *high = value && bits ? PyNumber_Rshift(value, bits) : nullptr;
    PyObject *low = value && mask ? PyNumber_And(value, mask) : nullptr;
    unsigned long long parts[2] = {0, 0};
    bool ok = high && low;
    if (ok) {
        parts[1] = PyLong_AsUnsignedLongLong(high);
        ok = !PyErr_Occurred();
    }
    if (ok) {
        parts[0] = PyLong_AsUnsignedLongLong(low);
        ok = !PyErr_Occurred();
    }
    for (PyObject *x : {value, bits, mask, high, low}) Py_XDECREF(x);
    if (ok) days = (Services(parts[1]) << 64) | Services(parts[0]);
    return ok;
}

// add_chain_edges(graph, node_count, (node, stop_begin, run_begin, arrive, departures, arrivals[,
// access]), run_days): gives graph, which must have no nodes, the chains of a lay_out_timetable
// result at once, under its lock; ValueError (graph unchanged) for columns that do not fit together.
PyObject *add_chain_edges_entry(PyObject *, PyObject *args) {
    Args a(args, "OOOO:add_chain_edges");
    Graph *g;
    Int_array columns[7];
    Chain_columns c;
    if (!a || !graph_arg(a, 0, g) || !int_arg(a[1], "node_count", c.node_count) ||
        !int_arrays(a[2], "chain columns", 7, columns, true))
        return nullptr;
    PyObject *seq = PySequence_Fast(a[3], "run_days must be a sequence of day sets");
    if (!seq) return nullptr;
    std::vector<Services> days;
    std::map<PyObject *, Services> seen;  // the layout's equal day sets are one object
    bool ok = core([&] { days.resize(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq))); });
    for (std::size_t i = 0; ok && i < days.size(); ++i) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq, static_cast<Py_ssize_t>(i));
        auto found = seen.find(item);
        if (found != seen.end()) {
            days[i] = found->second;
        } else {
            ok = days_of(item, days[i]) && core([&] { seen.emplace(item, days[i]); });
        }
    }
    Py_DECREF(seq);
    if (!ok) return nullptr;
    Column<std::int32_t> *parts[] = {&c.node, &c.stop_begin, &c.run_begin, &c.arrive, &c.departures, &c.arrivals,
                                     &c.access};
    for (int i = 0; i < 7; ++i) *parts[i] = columns[i].values;
    c.run_days = Column<Services>{days.data(), days.size()};
    Graph_t built;
    if (!core([&] { add_chain_edges(c, built); })) return nullptr;
    std::lock_guard<Graph_lock> hold(g->lock);
    if (boost::num_vertices(g->g) != 0)
        return PyErr_Format(PyExc_ValueError, "add_chain_edges needs a graph without nodes");
    swap_graphs(g->g, built);
    return rt::none();
}

}  // namespace

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
PyMethodDef timetable_methods[] = {
    FN("read_stop_times", read_stop_times),
    FN("lay_out_timetable", lay_out_timetable),
    FN("add_chain_edges", add_chain_edges_entry),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
