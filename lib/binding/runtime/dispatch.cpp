// Overload choice by count and conversion tests, and the NotImplementedError text.
#include "dispatch.h"

#include <new>
#include <string>

namespace rt {

namespace {
bool passes(PyObject *o, ArgTest const &t) {
    switch (t.kind) {
    case ArgTest::INT: return is_int(o);
    case ArgTest::SIZE: return is_size(o);
    case ArgTest::FLOAT: return is_float(o);
    case ArgTest::TEXT: return is_text(o);
    // The type is given as an index and looked up at each test.
    case ArgTest::PTR: return is_ptr(o, type_at(static_cast<std::size_t>(t.type)));
    case ArgTest::ANY: return true;
    case ArgTest::CUSTOM: return t.custom(o);
    }
    return false;
}
}  // namespace

// The first match in table order wins, so order matters: is_float also accepts integers, and a
// float overload listed before an int one would take the argument 3. Arguments that are not a
// tuple count as none.
const Overload *choose(PyObject *args, const Overload *overloads, std::size_t n) {
    Py_ssize_t argc = PyTuple_Check(args) ? PyTuple_GET_SIZE(args) : 0;
    for (std::size_t k = 0; k < n; ++k) {
        Overload const &ov = overloads[k];
        if (ov.argc != argc) continue;
        bool ok = true;
        for (int i = 0; i < ov.argc && ok; ++i) ok = passes(PyTuple_GET_ITEM(args, i), ov.tests[i]);
        if (ok) return &ov;
    }
    return nullptr;
}

// The function-level try turns a failed allocation while building the message into MemoryError.
PyObject *fail_overload(const char *name, const Overload *overloads, std::size_t n, const char *const *lines) try {
    std::string msg = "Wrong number of arguments for overloaded function '";
    msg += name;
    msg += "'.\n  Possible C/C++ prototypes are:\n";
    // When lines is given it must end with a null pointer, and n is ignored; otherwise the n
    // prototypes are listed.
    for (std::size_t k = 0; lines ? lines[k] != nullptr : k < n; ++k) {
        msg += "    ";
        msg += lines ? lines[k] : overloads[k].prototype;
        msg += "\n";
    }
    PyErr_SetString(PyExc_NotImplementedError, msg.c_str());
    return nullptr;
} catch (std::bad_alloc const &) {
    return PyErr_NoMemory();
}

PyObject *dispatch(PyObject *args, const char *name, const Overload *overloads, std::size_t n,
                   const char *const *lines) {
    const Overload *ov = choose(args, overloads, n);
    if (!ov) return fail_overload(name, overloads, n, lines);
    // The tests drop their converted values, so the chosen function receives the original tuple.
    return ov->fn(nullptr, args);
}

}  // namespace rt
