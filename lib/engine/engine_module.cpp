// The module frame of vialto._engine: its function table and its place in the shared registry.
#include <vector>

#include "engine.h"

RT_MODULE_ENTRY(_engine) {
    static std::vector<PyMethodDef> table;
    if (table.empty()) {
        for (PyMethodDef *area : {inspection_methods, engine_search_methods, timetable_methods, osm_methods, street_methods, height_methods})
            for (PyMethodDef *m = area; m->ml_name; ++m) table.push_back(*m);
        table.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    }
    if (!rt::wrapper_type()) return nullptr;
    PyObject *m = rt::module_create("_engine", table.data());
    if (!m) return nullptr;
    // The same descriptors as _vialto: joined by name, they are _vialto's, class records included.
    static rt::ModuleInfo *info = vialto_module_info();
    rt::module_join(info);
    return m;
}
