// The liveness registry: which owned core objects made by this module are still alive.
#pragma once

#include <cstdint>

#include "object.h"

namespace rt {

// Enters a new owned object (address p of type t) and returns its serial; 0 when out of memory.
std::uint64_t live_add(void *p, TypeInfo *t);

// Removes the entry of p when it is a live object of type t (equivalent types count) and w may
// speak for it (w's serial matches, or w carries no serial). True when the caller must destroy p.
bool live_take(SwigPyObject *w, void *p, TypeInfo *t);

// Marks a storage change of the live object p of type t: views made into it before now are dead.
// The type matters: a member at its parent's address (a Path's cost) is not its parent.
void live_touch(void *p, TypeInfo *t);

// The current generation of the live object p (0 when not live).
std::uint32_t live_generation(void *p);

// Joins the registry of the ring's first module (head; the module's own when it is the head), so that
// every module of the ring sees the same owned objects, and adds this module's wrapper type to the
// types whose hidden fields every member reads. Called by module_join.
void live_join(ModuleInfo *head, ModuleInfo *self);

// True for the wrapper type of another module that shares this module's registry.
bool shares_liveness(PyTypeObject *t);

// False when the object behind w has been destroyed or a view's parent is dead or changed.
// Wrappers of modules outside the shared registry, and wrappers without serial or parent, are taken as
// alive.
bool alive(SwigPyObject *w);

}  // namespace rt
