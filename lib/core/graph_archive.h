// Stream forms of the graph file reader and writer, shared by Graph::save/load, the fuzzer and tests.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include <boost/archive/archive_exception.hpp>

#include "graph.h"

// The archive library version written into every graph file; older deployments read it.
const unsigned graph_file_library_version = 7;

// Writes g as a graph file (binary archive, library version 7) to os.
void write_graph(Graph_t const &g, std::ostream &os);
void write_graph(Graph_t const &g, std::streambuf &sb);

// Appends the network of the graph file in is after the nodes of g. Prints nothing.
// A file claiming more than max_nodes nodes is refused as damaged; Graph::load sets no cap, so
// every file it saved loads again (a count too large for memory is std::bad_alloc).
// The layout is decoded directly; anything unusual (a damaged file, tracked objects) is read again
// from the start by read_graph_archive, so that every file gives exactly its result.
void read_graph(Graph_t &g, std::istream &is, std::size_t max_nodes = static_cast<std::size_t>(-1));
void read_graph(Graph_t &g, std::streambuf &sb, std::size_t max_nodes = static_cast<std::size_t>(-1));

// The direct decoding alone: false, with g as it was, where it leaves the file to the archive
// library's reader (which must then read it from its start).
bool read_graph_direct(Graph_t &g, std::streambuf &sb, std::size_t max_nodes);

// The same reader and writer built on the archive library's own archives.
void read_graph_archive(Graph_t &g, std::istream &is,
                        std::size_t max_nodes = static_cast<std::size_t>(-1));
void write_graph_archive(Graph_t const &g, std::ostream &os);

// A graph file that could not be opened, read, written or put in place: the kind is the archive
// library's input or output stream error, and what() names the file, the step and the system's
// reason.
class graph_file_error : public boost::archive::archive_exception {
public:
    graph_file_error(exception_code kind, std::string file, std::string step, int error);
    char const *what() const noexcept override;

    std::string const file;  // as the caller gave it
    std::string const step;  // e.g. "write failed"
    int const error;         // errno

private:
    std::string message;
};
