// The graph file's archive layout (library version 7 written, every version read) decoded and
// encoded directly in large chunks, without the archive library's per-field calls.
#include "graph_archive.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/archive/basic_archive.hpp>
#include <boost/predef/other/endian.h>

namespace {

// Buffers start small, for the many small files, and double up to chunk_size with every refill.
std::size_t const first_chunk = std::size_t(1) << 16, chunk_size = std::size_t(1) << 20;

char const signature[] = "serialization::archive";
std::size_t const signature_size = sizeof signature - 1;

// Something the direct reader leaves to the archive library's reader, which then reads the file
// again from its start: a damaged file, or a legal but unusual one (tracked objects).
struct Unusual {};

class Reader {
public:
    explicit Reader(std::streambuf &sb)
        : sb(sb), size(first_chunk), buf(new char[size]), p(buf.get()), end(p) {}

    template <class T>
    T get() {
        if (static_cast<std::size_t>(end - p) < sizeof(T))
            refill(sizeof(T));
        T v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
    // n bytes in one piece; n is at most chunk_size.
    char const *take(std::size_t n) {
        if (static_cast<std::size_t>(end - p) < n)
            refill(n);
        char const *q = p;
        p += n;
        return q;
    }
    // Bytes read from the stream but not decoded.
    std::size_t unread() const { return static_cast<std::size_t>(end - p); }
    // The next byte without consuming it.
    unsigned char peek() {
        if (p == end)
            refill(1);
        return static_cast<unsigned char>(*p);
    }

private:
    void refill(std::size_t need) {
        if (need > chunk_size)
            throw Unusual();
        std::size_t have = static_cast<std::size_t>(end - p);
        if (size < chunk_size) {
            std::size_t grown = size * 2;
            while (grown < need)
                grown *= 2;
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), p, have);
            buf = std::move(bigger);
            size = grown;
        } else {
            std::memmove(buf.get(), p, have);
        }
        p = buf.get();
        while (have < need) {
            std::streamsize const got =
                sb.sgetn(buf.get() + have, static_cast<std::streamsize>(size - have));
            if (got <= 0)
                throw Unusual();  // the file ends early
            have += static_cast<std::size_t>(got);
        }
        end = p + have;
    }

    std::streambuf &sb;
    std::size_t size;
    std::unique_ptr<char[]> buf;
    char const *p, *end;
};

// The field widths that differ between archive library versions.
struct Widths {
    unsigned class_version;  // bytes of a class version in a preamble
    bool long_counts;        // collection sizes of 8 bytes, else 4
    bool item_version;       // collections carry an item version
};

Widths widths_of(unsigned v) {
    return {v > 7 ? 4u : v == 7 ? 1u : v == 6 ? 2u : v > 2 ? 1u : 4u, v > 5, v > 3};
}

Widths read_header(Reader &r) {
    if (r.get<std::uint64_t>() != signature_size ||
        std::memcmp(r.take(signature_size), signature, signature_size) != 0)
        throw Unusual();
    unsigned const v = r.get<std::uint8_t>();
#if BOOST_ENDIAN_LITTLE_BYTE
    // Writers wrote the version as one byte or two; a zero after a 7 is its high byte.
    if (v == 6 || v >= 8 || (v == 7 && r.peek() == 0))
        r.get<std::uint8_t>();
#else
    throw Unusual();
#endif
    if (v > static_cast<unsigned>(boost::archive::BOOST_ARCHIVE_VERSION()))
        throw Unusual();
    if (r.get<std::uint8_t>() != sizeof(int) || r.get<std::uint8_t>() != sizeof(long) ||
        r.get<std::uint8_t>() != sizeof(float) || r.get<std::uint8_t>() != sizeof(double) ||
        r.get<std::int32_t>() != 1)
        throw Unusual();
    return widths_of(v);
}

