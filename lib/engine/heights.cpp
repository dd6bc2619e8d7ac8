// Ground heights of many points at once from one lattice of samples, for vialto.dem: the bilinear
// interpolation of vialto.dem's grids, step for step, so a height does not depend on the path taken.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine.h"

using rt::Args;

namespace {

struct Lattice {
    char typecode;  // 'h' 16-bit ints or 'd' doubles
    void const *values;
    long rows, cols;
    double lat0, lon0, dlat, dlon;
    bool has_void;
    double void_value;

    double value(long k) const {
        return typecode == 'h' ? static_cast<double>(static_cast<std::int16_t const *>(values)[k])
                               : static_cast<double const *>(values)[k];
    }

    // vialto.dem._Grid.at: NaN where it gives None.
    double at(double lat, double lon) const {
        double y = (lat0 - lat) / dlat, x = (lon - lon0) / dlon;
        y = std::min(std::max(y, 0.0), static_cast<double>(rows) - 1.0);
        x = std::min(std::max(x, 0.0), static_cast<double>(cols) - 1.0);
        long i = std::min(static_cast<long>(y), std::max(rows - 2, 0L));
        long j = std::min(static_cast<long>(x), std::max(cols - 2, 0L));
        double fy = y - static_cast<double>(i), fx = x - static_cast<double>(j);
        double total = 0, weight = 0;
        double const wys[2] = {1 - fy, fy}, wxs[2] = {1 - fx, fx};
        for (long di = 0; di < 2; ++di) {
            double wy = wys[di];
            if (wy == 0 || i + di >= rows) continue;
            for (long dj = 0; dj < 2; ++dj) {
                double wx = wxs[dj];
                if (wx == 0 || j + dj >= cols) continue;
                double v = value((i + di) * cols + j + dj);
                if ((!has_void || v != void_value) && v == v && std::abs(v) != HUGE_VAL) {
                    total += wy * wx * v;
                    weight += wy * wx;
                }
            }
        }
        return weight > 0 ? total / weight : std::nan("");
    }
};

// sample_grid(values, typecode, (rows, cols, lat0, lon0, dlat, dlon), void, (south, west, north, east),
// lats, lons, heights): (the number of points within the box whose height is NaN in heights, and a
// copy of heights with the lattice's height at each of them, NaN where it has none); with values None,
// the number alone and None. lats, lons and heights are arrays of doubles.
PyObject *sample_grid(PyObject *, PyObject *args) {
    Args a(args, "OOOOOOOO:sample_grid");
    if (!a) return nullptr;
    if (!PyTuple_Check(a[2]) || !PyTuple_Check(a[4]))
        return PyErr_Format(PyExc_TypeError, "sample_grid takes the lattice and the box as tuples");
    Lattice g{};
    double south, west, north, east;
    if (!PyArg_ParseTuple(a[2], "lldddd:lattice", &g.rows, &g.cols, &g.lat0, &g.lon0, &g.dlat, &g.dlon) ||
        !PyArg_ParseTuple(a[4], "dddd:box", &south, &west, &north, &east))
        return nullptr;
    g.has_void = a[3] != Py_None;
    if (g.has_void && !double_arg(a[3], "void", g.void_value)) return nullptr;
    if (!typecode_arg(a[1], "hd", g.typecode)) return nullptr;
    bool counting = a[0] == Py_None;
    Item_buffer values, lats, lons, heights;
    std::size_t n_values = 0, n_lats, n_lons, n;
    if ((!counting && !values.get(a[0], g.typecode == 'h' ? 2 : 8, "values", n_values)) ||
        !lats.get(a[5], 8, "lats", n_lats) || !lons.get(a[6], 8, "lons", n_lons) || !heights.get(a[7], 8, "heights", n))
        return nullptr;
    bool fits = n_lats == n && n_lons == n && g.rows >= 1 && g.cols >= 1 && g.rows <= (1L << 31) / g.cols &&
                g.dlat > 0 && g.dlon > 0 && (counting || n_values == static_cast<std::size_t>(g.rows * g.cols));
    if (!fits) return PyErr_Format(PyExc_ValueError, "sample_grid's arrays do not fit together");
    auto const *lat = lats.as<double>(), *lon = lons.as<double>(), *given = heights.as<double>();
    std::vector<double> filled;
    if (!counting && !core([&] { filled.assign(given, given + n); })) return nullptr;
    g.values = values.as<void>();
    std::size_t found = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isnan(given[k]) || !(south <= lat[k] && lat[k] <= north && west <= lon[k] && lon[k] <= east))
            continue;
        ++found;
        if (!counting) filled[k] = g.at(lat[k], lon[k]);
    }
    if (counting) return Py_BuildValue("(nO)", static_cast<Py_ssize_t>(found), Py_None);
    return Py_BuildValue("(nN)", static_cast<Py_ssize_t>(found), double_array(filled.data(), n));
}

}  // namespace

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
PyMethodDef height_methods[] = {
    FN("sample_grid", sample_grid),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
