// The 103 functions of Paths, Costs and Nodes, written once as the template Seq over the traits of sequences.h.
#include "sequences.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

using rt::Args;
using rt::ArgTest;

// ---- Element conversions of Paths ----

PyObject *PathsTraits::out(Path const &p) {
    // Makes an independent copy on the heap. pop relies on this, since it destroys the stored
    // element right after taking the result.
    return new_result([&] { return new Path(p); }, T_PATH);
}

PyObject *PathsTraits::view(Path &p, rt::SwigPyObject *parent) {
    // Wraps the element where it lies in the container, without copying, and passes the
    // container's wrapper as parent.
    return rt::make_result(&p, T(T_PATHS_VALUE), 0, parent);
}

// Points v at the wrapped Path itself, so the scratch parameter stays unused. Callers must look at
// v only when the code is OK, and must still test it for null.
int PathsTraits::in(PyObject *o, Path const *&v, Path &) {
    void *p;
    int code = rt::to_ptr(o, &p, T(T_PATHS_VALUE));
    v = static_cast<Path const *>(p);
    return code;
}

bool PathsTraits::test(PyObject *o) { return rt::is_ptr(o, T(T_PATHS_VALUE)); }
bool PathsTraits::item_test(PyObject *o) { return rt::is_ptr(o, T(T_PATHS_VALUE)); }

// ---- Shared rules ----

namespace {

// Memory the machine can still give (available RAM and free swap), read when a request is large.
double available_memory() {
    double kb = 0, value;
    char key[64];
    if (std::FILE *f = std::fopen("/proc/meminfo", "r")) {
        // The loop ends at the end of the file or at the first key not followed by a number. The
        // literal kB does not count towards the result of 2, so lines without a unit are read too.
        while (std::fscanf(f, "%63s %lf kB", key, &value) == 2)
            if (!std::strcmp(key, "MemAvailable:") || !std::strcmp(key, "SwapFree:")) kb += value;
        std::fclose(f);
    }
    // The figures are in units of 1024 bytes. A sum of zero means the file gave nothing usable;
    // sysinfo is asked then, and if that fails too, 1e18 keeps memory from being the limit.
    if (kb > 0) return kb * 1024;
    struct sysinfo si;
    return sysinfo(&si) == 0 ? (static_cast<double>(si.freeram) + static_cast<double>(si.freeswap)) * si.mem_unit : 1e18;
}

// Returns false so that callers can raise and report failure in one return statement.
bool index_error() {
    PyErr_SetString(PyExc_IndexError, "index out of range");
    return false;
}

}  // namespace

// Fails with MemoryError before an allocation is tried. Doubles keep the product from wrapping
// around. Below 1 << 26 (67108864) bytes the system is not asked: at 4 bytes each, 10000000
// elements pass at once, while 20000000 are compared with the available memory.
bool room_for(std::size_t count, std::size_t max_size, std::size_t element_bytes) {
    double bytes = static_cast<double>(count) * static_cast<double>(element_bytes);
    if (count <= max_size && (bytes < (1 << 26) || bytes <= available_memory())) return true;
    PyErr_NoMemory();
    return false;
}

bool slice_bounds(PyObject *key, std::size_t n, std::ptrdiff_t *start, std::ptrdiff_t *stop) {
    PySliceObject *s = reinterpret_cast<PySliceObject *>(key);
    // Types are checked here first, so a wrong bound gives this TypeError before any index is
    // computed.
    for (PyObject *b : {s->start, s->stop, s->step}) {
        if (b != Py_None && !rt::is_word_int(b) && !PyLong_Check(b)) {
            PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None");
            return false;
        }
    }
    // The zeros are what remains in a bound that slice_indices does not write.
    Py_ssize_t from = 0, to = 0, step = 0;
    rt::slice_indices(key, static_cast<Py_ssize_t>(n), &from, &to, &step);  // the result code says nothing we use
    // An exception, not the result code, decides about failure. The bounds returned may still need
    // the checks of element_index, insertion_index and slice_stop.
    if (PyErr_Occurred()) return false;
    *start = from;
    *stop = to;
    return true;
}

// Resolves an index that must name an existing element. With n = 5, -5 gives 0 and -1 gives 4,
// while 5 and -6 raise IndexError; with n = 0 every index fails.
bool element_index(std::ptrdiff_t i, std::size_t n, std::size_t *out) {
    std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(n);
    if (i < 0 ? -i > sn : i >= sn) return index_error();
    *out = static_cast<std::size_t>(i < 0 ? i + sn : i);
    return true;
}

// Like element_index, but the end is allowed too: with n = 5, index 5 gives 5, and an empty
// container accepts 0.
bool insertion_index(std::ptrdiff_t i, std::size_t n, std::size_t *out) {
    std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(n);
    if (i < 0 ? -i > sn : i > sn) return index_error();
    *out = static_cast<std::size_t>(i < 0 ? i + sn : i);
    return true;
}

// Resolves the end of a slice. Too large a value is cut to n, but too small a one is an error:
// with n = 5, 9 gives 5, -2 gives 3 and -6 fails. The result can lie before the start, which
// callers must handle.
std::size_t slice_stop(std::ptrdiff_t j, std::size_t n, bool *ok) {
    std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(n);
    *ok = j >= 0 || -j <= sn;
    if (!*ok) return index_error(), 0;
    return static_cast<std::size_t>(j < 0 ? j + sn : (j < sn ? j : sn));
}

// Builds the type texts of one container class for error messages and prototypes; for a class text
// "X" they include "X *" and "X::size_type". They are members because Args calls and overload
// tables use their characters by pointer.
SeqTexts::SeqTexts(const char *c, const char *ca, const char *e)
    : self(std::string(c) + " *"), self_const(std::string(c) + " const *"), index(std::string(c) + "::difference_type"),
      count(std::string(c) + "::size_type"), position(std::string(c) + "::iterator"), swap(std::string(c) + " &"),
      copy(std::string(c) + " const &"), slice_value(std::string(ca) + " const &"), element(e),
      element_proto(std::string(c) + "::value_type const &") {}

