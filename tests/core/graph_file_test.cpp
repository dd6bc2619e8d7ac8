// Graph file tests: round trips, the byte layout, both archive library versions, damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include "graph.h"
#include "graph_archive.h"

namespace {

using boost::archive::archive_exception;

// A per-process file name; the files are removed when the test process exits.
std::string temp_path(std::string const &name) {
    // A static local is destroyed at normal exit, so the list outlives the tests. A path asked for
    // twice is listed twice, and the second remove just fails, as it does for names that were
    // never created. The process id keeps test processes running side by side apart.
    static struct Files {
        std::vector<std::string> paths;
        ~Files() {
            for (std::string const &p : paths)
                std::remove(p.c_str());
        }
    } files;
    files.paths.push_back(testing::TempDir() + "vialto_" + std::to_string(getpid()) + "_" + name);
    return files.paths.back();
}

void write_file(std::string const &path, std::string const &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(std::string const &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// 128 characters: the leftmost is day 127, the rightmost day 0.
std::string days(std::initializer_list<int> on) {
    std::string s(128, '0');
    // Day d goes to index 127 - d, so days({0, 1, 126, 127}) is "11", then 124 zeros, then "11". d
    // must lie in 0..127, as the index is not checked.
    for (int d : on)
        s[127 - d] = '1';
    return s;
}

// Gives the attributes neighbouring values, so that two fields swapped in the file show up:
// distance 1.5 comes with elevation 2.5, mode_change 3.5, cost 4.5, line_change 5.5 and co2 6.5.
Edge edge(float distance, int constant) {
    Edge e;
    e.distance = distance;
    e.elevation = distance + 1;
    e.mode_change = distance + 2;
    e.cost = distance + 3;
    e.line_change = distance + 4;
    e.co2 = distance + 5;
    e.duration = Duration(static_cast<float>(constant));
    return e;
}

// Isolated nodes (3 and 5), parallel edges, a loop, a constant edge holding ignored runs, and runs
// on days 0 and 127.
Graph sample_graph() {
    Graph g(6);
    g.add_edge(0, 1, edge(1.5f, 7));
    g.add_edge(0, 1, edge(2.5f, 9));
    Edge ignored = edge(3.5f, 4);
    ignored.duration.append(10, 20, days({0, 127}));
    ignored.duration.append(30, 40, "1");
    g.add_edge(1, 2, ignored);
    // The two runs from 2 to 4 share one edge, which is why the load test counts 6 edges after
    // seven calls. The run starting at 50 is added after the one starting at 100.
    g.public_transport_edge(2, 4, 100, 200, days({0}));
    g.public_transport_edge(2, 4, 50, 60, days({127}));
    g.public_transport_edge(4, 0, 300, 400, days({0, 1, 126, 127}));
    g.add_edge(2, 2, edge(-5.0f, 0));
    return g;
}

struct Out {
    int target;
    Edge e;
};

// Out-edge lists of nodes first .. first + count - 1, targets relative to first.
std::vector<std::vector<Out>> out_lists(Graph const &g, std::size_t first, std::size_t count) {
    // Stops at the last node of the graph, so a graph with too few nodes gives a shorter result,
    // and the size check in expect_same_network fails before an index runs past the end. With
    // first = 8, an edge to node 9 is listed with target 1.
    std::vector<std::vector<Out>> lists;
    for (std::size_t u = first; u < first + count && u < boost::num_vertices(g.g); ++u) {
        lists.emplace_back();
        for (auto [ei, ee] = boost::out_edges(u, g.g); ei != ee; ++ei)
            lists.back().push_back({static_cast<int>(boost::target(*ei, g.g) - first), g.g[*ei]});
    }
    return lists;
}

// The nodes of `loaded` from `first` on repeat `saved`, except that cost comes back 0.
void expect_same_network(Graph const &saved, Graph const &loaded, std::size_t first = 0) {
    // Nodes of `loaded` after the compared range are not looked at, so tests check the total
    // through the printed counts. Floats are compared for equality because the file holds their
    // bytes and nothing is rounded. The size checks are ASSERTs, since the loops index both lists
    // with one counter.
    std::size_t const n = boost::num_vertices(saved.g);
    auto const want = out_lists(saved, 0, n), got = out_lists(loaded, first, n);
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t u = 0; u < want.size(); ++u) {
        ASSERT_EQ(want[u].size(), got[u].size()) << "node " << u;
        for (std::size_t i = 0; i < want[u].size(); ++i) {
            Out const &w = want[u][i], &o = got[u][i];
            SCOPED_TRACE("node " + std::to_string(u) + " edge " + std::to_string(i));
            EXPECT_EQ(w.target, o.target);
            EXPECT_EQ(w.e.distance, o.e.distance);
            EXPECT_EQ(w.e.elevation, o.e.elevation);
            EXPECT_EQ(w.e.mode_change, o.e.mode_change);
            EXPECT_EQ(0.0f, o.e.cost);
            EXPECT_EQ(w.e.line_change, o.e.line_change);
            EXPECT_EQ(w.e.co2, o.e.co2);
            EXPECT_EQ(w.e.duration.const_duration, o.e.duration.const_duration);
            ASSERT_EQ(w.e.duration.timetable.size(), o.e.duration.timetable.size());
            for (std::size_t k = 0; k < w.e.duration.timetable.size(); ++k) {
                EXPECT_EQ(boost::get<0>(w.e.duration.timetable[k]), boost::get<0>(o.e.duration.timetable[k]));
                EXPECT_EQ(boost::get<1>(w.e.duration.timetable[k]), boost::get<1>(o.e.duration.timetable[k]));
                EXPECT_EQ(boost::get<2>(w.e.duration.timetable[k]), boost::get<2>(o.e.duration.timetable[k]));
            }
        }
    }
}

// Runs f with std::cout captured, ending the capture even when f throws; returns what f printed and
// what it threw.
std::pair<std::string, std::exception_ptr> run_captured(std::function<void()> const &f) {
    // GetCapturedStdout must follow whatever f does, as GoogleTest aborts on a second
    // CaptureStdout while the first is active. Keeping the exception as an exception_ptr preserves
    // its type until a caller rethrows it.
    testing::internal::CaptureStdout();
    std::exception_ptr error;
    try {
        f();
    } catch (...) {
        error = std::current_exception();
    }
    return {testing::internal::GetCapturedStdout(), error};
}

// What f prints on std::cout; an exception from f goes on to the caller.
std::string printed(std::function<void()> const &f) {
    auto [out, error] = run_captured(f);
    if (error)
        std::rethrow_exception(error);
    return out;
}

// The counts are those of the whole graph after loading, not of the file: a file of 6 nodes loaded
// into a graph of 2 prints 8 nodes.
std::string load_lines(std::string const &file, std::size_t nodes, std::size_t edges) {
    return "Loading graph from file " + file + "\n   " + std::to_string(nodes) + " nodes\n   " +
           std::to_string(edges) + " edges\n";
}

TEST(GraphFile, RoundTripKeepsNetworkOrderAndTimetablesButNotCost) {
    Graph const g = sample_graph();
    std::string const file = temp_path("round_trip.graph");
    g.save(file);
    std::unique_ptr<Graph> loaded;
    EXPECT_EQ(load_lines(file, 6, 6), printed([&] { loaded = std::make_unique<Graph>(file); }));
    EXPECT_EQ(6u, boost::num_vertices(loaded->g));
    expect_same_network(g, *loaded);
}

TEST(GraphFile, EmptyGraphAndLoadingTwiceDoublesTheGraph) {
    std::string const empty = temp_path("empty.graph");
    Graph().save(empty);
    EXPECT_EQ(load_lines(empty, 0, 0), printed([&] { Graph e(empty); }));

    Graph const g = sample_graph();
    std::string const file = temp_path("twice.graph");
    g.save(file);
    Graph twice(2);  // existing nodes keep their indices; the file's network comes after them
    // The first load gives 2 + 6 = 8 nodes, the second 8 + 6 = 14, and the edges go from 6 to 12.
    // The two copies therefore start at nodes 2 and 8, the offsets compared below.
    EXPECT_EQ(load_lines(file, 8, 6) + load_lines(file, 14, 12), printed([&] {
                  twice.load(file);
                  twice.load(file);
              }));
    for (std::size_t u = 0; u < 2; ++u)
        EXPECT_EQ(0u, boost::out_degree(u, twice.g));
    expect_same_network(g, twice, 2);
    expect_same_network(g, twice, 8);
}


// Builds archive bytes field by field, as a library-version-7 writer lays them out.
struct Bytes {
    std::string b;
    std::map<std::string, std::size_t> at;  // named field offsets

    // Appends the value as it lies in memory, so the fixture has the byte order and type sizes of
    // the machine running the test, as its header declares. The type passed sets the field's
    // width: std::uint64_t(0) writes 8 bytes where a plain int would write fewer.
    template <class T>
    Bytes &put(T v) {
        b.append(reinterpret_cast<char const *>(&v), sizeof v);
        return *this;
    }
    // Names the offset of the byte about to be appended, so it must come right before its field.
    // set_at and cut find their places through these names.
    Bytes &mark(std::string const &name) {
        at[name] = b.size();
        return *this;
    }
    Bytes &u8(unsigned v) { return put(static_cast<std::uint8_t>(v)); }
    Bytes &i32(std::int32_t v) { return put(v); }
    Bytes &f32(float v) { return put(v); }
    Bytes &str(std::string const &s) {
        put(static_cast<std::uint64_t>(s.size()));
        b += s;
        return *this;
    }
    // Version 7 class preamble: tracking flag, then the class version in one byte.
    Bytes &preamble() { return u8(0).u8(0); }
};

// Three nodes: 0 -> 1 constant 7, then 0 -> 2 with one run on days 0 and 127; node 2 has no edges.
Bytes v7_fixture(bool two_byte_version = false) {
    // A class preamble appears once, before the first object of that class, so the second edge is
    // plain numbers up to its run, the first Time in the file. The damage cases address bytes
    // through the marks, so moving a mark changes what they hit.
    Bytes f;
    f.str("serialization::archive").mark("version").u8(7);
    // The version field may also take two bytes; 7 fits in the first, low byte, and a zero
    // follows.
    if (two_byte_version)
        f.u8(0);
    f.mark("sizes").u8(sizeof(int)).u8(sizeof(long)).u8(sizeof(float)).u8(sizeof(double)).i32(1);
    f.mark("graph").preamble().mark("V").i32(3).mark("E").i32(2);
    f.preamble().preamble().preamble();  // node property wrapper, no_property, Node
    f.mark("u0").i32(0).mark("v0").i32(1);
    f.preamble().mark("edge").preamble();  // edge property wrapper, Edge (no_property is known)
    f.f32(1.5f).f32(2).f32(3).f32(4).f32(5);
    f.preamble().i32(7);  // Duration
    f.preamble().put(std::uint64_t(0)).put(std::uint32_t(0));  // vector of Time: count, item version
    f.mark("u1").i32(0).mark("v1").i32(2);
    f.f32(6).f32(7).f32(8).f32(9).f32(10).i32(-1);
    f.put(std::uint64_t(1)).put(std::uint32_t(0));
    // A run read from a file is taken as it is, even with its start after its arrival.
    f.mark("time").preamble().f32(250).f32(200).mark("services").str(days({0, 127}));
    return f;
}

// `first` is the number of nodes the graph had before the load. The fourth expected attribute is
// cost, which the file does not hold and which therefore reads 0.
void expect_fixture_network(Graph const &g, std::size_t first) {
    ASSERT_EQ(first + 3, boost::num_vertices(g.g));
    auto const lists = out_lists(g, first, 3);
    ASSERT_EQ(2u, lists[0].size());
    EXPECT_TRUE(lists[1].empty() && lists[2].empty());
    Out const &a = lists[0][0], &b = lists[0][1];
    EXPECT_EQ(1, a.target);
    EXPECT_EQ(2, b.target);
    EXPECT_EQ((std::vector<float>{1.5f, 2, 3, 0, 4, 5}),
              (std::vector<float>{a.e.distance, a.e.elevation, a.e.mode_change, a.e.cost,
                                  a.e.line_change, a.e.co2}));
    EXPECT_EQ(7, a.e.duration.const_duration);
    EXPECT_TRUE(a.e.duration.timetable.empty());
    EXPECT_EQ(10.0f, b.e.co2);
    EXPECT_EQ(-1, b.e.duration.const_duration);
    ASSERT_EQ(1u, b.e.duration.timetable.size());
    EXPECT_EQ(250.0f, boost::get<0>(b.e.duration.timetable[0]));
    // With const_duration -1 the call answers from the runs: asked at 100 on day 0 or 127 it gives
    // the stored arrival 200, although that run starts at 250. Day 1 has no run, so No_traffic is
    // thrown.
    EXPECT_EQ(200.0f, b.e.duration(100, 0));
    EXPECT_EQ(200.0f, b.e.duration(100, 127));
    EXPECT_THROW(b.e.duration(100, 1), No_traffic);
}

TEST(GraphFile, ReadsVersion7FilesInBothHeaderForms) {
    for (bool two_bytes : {false, true}) {
        std::string const file = temp_path("v7.graph");
        write_file(file, v7_fixture(two_bytes).b);
        // One node exists before the load, so a failure to shift indices would show: the file's
        // nodes 0..2 become 1..3 and the total is 4.
        Graph g(1);
        EXPECT_EQ(load_lines(file, 4, 2), printed([&] { g.load(file); }));
        expect_fixture_network(g, 1);
    }
}

// Walks a saved file field by field; any layout change shows up as a failed expectation.
class Walker {
public:
    explicit Walker(std::string bytes) : b(std::move(bytes)) {}

    // Running past the end fails the test but lets the walk go on: v stays zero and pos moves to
    // the end, so later reads fail as well instead of leaving the buffer. memcpy is used because
    // fields may lie at unaligned offsets.
    template <class T>
    T get(char const *what) {
        T v{};
        if (pos + sizeof v > b.size()) {
            ADD_FAILURE() << "file ends before " << what << " at byte " << pos;
            pos = b.size();
            return v;
        }
        std::memcpy(&v, b.data() + pos, sizeof v);
        pos += sizeof v;
        return v;
    }
    std::string str(char const *what) {
        auto const n = get<std::uint64_t>(what);
        // Compares n with the bytes left, because pos + n could wrap for a huge length. The
        // subtraction cannot wrap, as get keeps pos at or below the size.
        if (n > b.size() - pos) {
            ADD_FAILURE() << what << " of " << n << " bytes overruns the file";
            pos = b.size();
            return "";
        }
        std::string s = b.substr(pos, n);
        pos += n;
        return s;
    }
    void preamble(char const *cls) {
        EXPECT_EQ(0, get<std::uint8_t>("tracking")) << cls << " is tracked";
        EXPECT_EQ(0, get<std::uint8_t>("class version")) << cls << " class version";
    }
    bool at_end() const { return pos == b.size(); }
    std::size_t pos = 0;

private:
    std::string b;
};

TEST(GraphFile, SavedBytesFollowTheVersion7Layout) {
    Graph const g = sample_graph();
    std::string const file = temp_path("layout.graph");
    g.save(file);
    Walker w(read_file(file));
    EXPECT_EQ("serialization::archive", w.str("signature"));
    EXPECT_EQ(7, w.get<std::uint8_t>("library version"));
    EXPECT_EQ(sizeof(int), w.get<std::uint8_t>("int size"));
    EXPECT_EQ(sizeof(long), w.get<std::uint8_t>("long size"));
    EXPECT_EQ(sizeof(float), w.get<std::uint8_t>("float size"));
    EXPECT_EQ(sizeof(double), w.get<std::uint8_t>("double size"));
    EXPECT_EQ(1, w.get<std::int32_t>("byte order check"));
    w.preamble("Graph_t");
    EXPECT_EQ(6, w.get<std::int32_t>("V"));
    EXPECT_EQ(6, w.get<std::int32_t>("E"));
    // Three preambles cover six nodes: the node classes store no fields, so the nodes after the
    // first take no bytes.
    w.preamble("node property");
    w.preamble("no_property");
    w.preamble("Node");
    // Preambles are due at the first object of a class. first_edge covers the four classes met
    // with the first edge, 0 -> 1; first_time covers Time, which first appears in the runs of edge
    // 1 -> 2.
    bool first_edge = true, first_time = true;
    auto const lists = out_lists(g, 0, 6);
    for (int u = 0; u < 6; ++u) {
        for (Out const &o : lists[u]) {
            SCOPED_TRACE("edge from " + std::to_string(u) + " at byte " + std::to_string(w.pos));
            EXPECT_EQ(u, w.get<std::int32_t>("u"));
            EXPECT_EQ(o.target, w.get<std::int32_t>("v"));
            if (first_edge) {
                w.preamble("edge property");
                w.preamble("Edge");
            }
            EXPECT_EQ(o.e.distance, w.get<float>("distance"));
            EXPECT_EQ(o.e.elevation, w.get<float>("elevation"));
            EXPECT_EQ(o.e.mode_change, w.get<float>("mode_change"));
            EXPECT_EQ(o.e.line_change, w.get<float>("line_change"));
            EXPECT_EQ(o.e.co2, w.get<float>("co2"));
            if (first_edge)
                w.preamble("Duration");
            EXPECT_EQ(o.e.duration.const_duration, w.get<std::int32_t>("const_duration"));
            if (first_edge)
                w.preamble("vector of Time");
            first_edge = false;
            auto const &tt = o.e.duration.timetable;
            // The count and the item version are written even for an edge without runs, so an
            // empty timetable takes 8 + 4 = 12 bytes.
            EXPECT_EQ(tt.size(), w.get<std::uint64_t>("run count"));
            EXPECT_EQ(0u, w.get<std::uint32_t>("item version"));
            for (Time const &t : tt) {
                if (first_time)
                    w.preamble("Time");
                first_time = false;
                EXPECT_EQ(boost::get<0>(t), w.get<float>("start"));
                EXPECT_EQ(boost::get<1>(t), w.get<float>("arrival"));
                EXPECT_EQ(boost::get<2>(t).to_string(), w.str("services"));
            }
        }
    }
    // Fails if the sample graph ever loses its runs, since the Time fields would then go
    // unchecked.
    EXPECT_FALSE(first_time);
    EXPECT_TRUE(w.at_end()) << "bytes follow the last edge at " << w.pos;
}

}  // namespace

// Independent classes with the file's settings, read and written by the installed plain archives.
namespace mirror {

// Stores nothing, yet its preamble is in the file, so it must be serialised for the bytes after it
// to be read at the right place.
struct NoProperty {
    template <class A>
    void serialize(A &, unsigned) {}
};
struct Node {
    template <class A>
    void serialize(A &, unsigned) {}
};
struct NodeProperty {
    NoProperty base;
    Node value;
    template <class A>
    void serialize(A &ar, unsigned) {
        ar &base &value;
    }
};
// services is a string here because the file holds a length and 128 characters, not packed bits.
struct Time {
    float start = 0, arrival = 0;
    std::string services;
    template <class A>
    void serialize(A &ar, unsigned) {
        ar &start &arrival &services;
    }
};
struct Duration {
    int const_duration = -1;
    std::vector<Time> timetable;
    template <class A>
    void serialize(A &ar, unsigned) {
        ar &const_duration &timetable;
    }
};
struct Edge {
    float attributes[5] = {};
    Duration duration;
    template <class A>
    void serialize(A &ar, unsigned) {
        // The order is distance, elevation, mode_change, line_change, co2. The floats go one by
        // one, because the library would put an element count in front of an array passed whole.
        for (float &a : attributes)
            ar &a;
        ar &duration;
    }
};
struct EdgeProperty {
    NoProperty base;
    Edge value;
    template <class A>
    void serialize(A &ar, unsigned) {
        ar &base &value;
    }
};
struct Graph {
    int V = 0;
    std::vector<std::pair<int, int>> ends;
    std::vector<EdgeProperty> edges;
    template <class A>
    void serialize(A &ar, unsigned) {
        // One function serves both directions. On saving, E comes from the edges held; on loading,
        // the value read replaces it, so the loop below runs to the file's count.
        int E = static_cast<int>(edges.size());
        ar &V &E;
        for (int i = 0; i < V; ++i) {
            NodeProperty p;
            ar &p;
        }
        // ends and edges must stay equally long, so both grow together. On saving, i stays below
        // edges.size() and the growing branch is not taken.
        for (int i = 0; i < E; ++i) {
            if (i == static_cast<int>(edges.size())) {  // loading: grow as edges are read
                edges.emplace_back();
                ends.emplace_back();
            }
            ar &ends[i].first &ends[i].second &edges[i];
        }
    }
};

}  // namespace mirror

// The macro specialises a template in boost::serialization, so it stands outside the other
// namespaces. With track_never the graph's tracking byte is 0, the value Walker expects at the
// start of a saved graph.
BOOST_CLASS_TRACKING(mirror::Graph, boost::serialization::track_never)

namespace {

TEST(GraphFile, InstalledPlainArchivesReadOurFilesAndWriteFilesWeRead) {
    Graph const g = sample_graph();
    std::string const file = temp_path("plain.graph");
    g.save(file);
    mirror::Graph m;
    {
        std::ifstream is(file, std::ios::binary);
        boost::archive::binary_iarchive ar(is);
        EXPECT_EQ(7u, ar.get_library_version());
        ar >> m;
        // The end of the file right after the graph shows that the mirror classes consumed exactly
        // what save wrote.
        EXPECT_EQ(std::char_traits<char>::eof(), is.peek());
    }
    ASSERT_EQ(6, m.V);
    ASSERT_EQ(6u, m.edges.size());
    // Edges are stored by source node, so after the two of node 0, index 2 is 1 -> 2 with distance
    // 3.5. Its attributes[3] is line_change, 3.5 + 4.
    EXPECT_EQ(std::make_pair(1, 2), m.ends[2]);
    EXPECT_EQ(3.5f, m.edges[2].value.attributes[0]);
    EXPECT_EQ(3.5f + 4, m.edges[2].value.attributes[3]);
    ASSERT_EQ(2u, m.edges[2].value.duration.timetable.size());
    EXPECT_EQ(days({0, 127}), m.edges[2].value.duration.timetable[0].services);

    // The installed library's own version (18) with the same network reads back unchanged.
    std::string const v18 = temp_path("v18.graph");
    {
        // The block closes the stream before the file is read again. The archive, declared later,
        // is destroyed first, while its stream still exists.
        std::ofstream os(v18, std::ios::binary);
        boost::archive::binary_oarchive ar(os);
        ar << m;
    }
    // The header starts with an 8-byte length and the 22 characters of the signature, so byte 30
    // is the low byte of the version.
    EXPECT_EQ(18, read_file(v18)[30]);
    Graph loaded;
    printed([&] { loaded.load(v18); });
    expect_same_network(g, loaded);
}

enum Failure { archive_error, ios_error, invalid_argument };

struct DamagedCase {
    char const *name;
    // Takes its own copy of the fixture, so the damage of one case cannot reach the next.
    std::function<std::string(Bytes)> damage;
    Failure failure;
    archive_exception::exception_code code;  // for archive errors
    char const *text;                         // part of the message
};

// Overwrites as many bytes as it is given, so later fields keep their places. A negative offset
// reaches fields ahead of a mark: "version" - 30 is the start of the file, and "time" - 12 is the
// run count, which is followed by 4 bytes of item version. An unmarked name makes at() throw.
std::string set_at(Bytes f, std::string const &field, std::ptrdiff_t offset, std::string const &bytes) {
    f.b.replace(f.at.at(field) + offset, bytes.size(), bytes);
    return f.b;
}

std::string int_bytes(std::int32_t v) { return std::string(reinterpret_cast<char const *>(&v), 4); }

// Keeps what precedes the field plus `extra` bytes of it: cut(f, "E", 2) ends halfway through the
// 4-byte edge count.
std::string cut(Bytes f, std::string const &field, std::size_t extra = 0) {
    return f.b.substr(0, f.at.at(field) + extra);
}

TEST(GraphFile, DamagedFilesAreRefusedWithClearErrors) {
    auto const stream = archive_exception::input_stream_error;
    auto const other = archive_exception::other_exception;
    // The fixture's node indices run from 0 to 2, so -1 and 3 are the nearest values outside.
    // Oversized edge counts, run counts and services lengths are expected to end as stream errors:
    // the reader has to meet the end of the file, not run out of memory reserved in advance. A
    // services character other than 0 and 1 surfaces as std::invalid_argument.
    std::vector<DamagedCase> const cases = {
        {"empty file", [](Bytes) { return std::string(); }, archive_error, stream, "stream error"},
        {"cut in the signature", [](Bytes f) { return f.b.substr(0, 12); }, archive_error, stream, ""},
        {"cut after the signature", [](Bytes f) { return cut(f, "version"); }, archive_error, stream, ""},
        {"cut in the native sizes", [](Bytes f) { return cut(f, "sizes", 2); }, archive_error, stream, ""},
        {"cut in the counts", [](Bytes f) { return cut(f, "E", 2); }, archive_error, stream, ""},
        {"cut in an edge", [](Bytes f) { return cut(f, "v1"); }, archive_error, stream, ""},
        {"cut in services", [](Bytes f) { return cut(f, "services", 40); }, archive_error, stream, ""},
        {"last byte missing", [](Bytes f) { return f.b.substr(0, f.b.size() - 1); }, archive_error, stream, ""},
        {"bad signature", [](Bytes f) { return set_at(f, "version", -1, "X"); }, archive_error,
         archive_exception::invalid_signature, "invalid signature"},
        {"absurd signature length", [](Bytes f) { return set_at(f, "version", -30, std::string(8, '\xff')); },
         archive_error, archive_exception::invalid_signature, ""},
        {"version 19", [](Bytes f) { return set_at(f, "version", 0, "\x13"); }, archive_error,
         archive_exception::unsupported_version, "unsupported version"},
        {"other int size", [](Bytes f) { return set_at(f, "sizes", 0, "\x08"); }, archive_error,
         archive_exception::incompatible_native_format, "incompatible native format"},
        {"graph class version 1", [](Bytes f) { return set_at(f, "graph", 1, "\x01"); }, archive_error,
         archive_exception::unsupported_class_version, "class version"},
        {"Edge class version 1", [](Bytes f) { return set_at(f, "edge", 1, "\x01"); }, archive_error,
         archive_exception::unsupported_class_version, "class version"},
        {"Time class version 1", [](Bytes f) { return set_at(f, "time", 1, "\x01"); }, archive_error,
         archive_exception::unsupported_class_version, "class version"},
        {"source -1", [](Bytes f) { return set_at(f, "u1", 0, int_bytes(-1)); }, ios_error, other, "source -1"},
        {"source V", [](Bytes f) { return set_at(f, "u1", 0, int_bytes(3)); }, ios_error, other, "source 3"},
        {"target -1", [](Bytes f) { return set_at(f, "v1", 0, int_bytes(-1)); }, ios_error, other, "target -1"},
        {"target V", [](Bytes f) { return set_at(f, "v1", 0, int_bytes(3)); }, ios_error, other, "target 3"},
        {"negative V", [](Bytes f) { return set_at(f, "V", 0, int_bytes(-3)); }, ios_error, other, "node count"},
        {"negative E", [](Bytes f) { return set_at(f, "E", 0, int_bytes(-2)); }, ios_error, other, "edge count"},
        {"absurd E", [](Bytes f) { return set_at(f, "E", 0, int_bytes(0x7fffffff)); }, archive_error, stream, ""},
        {"absurd run count", [](Bytes f) { return set_at(f, "time", -12, std::string(8, '\x7f')); },
         archive_error, stream, ""},
        {"absurd services length", [](Bytes f) { return set_at(f, "services", 0, std::string(8, '\x7f')); },
         archive_error, stream, ""},
        {"bad services character", [](Bytes f) { return set_at(f, "services", 8 + 5, "2"); },
         invalid_argument, other, ""},
    };
    for (DamagedCase const &c : cases) {
        SCOPED_TRACE(c.name);
        std::string const file = temp_path("damaged.graph");
        write_file(file, c.damage(v7_fixture()));
        auto const [out, error] = run_captured([&] { Graph g(file); });
        // The counts are printed after a completed load, so a refused file leaves just the first
        // line.
        EXPECT_EQ("Loading graph from file " + file + "\n", out);
        // rethrow_exception needs a non-null pointer, so a file that loaded is reported and passed
        // over here.
        if (!error) {
            ADD_FAILURE() << "loaded";
            continue;
        }
        // An exception of another type leaves the test body, and GoogleTest records that as a
        // failure too.
        try {
            std::rethrow_exception(error);
        } catch (archive_exception const &e) {
            EXPECT_EQ(archive_error, c.failure) << e.what();
            EXPECT_EQ(c.code, e.code) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.text)) << e.what();
        } catch (std::ios_base::failure const &e) {
            EXPECT_EQ(ios_error, c.failure) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.text)) << e.what();
        } catch (std::invalid_argument const &e) {
            EXPECT_EQ(invalid_argument, c.failure) << e.what();
        }
    }
}

