// The OpenStreetMap PBF reader's hot loop: one PrimitiveBlock decoded into the reader's calls, for
// vialto._osm_pbf. It takes only blocks that are plainly well formed and gives None for anything
// else (a damaged field, a number past 64 bits, a sum past them, text that is not UTF-8, a coordinate
// off the globe), which the Python reader then decodes itself, refusing it in its own words; so for
// every block the calls are the Python reader's.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"

namespace {

struct Unsure {};          // the block is not plainly well formed: the Python reader decides
struct Python_failure {};  // a Python call failed and its exception is set

using Byte = unsigned char;

std::uint64_t varint(Byte const *&p, Byte const *end) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end) throw Unsure();
        Byte b = *p++;
        if (shift == 63 && b > 1) throw Unsure();  // bits past the 64th
        value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if (b < 0x80) return value;
    }
    throw Unsure();
}

std::int64_t zigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

struct Field {
    std::uint64_t number;
    std::uint64_t value;  // a varint's value
    Byte const *data;     // a length-delimited field's bytes
    Byte const *end;
};

// Calls f(field) for each field of [p, end) whose number is among `wanted` (number and wire type,
// 0 varint or 2 length-delimited); other fields are skipped as the wire format allows.
template <std::size_t N, class F>
void each_field(Byte const *p, Byte const *end, std::pair<int, int> const (&wanted)[N], F &&f) {
    while (p < end) {
        std::uint64_t key = varint(p, end);
        int wire = static_cast<int>(key & 7);
        Field field{key >> 3, 0, nullptr, nullptr};
        if (wire == 0) {
            field.value = varint(p, end);
        } else if (wire == 2) {
            std::uint64_t size = varint(p, end);
            if (size > static_cast<std::uint64_t>(end - p)) throw Unsure();
            field.data = p;
            field.end = p + size;
            p += size;
        } else if (wire == 1 || wire == 5) {
            std::size_t size = wire == 1 ? 8 : 4;
            if (size > static_cast<std::size_t>(end - p)) throw Unsure();
            p += size;
            continue;
        } else {
            throw Unsure();
        }
        if (field.number == 0) throw Unsure();
        for (auto const &w : wanted) {
            if (field.number != static_cast<std::uint64_t>(w.first)) continue;
            if (wire != w.second) throw Unsure();
            f(field);
            break;
        }
    }
}

// The running sums of packed zigzag varints (delta coding), from total on.
void sums(Field const &f, std::int64_t &total, std::vector<std::int64_t> &out) {
    for (Byte const *p = f.data; p < f.end;) {
        if (__builtin_add_overflow(total, zigzag(varint(p, f.end)), &total)) throw Unsure();
        out.push_back(total);
    }
}

void uints(Field const &f, std::vector<std::uint64_t> &out) {
    for (Byte const *p = f.data; p < f.end;) out.push_back(varint(p, f.end));
}

// A new reference, or Python_failure.
PyObject *made(PyObject *o) {
    if (!o) throw Python_failure();
    return o;
}

class Owned {
public:
    explicit Owned(PyObject *o = nullptr) : o_(o) {}
    ~Owned() { Py_XDECREF(o_); }
    Owned(Owned const &) = delete;
    Owned &operator=(Owned const &) = delete;
    Owned(Owned &&other) noexcept : o_(other.o_) { other.o_ = nullptr; }
    PyObject *get() const { return o_; }
    PyObject *release() {
        PyObject *o = o_;
        o_ = nullptr;
        return o;
    }

private:
    PyObject *o_;
};

class Block {
public:
    // part: 0 nodes and ways, 1 ways only, 2 nodes only (those of keep, ascending ids, where given).
    Block(Byte const *data, std::size_t size, char typecode, std::string const *required, int part,
          std::int64_t const *keep, std::size_t kept)
        : data_(data), end_(data + size), typecode_(typecode), required_(required), part_(part), keep_(keep),
          kept_(kept), calls_(made(PyList_New(0))) {}