namespace {

// An overloaded function: its forms in trial order and the prototype lines of its message.
struct Form {
    int argc;
    std::vector<ArgTest> tests;
    PyCFunction fn;
    std::string prototype;
};

class Forms {
public:
    // The overload records point into forms_, at its test arrays and prototype strings, so forms_
    // must be complete first and must not change afterwards. Instances are function-local statics,
    // which keeps those pointers valid for later calls.
    Forms(std::string name, std::vector<Form> forms, std::vector<int> message_order = {})
        : name_(std::move(name)), forms_(std::move(forms)) {
        for (Form const &f : forms_) overloads_.push_back(rt::Overload{f.argc, f.tests.data(), f.fn, f.prototype.c_str()});
        // message_order holds indexes into the forms and affects only the printed lines, not the
        // trial order. When it is empty no lines are stored and dispatch gets null instead.
        for (int k : message_order) lines_.push_back(forms_[static_cast<std::size_t>(k)].prototype.c_str());
        if (!lines_.empty()) lines_.push_back(nullptr);
    }
    PyObject *operator()(PyObject *args) const {
        return rt::dispatch(args, name_.c_str(), overloads_.data(), overloads_.size(), lines_.empty() ? nullptr : lines_.data());
    }

private:
    std::string name_;
    std::vector<Form> forms_;
    std::vector<rt::Overload> overloads_;
    std::vector<const char *> lines_;
};

std::string prototype(const char *method, std::initializer_list<std::string> args) {
    std::string s = std::string(method) + "(";
    // An opening parenthesis at the end shows that no argument was added yet, so "erase" with "A"
    // and "B" gives "erase(A,B)".
    for (std::string const &a : args) s += (s.back() == '(' ? "" : ",") + a;
    return s + ")";
}

ArgTest custom(bool (*test)(PyObject *)) { return ArgTest{ArgTest::CUSTOM, 0, test}; }
const ArgTest INDEX = {ArgTest::INT, 0}, COUNT = {ArgTest::SIZE, 0};

// The parser format of a method, e.g. "OO:Paths_append", made once per class and method.
#define FMT(os, method)                                                                           \
    ([]() -> const char * {                                                                       \
        static const std::string s = std::string(os ":") + Tr::name + "_" + method;               \
        return s.c_str();                                                                         \
    }())
// For functions whose prefix precedes the class name: "O" and "delete_" give "O:delete_Paths". As
// in FMT, the static string lives inside a lambda, so each place of use has its own.
#define FMT_OF(os, prefix)                                                                        \
    ([]() -> const char * {                                                                       \
        static const std::string s = std::string(os ":") + prefix + Tr::name;                     \
        return s.c_str();                                                                         \
    }())

// The bindings of one container class, with Tr supplying element type, names and conversions. A
// method parses its arguments, converts them in a short-circuit chain, checks memory before
// growing, changes the container and then calls changed, before it makes any iterator result.
// Methods that only some containers support are compiled only when a table below names them.
template <class Tr>
struct Seq {
    typedef typename Tr::C C;
    typedef typename Tr::V V;
    typedef typename C::iterator It;
    typedef PositionIterator<Tr, CHANGING> Changing;
    typedef typename Changing::P ChangingPos;

    // Built on first use, once per container class, and kept, so the character pointers taken from
    // it stay valid.
    static SeqTexts const &tx() {
        static const SeqTexts t(Tr::c, Tr::ca, Tr::e);
        return t;
    }
    static std::string fn_name(const char *method) { return std::string(Tr::name) + "_" + method; }

    // Constant time for arrays, but for lists a walk over i nodes. The caller must have checked
    // that i is at most the size.
    static It nth(C &c, std::size_t i) { return std::next(c.begin(), static_cast<std::ptrdiff_t>(i)); }

    static bool self(Args const &a, C *&c, bool is_const = false) {
        return self_arg(a, c, Tr::type, (is_const ? tx().self_const : tx().self).c_str());
    }

    static bool room(C const &c, std::size_t count) {
        // A list element is counted with the two links of its node; an array element takes just
        // its own size.
        return room_for(count, c.max_size(), Tr::is_list ? sizeof(V) + 2 * sizeof(void *) : sizeof(V));
    }

    // A storage change: element views and (for lists) positions taken before it are no longer valid.
    static void changed(C &c) {
        // live_touch is told for both kinds of container; lists additionally report to
        // list_changed, because their positions are real iterators and not indexes.
        rt::live_touch(&c, T(Tr::type));
        if (Tr::is_list) list_changed(&c);
    }

    // Lets add notice a reallocation. Lists have no single block and give null, so add has to test
    // is_list as well.
    static const void *storage_of(C const &c) {
        if constexpr (Tr::is_list) return nullptr;
        else return c.data();
    }

    // ---- Argument conversions and their tests ----

    static bool element(Args const &a, int i, V &x) {
        // On success x is the caller's own copy. This lets c.append(c[0]) work, since the source
        // may be an element that the following change moves or destroys.
        const char *tt = tx().element.c_str();
        V const *p = nullptr;
        V tmp{};
        int code = Tr::in(a[i], p, tmp);
        if (code != rt::OK) return rt::fail(code, a.name(), i + 1, tt), false;
        if (!p) return rt::fail_null(a.name(), i + 1, tt), false;
        // A value converted into tmp can be moved; one inside a wrapped object belongs to Python
        // and must be copied, which may fail.
        if (p == &tmp) return x = std::move(tmp), true;
        return core([&] { x = *p; });
    }

