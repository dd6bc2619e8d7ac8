// Overload dispatch: overloads tried in order by argument count and conversion tests.
#pragma once

#include <cstddef>

#include "convert.h"

namespace rt {

// An argument test: a kind and, for pointers and references, the type number in this module's table;
// CUSTOM runs `custom` (tests that no conversion kind describes, e.g. a slice or a container argument).
struct ArgTest {
    enum Kind { INT, SIZE, FLOAT, TEXT, PTR, ANY, CUSTOM } kind;
    int type;
    bool (*custom)(PyObject *) = nullptr;
};

struct Overload {
    int argc;
    const ArgTest *tests;  // argc entries (may be null when argc is 0)
    PyCFunction fn;        // called with the original argument tuple
    const char *prototype; // e.g. "Graph(std::string const &)"
};

// The first overload whose count and tests match, else null (nothing raised).
const Overload *choose(PyObject *args, const Overload *overloads, std::size_t n);

// NotImplementedError "Wrong number of arguments for overloaded function 'name'.\n  Possible C/C++
// prototypes are:\n" and one "    <prototype>\n" per overload; returns null. `lines` (null-terminated)
// replaces the overloads' own prototypes where the message lists them in another order than tried.
PyObject *fail_overload(const char *name, const Overload *overloads, std::size_t n,
                        const char *const *lines = nullptr);

// choose, then call; fail_overload when nothing matches.
PyObject *dispatch(PyObject *args, const char *name, const Overload *overloads, std::size_t n,
                   const char *const *lines = nullptr);

template <std::size_t N>
inline PyObject *dispatch(PyObject *args, const char *name, const Overload (&overloads)[N],
                          const char *const *lines = nullptr) {
    return dispatch(args, name, overloads, N, lines);
}

}  // namespace rt
