// Error codes of the conversions, their exception types and the fixed message patterns.
#pragma once

#include "python.h"

namespace rt {

// Conversion result codes (0 is success).
enum Code {
    OK = 0,
    ERROR = -1,  // reported as TYPE_ERROR
    IO_ERROR = -2,
    INDEX_ERROR = -4,
    TYPE_ERROR = -5,
    DIVISION_BY_ZERO = -6,
    OVERFLOW_ERROR = -7,
    SYNTAX_ERROR = -8,
    VALUE_ERROR = -9,
    SYSTEM_ERROR = -10,
    ATTRIBUTE_ERROR = -11,
    MEMORY_ERROR = -12,
    DEAD = -100,  // the wrapper's object was destroyed (not a code of the table: ValueError)
    RAISED = -101,  // the exception is already set
};

// The code of an integer beyond a conversion's range where Python 2 has it as a long: TypeError there
// (such a long is refused), OverflowError on Python 3, whose one int type is refused by range.
constexpr int LONG_RANGE_CODE = python3 ? OVERFLOW_ERROR : TYPE_ERROR;

// The exception type of a code (borrowed): -2 IOError ... -12 MemoryError, others RuntimeError.
PyObject *code_exception(int code);

// "in method 'fn', argument n of type 'tt'" with the code's exception; returns null.
PyObject *fail_arg(int code, const char *fn, int argno, const char *tt);

// ValueError "invalid null reference in method 'fn', argument n of type 'tt'"; returns null.
PyObject *fail_null(const char *fn, int argno, const char *tt);

// ValueError "in method 'fn', argument n of type 'tt': the object has been deleted"; returns null.
PyObject *fail_dead(const char *fn, int argno, const char *tt);

// Chooses between fail_arg and fail_dead by code.
inline PyObject *fail(int code, const char *fn, int argno, const char *tt) {
    if (code == RAISED) return nullptr;
    return code == DEAD ? fail_dead(fn, argno, tt) : fail_arg(code, fn, argno, tt);
}

}  // namespace rt
