// Argument conversions with their error codes, dispatch tests, size results and the Args helper.
#include "convert.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <new>

#include "live.h"

namespace rt {

// On Python 3 is_word_int is false for everything, so integers, bool included, go through the
// PyLong branch. Where long has 64 bits, 3000000000 gives TYPE_ERROR as a Python 2 int but
// LONG_RANGE_CODE as a long.
int to_int(PyObject *o, int *out) {
    long v;
    if (is_word_int(o)) {
        v = word_int_value(o);
        if (v < INT_MIN || v > INT_MAX) return TYPE_ERROR;  // a 64-bit int is refused, never truncated
    } else if (PyLong_Check(o)) {
        v = PyLong_AsLong(o);
        // -1 is both a valid value and the error mark, so only a pending exception tells them
        // apart. It is cleared because the returned code carries the failure and dispatch tests
        // must leave no exception behind.
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return LONG_RANGE_CODE;
        }
        if (v < INT_MIN || v > INT_MAX) return LONG_RANGE_CODE;
    } else {
        return TYPE_ERROR;
    }
    *out = static_cast<int>(v);
    return OK;
}

int to_size(PyObject *o, unsigned *out) {
    if (is_word_int(o)) {
        long v = word_int_value(o);
        // The sign test must come first: cast to unsigned long, -1 would become a huge value and
        // give the wrong code.
        if (v < 0) return OVERFLOW_ERROR;
        if (static_cast<unsigned long>(v) > UINT_MAX) return TYPE_ERROR;
        *out = static_cast<unsigned>(v);
        return OK;
    }
    if (PyLong_Check(o)) {
        unsigned long v = PyLong_AsUnsignedLong(o);
        // A negative long fails in this call too, so on Python 3 -1 ends in LONG_RANGE_CODE, not
        // OVERFLOW_ERROR.
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return LONG_RANGE_CODE;
        }
        if (v > UINT_MAX) return LONG_RANGE_CODE;
        *out = static_cast<unsigned>(v);
        return OK;
    }
    return TYPE_ERROR;
}

int to_float(PyObject *o, float *out) {
    double d;
    if (PyFloat_Check(o)) {
        d = PyFloat_AS_DOUBLE(o);
    } else if (is_word_int(o)) {
        d = static_cast<double>(word_int_value(o));
    } else if (PyLong_Check(o)) {
        d = PyLong_AsDouble(o);
        if (d == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return LONG_RANGE_CODE;
        }
    } else {
        return TYPE_ERROR;
    }
    // Checked before the cast, because narrowing a double outside the float range is undefined.
    // 1e39 and both infinities are refused here.
    if (d < -FLT_MAX || d > FLT_MAX) return OVERFLOW_ERROR;  // NaN compares false: accepted
    *out = static_cast<float>(d);
    return OK;
}

namespace {
// Looked up on the first call and then kept. Callers test the result for null, since to_ptr takes
// a null type as "any wrapper matches".
TypeInfo *char_type() {
    static TypeInfo *t = type_query("_p_char");
    return t;
}
}  // namespace

int to_text(PyObject *o, std::string *out, bool *is_null) {
    *is_null = false;
    // Copying into the string can throw, and no C++ exception may pass through the interpreter's C
    // frames.
    try {
        const char *data;
        Py_ssize_t size;
        if (text_bytes(o, &data, &size)) {
            out->assign(data, static_cast<std::size_t>(size));
            return OK;
        }
        // None has to be caught before to_ptr, which accepts it as a null pointer that assign
        // cannot take.
        if (o == Py_None) {
            *is_null = true;
            return OK;
        }
        TypeInfo *ct = char_type();
        void *p;
        if (ct && to_ptr(o, &p, ct) == OK) {
            // Copies up to the first NUL, as a wrapped pointer carries no length.
            out->assign(static_cast<const char *>(p));
            return OK;
        }
    } catch (std::bad_alloc const &) {
        return MEMORY_ERROR;
    }
    return TYPE_ERROR;
}