    // The container argument: a wrapped container used in place, or tmp filled from a Python sequence.
    static bool container(Args const &a, int i, std::string const &type_text, C *&v, C &tmp) {
        const char *tt = type_text.c_str();
        PyObject *o = a[i];
        if (o == Py_None) return rt::fail_null(a.name(), i + 1, tt), false;
        // A wrapped object is judged by its type alone: one of another class fails here and is not
        // tried as a sequence.
        if (rt::find_this(o)) {
            void *p;
            int code = rt::to_ptr(o, &p, T(Tr::type));
            if (code != rt::OK) return rt::fail(code, a.name(), i + 1, tt), false;
            v = static_cast<C *>(p);
            return true;
        }
        // Anything that is not a sequence gets length -1, skips the loop and ends in the type
        // error below.
        Py_ssize_t n = PySequence_Check(o) ? PySequence_Size(o) : -1;
        for (Py_ssize_t k = 0; k < n; ++k) {
            PyObject *item = PySequence_GetItem(o, k);
            // Leaving early makes tmp shorter than n, which the size comparison after the loop
            // turns into a failure.
            if (!item) break;
            V const *p = nullptr;
            V x{};
            bool converted = Tr::in(item, p, x) == rt::OK && p;
            bool kept = converted && core([&] { tmp.push_back(*p); });
            // Released only after push_back, because p may point into the object that item keeps
            // alive.
            Py_DECREF(item);
            // Here the exception from core is kept; a failed conversion is reported as a TypeError
            // for the whole argument instead.
            if (converted && !kept) return false;  // out of memory
            if (!converted) {
                n = -1;
                break;
            }
        }
        // Also catches a sequence whose length could not be read. Its own exception is cleared so
        // that the caller sees the uniform argument error.
        if (n < 0 || static_cast<std::size_t>(n) != tmp.size()) {
            PyErr_Clear();
            return rt::fail_arg(rt::TYPE_ERROR, a.name(), i + 1, tt), false;
        }
        v = &tmp;
        return true;
    }

    static bool is_container(PyObject *o) {
        // None passes the test although container refuses it, so the form is still chosen and
        // reports the error itself.
        if (o == Py_None) return true;
        if (rt::find_this(o)) return rt::is_ptr(o, T(Tr::type));
        if (!PySequence_Check(o)) return false;
        Py_ssize_t n = PySequence_Size(o);
        bool ok = n >= 0;
        // Tests the items one by one and stops at the first that does not fit; an empty sequence
        // passes. The items are read again when container converts them.
        for (Py_ssize_t k = 0; ok && k < n; ++k) {
            PyObject *item = PySequence_GetItem(o, k);
            ok = item && Tr::item_test(item);
            Py_XDECREF(item);
        }
        // A failed test must leave no exception behind, as other forms may still be tried.
        if (!ok) PyErr_Clear();
        return ok;
    }

    // Only CHANGING iterators qualify. Those from begin, end, rbegin and rend are made with
    // READ_ONLY or REVERSE, so the cast gives null for them.
    static bool is_position(PyObject *o) { return dynamic_cast<Changing *>(iterator_in(o)) != nullptr; }

    // The position given as argument i, in c; `element`: it must denote an element, not the end.
    static bool position(Args const &a, int i, C &c, It &out, bool element) {
        const char *tt = tx().position.c_str();
        void *p = nullptr;
        // None is turned into a type error here, so that it does not count as a null iterator.
        int code = a[i] == Py_None ? rt::TYPE_ERROR : rt::to_ptr(a[i], &p, T(T_ITERATOR));
        if (code != rt::OK) return rt::fail(code, a.name(), i + 1, tt), false;
        Changing *it = dynamic_cast<Changing *>(static_cast<SwigPyIterator *>(p));
        if (!it) return rt::fail_arg(rt::TYPE_ERROR, a.name(), i + 1, tt), false;
        try {
            // position_in may throw: invalid_argument becomes ValueError with its own text, and
            // stale_position becomes RuntimeError.
            ChangingPos at = it->position_in(c);
            if constexpr (Tr::is_list) {
                if (element && at == c.end()) return index_error();
                out = at;
            } else {
                // Array positions are indexes and may lie outside the present size, so they are
                // checked before becoming iterators. With 3 elements, 3 is a valid place to insert
                // but not an element to erase.
                std::ptrdiff_t n = static_cast<std::ptrdiff_t>(c.size());
                if (at < 0 || at > n || (element && at == n)) return index_error();
                out = c.begin() + at;
            }
        } catch (std::invalid_argument const &e) {
            PyErr_SetString(PyExc_ValueError, e.what());
            return false;
        } catch (stale_position const &) {
            PyErr_SetString(PyExc_RuntimeError, "the position's container has been changed or deleted");
            return false;
        }
        return true;
    }

    // The reverse of the conversion in position: arrays store the distance from the start, lists
    // the iterator itself.
    static ChangingPos position_of(C &c, It at) {
        if constexpr (Tr::is_list) return at;
        else return at - c.begin();
    }

    static PyObject *open_iterator(Args const &a, C &c, It at) {
        // Call this after changed, so that the new position belongs to the state after the change
        // and is not among those it makes invalid.
        return new_iterator([&] { return new OpenIterator<Tr, CHANGING>(a.wrapper(0), position_of(c, at)); });
    }

    // ---- Shared operations ----

