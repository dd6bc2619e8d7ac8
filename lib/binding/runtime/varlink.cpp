// The "swigvarlink" type: every attribute of the object is a variable entry, nothing else.
#include "varlink.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace rt {

namespace {

// Attribute access on a link object is a linear search by name through a singly linked list of Var
// nodes, and the match hands over to that node's get or set function. varlink_new makes the object
// with an empty list, varlink_add puts nodes in front, and vl_dealloc frees them with the object.
// The one static type object is filled in on first use and serves every link object.
struct Var {
    char *name;
    VarGet get;
    VarSet set;
    Var *next;
};

struct VarLink {
    PyObject_HEAD
    Var *vars;
};

VarLink *link_of(PyObject *o) { return reinterpret_cast<VarLink *>(o); }

Var *find(PyObject *o, const char *name) {
    for (Var *v = link_of(o)->vars; v; v = v->next)
        if (std::strcmp(v->name, name) == 0) return v;
    return nullptr;
}

PyObject *unknown(PyObject *type = PyExc_NameError) {
    PyErr_SetString(type, "Unknown C global variable");
    return nullptr;
}

// Python 3 probes special names (__class__ for isinstance, __wrapped__, __reduce_ex__, ...) and lets only
// AttributeError pass, where Python 2 swallowed any error: there those names raise AttributeError.
PyObject *special_unknown(const char *name) {
    std::size_t n = std::strlen(name);
    // The length test keeps n - 2 within the name and asks for at least one character between the
    // underscores: "__a__" (n = 5) is special, "____" (n = 4) is not.
    bool special = n > 4 && name[0] == '_' && name[1] == '_' && name[n - 1] == '_' && name[n - 2] == '_';
    return unknown(python3 && special ? PyExc_AttributeError : PyExc_NameError);
}

PyObject *vl_getattr(PyObject *o, char *name) {
    Var *v = find(o, name);
    if (!v) return special_unknown(name);
    PyObject *r = v->get();
    // Returning null with no exception set would be a SystemError in the interpreter, so a silent
    // getter failure becomes NameError.
    if (!r && !PyErr_Occurred()) return unknown();
    return r;
}

// -1 on failure, as the C API has it: Python 3.13's delattr takes any other value for success.
int vl_setattr(PyObject *o, char *name, PyObject *value) {
    Var *v = find(o, name);
    if (!v) return unknown(), -1;
    if (v->set(value) == 0) return 0;
    // An exception raised by the setter is kept, such as the AttributeError of set_invalid_node,
    // whose result 1 becomes -1 here.
    if (!PyErr_Occurred()) unknown();
    return -1;
}

// Follows list order: adding a, then b gives "(b, a)"; an empty list gives "()".
std::string names(PyObject *o) {
    std::string s = "(";
    for (Var *v = link_of(o)->vars; v; v = v->next) {
        s += v->name;
        if (v->next) s += ", ";
    }
    return s + ")";
}

PyObject *vl_repr(PyObject *) { return text_from_string("<Swig global variables>"); }

// The handler covers the whole body because a C++ exception must not unwind into the interpreter's
// C frames.
PyObject *vl_str(PyObject *o) try {
    return text_from_string(names(o).c_str());
} catch (std::bad_alloc const &) {
    return PyErr_NoMemory();
}

int vl_print(PyObject *o, FILE *fp, int) try {
    std::fprintf(fp, "Swig global variables %s\n", names(o).c_str());
    return 0;
} catch (std::bad_alloc const &) {
    PyErr_NoMemory();
    return -1;
}

void vl_dealloc(PyObject *o) {
    for (Var *v = link_of(o)->vars; v;) {
        Var *n = v->next;
        delete[] v->name;
        delete v;
        v = n;
    }
    PyObject_Del(o);
}

PyTypeObject vl_type;

PyTypeObject *varlink_type() {
    static bool ready = false;
    if (ready) return &vl_type;
    begin_type(vl_type, "swigvarlink", sizeof(VarLink));
    vl_type.tp_dealloc = vl_dealloc;
    set_print(vl_type, vl_print);
    vl_type.tp_getattr = vl_getattr;
    vl_type.tp_setattr = vl_setattr;
    vl_type.tp_repr = vl_repr;
    vl_type.tp_str = vl_str;
    vl_type.tp_doc = "Swig var link object";
    if (PyType_Ready(&vl_type) < 0) return nullptr;
    // Set only after PyType_Ready succeeds, so a failed attempt is repeated on the next call.
    ready = true;
    return &vl_type;
}

}  // namespace

PyObject *varlink_new() {
    PyTypeObject *t = varlink_type();
    if (!t) return nullptr;
    VarLink *l = PyObject_New(VarLink, t);
    // PyObject_New leaves the fields after the header uninitialised, and find and vl_dealloc walk
    // the list until null.
    if (l) l->vars = nullptr;
    return reinterpret_cast<PyObject *>(l);
}

void varlink_add(PyObject *link, const char *name, VarGet get, VarSet set) {
    Var *v = new (std::nothrow) Var;
    std::size_t n = std::strlen(name);
    char *copy = v ? new (std::nothrow) char[n + 1] : nullptr;
    if (!copy) {  // only at initialisation: the variable is simply missing
        delete v;
        return;
    }
    v->name = copy;
    std::memcpy(v->name, name, n + 1);
    v->get = get;
    v->set = set;
    // A repeated name hides the older entry, since find starts at the head, yet names lists both.
    v->next = link_of(link)->vars;
    link_of(link)->vars = v;
}

}  // namespace rt