    PyObject *decode() {
        static std::pair<int, int> const block[] = {{1, 2}, {2, 2}, {17, 0}, {19, 0}, {20, 0}};
        std::vector<Field> tables, groups;
        each_field(data_, end_, block, [&](Field const &f) {
            switch (f.number) {
            case 1: tables.push_back(f); break;
            case 2: groups.push_back(f); break;
            case 17: granularity_ = static_cast<std::int64_t>(f.value); break;
            case 19: lat_offset_ = static_cast<std::int64_t>(f.value); break;
            default: lon_offset_ = static_cast<std::int64_t>(f.value); break;
            }
        });
        if (granularity_ <= 0) throw Unsure();
        static std::pair<int, int> const table[] = {{1, 2}};
        for (Field const &t : tables) each_field(t.data, t.end, table, [&](Field const &s) { strings_.push_back(s); });
        static std::pair<int, int> const group[] = {{1, 2}, {2, 2}, {3, 2}};
        for (Field const &g : groups) {
            each_field(g.data, g.end, group, [&](Field const &f) {
                if (f.number == 3) {
                    if (part_ == 2) flush();  // as a way would: the batches are the module's
                    else way(f);
                } else if (part_ != 1) {
                    if (f.number == 1) node(f);
                    else dense(f);
                }
            });
            flush();
        }
        return calls_.release();
    }

private:
    void node(Field const &f) {
        static std::pair<int, int> const fields[] = {{1, 0}, {8, 0}, {9, 0}};
        std::int64_t got[3];
        bool seen[3] = {false, false, false};
        each_field(f.data, f.end, fields, [&](Field const &g) {
            int k = g.number == 1 ? 0 : g.number == 8 ? 1 : 2;
            got[k] = zigzag(g.value);
            seen[k] = true;
        });
        if (!seen[0] || !seen[1] || !seen[2]) throw Unsure();
        ids_.push_back(got[0]);
        lats_.push_back(got[1]);
        lons_.push_back(got[2]);
    }

    void dense(Field const &f) {
        static std::pair<int, int> const fields[] = {{1, 2}, {8, 2}, {9, 2}};
        std::int64_t id = 0, lat = 0, lon = 0;
        each_field(f.data, f.end, fields, [&](Field const &g) {
            if (g.number == 1) sums(g, id, ids_);
            else if (g.number == 8) sums(g, lat, lats_);
            else sums(g, lon, lons_);
        });
        if (ids_.size() != lats_.size() || ids_.size() != lons_.size()) throw Unsure();
    }

    void way(Field const &f) {
        if (texts_.empty() && !strings_.empty()) decode_texts();
        flush();
        static std::pair<int, int> const fields[] = {{1, 0}, {2, 2}, {3, 2}, {8, 2}};
        bool has_id = false;
        std::int64_t id = 0, ref = 0;
        keys_.clear();
        vals_.clear();
        refs_.clear();
        each_field(f.data, f.end, fields, [&](Field const &g) {
            switch (g.number) {
            case 1: id = static_cast<std::int64_t>(g.value), has_id = true; break;
            case 2: uints(g, keys_); break;
            case 3: uints(g, vals_); break;
            default: sums(g, ref, refs_); break;
            }
        });
        if (!has_id || keys_.size() != vals_.size()) throw Unsure();
        bool wanted = required_ == nullptr;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] >= strings_.size() || vals_[i] >= strings_.size()) throw Unsure();
            wanted = wanted || required_index_[keys_[i]];
        }
        if (!wanted) return;  // the caller asked only for ways with the required key
        Owned refs(made(PyList_New(static_cast<Py_ssize_t>(refs_.size()))));
        for (std::size_t i = 0; i < refs_.size(); ++i)
            PyList_SET_ITEM(refs.get(), static_cast<Py_ssize_t>(i), made(rt::int_from_long(refs_[i])));
        Owned tags(made(PyDict_New()));
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (PyDict_SetItem(tags.get(), texts_[keys_[i]].get(), texts_[vals_[i]].get()) < 0) throw Python_failure();
        Owned id_value(made(rt::int_from_long(id)));
        append(1, made(PyTuple_Pack(3, id_value.get(), refs.get(), tags.get())));
    }

    void decode_texts() {
        texts_.reserve(strings_.size());
        required_index_.assign(strings_.size(), false);
        for (std::size_t i = 0; i < strings_.size(); ++i) {
            Field const &s = strings_[i];
            auto size = static_cast<std::size_t>(s.end - s.data);
            PyObject *text = PyUnicode_DecodeUTF8(reinterpret_cast<char const *>(s.data),
                                                  static_cast<Py_ssize_t>(size), "strict");
            if (!text) {
                if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw Python_failure();
                PyErr_Clear();
                throw Unsure();
            }
            texts_.emplace_back(text);
            required_index_[i] = required_ && required_->size() == size &&
                                 required_->compare(0, size, reinterpret_cast<char const *>(s.data), size) == 0;
        }
    }

    // The nodes gathered since the last way or group, as one call (none where keep leaves none).
    void flush() {
        if (ids_.empty()) return;
        std::vector<double> lats(lats_.size()), lons(lons_.size());
        std::size_t n = 0;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            double lat = degrees(lat_offset_, lats_[i]), lon = degrees(lon_offset_, lons_[i]);
            if (!(-90 <= lat && lat <= 90 && -180 <= lon && lon <= 180)) throw Unsure();
            if (keep_ && !std::binary_search(keep_, keep_ + kept_, ids_[i])) continue;
            ids_[n] = ids_[i];
            lats[n] = lat;
            lons[n++] = lon;
        }
        ids_.resize(n);
        lats.resize(n);
        lons.resize(n);
        if (n == 0) {
            lats_.clear();
            lons_.clear();
            return;
        }
        Owned ids(made(new_array(typecode_, ids_.data(), ids_.size() * sizeof(std::int64_t))));
        Owned lat_array(made(double_array(lats.data(), lats.size())));
        Owned lon_array(made(double_array(lons.data(), lons.size())));
        append(0, made(PyTuple_Pack(3, ids.get(), lat_array.get(), lon_array.get())));
        ids_.clear();
        lats_.clear();
        lons_.clear();
    }

    // (offset + granularity * value) / 1e9 as the Python reader computes it: the exact integer,
    // rounded once to a double, then divided.
    double degrees(std::int64_t offset, std::int64_t value) const {
        std::int64_t scaled, sum;
        if (__builtin_mul_overflow(granularity_, value, &scaled) || __builtin_add_overflow(offset, scaled, &sum))
            throw Unsure();
        return static_cast<double>(sum) / 1e9;
    }

    void append(long kind, PyObject *args) {
        Owned arguments(args);
        Owned kind_value(made(rt::int_from_long(kind)));
        Owned call(made(PyTuple_Pack(2, kind_value.get(), arguments.get())));
        if (PyList_Append(calls_.get(), call.get()) < 0) throw Python_failure();
    }

    Byte const *data_, *end_;
    char typecode_;
    std::string const *required_;
    int part_;
    std::int64_t const *keep_;
    std::size_t kept_;
    Owned calls_;
    std::int64_t granularity_ = 100, lat_offset_ = 0, lon_offset_ = 0;
    std::vector<Field> strings_;
    std::vector<Owned> texts_;
    std::vector<bool> required_index_;
    std::vector<std::int64_t> ids_, lats_, lons_, refs_;
    std::vector<std::uint64_t> keys_, vals_;
};