    // Moves the elements of tmp in place of [s, t); nothing changes when memory runs out.
    static bool replace(C &c, std::size_t s, std::size_t t, C &tmp) {
        if constexpr (Tr::is_list) {
            // Erasing gives the place behind the gap, and splice relinks the nodes of tmp in front
            // of it without allocating, so this branch needs no failure path.
            It last = c.erase(nth(c, s), nth(c, t));
            c.splice(last, tmp);
        } else {
            // Reserving is the step that can run out of memory, so it comes before anything is
            // erased. Replacing [1, 3) of 5 elements by 4 needs 5 - 2 + 4 = 7 places, and the
            // insert below then reallocates nothing.
            if (!core([&] { c.reserve(c.size() - (t - s) + tmp.size()); })) return false;
            It at = c.erase(c.begin() + static_cast<std::ptrdiff_t>(s), c.begin() + static_cast<std::ptrdiff_t>(t));
            c.insert(at, std::make_move_iterator(tmp.begin()), std::make_move_iterator(tmp.end()));
        }
        changed(c);
        return true;
    }

    static PyObject *read_slice(C &c, std::ptrdiff_t i, std::ptrdiff_t j) {
        std::size_t s;
        bool ok;
        // The start must name an existing element, which is stricter than in delete_slice and
        // write_slice: a start equal to the size raises IndexError.
        if (!element_index(i, c.size(), &s)) return nullptr;
        std::size_t t = slice_stop(j, c.size(), &ok);
        if (!ok) return nullptr;
        // The result is a new container with copied elements. With 5 elements, 1 and -1 give [1,
        // 4), three elements; a stop at or before the start gives an empty container.
        return new_result([&] { return s < t ? new C(nth(c, s), nth(c, t)) : new C(); }, Tr::type);
    }

    static bool delete_slice(C &c, std::ptrdiff_t i, std::ptrdiff_t j) {
        std::size_t s;
        bool ok;
        if (!insertion_index(i, c.size(), &s)) return false;
        std::size_t t = slice_stop(j, c.size(), &ok);
        if (!ok) return false;
        // A start at or behind the stop deletes nothing, and then existing views and positions
        // stay usable because changed is not called.
        if (s < t) {
            c.erase(nth(c, s), nth(c, t));
            changed(c);
        }
        return true;
    }

    // v may be c itself or vtmp (a converted Python sequence); its elements are copied first.
    static bool write_slice(C &c, std::ptrdiff_t i, std::ptrdiff_t j, C *v, C &vtmp) {
        std::size_t s;
        bool ok;
        if (!insertion_index(i, c.size(), &s)) return false;
        std::size_t t = slice_stop(j, c.size(), &ok);
        if (!ok) return false;
        // A stop before the start becomes an empty range at the start: with 5 elements, bounds 3
        // and 1 insert in front of element 3 and remove nothing.
        if (t < s) t = s;
        // Checks the final size, before the copy below is made.
        if (!room(c, c.size() - (t - s) + v->size())) return false;
        C tmp;
        // Elements converted from a Python sequence are already private and are just taken over; a
        // wrapped container must keep its own, so it is copied.
        if (v == &vtmp) tmp.swap(vtmp);
        else if (!core([&] { tmp.assign(v->begin(), v->end()); })) return false;
        return replace(c, s, t, tmp);
    }

    // n copies of x appended, or the elements after the first n removed.
    static bool resize_to(C &c, std::size_t n, V const &x) {
        // An equal size changes nothing and keeps positions valid.
        if (n <= c.size()) {
            if (n < c.size()) {
                c.erase(nth(c, n), c.end());
                changed(c);
            }
            return true;
        }
        // Only the missing copies are built: growing from 3 to 5 makes two. They are then inserted
        // as a replacement of the empty range at the end, so a failure leaves c as it was.
        C tmp;
        if (!room(c, n) || !core([&] { tmp.assign(n - c.size(), x); })) return false;
        return replace(c, c.size(), c.size(), tmp);
    }

    // ---- Constructors, destructor, registration ----

    static PyObject *made(C *c) { return owned_result(c, Tr::type, rt::BARE); }

    static PyObject *new_empty(PyObject *, PyObject *args) {
        Args a(args, FMT_OF("", "new_"));
        if (!a) return nullptr;
        return new_result([] { return new C(); }, Tr::type, rt::BARE);
    }
    static PyObject *new_count(PyObject *, PyObject *args) {
        Args a(args, FMT_OF("O", "new_"));
        unsigned n;
        C *c = nullptr;
        // The temporary empty container only supplies max_size to the memory check, since no
        // object exists yet.
        if (!a || !a.get(0, n, tx().count.c_str()) || !room(C(), n) || !core([&] { c = new C(n); })) return nullptr;
        return made(c);
    }
    static PyObject *new_copy(PyObject *, PyObject *args) {
        Args a(args, FMT_OF("O", "new_"));
        C *v, tmp, *c = nullptr;
        // The new object gets its own copy in both cases, whether v is a wrapped container or the
        // tmp filled from a sequence.
        if (!a || !container(a, 0, tx().copy, v, tmp) || !core([&] { c = new C(*v); })) return nullptr;
        return made(c);
    }
    static PyObject *new_fill(PyObject *, PyObject *args) {
        Args a(args, FMT_OF("OO", "new_"));
        unsigned n;
        V x{};
        C *c = nullptr;
        // Both arguments are converted before the memory check, so a wrong fill value is reported
        // even when the count is too large as well.
        if (!a || !a.get(0, n, tx().count.c_str()) || !element(a, 1, x) || !room(C(), n) ||
            !core([&] { c = new C(n, x); }))
            return nullptr;
        return made(c);
    }
    static PyObject *new_(PyObject *, PyObject *args) {
        static const std::string c = Tr::c;
        // Built on the first call and then reused. The last list prints the copy form ahead of the
        // count form, although the count is tried first.
        static const Forms f("new_" + std::string(Tr::name),
                             {{0, {}, new_empty, c + "()"},
                              {1, {COUNT}, new_count, c + "(" + tx().count + ")"},
                              {1, {custom(is_container)}, new_copy, c + "(" + tx().copy + ")"},
                              {2, {COUNT, custom(Tr::test)}, new_fill,
                               c + "(" + tx().count + "," + tx().element_proto + ")"}},
                             {0, 2, 1, 3});
        return f(args);
    }
    static PyObject *delete_(PyObject *, PyObject *args) {
        return delete_object<C>(args, FMT_OF("O", "delete_"), Tr::type, tx().self.c_str());
    }
    static PyObject *swigregister(PyObject *, PyObject *args) { return rt::register_class(args, T(Tr::type)); }