int to_ptr(PyObject *o, void **out, TypeInfo *t, int flags, SwigPyObject **matched) {
    if (matched) *matched = nullptr;
    if (o == Py_None) {
        *out = nullptr;
        return OK;
    }
    // Remembered so that the check of earlier arguments runs only if find_this moved the counter.
    std::uint64_t lookups = attribute_lookups;
    SwigPyObject *w = find_this(o);
    // Python code run by the lookup may have deleted an object converted before this one.
    if (lookups != attribute_lookups && !(flags & NO_LIVE_CHECK) && Args::current() &&
        !Args::current()->intact())
        return RAISED;
    // An object can carry a chain of wrapper elements; the first one whose type fits wins, and
    // running out of them is a TYPE_ERROR.
    for (; w; w = w->next ? reinterpret_cast<SwigPyObject *>(w->next) : nullptr) {
        void *p = w->ptr;
        if (t && w->ty != t) {
            CastEntry *c = cast_check(w->ty, t);
            if (!c) continue;
            // A cast entry without a convert function leaves the address as it is.
            if (c->convert) p = c->convert(p);
        }
        // Tested before TAKE, so a refused wrapper keeps its own flag. A dead match ends the
        // search instead of trying the next element.
        if (!(flags & NO_LIVE_CHECK) && !alive(w)) return DEAD;
        if (flags & TAKE) w->own = 0;
        if (matched) *matched = w;
        *out = p;
        return OK;
    }
    return TYPE_ERROR;
}

bool is_int(PyObject *o) {
    int v;
    return to_int(o, &v) == OK;
}

bool is_size(PyObject *o) {
    unsigned v;
    return to_size(o, &v) == OK;
}

bool is_float(PyObject *o) {
    float v;
    return to_float(o, &v) == OK;
}

bool is_text(PyObject *o) {
    const char *data;
    Py_ssize_t size;
    // None passes although Args::get refuses it for text, so the overload is still chosen and the
    // error names the argument.
    if (o == Py_None || text_bytes(o, &data, &size)) return true;
    TypeInfo *ct = char_type();
    void *p;
    return ct && to_ptr(o, &p, ct, NO_LIVE_CHECK) == OK;
}

// A dead object still passes, so the chosen function reports it as dead rather than dispatch
// finding no overload.
bool is_ptr(PyObject *o, TypeInfo *t) {
    void *p;
    return to_ptr(o, &p, t, NO_LIVE_CHECK) == OK;
}

Args const *Args::current_ = nullptr;

Args::~Args() {
    // Restored before the releases below: a DECREF can run Python code, whose binding calls must
    // not find this half-released list as the current one.
    current_ = outer_;
    for (int i = 0; i < MAX; ++i)
        if (held_[i]) Py_DECREF(reinterpret_cast<PyObject *>(matched_[i]));
}

void Args::hold(int i, const char *tt) const {
    // One INCREF per index, however often it is converted, to match the single DECREF in the
    // destructor. tt is stored, not copied, and must outlive this object.
    if (!matched_[i] || held_[i]) return;
    Py_INCREF(reinterpret_cast<PyObject *>(matched_[i]));
    held_[i] = tt;
}

bool Args::intact() const {
    for (int i = 0; i < MAX; ++i)
        if (held_[i] && !alive(matched_[i])) return fail_dead(name_, i + 1, held_[i]), false;
    return true;
}

Args::Args(PyObject *args, const char *fmt) : outer_(current_) {
    current_ = this;
    const char *colon = std::strchr(fmt, ':');
    // For "OO:f" the colon is at offset 2, so n is 2 and the name is "f", pointing into fmt
    // itself.
    name_ = colon ? colon + 1 : fmt;
    int n = static_cast<int>(colon ? colon - fmt : 0);
    for (int i = 0; i < MAX; ++i) {
        items_[i] = nullptr;
        matched_[i] = nullptr;
        held_[i] = nullptr;
    }
    if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == n && n <= MAX) {
        // These are borrowed references; the argument tuple must outlive this object.
        for (int i = 0; i < n; ++i) items_[i] = PyTuple_GET_ITEM(args, i);
        ok_ = true;
        return;
    }
    // Wrong count: the interpreter's parser raises its own TypeError naming the function.
    PyObject **p = items_;
    ok_ = PyArg_ParseTuple(args, fmt, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9],
                           &p[10], &p[11]) != 0;
}

bool Args::get(int i, int &v, const char *tt) const {
    int code = to_int(items_[i], &v);
    return code == OK || (fail_arg(code, name_, i + 1, tt), false);
}

bool Args::get(int i, unsigned &v, const char *tt) const {
    int code = to_size(items_[i], &v);
    return code == OK || (fail_arg(code, name_, i + 1, tt), false);
}

bool Args::get(int i, float &v, const char *tt) const {
    int code = to_float(items_[i], &v);
    return code == OK || (fail_arg(code, name_, i + 1, tt), false);
}

bool Args::get(int i, std::string &v, const char *tt) const {
    bool null;
    int code = to_text(items_[i], &v, &null);
    if (code != OK) return fail_arg(code, name_, i + 1, tt), false;
    // to_text reports None as OK with the flag set, so it needs its own error here.
    if (null) return fail_null(name_, i + 1, tt), false;
    return true;
}

}  // namespace rt
