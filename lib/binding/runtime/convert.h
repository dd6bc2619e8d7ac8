// Argument conversions (Python -> C++, each with a test-only form for dispatch) and result values.
#pragma once

#include <string>

#include "errors.h"
#include "object.h"

namespace rt {

// --- Plain conversions: return OK or an error code, write *out only on success. ---

// int, bool and long within the signed 32-bit range; everything else TYPE_ERROR (never truncated), but
// LONG_RANGE_CODE for an integer out of range that Python 2 would have as a long.
int to_int(PyObject *o, int *out);
// int >= 0 (negative: OVERFLOW_ERROR), long within 0..4294967295 (else LONG_RANGE_CODE); others TYPE_ERROR.
int to_size(PyObject *o, unsigned *out);
// float (and subclasses), int, long taken as double then narrowed; OVERFLOW_ERROR beyond the float
// range (NaN accepted); TYPE_ERROR for other objects, LONG_RANGE_CODE for integers too large for a double.
int to_float(PyObject *o, float *out);
// Text (whole, NULs included; see text_bytes) or a "_p_char" wrapper; None sets *is_null. Python 2's
// unicode: TYPE_ERROR.
int to_text(PyObject *o, std::string *out, bool *is_null);

// Pointer conversion (None gives null): the wrapper found in o whose element type is t or accepted by
// t's cast list. TAKE clears the matched element's own flag. Unless NO_LIVE_CHECK, a wrapper whose
// object is dead gives DEAD. *matched (optional) receives the matched wrapper element.
enum { TAKE = 1, NO_LIVE_CHECK = 2 };
int to_ptr(PyObject *o, void **out, TypeInfo *t, int flags = 0, SwigPyObject **matched = nullptr);

// --- Tests for overload dispatch: the same conversions, results dropped, no liveness check. ---
bool is_int(PyObject *o);
bool is_size(PyObject *o);
bool is_float(PyObject *o);
bool is_text(PyObject *o);  // str, "_p_char" wrapper or None
bool is_ptr(PyObject *o, TypeInfo *t);  // None passes

// --- Results. ---
inline PyObject *from_bool(bool v) { return PyBool_FromLong(v); }
inline PyObject *from_int(int v) { return int_from_long(v); }
inline PyObject *from_float(float v) { return PyFloat_FromDouble(v); }
inline PyObject *from_size(std::size_t v) { return int_from_size(v); }  // Python 2: a long above 2147483647

// --- The argument list of one call, with messages naming the function and the argument. ---
//
//   Args a(args, "OOOO:Graph_add_edge");
//   Graph *g; int s; Edge *e;
//   if (!a || !a.ref(0, g, type, "Graph *") || !a.get(1, s, "int") || ...) return nullptr;
//
// Indices are 0-based; messages count from 1. Every getter raises and returns false on failure.
class Args {
public:
    // fmt is the parser format: one "O" per argument, ":" and the reported name.
    Args(PyObject *args, const char *fmt);
    ~Args();
    Args(Args const &) = delete;
    Args &operator=(Args const &) = delete;
    explicit operator bool() const { return ok_; }
    PyObject *operator[](int i) const { return items_[i]; }
    const char *name() const { return name_; }

    bool get(int i, int &v, const char *tt) const;
    bool get(int i, unsigned &v, const char *tt) const;
    bool get(int i, float &v, const char *tt) const;
    bool get(int i, std::string &v, const char *tt) const;  // None: null-reference ValueError
    // Pointer: None gives null.
    template <class T>
    bool ptr(int i, T *&v, TypeInfo *t, const char *tt, int flags = 0) const {
        void *p;
        int code = to_ptr(items_[i], &p, t, flags, &matched_[i]);
        if (code != OK) return fail(code, name_, i + 1, tt), false;
        hold(i, tt);
        v = static_cast<T *>(p);
        return true;
    }
    // Reference, or an object the call must reach: None is a null-reference ValueError.
    template <class T>
    bool ref(int i, T *&v, TypeInfo *t, const char *tt, int flags = 0) const {
        if (!ptr(i, v, t, tt, flags)) return false;
        if (!v) return fail_null(name_, i + 1, tt), false;
        return true;
    }
    // The wrapper element matched by ptr/ref for argument i (null for None); e.g. a view's parent.
    SwigPyObject *wrapper(int i) const { return matched_[i]; }

    // False, with the deleted-object ValueError of that argument, when an object converted so far has
    // been destroyed since: converting a later argument can run Python code.
    bool intact() const;
    // The argument list of the innermost binding call in progress, or null.
    static Args const *current() { return current_; }

private:
    // Keeps the matched wrapper for the call, so that Python code cannot free it under us.
    void hold(int i, const char *tt) const;

    enum { MAX = 12 };
    PyObject *items_[MAX];
    mutable SwigPyObject *matched_[MAX];
    mutable const char *held_[MAX];  // type text of each held wrapper, null when none is held
    Args const *outer_;
    static Args const *current_;
    const char *name_;
    bool ok_;
};

}  // namespace rt