// A class preamble: no tracking, class version 0; anything else is for the archive library.
void preamble(Reader &r, Widths const &w) {
    if (r.get<std::uint8_t>() != 0)
        throw Unusual();
    std::uint32_t version = w.class_version == 1   ? r.get<std::uint8_t>()
                            : w.class_version == 2 ? r.get<std::uint16_t>()
                                                   : r.get<std::uint32_t>();
    if (version != 0)
        throw Unusual();
}

// Byte k of a little-endian word of eight '0'/'1' characters -> bit 7 - k of one byte.
unsigned pack_eight(std::uint64_t chars) {
    return static_cast<unsigned>(((chars & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

// The 128-character services string, eight characters at a time.
Services services_of_128(char const *s) {
    std::uint64_t high = 0, low = 0;
    for (int k = 0; k < 16; ++k) {
        std::uint64_t chars;
        std::memcpy(&chars, s + 8 * k, 8);
        if ((chars & 0xfefefefefefefefeull) != 0x3030303030303030ull)
            throw Unusual();  // a character other than '0' or '1'
        std::uint64_t &word = k < 8 ? high : low;
        word = word << 8 | pack_eight(chars);
    }
    return Services(high) << 64 | Services(low);
}

Services read_services(Reader &r) {
    std::uint64_t const size = r.get<std::uint64_t>();
#if BOOST_ENDIAN_LITTLE_BYTE
    if (size == 128)
        return services_of_128(r.take(128));
#endif
    if (size > chunk_size)
        throw Unusual();
    char const *s = r.take(static_cast<std::size_t>(size));
    try {
        return parse_services(s, static_cast<std::size_t>(size));
    } catch (std::invalid_argument const &) {
        throw Unusual();
    }
}

void read_direct(Graph_t &g, Reader &r, std::size_t max_nodes) {
    Widths const w = read_header(r);
    preamble(r, w);  // the graph
    std::int32_t const V = r.get<std::int32_t>(), E = r.get<std::int32_t>();
    if (V < 0 || E < 0 || static_cast<std::size_t>(V) > max_nodes)
        throw Unusual();
    std::size_t const B = boost::num_vertices(g);
    if (V > 0) {
        preamble(r, w);  // node property wrapper
        preamble(r, w);  // no_property
        preamble(r, w);  // Node; node records hold no bytes
    }
    g.m_vertices.resize(B + static_cast<std::size_t>(V));

    // After the first edge, whose preambles come between its fields, every edge begins with the
    // same fixed run of bytes: endpoints, five attributes, the constant, the run count and the
    // item version, taken in one piece.
    std::size_t const count_size = w.long_counts ? 8 : 4;
    std::size_t const fixed = 8 + 20 + 4 + count_size + (w.item_version ? 4 : 0);
    bool first_edge = true, first_run = true;
    for (std::int32_t i = 0; i < E; ++i) {
        std::int32_t u, v;
        Edge e;
        std::uint64_t runs = 0;
        std::uint32_t item_version = 0;
        if (first_edge) {
            u = r.get<std::int32_t>();
            v = r.get<std::int32_t>();
            preamble(r, w);  // edge property wrapper; its no_property came with the nodes
            preamble(r, w);  // Edge
            e.distance = r.get<float>();
            e.elevation = r.get<float>();
            e.mode_change = r.get<float>();
            e.line_change = r.get<float>();
            e.co2 = r.get<float>();
            preamble(r, w);  // Duration
            e.duration.const_duration = r.get<std::int32_t>();
            preamble(r, w);  // vector of Time
            runs = w.long_counts ? r.get<std::uint64_t>() : r.get<std::uint32_t>();
            if (w.item_version)
                item_version = r.get<std::uint32_t>();
            first_edge = false;
        } else {
            char const *f = r.take(fixed);
            std::memcpy(&u, f, 4);
            std::memcpy(&v, f + 4, 4);
            std::memcpy(&e.distance, f + 8, 4);
            std::memcpy(&e.elevation, f + 12, 4);
            std::memcpy(&e.mode_change, f + 16, 4);
            std::memcpy(&e.line_change, f + 20, 4);
            std::memcpy(&e.co2, f + 24, 4);
            std::memcpy(&e.duration.const_duration, f + 28, 4);
            std::memcpy(&runs, f + 32, count_size);  // little-endian: the low bytes
            if (w.item_version)
                std::memcpy(&item_version, f + 32 + count_size, 4);
        }
        if (u < 0 || u >= V || v < 0 || v >= V || item_version != 0)
            throw Unusual();
        // The count is not trusted for more than a modest reservation: the runs must be there.
        e.duration.timetable.reserve(static_cast<std::size_t>(runs < 4096 ? runs : 4096));
        for (std::uint64_t k = 0; k < runs; ++k) {
            if (first_run)
                preamble(r, w);  // Time
            first_run = false;
            char const *f = r.take(8);
            float start, arrival;
            std::memcpy(&start, f, 4);
            std::memcpy(&arrival, f + 4, 4);
            e.duration.timetable.push_back(Time(start, arrival, read_services(r)));
        }
        std::size_t const from = B + static_cast<std::size_t>(u), to = B + static_cast<std::size_t>(v);
        if (runs == 0) {
            boost::add_edge(from, to, e, g);  // nothing to move: a copy costs no more
        } else {
            e.duration.note_runs();
            g[boost::add_edge(from, to, g).first] = std::move(e);
        }
    }
}

// Reads from sb, which can go back to `start` for the archive library's reader.
void read_seekable(Graph_t &g, std::streambuf &sb, std::streambuf::pos_type start,
                   std::size_t max_nodes) {
    if (read_graph_direct(g, sb, max_nodes))
        return;
    if (sb.pubseekpos(start, std::ios_base::in) != start)
        throw boost::archive::archive_exception(
            boost::archive::archive_exception::input_stream_error);
    std::istream is(&sb);
    read_graph_archive(g, is, max_nodes);
}

class Writer {
public:
    explicit Writer(std::streambuf &sb) : sb(sb), size(first_chunk), buf(new char[size]), p(buf.get()) {}

    template <class T>
    void put(T v) {
        std::memcpy(room(sizeof v), &v, sizeof v);
        p += sizeof v;
    }
    // Space for n <= first_chunk bytes at the write position; the caller advances by n.
    char *room(std::size_t n) {
        if (static_cast<std::size_t>(buf.get() + size - p) < n)
            flush();
        return p;
    }
    void advance(std::size_t n) { p += n; }
    void preamble() { put(std::uint16_t(0)); }  // no tracking, class version 0 in one byte
    void flush() {
        std::streamsize const n = p - buf.get();
        if (n > 0 && sb.sputn(buf.get(), n) != n)
            throw boost::archive::archive_exception(
                boost::archive::archive_exception::output_stream_error);
        if (size < chunk_size) {
            size *= 2;
            buf.reset(new char[size]);
        }
        p = buf.get();
    }

private:
    std::streambuf &sb;
    std::size_t size;
    std::unique_ptr<char[]> buf;
    char *p;
};

// Eight '0'/'1' characters of each byte value, most significant bit first, as one word.
struct Byte_chars {
    std::uint64_t of[256];
    Byte_chars() {
        for (unsigned b = 0; b < 256; ++b) {
            char c[8];
            for (unsigned k = 0; k < 8; ++k)
                c[k] = (b >> (7 - k)) & 1 ? '1' : '0';
            std::memcpy(&of[b], c, 8);
        }
    }
};

// The standard bitset-to-string form: day 127 first, day 0 last.
void write_services(Writer &w, Services const &s) {
    static Byte_chars const table;
    w.put(std::uint64_t(128));
    char *out = w.room(128);
    std::uint64_t const words[2] = {(s >> 64).to_ullong(),
                                    (s & Services(~0ull)).to_ullong()};
    for (int k = 0; k < 16; ++k) {
        unsigned const byte = static_cast<unsigned>(words[k / 8] >> (56 - 8 * (k % 8))) & 0xff;
        std::memcpy(out + 8 * k, &table.of[byte], 8);
    }
    w.advance(128);
}

}  // namespace

bool read_graph_direct(Graph_t &g, std::streambuf &sb, std::size_t max_nodes) {
    std::size_t const B = boost::num_vertices(g);
    try {
        Reader r(sb);
        read_direct(g, r, max_nodes);
        // Leave the stream just after the graph, as reading field by field would.
        if (r.unread() > 0)
            sb.pubseekoff(-static_cast<std::streamoff>(r.unread()), std::ios_base::cur,
                          std::ios_base::in);
        return true;
    } catch (Unusual const &) {
    } catch (std::bad_alloc const &) {
    }
    // Dropping the new nodes drops their out-edges too: the file adds none to earlier nodes.
    g.m_vertices.resize(B);
    return false;
}

void read_graph(Graph_t &g, std::streambuf &sb, std::size_t max_nodes) {
    std::streambuf::pos_type const start = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (start != std::streambuf::pos_type(std::streambuf::off_type(-1))) {
        read_seekable(g, sb, start, max_nodes);
        return;
    }
    // A pipe cannot go back: keep its bytes for the archive library's reader.
    std::string bytes;
    std::unique_ptr<char[]> piece(new char[first_chunk]);
    for (std::streamsize got; (got = sb.sgetn(piece.get(), first_chunk)) > 0;)
        bytes.append(piece.get(), static_cast<std::size_t>(got));
    std::stringbuf kept(bytes, std::ios_base::in);
    bytes.clear();
    read_seekable(g, kept, 0, max_nodes);
}

void read_graph(Graph_t &g, std::istream &is, std::size_t max_nodes) {
    read_graph(g, *is.rdbuf(), max_nodes);
}

void write_graph(Graph_t const &g, std::streambuf &sb) {
    std::size_t const n = boost::num_vertices(g);
    std::size_t const m = count_edges(g);
    if (n > INT_MAX || m > INT_MAX)
        throw std::length_error("graph too large for a graph file: more than 2^31 - 1 nodes or edges");
    Writer w(sb);
    w.put(std::uint64_t(signature_size));
    std::memcpy(w.room(signature_size), signature, signature_size);
    w.advance(signature_size);
    w.put(std::uint8_t(graph_file_library_version));
    w.put(std::uint8_t(sizeof(int)));
    w.put(std::uint8_t(sizeof(long)));
    w.put(std::uint8_t(sizeof(float)));
    w.put(std::uint8_t(sizeof(double)));
    w.put(std::int32_t(1));
    w.preamble();  // the graph
    w.put(static_cast<std::int32_t>(n));
    w.put(static_cast<std::int32_t>(m));
    if (n > 0) {
        w.preamble();  // node property wrapper
        w.preamble();  // no_property
        w.preamble();  // Node
    }
    bool first_edge = true, first_run = true;
    for (std::size_t u = 0; u < n; ++u) {
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei) {
            Edge const &e = g[*ei];
            w.put(static_cast<std::int32_t>(u));
            w.put(static_cast<std::int32_t>(boost::target(*ei, g)));
            if (first_edge) {
                w.preamble();  // edge property wrapper
                w.preamble();  // Edge
            }
            w.put(e.distance);
            w.put(e.elevation);
            w.put(e.mode_change);
            w.put(e.line_change);
            w.put(e.co2);
            if (first_edge)
                w.preamble();  // Duration
            w.put(std::int32_t(e.duration.const_duration));
            if (first_edge)
                w.preamble();  // vector of Time
            first_edge = false;
            w.put(std::uint64_t(e.duration.timetable.size()));
            w.put(std::uint32_t(0));  // item version
            for (Time const &t : e.duration.timetable) {
                if (first_run)
                    w.preamble();  // Time
                first_run = false;
                w.put(boost::get<0>(t));
                w.put(boost::get<1>(t));
                write_services(w, boost::get<2>(t));
            }
        }
    }
    w.flush();
}

void write_graph(Graph_t const &g, std::ostream &os) {
    write_graph(g, *os.rdbuf());
}
