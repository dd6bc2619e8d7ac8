// The street graph of vialto.osm: from the nodes and the usable ways of an OpenStreetMap file, the
// junction graph with each stretch of way between two junctions as an edge each way the mode takes it.
// Its arithmetic is the companion layer's great-circle measure, step for step, so that graph files do
// not depend on where they were built.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "engine.h"

using rt::Args;

namespace {

constexpr double earth_radius = 6371008.8;  // metres, the mean radius, as vialto.gtfs has it
constexpr double degree = M_PI / 180.0;     // math.radians' factor

// The library's pow, as Python's ** calls it: a compiler may not turn it into a product.
double (*volatile library_pow)(double, double) = std::pow;

double squared(double x) { return library_pow(x, 2.0); }

// The haversine formula as vialto.gtfs._metres_between writes it, from degrees.
double metres_between(double lat1, double lon1, double lat2, double lon2) {
    double phi1 = lat1 * degree, phi2 = lat2 * degree;
    double dphi = phi2 - phi1, dlambda = (lon2 - lon1) * degree;
    double h = squared(std::sin(dphi / 2)) + std::cos(phi1) * std::cos(phi2) * squared(std::sin(dlambda / 2));
    return 2 * earth_radius * std::asin(std::min(1.0, std::sqrt(h)));
}

// Tobler's hiking function over its value on the flat; slopes beyond 1 count as 1.
double tobler(double slope) {
    slope = std::max(-1.0, std::min(1.0, slope));
    return std::exp(-3.5 * (std::abs(slope + 0.05) - 0.05));
}

struct Place {
    double lat = 0, lon = 0, phi = 0, cos_phi = 0, height = 0;
    bool located = false, has_height = false;
};

struct Piece {
    std::size_t begin, end, way;  // refs [begin, end) of ref_place
};

}  // namespace

