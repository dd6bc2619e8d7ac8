// The differences between the Python 2.7 and Python 3 C APIs, hidden behind one set of names.
#pragma once

#include <Python.h>

#include <climits>
#include <cstdio>

#if PY_MAJOR_VERSION >= 3
#define RT_PY3 1
#else
#define RT_PY3 0
#endif

namespace rt {

// --- Integers: Python 2 has a machine-word int beside the unbounded long; Python 3 has only the latter. ---

constexpr bool python3 = RT_PY3 != 0;

#if RT_PY3
inline bool is_word_int(PyObject *) { return false; }
inline long word_int_value(PyObject *) { return 0; }
inline PyObject *int_from_long(long v) { return PyLong_FromLong(v); }
inline PyObject *int_from_ssize(Py_ssize_t v) { return PyLong_FromSsize_t(v); }
#else
inline bool is_word_int(PyObject *o) { return PyInt_Check(o); }
inline long word_int_value(PyObject *o) { return PyInt_AS_LONG(o); }
inline PyObject *int_from_long(long v) { return PyInt_FromLong(v); }
inline PyObject *int_from_ssize(Py_ssize_t v) { return PyInt_FromSsize_t(v); }
#endif

// A size result: Python 2 gives a long only above the signed int range.
inline PyObject *int_from_size(std::size_t v) {
    if (python3 || v > static_cast<std::size_t>(INT_MAX)) return PyLong_FromSize_t(v);
    return int_from_long(static_cast<long>(v));
}

// --- Text: Python 2's str is bytes; Python 3 passes str on as UTF-8 and bytes as they are. ---

// True for the objects a text argument takes (None aside). *data and *size are set when the text
// has bytes; false with no exception pending for a str that has no UTF-8 form.
inline bool text_bytes(PyObject *o, const char **data, Py_ssize_t *size) {
#if RT_PY3
    if (PyBytes_Check(o)) {
        *data = PyBytes_AS_STRING(o);
        *size = PyBytes_GET_SIZE(o);
        return true;
    }
    if (PyUnicode_Check(o)) {
        *data = PyUnicode_AsUTF8AndSize(o, size);  // cached in the object: a second call is cheap
        if (*data) return true;
        PyErr_Clear();
    }
    return false;
#else
    if (!PyString_Check(o)) return false;
    *data = PyString_AS_STRING(o);
    *size = PyString_GET_SIZE(o);
    return true;
#endif
}

#if RT_PY3
inline PyObject *text_from_string(const char *s) { return PyUnicode_FromString(s); }
inline PyObject *intern_text(const char *s) { return PyUnicode_InternFromString(s); }
inline const char *text_utf8(PyObject *o) { return PyUnicode_AsUTF8(o); }
inline void text_append(PyObject **left, PyObject *right) { PyUnicode_AppendAndDel(left, right); }
#define RT_TEXT_FORMAT PyUnicode_FromFormat
// A file name's bytes as the interpreter's own file errors give it.
inline PyObject *file_name(const char *s, Py_ssize_t n) { return PyUnicode_DecodeFSDefaultAndSize(s, n); }
#else
inline PyObject *text_from_string(const char *s) { return PyString_FromString(s); }
inline PyObject *intern_text(const char *s) { return PyString_InternFromString(s); }
inline const char *text_utf8(PyObject *o) { return PyString_AsString(o); }
inline void text_append(PyObject **left, PyObject *right) { PyString_ConcatAndDel(left, right); }
#define RT_TEXT_FORMAT PyString_FromFormat
inline PyObject *file_name(const char *s, Py_ssize_t n) { return PyString_FromStringAndSize(s, n); }
#endif

// --- Buffers: Python 2's old buffer calls against Python 3's buffer protocol. ---

// An object's bytes, readable while this lives (Python 3 keeps the object from resizing meanwhile).
class Read_buffer {
public:
    Read_buffer() = default;
    Read_buffer(Read_buffer const &) = delete;
    Read_buffer &operator=(Read_buffer const &) = delete;
#if RT_PY3
    ~Read_buffer() {
        if (held_) PyBuffer_Release(&view_);
    }
    bool get(PyObject *o) {
        if (held_) PyBuffer_Release(&view_);
        held_ = false;
        if (PyObject_GetBuffer(o, &view_, PyBUF_SIMPLE) < 0) return false;
        held_ = true;
        data = view_.buf;
        size = view_.len;
        return true;
    }
#else
    bool get(PyObject *o) { return PyObject_AsReadBuffer(o, &data, &size) == 0; }
#endif
    void const *data = nullptr;
    Py_ssize_t size = 0;

private:
#if RT_PY3
    Py_buffer view_{};
    bool held_ = false;
#endif
};

// A read-only object over n bytes at p, which must outlive it.
#if RT_PY3
inline PyObject *memory_view(char *p, Py_ssize_t n) { return PyMemoryView_FromMemory(p, n, PyBUF_READ); }
#define RT_ARRAY_FROM_BYTES "frombytes"
#else
inline PyObject *memory_view(char *p, Py_ssize_t n) { return PyBuffer_FromMemory(p, n); }
#define RT_ARRAY_FROM_BYTES "fromstring"
#endif

// --- Classic classes and instances exist only in Python 2. ---

#if RT_PY3
inline bool is_classic_class(PyObject *) { return false; }
inline bool is_classic_instance(PyObject *) { return false; }
inline PyObject *classic_lookup(PyObject *, PyObject *) { return nullptr; }
inline PyObject *classic_new_raw(PyObject *, PyObject *) { return nullptr; }
#else
inline bool is_classic_class(PyObject *o) { return PyClass_Check(o); }
inline bool is_classic_instance(PyObject *o) { return PyInstance_Check(o); }
inline PyObject *classic_lookup(PyObject *inst, PyObject *name) { return _PyInstance_Lookup(inst, name); }
inline PyObject *classic_new_raw(PyObject *klass, PyObject *dict) { return PyInstance_NewRaw(klass, dict); }
#endif

// The dictionary slot of a freshly made instance, when its dictionary is not yet created (null
// otherwise). Python 3.11 keeps the attributes of a plain instance outside any dictionary until one is
// asked for, so there an empty dictionary made on that request counts as not yet created.
inline PyObject **fresh_dict_slot(PyObject *inst) {
    PyObject **slot = _PyObject_GetDictPtr(inst);
    if (!slot) return nullptr;
    if (!*slot) return slot;
    return python3 && PyDict_CheckExact(*slot) && PyDict_Size(*slot) == 0 ? slot : nullptr;
}

// --- Opaque pointer objects with a release action: PyCObject in Python 2, a capsule in Python 3. ---

#if RT_PY3
namespace detail {
constexpr const char opaque_name[] = "swig_runtime_data4.type_pointer";
inline void opaque_release(PyObject *capsule) {
    auto release = reinterpret_cast<void (*)(void *)>(PyCapsule_GetContext(capsule));
    if (release) release(PyCapsule_GetPointer(capsule, opaque_name));
}
}  // namespace detail
inline PyObject *opaque_new(void *p, void (*release)(void *)) {
    PyObject *c = PyCapsule_New(p, detail::opaque_name, detail::opaque_release);
    if (c) PyCapsule_SetContext(c, reinterpret_cast<void *>(release));
    return c;
}
inline void *opaque_get(PyObject *o) {
    return PyCapsule_IsValid(o, detail::opaque_name) ? PyCapsule_GetPointer(o, detail::opaque_name) : nullptr;
}
#else
inline PyObject *opaque_new(void *p, void (*release)(void *)) { return PyCObject_FromVoidPtr(p, release); }
inline void *opaque_get(PyObject *o) { return PyCObject_Check(o) ? PyCObject_AsVoidPtr(o) : nullptr; }
#endif

// --- Modules. ---

// Creates the extension module `name` (API version 1013 on Python 2); a new reference, or null.
// Python 3 keeps the module's definition for the life of the process, as it requires.
inline PyObject *module_create(const char *name, PyMethodDef *methods) {
#if RT_PY3
    PyModuleDef *def = new PyModuleDef{PyModuleDef_HEAD_INIT, name, nullptr, -1, methods,
                                       nullptr, nullptr, nullptr, nullptr};
    return PyModule_Create(def);
#else
    PyObject *m = Py_InitModule4(name, methods, nullptr, nullptr, 1013);
    Py_XINCREF(m);
    return m;
#endif
}

// Creates the function-less module `name` and enters it into sys.modules; borrowed, or null.
inline PyObject *module_add(const char *name) {
#if RT_PY3
    return PyImport_AddModule(name);
#else
    static PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};
    return Py_InitModule4(name, no_methods, nullptr, nullptr, PYTHON_API_VERSION);
#endif
}

