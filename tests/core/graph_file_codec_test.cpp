// The direct graph file reader and writer against the archive library's own, on seeded random
// networks and on damaged copies of their files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "graph_archive.h"

namespace {

std::size_t const cap = 1 << 16;  // damaged node counts must not take the memory

std::string days_of(std::mt19937 &rng) {
    std::string s(128, '0');
    for (char &c : s)
        if (rng() % 3 == 0)
            c = '1';
    return s;
}

float value(std::mt19937 &rng) {
    switch (rng() % 8) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return -0.0f;
    case 2:
        return std::numeric_limits<float>::infinity();
    default:
        return static_cast<float>(static_cast<int>(rng() % 20000) - 10000) / 8;
    }
}

// Loops, parallel edges, isolated nodes, constant edges holding ignored runs, NaN attributes,
// runs in and out of start order.
Graph_t random_network(std::mt19937 &rng, int nodes, int edges, int max_runs) {
    Graph g(nodes);
    for (int i = 0; i < edges && nodes > 0; ++i) {
        Edge e;
        e.distance = value(rng);
        e.elevation = value(rng);
        e.mode_change = value(rng);
        e.cost = value(rng);
        e.line_change = value(rng);
        e.co2 = value(rng);
        e.duration.const_duration = static_cast<int>(rng() % 5) - 2;
        int const runs = max_runs ? static_cast<int>(rng() % (max_runs + 1)) : 0;
        for (int k = 0; k < runs; ++k) {
            float const start = rng() % 2 ? 10.0f * k : static_cast<float>(rng() % 1000);
            e.duration.append(start, start + 1 + static_cast<float>(rng() % 100), days_of(rng));
        }
        g.add_edge(static_cast<int>(rng() % nodes), static_cast<int>(rng() % nodes), e);
    }
    return g.g;
}

// Whether the direct decoding takes the file on its own.
bool read_directly(std::string const &bytes) {
    std::istringstream is(bytes, std::ios::binary);
    Graph_t g;
    return read_graph_direct(g, *is.rdbuf(), cap);
}

bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every stored field, bit for bit, and what the loaders learnt about the order of the runs.
void expect_same(Graph_t const &want, Graph_t const &got) {
    ASSERT_EQ(boost::num_vertices(want), boost::num_vertices(got));
    for (std::size_t u = 0; u < boost::num_vertices(want); ++u) {
        auto [wi, we] = boost::out_edges(u, want);
        auto [gi, ge] = boost::out_edges(u, got);
        ASSERT_EQ(std::distance(wi, we), std::distance(gi, ge)) << "node " << u;
        for (; wi != we; ++wi, ++gi) {
            Edge const &w = want[*wi], &o = got[*gi];
            ASSERT_EQ(boost::target(*wi, want), boost::target(*gi, got));
            for (auto f : {&Edge::distance, &Edge::elevation, &Edge::mode_change, &Edge::cost,
                           &Edge::line_change, &Edge::co2})
                ASSERT_TRUE(same_float(w.*f, o.*f)) << "node " << u;
            ASSERT_EQ(w.duration.const_duration, o.duration.const_duration);
            ASSERT_EQ(w.duration.run_order, o.duration.run_order);
            ASSERT_EQ(w.duration.timetable.size(), o.duration.timetable.size());
            for (std::size_t k = 0; k < w.duration.timetable.size(); ++k) {
                Time const &a = w.duration.timetable[k], &b = o.duration.timetable[k];
                ASSERT_TRUE(same_float(a.get<0>(), b.get<0>()) && same_float(a.get<1>(), b.get<1>()));
                ASSERT_EQ(a.get<2>(), b.get<2>());
            }
        }
    }
}

std::string written(Graph_t const &g) {
    std::ostringstream os(std::ios::binary);
    write_graph(g, os);
    return os.str();
}

std::string written_by_archive(Graph_t const &g) {
    std::ostringstream os(std::ios::binary);
    write_graph_archive(g, os);
    return os.str();
}

// A stream that cannot seek and hands out its bytes a few at a time, as a pipe does.
class Pipe : public std::streambuf {
public:
    explicit Pipe(std::string bytes) : bytes(std::move(bytes)) {}

protected:
    int_type underflow() override {
        if (at >= bytes.size())
            return traits_type::eof();
        std::size_t const n = std::min<std::size_t>(7, bytes.size() - at);
        setg(&bytes[at], &bytes[at], &bytes[at] + n);
        at += n;
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string bytes;
    std::size_t at = 0;
};

// How one read ended: the exception's type, code and text, and the graph it left.
struct Outcome {
    std::string error;
    Graph_t g;
};

Graph_t start_graph() {
    Graph g(2);
    g.add_edge(0, 1, Edge());
    return g.g;
}

std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (boost::archive::archive_exception const &x) {
        return "archive " + std::to_string(x.code) + " " + x.what();
    } catch (std::exception const &x) {
        return std::string(typeid(x).name()) + " " + x.what();
    }
}

template <class Read>
Outcome outcome(Read read) {
    Outcome o{"", start_graph()};
    try {
        read(o.g);
    } catch (...) {
        o.error = describe(std::current_exception());
    }
    return o;
}


Outcome direct(std::string const &bytes) {
    return outcome([&](Graph_t &g) {
        std::istringstream is(bytes, std::ios::binary);
        read_graph(g, is, cap);
    });
}

Outcome through_pipe(std::string const &bytes) {
    return outcome([&](Graph_t &g) {
        Pipe p(bytes);
        read_graph(g, p, cap);
    });
}