static_assert(sizeof(long) == sizeof(std::int64_t), "node ids and refs are made as C longs");

// osm_primitive_block(data, typecode, required, part, keep): [(0, (ids, lats, lons)) or (1, (id, refs,
// tags))] in the block's order, ids in an array.array(typecode) of 8-byte ints; with required (bytes)
// only the ways that have that tag key; part 0 gives nodes and ways, 1 the ways only and 2 the nodes
// only, and keep (None, or ascending 8-byte ids) leaves out the other nodes. None where the block is
// not plainly well formed (the parts left out are not read).
PyObject *osm_primitive_block(PyObject *, PyObject *args) {
    rt::Args a(args, "OOOOO:osm_primitive_block");
    if (!a) return nullptr;
    Item_buffer data;
    std::size_t size;
    char code;
    if (!data.get(a[0], 1, "data", size) || !id_typecode_arg(a[1], code)) return nullptr;
    std::string required;
    bool has_required = a[2] != Py_None;
    if (has_required) {
        const char *text;
        Py_ssize_t size;
        if (!rt::text_bytes(a[2], &text, &size)) return PyErr_Format(PyExc_TypeError, "required must be bytes or None");
        required.assign(text, static_cast<std::size_t>(size));
    }
    int part;
    if (!int_arg(a[3], "part", part)) return nullptr;
    if (part < 0 || part > 2) return PyErr_Format(PyExc_ValueError, "part must be 0, 1 or 2, not %d", part);
    Item_buffer keep;
    std::size_t kept = 0;
    bool has_keep = a[4] != Py_None;
    if (has_keep && !keep.get(a[4], 8, "keep", kept)) return nullptr;
    try {
        Block block(data.as<Byte>(), size, code, has_required ? &required : nullptr, part,
                    has_keep ? keep.as<std::int64_t>() : nullptr, kept);
        return block.decode();
    } catch (Unsure const &) {
        return rt::none();
    } catch (Python_failure const &) {
        return nullptr;
    } catch (std::bad_alloc const &) {
        return PyErr_NoMemory();
    }
}

// osm_sorted_ids(ids): the distinct ids of an array of 8-byte ids, ascending, as an array(typecode).
PyObject *osm_sorted_ids(PyObject *, PyObject *args) {
    rt::Args a(args, "OO:osm_sorted_ids");
    if (!a) return nullptr;
    Item_buffer ids;
    std::size_t n;
    char code;
    if (!ids.get(a[0], 8, "ids", n) || !id_typecode_arg(a[1], code)) return nullptr;
    std::vector<std::int64_t> sorted;
    if (!core([&] {
            sorted.assign(ids.as<std::int64_t>(), ids.as<std::int64_t>() + n);
            std::sort(sorted.begin(), sorted.end());
            sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        }))
        return nullptr;
    return new_array(code, sorted.data(), sorted.size() * 8);
}

}  // namespace

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
PyMethodDef osm_methods[] = {
    FN("osm_primitive_block", osm_primitive_block),
    FN("osm_sorted_ids", osm_sorted_ids),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