// The entry point of extension module `name`: init<name> on Python 2, PyInit_<name> on Python 3.
// The body that follows returns the module as a new reference, or null with an exception set.
//   RT_MODULE_ENTRY(_vialto) { PyObject *m = rt::module_create("_vialto", methods); ...; return m; }
#if RT_PY3
#define RT_MODULE_ENTRY(name)                                                               \
    static PyObject *rt_module_body_##name();                                               \
    extern "C" __attribute__((visibility("default"))) PyObject *PyInit_##name(void) {       \
        return rt_module_body_##name();                                                     \
    }                                                                                       \
    static PyObject *rt_module_body_##name()
#else
#define RT_MODULE_ENTRY(name)                                                               \
    static PyObject *rt_module_body_##name();                                               \
    extern "C" __attribute__((visibility("default"))) void init##name(void) {               \
        Py_XDECREF(rt_module_body_##name());                                                \
    }                                                                                       \
    static PyObject *rt_module_body_##name()
#endif

// --- Type slots that only Python 2 has: set where they exist, dropped on Python 3. ---

typedef int (*print_slot)(PyObject *, FILE *, int);
typedef int (*compare_slot)(PyObject *, PyObject *);

inline void set_print(PyTypeObject &t, print_slot f) {
#if RT_PY3
    (void)t, (void)f;  // print() writes str() on Python 3
#else
    t.tp_print = f;
#endif
}

