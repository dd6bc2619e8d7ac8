// Copying a whole adjacency structure, kept apart because GCC 12 warns falsely inside Boost's copy code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "graph.h"

void copy_structure(Graph_t &to, Graph_t const &from) { to = from; }