TEST(GraphFile, FailingLoadKeepsWhatWasAddedAndMissingOrUnwritableFilesFail) {
    Bytes f = v7_fixture();
    // Loaded into a graph of 2 nodes; a bad endpoint appends nothing for its edge.
    struct Case {
        char const *name;
        std::string bytes;
        // Totals expected after the failure. The first case gives 2 + 1 = 3 nodes, since a node is
        // added before its record is read. The second has 2 + 3 = 5 nodes and no edge yet, and the
        // third keeps the first edge and refuses the second.
        std::size_t nodes, edges;
    } const cases[] = {
        {"cut before the first node record", cut(f, "E", 4), 3, 0},
        {"cut in the first edge", cut(f, "v0"), 5, 0},
        {"bad endpoint of the second edge", set_at(f, "v1", 0, int_bytes(3)), 5, 1},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        std::string const file = temp_path("partial.graph");
        write_file(file, c.bytes);
        Graph g(2);
        EXPECT_ANY_THROW(printed([&] { g.load(file); }));
        EXPECT_EQ(c.nodes, boost::num_vertices(g.g));
        EXPECT_EQ(c.edges, count_edges(g.g));
    }

    try {
        printed([] { Graph missing(temp_path("no_such.graph")); });
        ADD_FAILURE() << "loaded a missing file";
    } catch (archive_exception const &e) {
        EXPECT_EQ(archive_exception::input_stream_error, e.code);
    }

    try {
        // A save that cannot create its file may end in either exception type caught below;
        // returning normally is what fails the test.
        sample_graph().save(temp_path("no_such_dir/x.graph"));
        ADD_FAILURE() << "saved into a missing directory";
    } catch (archive_exception const &e) {
        EXPECT_EQ(archive_exception::output_stream_error, e.code);
    } catch (std::ios_base::failure const &) {
    }
}

}  // namespace

namespace {

// A node count too large for memory is an allocation failure, not a damaged file: every node
// count a graph can have when saved must load again where memory allows.
TEST(GraphFile, OutOfMemoryNodeCountIsBadAlloc) {
    std::string const file = temp_path("huge.graph");
    // Nodes after the first take no bytes in the file, so its length sets no bound on V as it does
    // on E. Asking for 2147483647 nodes therefore has to end in a failed allocation, not at the
    // end of the file.
    write_file(file, set_at(v7_fixture(), "V", 0, int_bytes(0x7fffffff)));
    EXPECT_THROW(printed([&] { Graph g(file); }), std::bad_alloc);
}

TEST(GraphFile, NodeCapRefusesLargerFiles) {
    std::istringstream is(v7_fixture().b, std::ios_base::in | std::ios_base::binary);
    Graph_t g;
    // The fixture has 3 nodes, one more than the cap of 2. The refusal has the type also used for
    // a negative node count.
    EXPECT_THROW(read_graph(g, is, 2), std::ios_base::failure);
}

}  // namespace