// The three-way comparison; on Python 3 the type's rich comparison must provide the ordering.
inline void set_compare(PyTypeObject &t, compare_slot f) {
#if RT_PY3
    (void)t, (void)f;
#else
    t.tp_compare = f;
#endif
}

// Numbers of an address: int() (and long(), hex(), oct() on Python 2; __index__ on Python 3, through
// which hex() and oct() reach it there).
inline void set_address_numbers(PyNumberMethods &n, unaryfunc as_int, unaryfunc hex, unaryfunc oct) {
    n.nb_int = as_int;
#if RT_PY3
    n.nb_index = as_int;
    (void)hex, (void)oct;
#else
    n.nb_long = as_int;
    n.nb_hex = hex;
    n.nb_oct = oct;
#endif
}

#if RT_PY3
constexpr long TPFLAGS_CHECKTYPES = 0;  // every Python 3 type takes mixed operands
inline int slice_indices(PyObject *s, Py_ssize_t n, Py_ssize_t *a, Py_ssize_t *b, Py_ssize_t *c) {
    return PySlice_GetIndices(s, n, a, b, c);
}
#else
constexpr long TPFLAGS_CHECKTYPES = Py_TPFLAGS_CHECKTYPES;
inline int slice_indices(PyObject *s, Py_ssize_t n, Py_ssize_t *a, Py_ssize_t *b, Py_ssize_t *c) {
    return PySlice_GetIndices(reinterpret_cast<PySliceObject *>(s), n, a, b, c);
}
#endif

}  // namespace rt