    // ---- Python sequence methods ----

    static PyObject *iterator(PyObject *, PyObject *args) {
        Args a(args, FMT("O", "iterator"));
        C *c;
        if (!a || !self(a, c)) return nullptr;
        return new_iterator([&] { return new ClosedIterator<Tr, CHANGING>(a[0], a.wrapper(0), *c); });
    }

    template <int What>  // 0: truth value, 1: length, 2: emptiness
    static PyObject *query(Args const &a) {
        C *c;
        if (!a || !self(a, c, true)) return nullptr;
        if (What == 1) return rt::from_size(c->size());
        // For an empty container, What 0 compares true with true and gives false, while What 2
        // compares false with true and gives true.
        return rt::from_bool((What == 0) != c->empty());
    }
    static PyObject *nonzero(PyObject *, PyObject *args) { return query<0>(Args(args, FMT("O", "__nonzero__"))); }
    static PyObject *bool_(PyObject *, PyObject *args) { return query<0>(Args(args, FMT("O", "__bool__"))); }
    static PyObject *len(PyObject *, PyObject *args) { return query<1>(Args(args, FMT("O", "__len__"))); }
    static PyObject *size(PyObject *, PyObject *args) { return query<1>(Args(args, FMT("O", "size"))); }
    static PyObject *empty(PyObject *, PyObject *args) { return query<2>(Args(args, FMT("O", "empty"))); }

    static PyObject *pop(PyObject *, PyObject *args) {
        Args a(args, FMT("O", "pop"));
        C *c;
        if (!a || !self(a, c)) return nullptr;
        if (c->empty()) return PyErr_SetString(PyExc_IndexError, "pop from empty container"), nullptr;
        // The result is made before the element is removed, so a failure here loses nothing.
        PyObject *r = Tr::out(c->back());
        if (!r) return nullptr;
        c->pop_back();
        changed(*c);
        return r;
    }

    // Reads the two bounds from arguments i and i + 1. Negative values pass through unchanged and
    // are resolved later against the size.
    static bool bounds(Args const &a, int i, int &from, int &to) {
        return a.get(i, from, tx().index.c_str()) && a.get(i + 1, to, tx().index.c_str());
    }
    static PyObject *getslice(PyObject *, PyObject *args) {
        Args a(args, FMT("OOO", "__getslice__"));
        C *c;
        int i, j;
        if (!a || !self(a, c) || !bounds(a, 1, i, j)) return nullptr;
        return read_slice(*c, i, j);
    }
    static PyObject *setslice(PyObject *, PyObject *args) {
        Args a(args, FMT("OOOO", "__setslice__"));
        C *c, *v, tmp;
        int i, j;
        // The replacement is converted before write_slice looks at the size, because reading a
        // Python sequence can run Python code that changes the container.
        if (!a || !self(a, c) || !bounds(a, 1, i, j) || !container(a, 3, tx().slice_value, v, tmp) ||
            !write_slice(*c, i, j, v, tmp))
            return nullptr;
        return rt::none();
    }
    static PyObject *delslice(PyObject *, PyObject *args) {
        Args a(args, FMT("OOO", "__delslice__"));
        C *c;
        int i, j;
        if (!a || !self(a, c) || !bounds(a, 1, i, j) || !delete_slice(*c, i, j)) return nullptr;
        return rt::none();
    }

    static PyObject *getitem_slice(PyObject *, PyObject *args) {
        Args a(args, FMT("OO", "__getitem__"));
        C *c;
        std::ptrdiff_t i, j;
        // The key is resolved against the current size, and read_slice then applies its own range
        // rules.
        if (!a || !self(a, c) || !slice_bounds(a[1], c->size(), &i, &j)) return nullptr;
        return read_slice(*c, i, j);
    }
    static PyObject *getitem_index(PyObject *, PyObject *args) {
        Args a(args, FMT("OO", "__getitem__"));
        C *c;
        int i;
        std::size_t k;
        if (!a || !self(a, c, true) || !a.get(1, i, tx().index.c_str()) || !element_index(i, c->size(), &k))
            return nullptr;
        // Goes through Tr::view with the container's wrapper as parent; for Paths that is the
        // stored element itself, whereas a slice gives copies.
        return Tr::view(*nth(*c, k), a.wrapper(0));
    }
    static PyObject *getitem(PyObject *, PyObject *args) {
        // Both forms take two arguments, so the type of the key decides between them.
        static const Forms f(fn_name("__getitem__"),
                             {{2, {custom(is_container), custom(is_slice)}, getitem_slice,
                               prototype("__getitem__", {tx().self, "PySliceObject *"})},
                              {2, {custom(is_container), INDEX}, getitem_index,
                               prototype("__getitem__", {tx().self_const, tx().index})}});
        return f(args);
    }

