// The graph file through the archive library itself: the reader of every file the fast reader
// leaves to it, and the writer that the fast writer's bytes are checked against.
#include "graph_archive.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/binary_oarchive_impl.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/archive/impl/basic_binary_oarchive.ipp>
#include <boost/archive/impl/basic_binary_oprimitive.ipp>
#include <boost/predef/other/endian.h>
#include <boost/serialization/level.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

// Boost's property wrappers around the node and edge records: the file keeps this older layout.
typedef boost::property<boost::vertex_bundle_t, Node, boost::no_property> node_property_t;
typedef boost::property<boost::edge_bundle_t, Edge, boost::no_property> edge_property_t;

namespace {

typedef std::char_traits<char> traits_t;

void class_version_zero(unsigned version, char const *cls) {
    if (version > 0)
        boost::serialization::throw_exception(boost::archive::archive_exception(
            boost::archive::archive_exception::unsupported_class_version, cls));
}

[[noreturn]] void damaged(std::string const &what) {
    throw std::ios_base::failure("damaged graph file: " + what);
}

}  // namespace

// Writes library version 7: the header's version is one byte, and so is each class version.
class graph_oarchive
    : public boost::archive::binary_oarchive_impl<graph_oarchive, char, traits_t> {
    typedef boost::archive::binary_oarchive_impl<graph_oarchive, char, traits_t> base;
    typedef boost::archive::basic_binary_oprimitive<graph_oarchive, char, traits_t> primitive;
    friend class boost::archive::detail::interface_oarchive<graph_oarchive>;
    friend class boost::archive::detail::common_oarchive<graph_oarchive>;
    friend class boost::archive::basic_binary_oarchive<graph_oarchive>;
    friend primitive;
    friend class boost::archive::save_access;

    template <class T>
    void save_override(T &t) {
        this->base::save_override(t);
    }
    void save_override(boost::archive::version_type const &t) {
        unsigned const v = t;
        if (v > UCHAR_MAX)
            boost::serialization::throw_exception(boost::archive::archive_exception(
                boost::archive::archive_exception::unsupported_class_version));
        this->primitive::save(static_cast<unsigned char>(v));
    }

public:
    explicit graph_oarchive(std::ostream &os) : base(os, 0) {
        this->primitive::save(std::string(boost::archive::BOOST_ARCHIVE_SIGNATURE()));
        this->primitive::save(static_cast<unsigned char>(graph_file_library_version));
        this->primitive::init();
    }
    boost::serialization::library_version_type get_library_version() const {
        return boost::serialization::library_version_type(graph_file_library_version);
    }
};

// Reads every library version up to the installed one, with memory bounded by the bytes present.
class graph_iarchive
    : public boost::archive::binary_iarchive_impl<graph_iarchive, char, traits_t> {
    typedef boost::archive::binary_iarchive_impl<graph_iarchive, char, traits_t> base;
    typedef boost::archive::basic_binary_iprimitive<graph_iarchive, char, traits_t> primitive;
    friend class boost::archive::detail::interface_iarchive<graph_iarchive>;
    friend class boost::archive::detail::common_iarchive<graph_iarchive>;
    friend class boost::archive::basic_binary_iarchive<graph_iarchive>;
    friend primitive;
    friend class boost::archive::load_access;

    using primitive::load;
    // The library's string loader resizes to the stored length first; grow with the bytes instead.
    void load(std::string &s) {
        std::size_t left = 0;
        this->primitive::load(left);
        s.clear();
        char chunk[4096];
        while (left > 0) {
            std::size_t const n = std::min(left, sizeof chunk);
            this->load_binary(chunk, n);
            s.append(chunk, n);
            left -= n;
        }
    }

    // The installed reader's header rules, with a damaged signature length refused before any
    // allocation and an end of file after the signature reported as a stream error.
    void read_header() {
        using boost::archive::archive_exception;
        std::string const signature(boost::archive::BOOST_ARCHIVE_SIGNATURE());
        std::size_t length = 0;
        this->primitive::load(length);
        if (length != signature.size())
            boost::serialization::throw_exception(
                archive_exception(archive_exception::invalid_signature));
        std::string found(length, '\0');
        this->load_binary(&found[0], length);
        if (found != signature)
            boost::serialization::throw_exception(
                archive_exception(archive_exception::invalid_signature));

        int v = this->m_sb.sbumpc();
        if (v == traits_t::eof())
            boost::serialization::throw_exception(
                archive_exception(archive_exception::input_stream_error));
#if BOOST_ENDIAN_LITTLE_BYTE
        // Version 7 writers wrote the version as one byte or as two: a zero that follows is its
        // high byte, never a native size.
        if (v == 6 || v >= 8 || (v == 7 && this->m_sb.sgetc() == 0))
            this->m_sb.sbumpc();
#else
        if (v == 0)
            v = this->m_sb.sbumpc();
#endif
        if (v == traits_t::eof() ||
            static_cast<unsigned>(v) > static_cast<unsigned>(boost::archive::BOOST_ARCHIVE_VERSION()))
            boost::serialization::throw_exception(
                archive_exception(archive_exception::unsupported_version));
        this->set_library_version(boost::serialization::library_version_type(v));
        this->primitive::init();
    }

public:
    // max_nodes: the largest node count accepted from the file.
    graph_iarchive(std::istream &is, std::size_t max_nodes) : base(is, 0), max_nodes(max_nodes) {
        read_header();
    }
    std::size_t const max_nodes;
};

