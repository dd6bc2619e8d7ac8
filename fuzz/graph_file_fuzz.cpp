// libFuzzer target: arbitrary bytes read as a graph file either load or fail with a graph file error.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/archive/archive_exception.hpp>

#include "graph_archive.h"

namespace {

// Every edge must point at an existing node, whether the load succeeded or not.
void check_consistent(Graph_t const &g) {
    for (std::size_t u = 0, n = boost::num_vertices(g); u < n; ++u)
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei)
            if (boost::target(*ei, g) >= n)
                std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const *data, std::size_t size) {
    std::istringstream is(std::string(reinterpret_cast<char const *>(data), size),
                          std::ios_base::in | std::ios_base::binary);
    Graph_t g;
    bool loaded = false;
    try {
        read_graph(g, is);
        loaded = true;
    } catch (boost::archive::archive_exception const &) {
    } catch (std::ios_base::failure const &) {
    } catch (std::invalid_argument const &) {
    }
    check_consistent(g);
    if (loaded) {
        // What we loaded must survive our own writer and reader unchanged in size.
        std::ostringstream os(std::ios_base::out | std::ios_base::binary);
        write_graph(g, os);
        std::istringstream again(os.str(), std::ios_base::in | std::ios_base::binary);
        Graph_t h;
        read_graph(h, again);
        if (boost::num_vertices(h) != boost::num_vertices(g) || count_edges(h) != count_edges(g))
            std::abort();
    }
    return 0;
}