    static PyObject *setitem_slice(PyObject *, PyObject *args) {
        Args a(args, FMT("OOO", "__setitem__"));
        C *c, *v, tmp;
        std::ptrdiff_t i, j;
        // The value is converted before the bounds are computed: reading its items can run Python
        // code that alters the container, and the bounds must fit the size left after that.
        if (!a || !self(a, c) || !container(a, 2, tx().slice_value, v, tmp) ||
            !slice_bounds(a[1], c->size(), &i, &j) || !write_slice(*c, i, j, v, tmp))
            return nullptr;
        return rt::none();
    }
    static PyObject *setitem_index(PyObject *, PyObject *args) {
        Args a(args, FMT("OOO", "__setitem__"));
        C *c;
        int i;
        V x{};
        std::size_t k;
        // The index is checked last for the same reason, so that k is valid at the moment of the
        // assignment.
        if (!a || !self(a, c) || !a.get(1, i, tx().index.c_str()) || !element(a, 2, x) ||
            !element_index(i, c->size(), &k))
            return nullptr;
        V &at = *nth(*c, k);
        at = std::move(x);
        // The element is overwritten in place and no storage moves, so the traits are told about
        // this one element and changed is not called.
        Tr::replaced(at);
        return rt::none();
    }
    static PyObject *setitem(PyObject *, PyObject *args) {
        static const Forms f(fn_name("__setitem__"),
                             {{3, {custom(is_container), custom(is_slice), custom(is_container)}, setitem_slice,
                               prototype("__setitem__", {tx().self, "PySliceObject *", tx().slice_value})},
                              {3, {custom(is_container), INDEX, custom(Tr::test)}, setitem_index,
                               prototype("__setitem__", {tx().self, tx().index, tx().element_proto})}});
        return f(args);
    }

    static PyObject *delitem_index(PyObject *, PyObject *args) {
        Args a(args, FMT("OO", "__delitem__"));
        C *c;
        int i;
        std::size_t k;
        if (!a || !self(a, c) || !a.get(1, i, tx().index.c_str()) || !element_index(i, c->size(), &k))
            return nullptr;
        // Later elements of an array move down by one, so views taken before are reported as
        // outdated through changed.
        c->erase(nth(*c, k));
        changed(*c);
        return rt::none();
    }
    static PyObject *delitem_slice(PyObject *, PyObject *args) {
        Args a(args, FMT("OO", "__delitem__"));
        C *c;
        std::ptrdiff_t i, j;
        // The two bounds come from a slice object here and from separate integers in delslice; the
        // deletion itself is shared.
        if (!a || !self(a, c) || !slice_bounds(a[1], c->size(), &i, &j) || !delete_slice(*c, i, j)) return nullptr;
        return rt::none();
    }
    static PyObject *delitem(PyObject *, PyObject *args) {
        static const Forms f(fn_name("__delitem__"),
                             {{2, {custom(is_container), INDEX}, delitem_index,
                               prototype("__delitem__", {tx().self, tx().index})},
                              {2, {custom(is_container), custom(is_slice)}, delitem_slice,
                               prototype("__delitem__", {tx().self, "PySliceObject *"})}});
        return f(args);
    }

    template <bool Front>
    static PyObject *add(Args const &a) {
        C *c;
        V x{};
        // The element is copied into x before the container grows, so its source may be an element
        // of the same container.
        if (!a || !self(a, c) || !element(a, 1, x) || !room(*c, c->size() + 1)) return nullptr;
        const void *storage = storage_of(*c);
        bool ok = core([&] {
            if constexpr (Front) c->push_front(std::move(x));
            else c->push_back(std::move(x));
        });
        if (!ok) return nullptr;
        // An array with 3 elements and room for 4 keeps its block when one is added, and existing
        // views stay valid; at 4 of 4 the block moves and changed is needed. Lists report each
        // addition.
        if (Tr::is_list || storage != storage_of(*c)) changed(*c);  // appending within the capacity moves nothing
        return rt::none();
    }
    static PyObject *append(PyObject *, PyObject *args) { return add<false>(Args(args, FMT("OO", "append"))); }
    static PyObject *push_back(PyObject *, PyObject *args) { return add<false>(Args(args, FMT("OO", "push_back"))); }

    static PyObject *clear(PyObject *, PyObject *args) {
        Args a(args, FMT("O", "clear"));
        C *c;
        if (!a || !self(a, c)) return nullptr;
        c->clear();
        // Called even when the container was empty already, so earlier positions expire in that
        // case too.
        changed(*c);
        return rt::none();
    }

    static PyObject *swap(PyObject *, PyObject *args) {
        Args a(args, FMT("OO", "swap"));
        C *c, *o;
        if (!a || !self(a, c) || !a.ref(1, o, T(Tr::type), tx().swap.c_str())) return nullptr;
        // Both containers end up with the other's elements, so both must be reported. Swapping
        // with itself does nothing and leaves positions valid.
        if (o != c) {
            c->swap(*o);
            changed(*c);
            changed(*o);
        }
        return rt::none();
    }

    static PyObject *get_allocator(PyObject *, PyObject *args) {
        Args a(args, FMT("O", "get_allocator"));
        C *c;
        if (!a || !self(a, c, true)) return nullptr;
        // The allocator is copied into a heap object of its own, so the result does not refer to
        // the container.
        return new_result([&] { return new typename C::allocator_type(c->get_allocator()); }, Tr::allocator, rt::BARE);
    }

    template <int K, bool AtFirst>
    static PyObject *open(Args const &a) {
        C *c;
        if (!a || !self(a, c, true)) return nullptr;
        typedef Positions<C, K, Tr::is_list> Pos;
        // K selects the kind of iterator and AtFirst its starting end; with REVERSE, first and
        // last follow the reversed direction. The container's wrapper is handed to the iterator
        // along with the position.
        return new_iterator([&] { return new OpenIterator<Tr, K>(a.wrapper(0), AtFirst ? Pos::first(*c) : Pos::last(*c)); });
    }
    static PyObject *begin(PyObject *, PyObject *args) { return open<READ_ONLY, true>(Args(args, FMT("O", "begin"))); }
    static PyObject *end(PyObject *, PyObject *args) { return open<READ_ONLY, false>(Args(args, FMT("O", "end"))); }
    static PyObject *rbegin(PyObject *, PyObject *args) { return open<REVERSE, true>(Args(args, FMT("O", "rbegin"))); }
    static PyObject *rend(PyObject *, PyObject *args) { return open<REVERSE, false>(Args(args, FMT("O", "rend"))); }

