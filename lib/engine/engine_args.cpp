// Argument readers and result makers of vialto._engine.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine.h"

bool int_arg(PyObject *o, const char *what, int &out) {
    if (!rt::is_word_int(o) && !PyLong_Check(o)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.100s", what, Py_TYPE(o)->tp_name);
        return false;
    }
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    if (overflow || v < INT_MIN || v > INT_MAX) {
        PyObject *text = PyObject_Repr(o);
        PyErr_Format(PyExc_OverflowError, "%s %s does not fit a 32-bit int", what,
                     text ? rt::text_utf8(text) : "?");
        Py_XDECREF(text);
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool double_arg(PyObject *o, const char *what, double &out) {
    if (!PyFloat_Check(o) && !rt::is_word_int(o) && !PyLong_Check(o)) {
        PyErr_Format(PyExc_TypeError, "%s must be a number, not %.100s", what, Py_TYPE(o)->tp_name);
        return false;
    }
    out = PyFloat_AsDouble(o);
    return !(out == -1.0 && PyErr_Occurred());
}

bool clock_arg(PyObject *o, const char *what, float &out) {
    double d;
    if (!double_arg(o, what, d)) return false;
    if (d < -FLT_MAX || d > FLT_MAX) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", d);
        PyErr_Format(PyExc_OverflowError, "%s %s is beyond the range of a 32-bit float", what, text);
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

bool node_list_arg(PyObject *o, const char *what, std::vector<int> &out) {
    PyObject *seq = PySequence_Fast(o, "node list must be a sequence of node indices");
    if (!seq) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    bool ok = true;
    try {
        out.resize(static_cast<std::size_t>(n));
    } catch (std::bad_alloc const &) {
        PyErr_NoMemory();
        ok = false;
    }
    for (Py_ssize_t i = 0; ok && i < n; ++i)
        ok = int_arg(PySequence_Fast_GET_ITEM(seq, i), what, out[static_cast<std::size_t>(i)]);
    Py_DECREF(seq);
    return ok;
}

bool objective_list_arg(PyObject *o, std::vector<Objective> &out) {
    std::vector<int> codes;
    if (!node_list_arg(o, "objective", codes)) return false;
    out.clear();
    for (int c : codes) out.push_back(static_cast<Objective>(c));
    return true;
}

bool graph_arg(rt::Args const &a, int i, Graph *&g) {
    return a.ref(i, g, T(T_GRAPH), "Graph *");
}

PyObject *double_array(double const *values, std::size_t n) {
    static PyObject *array_type = nullptr;
    if (!array_type) {
        PyObject *m = PyImport_ImportModule("array");
        if (!m) return nullptr;
        array_type = PyObject_GetAttrString(m, "array");
        Py_DECREF(m);
        if (!array_type) return nullptr;
    }
    PyObject *bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(values),
                                                static_cast<Py_ssize_t>(n * sizeof(double)));
    if (!bytes) return nullptr;
    PyObject *r = PyObject_CallFunction(array_type, const_cast<char *>("sO"), "d", bytes);
    Py_DECREF(bytes);
    return r;
}

PyObject *run_value(int run) {
    if (run < 0) return rt::none();
    return rt::int_from_long(run);
}
