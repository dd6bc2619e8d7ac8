// The global-variable link object "swigvarlink": attribute access routed to per-variable functions.
#pragma once

#include "python.h"

namespace rt {

typedef PyObject *(*VarGet)();          // new reference, or null with an exception
typedef int (*VarSet)(PyObject *value); // value null for deletion; 0 ok, 1 failed

// A new, empty link object.
PyObject *varlink_new();

// Adds a variable at the head of the list (newest first); the name is copied.
void varlink_add(PyObject *link, const char *name, VarGet get, VarSet set);

}  // namespace rt
