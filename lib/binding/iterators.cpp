// The iterator base class, the list change stamps and the 18 SwigPyIterator functions of the module.
#include "iterators.h"

#include <unordered_map>

using rt::Args;

// ---- List change stamps ----

namespace {

// The current stamp of one list and the number of positions that hold it. The entry is erased when
// holders falls to zero, so the table contains only lists that some position still refers to.
struct Stamp {
    std::uint64_t value;
    std::size_t holders;
};

// Never destroyed: iterators may die during interpreter shutdown, after static destructors ran.
std::unordered_map<const void *, Stamp> &stamps() {
    static auto *table = new std::unordered_map<const void *, Stamp>;
    return *table;
}

// Starts at 1 because list_stamp returns 0 for a list without an entry. One counter serves all
// lists and never goes back, so a new list at the address of a deleted one cannot get a stamp that
// an old position still carries.
std::uint64_t g_next_stamp = 1;

}  // namespace

// emplace inserts only when the list has no entry, so only the first hold draws a new stamp and
// later ones share it. Example: two holds on a new list both return 1 and leave holders at 2;
// list_changed then sets the value to 2, and a third hold returns 2, while the first two positions
// still carry 1 and are recognised as stale.
std::uint64_t list_stamp_hold(const void *list) {
    auto r = stamps().emplace(list, Stamp{0, 0});
    if (r.second) r.first->second.value = g_next_stamp++;
    ++r.first->second.holders;
    return r.first->second.value;
}

// Each hold needs exactly one release, which the destructor of a position makes. A release for a
// list without an entry does nothing.
void list_stamp_release(const void *list) {
    auto it = stamps().find(list);
    if (it != stamps().end() && --it->second.holders == 0) stamps().erase(it);
}

// Returns 0 for a list that nobody holds; no held position ever carries that value.
std::uint64_t list_stamp(const void *list) {
    auto it = stamps().find(list);
    return it == stamps().end() ? 0 : it->second.value;
}

// Must run with every change of a list, or positions into removed nodes would pass the stamp
// check. A list without an entry is skipped, as no position exists that could be stale.
void list_changed(const void *list) {
    auto it = stamps().find(list);
    if (it != stamps().end()) it->second.value = g_next_stamp++;
}

// ---- The base class ----

SwigPyIterator::SwigPyIterator(PyObject *seq, rt::SwigPyObject *holder) : seq_(seq), holder_(holder) {
    // Open iterators pass a null seq, hence the X form here and in the destructor. The holder must
    // not be null.
    Py_XINCREF(seq_);
    Py_INCREF(reinterpret_cast<PyObject *>(holder_));
}

// Delegates so that the copy takes its own two references, which its destructor gives back.
SwigPyIterator::SwigPyIterator(SwigPyIterator const &o) : SwigPyIterator(o.seq_, o.holder_) {}

// Runs after the destructor of PositionIterator, which still reaches the list through holder_->ptr
// to release its stamp. The holder may therefore be given up only here, in the base. Needs the
// interpreter lock, like any reference count change.
SwigPyIterator::~SwigPyIterator() {
    Py_XDECREF(seq_);
    Py_DECREF(reinterpret_cast<PyObject *>(holder_));
}

// The answer of an iterator class that cannot go back; OpenIterator and ClosedIterator override
// it.
SwigPyIterator *SwigPyIterator::decr(std::size_t) { throw stop_iteration(); }

std::ptrdiff_t SwigPyIterator::distance(SwigPyIterator const &) const {
    throw std::invalid_argument("operation not supported");
}

bool SwigPyIterator::equal(SwigPyIterator const &) const { throw std::invalid_argument("operation not supported"); }

// Takes over the iterator in either case: when no Python object can be made, owned_result deletes
// it, so the caller must not delete it again.
PyObject *iterator_result(SwigPyIterator *it) { return owned_result(it, T_ITERATOR); }

// Null means that o is None or does not convert to an iterator. The iterator still belongs to o,
// since no ownership is taken.
SwigPyIterator *iterator_in(PyObject *o) {
    void *p;
    if (o == Py_None || rt::to_ptr(o, &p, T(T_ITERATOR)) != rt::OK) return nullptr;
    return static_cast<SwigPyIterator *>(p);
}

// ---- The module functions ----

