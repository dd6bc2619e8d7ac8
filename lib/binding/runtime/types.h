// Type descriptors, cast lists, class records and the registry ring shared by every module of this runtime.
#pragma once

#include <cstddef>

#include "python.h"

namespace rt {

struct TypeInfo;

// One accepted source type of a descriptor; convert adjusts the address (none in this module).
struct CastEntry {
    TypeInfo *type;
    void *(*convert)(void *);
    CastEntry *next;
    CastEntry *prev;
};

// What <Class>_swigregister installs on a type: how to make instances and how to destroy objects.
struct ClassRecord {
    PyObject *klass;       // one reference
    PyObject *maker;       // new-style: klass.__new__; classic: null
    PyObject *maker_args;  // (klass,), new-style only
    PyObject *destroy;     // klass.__swig_destroy__ or null
    int destroy_fresh;     // 1: destroy is called with a fresh non-owning wrapper in a tuple
};

struct TypeInfo {
    const char *name;  // mangled name, e.g. "_p_Graph"; the registry key
    const char *str;   // "|"-separated names, the last one displayed; null: the mangled name serves
    CastEntry *cast;   // head of the cast list (the type itself is one entry)
    ClassRecord *clientdata;
    int owndata;  // 1 when clientdata was made by a registration in this module
};

// One module's descriptor table, a member of the shared ring. `types` is sorted by mangled name and,
// after joining, points at the descriptors shared with the other modules.
struct ModuleInfo {
    TypeInfo **types;
    std::size_t size;
    ModuleInfo *next;
    CastEntry ***cast_initial;  // per type: null-terminated array of its own cast entries
    void *clientdata;
};

// Joins the ring published as swig_runtime_data4.type_pointer (creating it when missing) and
// resolves this module's descriptors to equally named ones of other modules. Later calls for the
// same module do nothing.
void module_join(ModuleInfo *module);

// True once the registry was released at interpreter shutdown.
bool registry_released();

// The module that called module_join in this shared object.
ModuleInfo *this_module();

// Descriptor number i of this module's table (after joining).
inline TypeInfo *type_at(std::size_t i) { return this_module()->types[i]; }

// Finds a descriptor by mangled name, then by any "|"-separated name (blanks ignored), through every
// module of the ring; results are cached per name. Null when unknown.
TypeInfo *type_query(const char *name);

// The display name: the last "|"-separated part of str, else the mangled name.
const char *display_name(TypeInfo const *t);

// The cast entry of `to` that accepts `from` (by identity or mangled name), moved to the front of the
// list; null when `from` is not accepted.
CastEntry *cast_check(TypeInfo *from, TypeInfo *to);

// The body of every <Class>_swigregister: args is the one-class tuple ("O:swigregister").
PyObject *register_class(PyObject *args, TypeInfo *t);

}  // namespace rt