    template <bool Front>
    static PyObject *remove_end(Args const &a) {
        C *c;
        if (!a || !self(a, c)) return nullptr;
        // Popping from an empty standard container is undefined, so this test must come first.
        // Unlike pop, the removed element is not returned.
        if (c->empty()) return PyErr_SetString(PyExc_IndexError, "container is empty"), nullptr;
        if constexpr (Front) c->pop_front();
        else c->pop_back();
        changed(*c);
        return rt::none();
    }
    static PyObject *pop_back(PyObject *, PyObject *args) { return remove_end<false>(Args(args, FMT("O", "pop_back"))); }

    static PyObject *erase_one(PyObject *, PyObject *args) {
        Args a(args, FMT("OO", "erase"));
        C *c;
        It at;
        if (!a || !self(a, c) || !position(a, 1, *c, at, true)) return nullptr;
        // erase gives the place after the removed element, which is the end when the last one was
        // removed. That place is what the caller receives as a new iterator.
        It next = c->erase(at);
        changed(*c);
        return open_iterator(a, *c, next);
    }
    static PyObject *erase_range(PyObject *, PyObject *args) {
        Args a(args, FMT("OOO", "erase"));
        C *c;
        It first, last;
        // Both positions may be the end, as neither has to denote an element.
        if (!a || !self(a, c) || !position(a, 1, *c, first, false) || !position(a, 2, *c, last, false)) return nullptr;
        // List iterators cannot be compared for order, so distances from the start are used; for
        // lists that walks the nodes. Equal positions are allowed and erase nothing.
        if (std::distance(c->begin(), first) > std::distance(c->begin(), last)) {
            PyErr_SetString(PyExc_ValueError, "the first position lies after the last");
            return nullptr;
        }
        It next = c->erase(first, last);
        changed(*c);
        return open_iterator(a, *c, next);
    }
    static PyObject *erase(PyObject *, PyObject *args) {
        // The forms differ in their number of arguments: one position erases an element, two erase
        // the range between them.
        static const Forms f(fn_name("erase"),
                             {{2, {custom(is_container), custom(is_position)}, erase_one,
                               prototype("erase", {tx().self, tx().position})},
                              {3, {custom(is_container), custom(is_position), custom(is_position)}, erase_range,
                               prototype("erase", {tx().self, tx().position, tx().position})}});
        return f(args);
    }

    template <bool Front>
    static PyObject *end_element(Args const &a) {
        C *c;
        if (!a || !self(a, c, true)) return nullptr;
        // front and back of an empty standard container are undefined, hence the IndexError before
        // the view is made.
        if (c->empty()) return PyErr_SetString(PyExc_IndexError, "container is empty"), nullptr;
        return Tr::view(Front ? c->front() : c->back(), a.wrapper(0));
    }
    static PyObject *front(PyObject *, PyObject *args) { return end_element<true>(Args(args, FMT("O", "front"))); }
    static PyObject *back(PyObject *, PyObject *args) { return end_element<false>(Args(args, FMT("O", "back"))); }

    static PyObject *assign(PyObject *, PyObject *args) {
        Args a(args, FMT("OOO", "assign"));
        C *c, tmp;
        unsigned n;
        V x{};
        // The new contents are built completely in tmp, so running out of memory leaves the
        // container untouched.
        if (!a || !self(a, c) || !a.get(1, n, tx().count.c_str()) || !element(a, 2, x) || !room(*c, n) ||
            !core([&] { tmp.assign(n, x); }))
            return nullptr;
        // The old elements go to tmp and are destroyed on return, so views and positions into them
        // must expire.
        c->swap(tmp);
        changed(*c);
        return rt::none();
    }

    static PyObject *resize_n(PyObject *, PyObject *args) {
        Args a(args, FMT("OO", "resize"));
        C *c;
        unsigned n;
        // New places are filled with a value-initialised element, which is zero for plain numbers.
        if (!a || !self(a, c) || !a.get(1, n, tx().count.c_str()) || !resize_to(*c, n, V{})) return nullptr;
        return rt::none();
    }
    static PyObject *resize_nx(PyObject *, PyObject *args) {
        Args a(args, FMT("OOO", "resize"));
        C *c;
        unsigned n;
        V x{};
        // The fill value is converted even when the container shrinks, so a bad one fails in that
        // case too.
        if (!a || !self(a, c) || !a.get(1, n, tx().count.c_str()) || !element(a, 2, x) || !resize_to(*c, n, x))
            return nullptr;
        return rt::none();
    }
    static PyObject *resize(PyObject *, PyObject *args) {
        static const Forms f(fn_name("resize"),
                             {{2, {custom(is_container), COUNT}, resize_n, prototype("resize", {tx().self, tx().count})},
                              {3, {custom(is_container), COUNT, custom(Tr::test)}, resize_nx,
                               prototype("resize", {tx().self, tx().count, tx().element_proto})}});
        return f(args);
    }