namespace {

const char SELF[] = "swig::SwigPyIterator *";
const char SELF_CONST[] = "swig::SwigPyIterator const *";
const char OTHER[] = "swig::SwigPyIterator const &";

// Runs an iterator operation and turns its exceptions into the Python ones.
template <class F>
PyObject *run(F &&f) {
    // The first two types have no std::exception base, so core_failure would report them as
    // unknown exceptions; they have to be caught here. An invalid_argument is also taken out
    // first, because core_failure would make it a plain ValueError instead of the wrapped object.
    // When f itself returns null, its Python exception passes through unchanged.
    try {
        return f();
    } catch (stop_iteration const &) {
        PyErr_SetNone(PyExc_StopIteration);
    } catch (stale_position const &) {
        PyErr_SetString(PyExc_RuntimeError, "the container of this iterator has been changed or deleted");
    } catch (std::invalid_argument const &e) {
        raise_wrapped_invalid_argument(e);
    } catch (...) {
        core_failure();
    }
    return nullptr;
}

// d > 0: d steps forward, else -d steps back.
void advance_by(SwigPyIterator *it, long long d) {
    // The count is a long long so that the negation fits even for the smallest int: -2147483648
    // becomes 2147483648 steps back. Zero goes to decr(0), which moves nothing but still checks
    // the container.
    if (d > 0) it->incr(static_cast<std::size_t>(d));
    else it->decr(static_cast<std::size_t>(-d));
}

// A second wrapper of the same iterator without ownership, so that only the original wrapper
// destroys it.
PyObject *same(Args const &a) { return rt::make_alias(a.wrapper(0), 0); }

PyObject *value(PyObject *, PyObject *args) {
    Args a(args, "O:SwigPyIterator_value");
    SwigPyIterator *it;
    if (!a || !self_arg(a, it, T_ITERATOR, SELF_CONST)) return nullptr;
    return run([&] { return it->value(); });
}

// Reads before it moves: at the end value() throws and the position stays where it was. If the
// move throws after a good read, the value's reference is dropped before the exception goes on to
// run.
template <const char *Fmt>
PyObject *next(PyObject *, PyObject *args) {
    Args a(args, Fmt);
    SwigPyIterator *it;
    if (!a || !self_arg(a, it, T_ITERATOR, SELF)) return nullptr;
    return run([&] {
        PyObject *v = it->value();
        try {
            it->incr(1);
        } catch (...) {
            Py_DECREF(v);
            throw;
        }
        return v;
    });
}
// Named arrays, because a string literal cannot be a template argument. The part after the colon
// is the function name for error messages.
constexpr char next_fmt[] = "O:SwigPyIterator_next";
constexpr char dunder_next_fmt[] = "O:SwigPyIterator___next__";

// Moves before it reads, the mirror image of next. In an array 10, 20, 30 with the position at
// index 2, next returns 30 and moves to 3; previous then moves back to 2 and returns 30 again.
PyObject *previous(PyObject *, PyObject *args) {
    Args a(args, "O:SwigPyIterator_previous");
    SwigPyIterator *it;
    if (!a || !self_arg(a, it, T_ITERATOR, SELF)) return nullptr;
    return run([&] { return it->decr(1)->value(); });
}

// incr and decr: the form with a count and the form without.
template <bool Back, const char *FmtN, const char *Fmt1>
struct Step {
    static PyObject *by_n(PyObject *, PyObject *args) {
        Args a(args, FmtN);
        SwigPyIterator *it;
        unsigned n;
        if (!a || !self_arg(a, it, T_ITERATOR, SELF) || !a.get(1, n, "size_t")) return nullptr;
        // The comma binds weaker than the conditional, so the move comes first and the result is
        // always same(a). A move that throws skips same.
        return run([&] { return Back ? it->decr(n) : it->incr(n), same(a); });
    }
    static PyObject *by_one(PyObject *, PyObject *args) {
        Args a(args, Fmt1);
        SwigPyIterator *it;
        if (!a || !self_arg(a, it, T_ITERATOR, SELF)) return nullptr;
        return run([&] { return Back ? it->decr(1) : it->incr(1), same(a); });
    }
};
constexpr char incr_n[] = "OO:SwigPyIterator_incr", incr_1[] = "O:SwigPyIterator_incr";
constexpr char decr_n[] = "OO:SwigPyIterator_decr", decr_1[] = "O:SwigPyIterator_decr";
typedef Step<false, incr_n, incr_1> Incr;
typedef Step<true, decr_n, decr_1> Decr;

using rt::ArgTest;
// Shared by both forms; the form with one argument uses just the leading iterator test.
const ArgTest step_tests[] = {{ArgTest::PTR, T_ITERATOR}, {ArgTest::SIZE, 0}};
const rt::Overload incr_forms[] = {
    {2, step_tests, Incr::by_n, "incr(swig::SwigPyIterator *,size_t)"},
    {1, step_tests, Incr::by_one, "incr(swig::SwigPyIterator *)"},
};
const rt::Overload decr_forms[] = {
    {2, step_tests, Decr::by_n, "decr(swig::SwigPyIterator *,size_t)"},
    {1, step_tests, Decr::by_one, "decr(swig::SwigPyIterator *)"},
};

PyObject *incr(PyObject *, PyObject *args) { return rt::dispatch(args, "SwigPyIterator_incr", incr_forms); }
PyObject *decr(PyObject *, PyObject *args) { return rt::dispatch(args, "SwigPyIterator_decr", decr_forms); }

PyObject *advance(PyObject *, PyObject *args) {
    Args a(args, "OO:SwigPyIterator_advance");
    SwigPyIterator *it;
    int d;
    if (!a || !self_arg(a, it, T_ITERATOR, SELF) || !a.get(1, d, "ptrdiff_t")) return nullptr;
    // A negative d goes back: from index 5 of a forward array position, advance(-2) ends at index
    // 3.
    return run([&] { return advance_by(it, d), same(a); });
}

PyObject *copy(PyObject *, PyObject *args) {
    Args a(args, "O:SwigPyIterator_copy");
    SwigPyIterator *it;
    if (!a || !self_arg(a, it, T_ITERATOR, SELF_CONST)) return nullptr;
    // Copying does not check the container, so a stale iterator can be copied, and the copy is as
    // stale as its original.
    return new_iterator([&] { return it->copy(); });
}

// equal, distance, __eq__ and __ne__: self and another iterator.
template <const char *Fmt, class R>
PyObject *compare(PyObject *args, R (*op)(SwigPyIterator const &, SwigPyIterator const &)) {
    Args a(args, Fmt);
    SwigPyIterator *it, *other;
    if (!a || !self_arg(a, it, T_ITERATOR, SELF_CONST) || !a.ref(1, other, T(T_ITERATOR), OTHER)) return nullptr;
    // equal and distance throw invalid_argument for iterators of different kinds or containers and
    // stale_position for outdated ones, so the comparison has to happen inside run.
    return run([&] { return op(*it, *other); });
}
PyObject *is_equal(SwigPyIterator const &x, SwigPyIterator const &y) { return rt::from_bool(x.equal(y)); }
PyObject *not_equal(SwigPyIterator const &x, SwigPyIterator const &y) { return rt::from_bool(!x.equal(y)); }
PyObject *steps_to(SwigPyIterator const &x, SwigPyIterator const &y) { return rt::int_from_ssize(x.distance(y)); }
// The operands are swapped because x - y counts the steps from y to x. With x at index 5 and y at
// index 2 of a forward array, x.distance(y) is -3 but x - y is 3.
PyObject *steps_from(SwigPyIterator const &x, SwigPyIterator const &y) { return rt::int_from_ssize(y.distance(x)); }

constexpr char equal_fmt[] = "OO:SwigPyIterator_equal", distance_fmt[] = "OO:SwigPyIterator_distance",
               eq_fmt[] = "OO:SwigPyIterator___eq__", ne_fmt[] = "OO:SwigPyIterator___ne__",
               sub_fmt[] = "OO:SwigPyIterator___sub__";
PyObject *equal(PyObject *, PyObject *args) { return compare<equal_fmt>(args, is_equal); }
PyObject *distance(PyObject *, PyObject *args) { return compare<distance_fmt>(args, steps_to); }
PyObject *eq(PyObject *, PyObject *args) { return compare<eq_fmt>(args, is_equal); }
PyObject *ne(PyObject *, PyObject *args) { return compare<ne_fmt>(args, not_equal); }

// __iadd__ and __isub__: ownership moves from the operand to the result; a failed move leaves it.
template <int Sign, const char *Fmt>
PyObject *move_in_place(PyObject *, PyObject *args) {
    Args a(args, Fmt);
    SwigPyIterator *it;
    int d;
    if (!a || !self_arg(a, it, T_ITERATOR, SELF) || !a.get(1, d, "ptrdiff_t")) return nullptr;
    // Ownership is cleared before the new wrapper exists, so the two wrappers never own the
    // iterator at the same time and it is not destroyed twice. A wrapper that did not own it
    // yields a result that does not own it either.
    rt::SwigPyObject *w = a.wrapper(0);
    int had = w->own;
    w->own = 0;
    PyObject *r = run([&] { return advance_by(it, Sign * static_cast<long long>(d)), rt::make_alias(w, had ? rt::OWN : 0); });
    if (!r) w->own = had;
    return r;
}
constexpr char iadd_fmt[] = "OO:SwigPyIterator___iadd__", isub_fmt[] = "OO:SwigPyIterator___isub__";

// __add__ and the integer form of __sub__: a moved copy; the copy dies when the move fails.
template <int Sign, const char *Fmt>
PyObject *moved_copy(PyObject *, PyObject *args) {
    Args a(args, Fmt);
    SwigPyIterator *it;
    int d;
    if (!a || !self_arg(a, it, T_ITERATOR, SELF_CONST) || !a.get(1, d, "ptrdiff_t")) return nullptr;
    return run([&] {
        SwigPyIterator *c = it->copy();
        // Only the move is guarded. iterator_result stays outside because it deletes the copy
        // itself when it fails.
        try {
            advance_by(c, Sign * static_cast<long long>(d));
        } catch (...) {
            delete c;
            throw;
        }
        return iterator_result(c);
    });
}
constexpr char add_fmt[] = "OO:SwigPyIterator___add__";

PyObject *sub_iterator(PyObject *, PyObject *args) { return compare<sub_fmt>(args, steps_from); }

const ArgTest sub_iterator_tests[] = {{ArgTest::PTR, T_ITERATOR}, {ArgTest::PTR, T_ITERATOR}};
const ArgTest sub_int_tests[] = {{ArgTest::PTR, T_ITERATOR}, {ArgTest::INT, 0}};
// Both forms take two arguments, so the type of the second decides: an iterator gives a distance,
// an integer a moved copy.
const rt::Overload sub_forms[] = {
    {2, sub_iterator_tests, sub_iterator, "__sub__(swig::SwigPyIterator const *,swig::SwigPyIterator const &)"},
    {2, sub_int_tests, moved_copy<-1, sub_fmt>, "__sub__(swig::SwigPyIterator const *,ptrdiff_t)"},
};

// No fitting form gives NotImplemented, so that Python tries the other operand.
PyObject *sub(PyObject *, PyObject *args) {
    // The 2 is the number of entries in sub_forms and has to grow with it. The chosen form parses
    // args again by itself.
    const rt::Overload *form = rt::choose(args, sub_forms, 2);
    if (!form) {
        Py_INCREF(Py_NotImplemented);
        return Py_NotImplemented;
    }
    return form->fn(nullptr, args);
}

// The virtual destructor makes deletion through the base type release the stamp hold of a list
// position too.
PyObject *delete_iterator(PyObject *, PyObject *args) {
    return delete_object<SwigPyIterator>(args, "O:delete_SwigPyIterator", T_ITERATOR, SELF);
}

PyObject *swigregister(PyObject *, PyObject *args) { return rt::register_class(args, T(T_ITERATOR)); }

}  // namespace

