// The module frame: the entry point, the function table in its fixed order, the constants and cvar.
#include <vector>

#include "graph_wrapper.h"
#include "module.h"
#include "runtime/varlink.h"

namespace {

// This module has no instance-method maker: every call fails.
PyObject *instance_method_new(PyObject *, PyObject *args) {
    PyObject *func;
    if (!PyArg_ParseTuple(args, "O:SWIG_PyInstanceMethod_New", &func)) return nullptr;
    PyErr_SetString(PyExc_SystemError, "SWIG_PyInstanceMethod_New has no function in this module");
    return nullptr;
}

PyObject *get_invalid_node() { return rt::int_from_long(invalid_node); }

int set_invalid_node(PyObject *) {
    PyErr_SetString(PyExc_AttributeError, "Variable invalid_node is read-only.");
    return 1;
}

// The areas' tables in the order of the module's function table.
PyMethodDef *const area_tables[] = {
    frame_methods, iterator_methods, paths_methods, costs_methods, nodes_methods, search_methods, network_methods,
};

}  // namespace

PyMethodDef frame_methods[] = {
    {"SWIG_PyInstanceMethod_New", instance_method_new, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

RT_MODULE_ENTRY(_vialto) {
    // Built once: a second initialisation (imp.load_dynamic) reuses the table and the registry entry.
    static std::vector<PyMethodDef> table;
    if (table.empty()) {
        for (PyMethodDef *area : area_tables)
            for (PyMethodDef *m = area; m->ml_name; ++m) table.push_back(*m);
        table.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    }

    if (!rt::wrapper_type()) return nullptr;
    PyObject *m = rt::module_create("_vialto", table.data());
    if (!m) return nullptr;
    static rt::ModuleInfo *info = vialto_module_info();
    rt::module_join(info);

    static const struct {
        const char *name;
        long value;
    } constants[] = {
        {"dist", dist},   {"elevation", elevation}, {"mode_change", mode_change},
        {"cost", cost},   {"line_change", line_change}, {"co2", co2},
        {"Foot", Foot},   {"Bike", Bike},           {"Car", Car},
        {"PublicTransport", PublicTransport},
    };
    for (auto const &c : constants) PyModule_AddIntConstant(m, c.name, c.value);

    static PyObject *cvar = nullptr;
    if (!cvar) {
        cvar = rt::varlink_new();
        if (!cvar) {
            Py_DECREF(m);
            return nullptr;
        }
        rt::varlink_add(cvar, "invalid_node", get_invalid_node, set_invalid_node);
    }
    Py_INCREF(cvar);
    PyModule_AddObject(m, "cvar", cvar);
    return m;
}
