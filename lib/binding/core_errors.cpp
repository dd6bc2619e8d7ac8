// The translation point of core failures into Python exceptions, and the wrapped invalid_argument value.
#include <ios>
#include <new>
#include <stdexcept>

#include <boost/archive/archive_exception.hpp>

#include <cstring>

#include "duration.h"
#include "graph_archive.h"
#include "module.h"

namespace {

// The class registered for t when user code can catch its instances as that class: a new-style
// BaseException subclass (a classic instance escapes every `except Exception`); else null.
PyObject *raisable_class(TypeNo t) {
    rt::ClassRecord *r = T(t)->clientdata;
    if (!r || !PyType_Check(r->klass)) return nullptr;
    return PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(r->klass),
                            reinterpret_cast<PyTypeObject *>(PyExc_BaseException))
               ? r->klass
               : nullptr;
}

// An instance of the exception class registered for No_traffic, carrying a new No_traffic record.
PyObject *raise_no_traffic() {
    if (PyObject *klass = raisable_class(T_NO_TRAFFIC)) {
        No_traffic *record = new (std::nothrow) No_traffic();
        if (!record) return PyErr_NoMemory();
        // Held: making the instance runs Python code, which may register another class.
        Py_INCREF(klass);
        PyObject *inst = rt::make_result(record, T(T_NO_TRAFFIC), rt::OWN);
        if (!inst) delete record;
        bool raised = inst && PyObject_IsInstance(inst, klass) == 1;
        if (raised) PyErr_SetObject(klass, inst);
        Py_XDECREF(inst);
        Py_DECREF(klass);
        if (raised || !inst) return nullptr;
    }
    PyErr_SetString(PyExc_RuntimeError, "No_traffic: no usable departure in the timetable");
    return nullptr;
}

// IOError(errno, "graph file <step>: <reason>", filename), as the interpreter's own file errors.
PyObject *raise_graph_file_error(graph_file_error const &e) {
    PyObject *file = rt::file_name(e.file.data(), static_cast<Py_ssize_t>(e.file.size()));
    std::string const text = "graph file " + e.step + ": " + std::strerror(e.error);
    PyObject *value = file ? Py_BuildValue("(isO)", e.error, text.c_str(), file) : nullptr;
    Py_XDECREF(file);
    if (!value) {
        PyErr_Clear();
        PyErr_SetString(PyExc_IOError, e.what());
        return nullptr;
    }
    PyErr_SetObject(PyExc_IOError, value);
    Py_DECREF(value);
    return nullptr;
}

}  // namespace

PyObject *core_failure() {
    try {
        throw;
    } catch (No_traffic const &) {
        return raise_no_traffic();
    } catch (std::invalid_argument const &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (std::out_of_range const &e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (std::range_error const &e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (std::overflow_error const &e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (std::bad_alloc const &) {
        PyErr_NoMemory();
    } catch (graph_file_error const &e) {
        return raise_graph_file_error(e);
    } catch (boost::archive::archive_exception const &e) {
        PyErr_SetString(PyExc_IOError, e.what());
    } catch (std::ios_base::failure const &e) {
        PyErr_SetString(PyExc_IOError, e.what());
    } catch (std::exception const &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    }
    return nullptr;
}

PyObject *raise_wrapped_invalid_argument(std::invalid_argument const &e) {
    std::invalid_argument *copy = new (std::nothrow) std::invalid_argument(e);
    if (!copy) return PyErr_NoMemory();
    PyObject *value = owned_result(copy, T_INVALID_ARGUMENT, rt::BARE);
    if (!value) return nullptr;
    PyObject *klass = raisable_class(T_INVALID_ARGUMENT);
    PyErr_SetObject(klass ? klass : PyExc_RuntimeError, value);
    Py_DECREF(value);
    return nullptr;
}