Outcome by_archive(std::string const &bytes) {
    return outcome([&](Graph_t &g) {
        std::istringstream is(bytes, std::ios::binary);
        read_graph_archive(g, is, cap);
    });
}

void expect_same_outcome(Outcome const &want, Outcome const &got) {
    EXPECT_EQ(want.error, got.error);
    expect_same(want.g, got.g);
}

TEST(GraphFileCodec, WriterBytesAndReadNetworksMatchTheArchiveLibrary) {
    std::mt19937 rng(1234);
    struct Shape { int nodes, edges, runs; } const shapes[] = {
        {0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {1, 3, 0}, {4, 12, 0}, {6, 20, 3}, {30, 200, 6}, {3, 5, 40},
    };
    for (Shape const &s : shapes) {
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE(std::to_string(s.nodes) + " nodes, trial " + std::to_string(trial));
            Graph_t const g = random_network(rng, s.nodes, s.edges, s.runs);
            std::string const bytes = written(g);
            ASSERT_EQ(written_by_archive(g), bytes);
            EXPECT_TRUE(read_directly(bytes));
            Outcome const want = by_archive(bytes);
            ASSERT_EQ("", want.error);
            expect_same_outcome(want, direct(bytes));
            expect_same_outcome(want, through_pipe(bytes));
        }
    }
}

// Files larger than the reader's chunks, whole and cut at places that fall inside a run.
TEST(GraphFileCodec, FilesLongerThanOneChunkReadAlikeWholeAndCut) {
    std::mt19937 rng(99);
    Graph_t const g = random_network(rng, 300, 3000, 12);
    std::string const bytes = written(g);
    ASSERT_GT(bytes.size(), std::size_t(2) << 20);
    for (std::size_t size : {bytes.size(), bytes.size() - 1, (std::size_t(1) << 20) + 3,
                             bytes.size() / 2 + 77}) {
        SCOPED_TRACE(size);
        std::string const part = bytes.substr(0, size);
        EXPECT_EQ(size == bytes.size(), read_directly(part));
        Outcome const want = by_archive(part);
        expect_same_outcome(want, direct(part));
        expect_same_outcome(want, through_pipe(part));
    }
}

// A stream holding two files: each read ends just after its graph, as the library's does.
TEST(GraphFileCodec, AReadEndsJustAfterItsGraph) {
    std::mt19937 rng(5);
    Graph_t const a = random_network(rng, 40, 300, 4), b = random_network(rng, 7, 20, 2);
    std::string const both = written(a) + written(b) + "tail";
    for (bool library : {false, true}) {
        std::istringstream is(both, std::ios::binary);
        Graph_t first, second;
        if (library) {
            read_graph_archive(first, is);
            read_graph_archive(second, is);
        } else {
            read_graph(first, is);
            read_graph(second, is);
        }
        std::string rest;
        is >> rest;
        EXPECT_EQ("tail", rest) << library;
        EXPECT_EQ(written(a), written(first));
        EXPECT_EQ(written(b), written(second));
    }
}

// A services string longer than the reader's first buffer: only its first 128 characters count.
TEST(GraphFileCodec, LongServicesStringsReadAlike) {
    Graph g(2);
    g.public_transport_edge(0, 1, 10, 20, "1101");
    g.public_transport_edge(0, 1, 30, 40, "11");
    std::string const bytes = written(g.g);
    std::string const days = Services(std::string("1101")).to_string();
    std::size_t const at = bytes.find(days);
    ASSERT_NE(std::string::npos, at);
    for (std::size_t extra : {std::size_t(1), std::size_t(70000), std::size_t(300000), std::size_t(2000000)}) {
        for (char fill : {'0', 'x'}) {
            std::string f = bytes;
            f.insert(at + days.size(), std::string(extra, fill));
            std::uint64_t const size = days.size() + extra;
            std::memcpy(&f[at - 8], &size, 8);
            SCOPED_TRACE(std::to_string(extra) + " more of " + fill);
            Outcome const want = by_archive(f);
            ASSERT_EQ("", want.error);
            // Characters after the 128th are not read; a string beyond one chunk is left to the library.
            EXPECT_EQ(extra < 1000000, read_directly(f));
            expect_same_outcome(want, direct(f));
            expect_same_outcome(want, through_pipe(f));
        }
    }
}

// Damaged copies: bytes changed, cut, dropped or repeated; every outcome must be the library's.
TEST(GraphFileCodec, DamagedFilesEndExactlyAsWithTheArchiveLibrary) {
    std::mt19937 rng(4242);
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(written(random_network(rng, 1 + i, 3 * i, i % 3 ? 2 : 0)));
    int failures = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::string f = files[trial % files.size()];
        std::size_t const at = rng() % f.size();
        switch (rng() % 5) {
        case 0:  // one byte: small values and flips matter most in counts and preambles
            f[at] = static_cast<char>(rng() % 4 == 0 ? rng() % 256 : rng() % 3);
            break;
        case 1:
            f[at] = static_cast<char>(f[at] ^ (1 << (rng() % 8)));
            break;
        case 2:
            f.resize(at);
            break;
        case 3:
            f.erase(at, 1 + rng() % 8);
            break;
        default:
            f.insert(at, f.substr(at, 1 + rng() % 8));
            break;
        }
        Outcome const want = by_archive(f);
        failures += !want.error.empty();
        SCOPED_TRACE("trial " + std::to_string(trial));
        expect_same_outcome(want, direct(f));
        if (trial % 10 == 0)
            expect_same_outcome(want, through_pipe(f));
        if (HasFailure())
            break;
    }
    EXPECT_GT(failures, 1000);  // most damage must actually be seen
}

}  // namespace
