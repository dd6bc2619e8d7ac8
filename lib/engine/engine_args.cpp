// Argument readers and result makers of vialto._engine.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine.h"

// Turns Python arguments into C++ values and C++ results into Python objects. Each reader reports
// failure by returning false with a Python exception set, so a caller only has to return null. The
// scalar readers double as item readers for the list readers, which all pass through one template.
// The array type is looked up once and shared by the maker of new arrays and the reader of int
// arrays. All of it calls the Python API, so it must run with the interpreter lock held.
bool int_arg(PyObject *o, const char *what, int &out) {
    if (!rt::is_word_int(o) && !PyLong_Check(o)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.100s", what, Py_TYPE(o)->tp_name);
        return false;
    }
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    // On overflow v is -1, which would pass the range test, so the flag is checked too; the bounds
    // matter where long has 64 bits.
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
    // -1.0 is also an ordinary value, so it means failure only with an exception pending.
    return !(out == -1.0 && PyErr_Occurred());
}

bool clock_arg(PyObject *o, const char *what, float &out) {
    double d;
    if (!double_arg(o, what, d)) return false;
    // Infinities are refused here, while NaN fails both comparisons and passes through.
    if (d < -FLT_MAX || d > FLT_MAX) {
        char text[64];
        // PyErr_Format has no floating-point conversion, so the number is made text first.
        std::snprintf(text, sizeof text, "%g", d);
        PyErr_Format(PyExc_OverflowError, "%s %s is beyond the range of a 32-bit float", what, text);
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

namespace {

// The items of a sequence, each read by item() naming `what`.
template <class T>
bool list_arg(PyObject *o, const char *what, std::vector<T> &out, bool (*item)(PyObject *, const char *, T &),
              const char *not_a_sequence) {
    // The items read below are borrowed from seq, so it is released only after the loop.
    PyObject *seq = PySequence_Fast(o, not_a_sequence);
    if (!seq) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    bool ok = true;
    try {
        out.resize(static_cast<std::size_t>(n));
    } catch (std::bad_alloc const &) {
        PyErr_NoMemory();
        ok = false;
    }
    // Stops at the first bad item, leaving its exception set: [3, "x", 5] read as ints into an
    // empty vector fails with out holding 3, 0, 0.
    for (Py_ssize_t i = 0; ok && i < n; ++i)
        ok = item(PySequence_Fast_GET_ITEM(seq, i), what, out[static_cast<std::size_t>(i)]);
    Py_DECREF(seq);
    return ok;
}

}  // namespace

bool node_list_arg(PyObject *o, const char *what, std::vector<int> &out) {
    return list_arg(o, what, out, int_arg, "node list must be a sequence of node indices");
}

bool number_list_arg(PyObject *o, const char *what, std::vector<double> &out) {
    return list_arg(o, what, out, double_arg, "expected a sequence of numbers");
}

bool objective_list_arg(PyObject *o, std::vector<Objective> &out) {
    std::vector<int> codes;
    if (!node_list_arg(o, "objective", codes)) return false;
    // Reached only once all codes are read, so a failed call leaves out as it was.
    out.clear();
    for (int c : codes) out.push_back(static_cast<Objective>(c));
    return true;
}

bool graph_arg(rt::Args const &a, int i, Graph *&g) {
    return a.ref(i, g, T(T_GRAPH), "Graph *");
}

namespace {

// The array.array type, looked up once.
PyObject *array_type() {
    // Keeps its reference for good, so callers get a borrowed pointer; a failed lookup leaves it
    // null and the next call tries again.
    static PyObject *type = nullptr;
    if (!type) {
        PyObject *m = PyImport_ImportModule("array");
        if (!m) return nullptr;
        type = PyObject_GetAttrString(m, "array");
        Py_DECREF(m);
    }
    return type;
}

}  // namespace

bool typecode_arg(PyObject *o, const char *choices, char &out) {
    const char *code;
    Py_ssize_t size;
    if (!rt::text_bytes(o, &code, &size) || size != 1 || (code[0] != choices[0] && code[0] != choices[1])) {
        PyErr_Format(PyExc_ValueError, "typecode must be '%c' or '%c'", choices[0], choices[1]);
        return false;
    }
    out = code[0];
    return true;
}

PyObject *new_array(char typecode, void const *data, std::size_t bytes) {
    PyObject *type = array_type();
    if (!type) return nullptr;
    char code[2] = {typecode, 0};
    PyObject *r = PyObject_CallFunction(type, const_cast<char *>("s"), code);
    // With no bytes the new array is already complete, and data, which may then be null, is not
    // touched.
    if (!r || !bytes) return r;
    // One copy, straight from our memory into the array's.
    PyObject *view = rt::memory_view(const_cast<char *>(static_cast<char const *>(data)), static_cast<Py_ssize_t>(bytes));
    PyObject *done = view ? PyObject_CallMethod(r, const_cast<char *>(RT_ARRAY_FROM_BYTES), const_cast<char *>("O"), view)
                          : nullptr;
    Py_XDECREF(view);
    // A failed copy drops the array, so the caller gets null with the exception still set.
    if (!done) Py_CLEAR(r);
    Py_XDECREF(done);
    return r;
}

PyObject *double_array(double const *values, std::size_t n) { return new_array('d', values, n * sizeof(double)); }

bool Int_array::get(PyObject *o, const char *what) {
    PyObject *type = array_type();
    if (!type) return false;
    int is_array = PyObject_IsInstance(o, type);
    if (is_array < 0) return false;
    PyObject *code = is_array ? PyObject_GetAttrString(o, "typecode") : nullptr;
    const char *text = code ? rt::text_utf8(code) : nullptr;
    // Compared before code is released, since text may point into that object.
    bool ints = text && text[0] == 'i' && !text[1];
    Py_XDECREF(code);
    if (!ints) {
        // Drops an error left by reading the typecode, so that the TypeError below is what the
        // caller sees.
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s must be an array.array('i'), not %.100s", what, Py_TYPE(o)->tp_name);
        return false;
    }
    static_assert(sizeof(int) == sizeof(std::int32_t), "array 'i' holds 32-bit ints");
    if (!bytes_.get(o)) return false;
    // The pointer is good only while bytes_ holds the buffer, so values must not outlive this
    // object.
    values.data = static_cast<std::int32_t const *>(bytes_.data);
    values.size = static_cast<std::size_t>(bytes_.size) / sizeof(std::int32_t);
    return true;
}

bool Item_buffer::get(PyObject *o, std::size_t item, const char *what, std::size_t &n) {
    if (!view_.get(o)) return false;
    // With 8-byte items, 24 bytes give n = 3, while 20 leave a remainder of 4 and are refused with
    // n untouched.
    if (view_.size % static_cast<Py_ssize_t>(item)) {
        PyErr_Format(PyExc_ValueError, "%s holds no whole %d-byte items", what, static_cast<int>(item));
        return false;
    }
    n = static_cast<std::size_t>(view_.size) / item;
    return true;
}

PyObject *run_value(int run) {
    if (run < 0) return rt::none();
    return rt::int_from_long(run);
}
