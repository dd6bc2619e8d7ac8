// libFuzzer target: arbitrary bytes read as a graph file either load or fail with a graph file
// error, exactly as with the archive library's own reader, from a seekable stream and from a pipe.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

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

// Real loads take any node count; the fuzzer caps it so that a few bytes cannot exhaust memory.
std::size_t const fuzz_max_nodes = 1 << 20;

// A stream that cannot seek, as a pipe.
class Pipe : public std::streambuf {
public:
    explicit Pipe(std::string const &bytes) : bytes(bytes) {
        char *p = &this->bytes[0];
        setg(p, p, p + this->bytes.size());
    }

private:
    std::string bytes;
};

// The error's kind and text, "" for success; anything else escapes and stops the fuzzer.
template <class Read>
std::string outcome(Read read) {
    try {
        read();
    } catch (boost::archive::archive_exception const &e) {
        return "archive " + std::to_string(e.code) + " " + e.what();
    } catch (std::ios_base::failure const &e) {
        return std::string("ios ") + e.what();
    } catch (std::invalid_argument const &e) {
        return std::string("invalid ") + e.what();
    }
    return "";
}

std::string bytes_of(Graph_t const &g) {
    std::ostringstream os(std::ios_base::out | std::ios_base::binary);
    write_graph(g, os);
    return os.str();
}

std::string archive_bytes_of(Graph_t const &g) {
    std::ostringstream os(std::ios_base::out | std::ios_base::binary);
    write_graph_archive(g, os);
    return os.str();
}

// Same nodes, edges and stored fields (bit for bit), as far as the file can tell them apart.
bool same(Graph_t const &a, Graph_t const &b) {
    if (boost::num_vertices(a) != boost::num_vertices(b) || count_edges(a) != count_edges(b))
        return false;
    return bytes_of(a) == bytes_of(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const *data, std::size_t size) {
    std::string const bytes(reinterpret_cast<char const *>(data), size);
    Graph_t g, reference, piped;
    std::string const got = outcome([&] {
        std::istringstream is(bytes, std::ios_base::in | std::ios_base::binary);
        read_graph(g, is, fuzz_max_nodes);
    });
    std::string const want = outcome([&] {
        std::istringstream is(bytes, std::ios_base::in | std::ios_base::binary);
        read_graph_archive(reference, is, fuzz_max_nodes);
    });
    std::string const through_pipe = outcome([&] {
        Pipe p(bytes);
        read_graph(piped, p, fuzz_max_nodes);
    });
    check_consistent(g);
    if (got != want || through_pipe != want || !same(g, reference) || !same(piped, reference))
        std::abort();
    if (got.empty()) {
        // What we loaded must come back through our writer and reader unchanged, in the bytes
        // the archive library's writer gives.
        std::string const saved = bytes_of(g);
        if (saved != archive_bytes_of(g))
            std::abort();
        std::istringstream again(saved, std::ios_base::in | std::ios_base::binary);
        Graph_t h;
        read_graph(h, again, fuzz_max_nodes);
        if (!same(h, g))
            std::abort();
    }
    return 0;
}