    static PyObject *insert_one(PyObject *, PyObject *args) {
        Args a(args, FMT("OOO", "insert"));
        C *c;
        It at;
        V x{};
        // The position may be the end, which makes this an append. The memory check comes last,
        // when all arguments are known to be valid.
        if (!a || !self(a, c) || !position(a, 1, *c, at, false) || !element(a, 2, x) || !room(*c, c->size() + 1))
            return nullptr;
        // made needs a starting value only until the insert inside core replaces it with the place
        // of the new element.
        It made = at;
        if (!core([&] { made = c->insert(at, std::move(x)); })) return nullptr;
        changed(*c);
        return open_iterator(a, *c, made);
    }
    static PyObject *insert_n(PyObject *, PyObject *args) {
        Args a(args, FMT("OOOO", "insert"));
        C *c, tmp;
        It at;
        unsigned n;
        V x{};
        if (!a || !self(a, c) || !position(a, 1, *c, at, false) || !a.get(2, n, tx().count.c_str()) ||
            !element(a, 3, x) || !room(*c, c->size() + n) || !core([&] { tmp.assign(n, x); }))
            return nullptr;
        // The position becomes an index because the reserve inside replace can move an array and
        // invalidate the iterator at. The equal bounds s and s remove nothing.
        std::size_t s = static_cast<std::size_t>(std::distance(c->begin(), at));
        if (!replace(*c, s, s, tmp)) return nullptr;
        // Returns None, whereas insert_one returns an iterator at the new element.
        return rt::none();
    }
    static PyObject *insert(PyObject *, PyObject *args) {
        // Told apart by argument count; the longer form has the number of copies in front of the
        // value.
        static const Forms f(fn_name("insert"),
                             {{3, {custom(is_container), custom(is_position), custom(Tr::test)}, insert_one,
                               prototype("insert", {tx().self, tx().position, tx().element_proto})},
                              {4, {custom(is_container), custom(is_position), COUNT, custom(Tr::test)}, insert_n,
                               prototype("insert", {tx().self, tx().position, tx().count, tx().element_proto})}});
        return f(args);
    }

    // ---- Arrays only ----

    static PyObject *reserve(PyObject *, PyObject *args) {
        Args a(args, FMT("OO", "reserve"));
        C *c;
        unsigned n;
        if (!a || !self(a, c) || !a.get(1, n, tx().count.c_str()) || !room(*c, n)) return nullptr;
        const void *storage = c->data();
        if (!core([&] { c->reserve(n); })) return nullptr;
        // Reserving no more than the present capacity keeps the block, so views and positions are
        // dropped only when it really moved.
        if (storage != c->data()) changed(*c);
        return rt::none();
    }
    static PyObject *capacity(PyObject *, PyObject *args) {
        Args a(args, FMT("O", "capacity"));
        C *c;
        if (!a || !self(a, c, true)) return nullptr;
        return rt::from_size(c->capacity());
    }

    // ---- Lists only ----

    static PyObject *pop_front(PyObject *, PyObject *args) { return remove_end<true>(Args(args, FMT("O", "pop_front"))); }
    static PyObject *push_front(PyObject *, PyObject *args) { return add<true>(Args(args, FMT("OO", "push_front"))); }
    static PyObject *reverse(PyObject *, PyObject *args) {
        Args a(args, FMT("O", "reverse"));
        C *c;
        if (!a || !self(a, c)) return nullptr;
        c->reverse();
        // The nodes stay where they are but their order is new, so positions taken before are
        // treated as outdated.
        changed(*c);
        return rt::none();
    }
};

#undef FMT
#undef FMT_OF

}  // namespace

// Joins the Python name from its parts: Paths and __len__ give "Paths___len__", bound to the len
// member of Seq<PathsTraits>. The third argument differs from the second where a plain C++ name is
// used.
#define FN(cls, method, f) {#cls "_" #method, Seq<cls##Traits>::f, METH_VARARGS, nullptr}
// The functions arrays and lists have in common. Anything that only one kind supports must stay
// out, because naming a member here compiles it for all three classes.
#define SEQUENCE_METHODS(cls)                                                                             \
    {"new_" #cls, Seq<cls##Traits>::new_, METH_VARARGS, nullptr}, FN(cls, iterator, iterator),            \
        FN(cls, __nonzero__, nonzero), FN(cls, __bool__, bool_), FN(cls, __len__, len), FN(cls, size, size), \
        FN(cls, empty, empty), FN(cls, pop, pop), FN(cls, __getslice__, getslice),                        \
        FN(cls, __setslice__, setslice), FN(cls, __delslice__, delslice), FN(cls, __getitem__, getitem),  \
        FN(cls, __setitem__, setitem), FN(cls, __delitem__, delitem), FN(cls, append, append),            \
        FN(cls, push_back, push_back), FN(cls, clear, clear), FN(cls, swap, swap),                        \
        FN(cls, get_allocator, get_allocator), FN(cls, begin, begin), FN(cls, end, end),                  \
        FN(cls, rbegin, rbegin), FN(cls, rend, rend), FN(cls, pop_back, pop_back), FN(cls, erase, erase), \
        FN(cls, front, front), FN(cls, back, back), FN(cls, assign, assign), FN(cls, resize, resize),     \
        FN(cls, insert, insert)
// Must come last in a table: its null entry ends the list, and Python would not see entries behind
// it.
#define SEQUENCE_END(cls)                                                                       \
    {"delete_" #cls, Seq<cls##Traits>::delete_, METH_VARARGS, nullptr},                         \
        {#cls "_swigregister", Seq<cls##Traits>::swigregister, METH_VARARGS, nullptr},          \
        {nullptr, nullptr, 0, nullptr}

// Array table: reserve and capacity are added here because they use data() and capacity(), which
// std::list lacks.
PyMethodDef paths_methods[] = {
    SEQUENCE_METHODS(Paths), FN(Paths, reserve, reserve), FN(Paths, capacity, capacity), SEQUENCE_END(Paths),
};
PyMethodDef costs_methods[] = {
    SEQUENCE_METHODS(Costs), FN(Costs, reserve, reserve), FN(Costs, capacity, capacity), SEQUENCE_END(Costs),
};
// List table: push_front, pop_front and reverse are named only here, so they are compiled for
// Nodes alone.
PyMethodDef nodes_methods[] = {
    SEQUENCE_METHODS(Nodes), FN(Nodes, pop_front, pop_front), FN(Nodes, push_front, push_front),
    FN(Nodes, reverse, reverse), SEQUENCE_END(Nodes),
};
