// The code-to-exception table and the argument message patterns.
#include "errors.h"

namespace rt {

// Turns the conversions' result codes into Python exceptions. The switch picks a borrowed
// exception type, and each fail function formats its message, sets the exception and returns null,
// so a caller can return the result directly. A code without a case, such as RAISED, gives
// RuntimeError.
PyObject *code_exception(int code) {
    switch (code) {
    case IO_ERROR: return PyExc_IOError;
    case INDEX_ERROR: return PyExc_IndexError;
    case ERROR:
    case TYPE_ERROR: return PyExc_TypeError;
    case DIVISION_BY_ZERO: return PyExc_ZeroDivisionError;
    case OVERFLOW_ERROR: return PyExc_OverflowError;
    case SYNTAX_ERROR: return PyExc_SyntaxError;
    case VALUE_ERROR:
    case DEAD: return PyExc_ValueError;
    case SYSTEM_ERROR: return PyExc_SystemError;
    case ATTRIBUTE_ERROR: return PyExc_AttributeError;
    case MEMORY_ERROR: return PyExc_MemoryError;
    default: return PyExc_RuntimeError;
    }
}

// Must not be called with RAISED, which would replace the pending exception by a RuntimeError;
// fail() in the header returns before that.
PyObject *fail_arg(int code, const char *fn, int argno, const char *tt) {
    PyErr_Format(code_exception(code), "in method '%s', argument %d of type '%s'", fn, argno, tt);
    return nullptr;
}

PyObject *fail_null(const char *fn, int argno, const char *tt) {
    PyErr_Format(PyExc_ValueError, "invalid null reference in method '%s', argument %d of type '%s'", fn, argno, tt);
    return nullptr;
}

PyObject *fail_dead(const char *fn, int argno, const char *tt) {
    PyErr_Format(PyExc_ValueError, "in method '%s', argument %d of type '%s': the object has been deleted", fn,
                 argno, tt);
    return nullptr;
}

}  // namespace rt
