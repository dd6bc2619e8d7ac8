// _vialto_peer: a second module built from the same runtime, used by the tests of the shared registry.
#include "runtime/convert.h"
#include "runtime/object.h"
#include "runtime/types.h"

namespace {

rt::TypeInfo types[] = {
    {"_p_Edge", "Edge *", nullptr, nullptr, 0},
    {"_p_Peer", "Peer *", nullptr, nullptr, 0},
};
rt::CastEntry self_casts[] = {{&types[0], nullptr, nullptr, nullptr}, {&types[1], nullptr, nullptr, nullptr}};
rt::CastEntry *edge_casts[] = {&self_casts[0], nullptr};
rt::CastEntry *peer_casts[] = {&self_casts[1], nullptr};
rt::CastEntry **initial[] = {edge_casts, peer_casts};
rt::TypeInfo *type_pointers[] = {&types[0], &types[1]};
rt::ModuleInfo info = {type_pointers, 2, nullptr, initial, nullptr};

// The descriptor of a type name given as text; null when it is not text or not known.
rt::TypeInfo *query(PyObject *name) {
    const char *text;
    Py_ssize_t size;
    return rt::text_bytes(name, &text, &size) ? rt::type_query(text) : nullptr;
}

rt::TypeInfo *named(PyObject *name) {
    rt::TypeInfo *t = query(name);
    if (!t) PyErr_SetString(PyExc_LookupError, "unknown type");
    return t;
}

// wrap(address, type name, flags): a result object made by this module (flags: 1 own, 2 bare).
PyObject *wrap(PyObject *, PyObject *args) {
    PyObject *address, *name;
    int flags;
    if (!PyArg_ParseTuple(args, "OOi:wrap", &address, &name, &flags)) return nullptr;
    void *p = PyLong_AsVoidPtr(address);
    rt::TypeInfo *t = named(name);
    if (PyErr_Occurred()) return nullptr;
    return rt::make_result(p, t, flags);
}

// descriptor(name): (mangled name, descriptor address) as found through the ring, or None.
PyObject *descriptor(PyObject *, PyObject *name) {
    rt::TypeInfo *t = query(name);
    if (!t) return rt::none();
    return Py_BuildValue("(sN)", t->name, PyLong_FromVoidPtr(t));
}

// register(name, class): installs a class record on the named type.
PyObject *register_named(PyObject *, PyObject *args) {
    PyObject *name, *klass;
    if (!PyArg_ParseTuple(args, "OO:register", &name, &klass)) return nullptr;
    rt::TypeInfo *t = named(name);
    if (!t) return nullptr;
    PyObject *one = PyTuple_Pack(1, klass);
    PyObject *r = one ? rt::register_class(one, t) : nullptr;
    Py_XDECREF(one);
    return r;
}

// address(obj, name): the pointer conversion of this module (TypeError text on failure).
PyObject *address(PyObject *, PyObject *args) {
    PyObject *obj, *name;
    if (!PyArg_ParseTuple(args, "OO:address", &obj, &name)) return nullptr;
    rt::TypeInfo *t = named(name);
    if (!t) return nullptr;
    void *p;
    int code = rt::to_ptr(obj, &p, t);
    if (code != rt::OK) return rt::fail(code, "address", 1, rt::display_name(t));
    return PyLong_FromVoidPtr(p);
}

// size(obj): the unsigned size conversion, as a binding function argument of type 'size_t'.
PyObject *size(PyObject *, PyObject *args) {
    rt::Args a(args, "O:size");
    unsigned n;
    if (!a || !a.get(0, n, "size_t")) return nullptr;
    return rt::from_size(n);
}

// set_attribute(obj, name[, value]): what PyObject_SetAttr gives a C caller (without a value it
// deletes), with the error it leaves: (status, exception type or None, message or None).
PyObject *set_attribute(PyObject *, PyObject *args) {
    PyObject *obj, *name, *value = nullptr;
    if (!PyArg_ParseTuple(args, "OO|O:set_attribute", &obj, &name, &value)) return nullptr;
    int status = PyObject_SetAttr(obj, name, value);
    PyObject *type = nullptr, *error = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &error, &trace);
    PyErr_NormalizeException(&type, &error, &trace);
    PyObject *message = error ? PyObject_Str(error) : nullptr;
    PyObject *r = Py_BuildValue("(iOO)", status, type ? type : Py_None, message ? message : Py_None);
    Py_XDECREF(type);
    Py_XDECREF(error);
    Py_XDECREF(trace);
    Py_XDECREF(message);
    return r;
}

PyMethodDef methods[] = {
    {"size", size, METH_VARARGS, nullptr},
    {"set_attribute", set_attribute, METH_VARARGS, nullptr},
    {"wrap", wrap, METH_VARARGS, nullptr},
    {"descriptor", descriptor, METH_O, nullptr},
    {"register", register_named, METH_VARARGS, nullptr},
    {"address", address, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

RT_MODULE_ENTRY(_vialto_peer) {
    if (!rt::wrapper_type()) return nullptr;
    PyObject *m = rt::module_create("_vialto_peer", methods);
    if (m) rt::module_join(&info);
    return m;
}