// street_graph(graph, (ids, lats, lons), (refs, begin, kinds, speeds, names), co2, hills, heights,
// longest, typecode, box): gives graph, which must have no nodes, the junction graph. ids: the file's node
// ids (8-byte ints) with their lats and lons (doubles), the last of a repeated id counting; refs: the
// ways' node ids one way after another, way k's from begin[k] to begin[k + 1] (8-byte ints); kinds:
// a byte a way, 1 forward, 2 backward, 4 level (a bridge or tunnel); speeds in metres per second;
// names: the way's name index or -1; co2 per metre; hills: walks timed by slope; heights: None or
// heights(lats, lons) -> metres at each point (arrays of doubles; NaN where none); box: None, or (south, west, north, east) in degrees (west past
// east crosses the 180th meridian), outside which nodes count as not in the file. Returns (osm ids of
// the junctions as array(typecode), their lats, lons, the edges' names in graph order, edge count,
// node references not in the file, those outside the box, nodes given a height and nodes without one
// (both 0 without heights), and the metres of a stretch that would take longer than longest seconds,
// or None).
PyObject *street_graph(PyObject *, PyObject *args) {
    Args a(args, "OOOOOOOOO:street_graph");
    Graph *g;
    if (!a || !graph_arg(a, 0, g)) return nullptr;
    PyObject *nodes = a[1], *ways = a[2];
    if (!PyTuple_Check(nodes) || PyTuple_GET_SIZE(nodes) != 3 || !PyTuple_Check(ways) || PyTuple_GET_SIZE(ways) != 5)
        return PyErr_Format(PyExc_TypeError, "street_graph takes the nodes as 3 arrays and the ways as 5");
    Item_buffer ids, lats, lons, refs, begin, kinds, speeds, names;
    std::size_t n_ids, n_lats, n_lons, n_refs, n_begin, n_kinds, n_speeds, n_names;
    if (!ids.get(PyTuple_GET_ITEM(nodes, 0), 8, "ids", n_ids) || !lats.get(PyTuple_GET_ITEM(nodes, 1), 8, "lats", n_lats) ||
        !lons.get(PyTuple_GET_ITEM(nodes, 2), 8, "lons", n_lons) ||
        !refs.get(PyTuple_GET_ITEM(ways, 0), 8, "refs", n_refs) ||
        !begin.get(PyTuple_GET_ITEM(ways, 1), 8, "begin", n_begin) ||
        !kinds.get(PyTuple_GET_ITEM(ways, 2), 1, "kinds", n_kinds) ||
        !speeds.get(PyTuple_GET_ITEM(ways, 3), 8, "speeds", n_speeds) ||
        !names.get(PyTuple_GET_ITEM(ways, 4), 4, "names", n_names))
        return nullptr;
    double co2, longest;
    int hills;
    if (!double_arg(a[3], "co2", co2) || !int_arg(a[4], "hills", hills) || !double_arg(a[6], "longest", longest))
        return nullptr;
    PyObject *heights = a[5] == Py_None ? nullptr : a[5];
    char code;
    if (!id_typecode_arg(a[7], code)) return nullptr;
    bool boxed = a[8] != Py_None;
    double south = 0, west = 0, north = 0, east = 0;
    if (boxed) {
        if (!PyTuple_Check(a[8]) || PyTuple_GET_SIZE(a[8]) != 4)
            return PyErr_Format(PyExc_TypeError, "box must be None or (south, west, north, east)");
        double *sides[] = {&south, &west, &north, &east};
        for (Py_ssize_t i = 0; i < 4; ++i)
            if (!double_arg(PyTuple_GET_ITEM(a[8], i), "box", *sides[i])) return nullptr;
    }
    auto inside = [&](double lat, double lon) {
        return south <= lat && lat <= north && (west <= east ? west <= lon && lon <= east : lon >= west || lon <= east);
    };
    if (boost::num_vertices(g->g) != 0)  // checked again once built, under the graph's lock
        return PyErr_Format(PyExc_ValueError, "street_graph needs a graph without nodes");
    std::size_t way_count = n_kinds;
    auto const *begins = begin.as<std::int64_t>();
    bool fits = n_lats == n_ids && n_lons == n_ids && n_begin == way_count + 1 && n_speeds == way_count &&
                n_names == way_count && begins[0] == 0 && static_cast<std::size_t>(begins[way_count]) == n_refs;
    for (std::size_t k = 0; fits && k < way_count; ++k)
        fits = begins[k] <= begins[k + 1] && speeds.as<double>()[k] > 0;
    if (!fits) return PyErr_Format(PyExc_ValueError, "street_graph's columns do not fit together");

    std::vector<std::int64_t> place_ids;   // the ids the ways use, ascending
    std::vector<std::uint32_t> ref_place;  // each ref's place
    std::vector<Place> places;
    std::vector<Piece> pieces;
    std::vector<std::int64_t> junction_of;  // a place's node, or -1
    std::size_t missing = 0, outside = 0, junctions = 0;
    auto const *ref_ids = refs.as<std::int64_t>();
    auto place_of = [&](std::int64_t id) {
        return static_cast<std::uint32_t>(std::lower_bound(place_ids.begin(), place_ids.end(), id) - place_ids.begin());
    };
    bool ok = core([&] {
        place_ids.assign(ref_ids, ref_ids + n_refs);
        std::sort(place_ids.begin(), place_ids.end());
        place_ids.erase(std::unique(place_ids.begin(), place_ids.end()), place_ids.end());
        places.resize(place_ids.size());
        ref_place.resize(n_refs);
        for (std::size_t r = 0; r < n_refs; ++r) ref_place[r] = place_of(ref_ids[r]);
        auto const *node_ids = ids.as<std::int64_t>();
        for (std::size_t i = 0; i < n_ids; ++i) {
            std::uint32_t p = place_of(node_ids[i]);
            if (p < place_ids.size() && place_ids[p] == node_ids[i]) {
                places[p].lat = lats.as<double>()[i];
                places[p].lon = lons.as<double>()[i];
                places[p].located = true;
            }
        }
        for (Place &p : places) {
            if (!p.located) {
                ++missing;
            } else if (boxed && !inside(p.lat, p.lon)) {
                p.located = false;
                ++outside;
            }
        }
        // Pieces of ways over the nodes the file holds, two nodes or more each.
        for (std::size_t k = 0; k < way_count; ++k) {
            auto first = static_cast<std::size_t>(begins[k]), last = static_cast<std::size_t>(begins[k + 1]);
            std::size_t start = first;
            for (std::size_t r = first; r <= last; ++r) {
                if (r == last || !places[ref_place[r]].located) {
                    if (r - start >= 2) pieces.push_back(Piece{start, r, k});
                    start = r + 1;
                }
            }
        }
        // Junctions: the pieces' ends and the nodes used twice.
        std::vector<std::uint8_t> uses(places.size(), 0);
        for (Piece const &piece : pieces) {
            for (std::size_t r = piece.begin; r < piece.end; ++r) uses[ref_place[r]] = uses[ref_place[r]] ? 2 : 1;
            uses[ref_place[piece.begin]] = uses[ref_place[piece.end - 1]] = 2;
        }
        junction_of.assign(places.size(), -1);
        for (std::size_t p = 0; p < places.size(); ++p)
            if (uses[p] == 2) junction_of[p] = static_cast<std::int64_t>(junctions++);
    });
    if (!ok) return nullptr;

    std::size_t known = 0, located = 0;
    if (!pieces.empty()) {
        std::vector<double> where[2];
        ok = core([&] {
            for (Place &p : places) {
                if (!p.located) continue;
                ++located;
                p.phi = p.lat * degree;
                p.cos_phi = std::cos(p.phi);
                if (heights) where[0].push_back(p.lat), where[1].push_back(p.lon);
            }
        });
        if (!ok) return nullptr;
        if (heights) {
            // One call for every node: heights(lats, lons) gives an array of doubles, NaN where none.
            PyObject *found = PyObject_CallFunction(heights, const_cast<char *>("NN"),
                                                    double_array(where[0].data(), where[0].size()),
                                                    double_array(where[1].data(), where[1].size()));
            if (!found) return nullptr;
            Item_buffer values;
            std::size_t n = 0;
            bool got = values.get(found, 8, "heights", n);
            if (got && n != located)
                got = false, PyErr_Format(PyExc_ValueError, "heights gave %zu heights for %zu nodes", n, located);
            std::size_t k = 0;
            for (Place &p : places) {
                if (!got || !p.located) continue;
                double h = values.as<double>()[k++];
                if (!std::isnan(h)) p.height = h, p.has_height = true, ++known;
            }
            Py_DECREF(found);
            if (!got) return nullptr;
        }
    }

    std::unique_ptr<Graph_t> built;
    std::vector<std::vector<std::int32_t>> named;
    std::size_t edges = 0;
    double too_long = -1;
    ok = core([&] {
        built.reset(new Graph_t(junctions));
        named.resize(junctions);
        std::vector<double> rises, lengths;
        for (Piece const &piece : pieces) {
            std::size_t n = piece.end - piece.begin;
            std::uint8_t kind = kinds.as<std::uint8_t>()[piece.way];
            bool forward = kind & 1, backward = kind & 2, level = kind & 4;
            double speed = speeds.as<double>()[piece.way];
            std::int32_t name = names.as<std::int32_t>()[piece.way];
            auto at = [&](std::size_t i) -> Place const & { return places[ref_place[piece.begin + i]]; };
            // The rise from each node to the next (NaN where either has no height); along a bridge or a
            // tunnel, the rise from its first node to its last spread by length.
            rises.assign(n - 1, std::numeric_limits<double>::quiet_NaN());
            if (heights && level) {
                if (at(0).has_height && at(n - 1).has_height) {
                    lengths.resize(n - 1);
                    double total = 0;
                    for (std::size_t i = 0; i + 1 < n; ++i) {
                        lengths[i] = metres_between(at(i).lat, at(i).lon, at(i + 1).lat, at(i + 1).lon);
                        total += lengths[i];
                    }
                    double rise = at(n - 1).height - at(0).height;
                    for (std::size_t i = 0; i + 1 < n; ++i)
                        rises[i] = rise * (total > 0 ? lengths[i] / total : 1.0 / static_cast<double>(n - 1));
                }
            } else if (heights) {
                for (std::size_t i = 0; i + 1 < n; ++i)
                    if (at(i).has_height && at(i + 1).has_height) rises[i] = at(i + 1).height - at(i).height;
            }
            std::int64_t u = junction_of[ref_place[piece.begin]];
            double metres = 0, up = 0, down = 0, ahead = 0, back = 0;
            Place const *here = &at(0);
            for (std::size_t i = 1; i < n; ++i) {
                Place const &next = at(i);
                double h = squared(std::sin((next.phi - here->phi) / 2)) +
                           here->cos_phi * next.cos_phi * squared(std::sin((next.lon - here->lon) * degree / 2));
                double length = 2 * earth_radius * std::asin(std::min(1.0, std::sqrt(h)));
                metres += length;
                here = &next;
                double rise = rises[i - 1];
                bool has_rise = !std::isnan(rise);
                if (has_rise) {
                    if (rise > 0) up += rise;
                    else down -= rise;
                }
                if (hills) {  // the metres of flat ground that take as long, each way
                    double slope = has_rise && length > 0 ? rise / length : 0.0;
                    ahead += length / tobler(slope);
                    back += length / tobler(-slope);
                }
                std::int64_t v = junction_of[ref_place[piece.begin + i]];
                if (v < 0) continue;
                if (u != v) {  // a way's loop back to the same junction takes nobody anywhere
                    double seconds = std::floor((hills ? ahead : metres) / speed + 0.5);
                    double returning = hills ? std::floor(back / speed + 0.5) : seconds;
                    if (std::max(seconds, returning) > longest) {
                        too_long = metres;
                        return;
                    }
                    Edge e;
                    e.distance = static_cast<float>(metres);
                    e.co2 = static_cast<float>(metres * co2);
                    e.elevation = static_cast<float>(up);
                    e.duration = Duration(static_cast<float>(static_cast<std::int64_t>(seconds)));
                    if (forward) {
                        boost::add_edge(static_cast<std::size_t>(u), static_cast<std::size_t>(v), e, *built);
                        named[static_cast<std::size_t>(u)].push_back(name);
                    }
                    if (backward) {
                        e.elevation = static_cast<float>(down);
                        e.duration = Duration(static_cast<float>(static_cast<std::int64_t>(returning)));
                        boost::add_edge(static_cast<std::size_t>(v), static_cast<std::size_t>(u), e, *built);
                        named[static_cast<std::size_t>(v)].push_back(name);
                    }
                    edges += forward + backward;
                }
                u = v;
                metres = up = down = ahead = back = 0;
            }
        }
    });
    if (!ok) return nullptr;
    auto without = static_cast<Py_ssize_t>(heights ? located - known : 0);
    if (too_long >= 0)
        return Py_BuildValue("(OOOOnnnnnd)", Py_None, Py_None, Py_None, Py_None, Py_ssize_t(0),
                             static_cast<Py_ssize_t>(missing), static_cast<Py_ssize_t>(outside),
                             static_cast<Py_ssize_t>(known), without, too_long);

    std::vector<std::int64_t> junction_ids(junctions);
    std::vector<double> junction_lats(junctions), junction_lons(junctions);
    std::vector<std::int32_t> edge_names;
    ok = core([&] {
        for (std::size_t p = 0; p < places.size(); ++p) {
            if (junction_of[p] < 0) continue;
            auto j = static_cast<std::size_t>(junction_of[p]);
            junction_ids[j] = place_ids[p];
            junction_lats[j] = places[p].lat;
            junction_lons[j] = places[p].lon;
        }
        edge_names.reserve(edges);
        for (auto const &list : named) edge_names.insert(edge_names.end(), list.begin(), list.end());
    });
    if (!ok) return nullptr;
    {
        std::lock_guard<Graph_lock> hold(g->lock);
        if (boost::num_vertices(g->g) != 0)
            return PyErr_Format(PyExc_ValueError, "street_graph needs a graph without nodes");
        swap_graphs(g->g, *built);
    }
    return Py_BuildValue("(NNNNnnnnnO)", new_array(code, junction_ids.data(), junctions * 8),
                         double_array(junction_lats.data(), junctions), double_array(junction_lons.data(), junctions),
                         new_array('i', edge_names.data(), edge_names.size() * 4), static_cast<Py_ssize_t>(edges),
                         static_cast<Py_ssize_t>(missing), static_cast<Py_ssize_t>(outside),
                         static_cast<Py_ssize_t>(known), without, Py_None);
}

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
PyMethodDef street_methods[] = {
    FN("street_graph", street_graph),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
