// Stream forms of the graph file reader and writer, shared by Graph::save/load, the fuzzer and tests.
#pragma once

#include <iosfwd>

#include "graph.h"

// The archive library version written into every graph file; older deployments read it.
const unsigned graph_file_library_version = 7;

// Writes g as a graph file (binary archive, library version 7) to os.
void write_graph(Graph_t const &g, std::ostream &os);

// Appends the network of the graph file in is after the nodes of g. Prints nothing.
void read_graph(Graph_t &g, std::istream &is);