namespace boost {
namespace archive {
template class basic_binary_oprimitive<graph_oarchive, char, traits_t>;
template class basic_binary_oarchive<graph_oarchive>;
template class binary_oarchive_impl<graph_oarchive, char, traits_t>;
template class detail::archive_serializer_map<graph_oarchive>;
template class basic_binary_iprimitive<graph_iarchive, char, traits_t>;
template class basic_binary_iarchive<graph_iarchive>;
template class binary_iarchive_impl<graph_iarchive, char, traits_t>;
template class detail::archive_serializer_map<graph_iarchive>;
}  // namespace archive
}  // namespace boost

// Class settings of the file: version 0, class information, no tracking of the graph itself.
BOOST_CLASS_IMPLEMENTATION(Graph_t, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(Graph_t, boost::serialization::track_never)
BOOST_CLASS_VERSION(Graph_t, 0)
BOOST_SERIALIZATION_SPLIT_FREE(Graph_t)
BOOST_CLASS_IMPLEMENTATION(node_property_t, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(node_property_t, boost::serialization::track_selectively)
BOOST_CLASS_VERSION(node_property_t, 0)
BOOST_CLASS_IMPLEMENTATION(edge_property_t, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(edge_property_t, boost::serialization::track_selectively)
BOOST_CLASS_VERSION(edge_property_t, 0)
BOOST_CLASS_IMPLEMENTATION(boost::no_property, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(boost::no_property, boost::serialization::track_selectively)
BOOST_CLASS_VERSION(boost::no_property, 0)
BOOST_CLASS_IMPLEMENTATION(Node, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(Node, boost::serialization::track_selectively)
BOOST_CLASS_VERSION(Node, 0)
BOOST_CLASS_IMPLEMENTATION(Edge, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(Edge, boost::serialization::track_selectively)
BOOST_CLASS_VERSION(Edge, 0)
BOOST_CLASS_IMPLEMENTATION(Duration, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(Duration, boost::serialization::track_selectively)
BOOST_CLASS_VERSION(Duration, 0)
typedef std::vector<Time> timetable_t;
BOOST_CLASS_IMPLEMENTATION(timetable_t, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(timetable_t, boost::serialization::track_selectively)
BOOST_CLASS_VERSION(timetable_t, 0)
BOOST_CLASS_IMPLEMENTATION(Time, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(Time, boost::serialization::track_selectively)
BOOST_CLASS_VERSION(Time, 0)
BOOST_SERIALIZATION_SPLIT_FREE(timetable_t)
BOOST_SERIALIZATION_SPLIT_FREE(Time)

namespace boost {
namespace serialization {

template <class Archive>
void serialize(Archive &, boost::no_property &, unsigned version) {
    class_version_zero(version, "boost::no_property");
}

template <class Archive>
void serialize(Archive &, Node &, unsigned version) {
    class_version_zero(version, "Node");
}

template <class Archive>
void serialize(Archive &ar, node_property_t &p, unsigned version) {
    class_version_zero(version, "node property");
    ar &p.m_base;
    ar &p.m_value;
}

template <class Archive>
void serialize(Archive &ar, edge_property_t &p, unsigned version) {
    class_version_zero(version, "edge property");
    ar &p.m_base;
    ar &p.m_value;
}

// cost is not part of the file: a loaded edge keeps its default of 0.
template <class Archive>
void serialize(Archive &ar, Edge &e, unsigned version) {
    class_version_zero(version, "Edge");
    ar &e.distance;
    ar &e.elevation;
    ar &e.mode_change;
    ar &e.line_change;
    ar &e.co2;
    ar &e.duration;
}

template <class Archive>
void serialize(Archive &ar, Duration &d, unsigned version) {
    class_version_zero(version, "Duration");
    ar &d.const_duration;
    ar &d.timetable;
    if (Archive::is_loading::value)
        d.note_runs();
}

template <class Archive>
void save(Archive &ar, Time const &t, unsigned) {
    std::string const services = boost::get<2>(t).to_string('0', '1');
    ar << boost::get<0>(t);
    ar << boost::get<1>(t);
    ar << services;
}

template <class Archive>
void load(Archive &ar, Time &t, unsigned version) {
    class_version_zero(version, "Time");
    std::string services;
    ar >> boost::get<0>(t);
    ar >> boost::get<1>(t);
    ar >> services;
    boost::get<2>(t) = parse_services(services);
}

// The library's vector layout (count, item version, items), without trusting the count up front.
template <class Archive>
void save(Archive &ar, timetable_t const &v, unsigned) {
    collection_size_type const count(v.size());
    item_version_type const item_version(version<Time>::value);
    ar << count;
    ar << item_version;
    for (Time const &t : v)
        ar << t;
}

template <class Archive>
void load(Archive &ar, timetable_t &v, unsigned version) {
    class_version_zero(version, "std::vector<Time>");
    collection_size_type count;
    item_version_type item_version(0);
    ar >> count;
    if (library_version_type(3) < ar.get_library_version())
        ar >> item_version;
    class_version_zero(item_version, "Time");
    v.clear();
    for (std::size_t i = 0; i < count; ++i) {
        Time t;
        ar >> t;
        v.push_back(t);
    }
}

// V, E, V node property objects, then per edge: source, target, edge property object.
template <class Archive>
void save(Archive &ar, Graph_t const &g, unsigned) {
    std::size_t const n = boost::num_vertices(g);
    std::size_t const m = count_edges(g);
    if (n > INT_MAX || m > INT_MAX)
        throw std::length_error("graph too large for a graph file: more than 2^31 - 1 nodes or edges");
    int const V = static_cast<int>(n);
    int const E = static_cast<int>(m);
    ar << V;
    ar << E;
    for (std::size_t i = 0; i < n; ++i) {
        node_property_t const p(g[i]);
        ar << p;
    }
    for (std::size_t u = 0; u < n; ++u) {
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei) {
            int const source = static_cast<int>(u);
            int const target = static_cast<int>(boost::target(*ei, g));
            edge_property_t const p(g[*ei]);
            ar << source;
            ar << target;
            ar << p;
        }
    }
}

void load(graph_iarchive &ar, Graph_t &g, unsigned version) {
    class_version_zero(version, "Graph_t");
    int V = 0, E = 0;
    ar >> V;
    ar >> E;
    if (V < 0)
        damaged("negative node count " + std::to_string(V));
    if (E < 0)
        damaged("negative edge count " + std::to_string(E));
    // Nodes take no bytes in the file, so nothing in it vouches for V: only the caller's cap does.
    if (static_cast<std::size_t>(V) > ar.max_nodes)
        damaged("node count " + std::to_string(V) + " is above the limit of " +
                std::to_string(ar.max_nodes));

    std::size_t const B = boost::num_vertices(g);
    // Node property objects are empty, so after the first (which carries the class preambles)
    // reading the others consumes nothing. The first node exists before its record is read, so a
    // file that ends there still leaves it, as it would when reading node by node.
    static_assert(std::is_empty<Node>::value, "node records would have to be read one by one");
    if (V > 0) {
        g.m_vertices.resize(B + 1);
        node_property_t p;
        ar >> p;
    }
    g.m_vertices.resize(B + static_cast<std::size_t>(V));

    for (int i = 0; i < E; ++i) {
        int u = 0, v = 0;
        ar >> u;
        ar >> v;
        if (u < 0 || u >= V)
            damaged("edge " + std::to_string(i) + " has source " + std::to_string(u) +
                    ", outside the " + std::to_string(V) + " nodes of the file");
        if (v < 0 || v >= V)
            damaged("edge " + std::to_string(i) + " has target " + std::to_string(v) +
                    ", outside the " + std::to_string(V) + " nodes of the file");
        edge_t const e = boost::add_edge(B + u, B + v, g).first;
        edge_property_t p;
        ar >> p;
        g[e] = std::move(p.m_value);
    }
}

}  // namespace serialization
}  // namespace boost

void write_graph_archive(Graph_t const &g, std::ostream &os) {
    graph_oarchive ar(os);
    ar << g;
}

void read_graph_archive(Graph_t &g, std::istream &is, std::size_t max_nodes) {
    graph_iarchive ar(is, max_nodes);
    ar >> g;
}
