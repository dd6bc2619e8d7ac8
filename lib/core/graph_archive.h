// Stream forms of the graph file reader and writer, shared by Graph::save/load, the fuzzer and tests.
#pragma once

#include <cstddef>
#include <iosfwd>

#include "graph.h"

// The archive library version written into every graph file; older deployments read it.
const unsigned graph_file_library_version = 7;

// Writes g as a graph file (binary archive, library version 7) to os.
void write_graph(Graph_t const &g, std::ostream &os);

// Appends the network of the graph file in is after the nodes of g. Prints nothing.
// A file claiming more than max_nodes nodes is refused as damaged; Graph::load sets no cap, so
// every file it saved loads again (a count too large for memory is std::bad_alloc).
void read_graph(Graph_t &g, std::istream &is, std::size_t max_nodes = static_cast<std::size_t>(-1));