#define FN(name, f) {name, f, METH_VARARGS, nullptr}
// Entries whose template arguments contain a comma stand in parentheses, since the preprocessor
// would otherwise split them into several macro arguments.
PyMethodDef iterator_methods[] = {
    FN("SwigPyIterator_value", value),
    FN("SwigPyIterator_next", next<next_fmt>),
    FN("SwigPyIterator___next__", next<dunder_next_fmt>),
    FN("SwigPyIterator_previous", previous),
    FN("SwigPyIterator_incr", incr),
    FN("SwigPyIterator_decr", decr),
    FN("SwigPyIterator_advance", advance),
    FN("SwigPyIterator_copy", copy),
    FN("SwigPyIterator_equal", equal),
    FN("SwigPyIterator_distance", distance),
    FN("SwigPyIterator___eq__", eq),
    FN("SwigPyIterator___ne__", ne),
    FN("SwigPyIterator___iadd__", (move_in_place<1, iadd_fmt>)),
    FN("SwigPyIterator___isub__", (move_in_place<-1, isub_fmt>)),
    FN("SwigPyIterator___add__", (moved_copy<1, add_fmt>)),
    FN("SwigPyIterator___sub__", sub),
    FN("delete_SwigPyIterator", delete_iterator),
    FN("SwigPyIterator_swigregister", swigregister),
    {nullptr, nullptr, 0, nullptr},
};
#undef FN
