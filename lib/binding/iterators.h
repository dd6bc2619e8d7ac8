// Iterator objects of the containers: the base class, position types, and one open and one closed template.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>

#include "module.h"

// A read or move that leaves the iterator's range; becomes StopIteration.
struct stop_iteration {};
// The container behind a position was deleted, or (a list) changed after the position was taken.
struct stale_position {};

// Change stamps of lists with iterators: a list's stamp changes with every change of the list, so a
// list position taken earlier is recognised before it is followed. An entry lives while positions
// hold it.
std::uint64_t list_stamp_hold(const void *list);
void list_stamp_release(const void *list);
std::uint64_t list_stamp(const void *list);
void list_changed(const void *list);

// The object of a container or iterator method (argument 1): None is refused with TypeError.
template <class C>
bool self_arg(rt::Args const &a, C *&c, TypeNo t, const char *tt) {
    if (!a.ptr(0, c, T(t), tt)) return false;
    return c || (rt::fail_arg(rt::TYPE_ERROR, a.name(), 1, tt), false);
}

// The base of every iterator. Each holds the wrapper of its container, so the container stays alive
// and its liveness can be checked before every use; closed iterators also hold the calling object.
class SwigPyIterator {
public:
    virtual ~SwigPyIterator();
    virtual PyObject *value() const = 0;
    virtual SwigPyIterator *incr(std::size_t n = 1) = 0;
    virtual SwigPyIterator *decr(std::size_t n = 1);
    virtual std::ptrdiff_t distance(SwigPyIterator const &other) const;
    virtual bool equal(SwigPyIterator const &other) const;
    virtual SwigPyIterator *copy() const = 0;

    // The address of the container this iterator moves over.
    void *container_address() const { return holder_->ptr; }

protected:
    SwigPyIterator(PyObject *seq, rt::SwigPyObject *holder);
    SwigPyIterator(SwigPyIterator const &other);
    SwigPyIterator &operator=(SwigPyIterator const &) = delete;

    PyObject *seq_;              // closed iterators: the calling object; open ones: null
    rt::SwigPyObject *holder_;   // the container's wrapper (one reference)
};

enum PositionKind { CHANGING, READ_ONLY, REVERSE };

// Array positions: an element index; a reverse position is the index after its element.
template <class C, int K, bool List>
struct Positions {
    typedef std::ptrdiff_t P;
    static std::ptrdiff_t size(C const &c) { return static_cast<std::ptrdiff_t>(c.size()); }
    static P first(C &c) { return K == REVERSE ? size(c) : 0; }
    static P last(C &c) { return K == REVERSE ? 0 : size(c); }
    static bool readable(C &c, P p) {
        P i = K == REVERSE ? p - 1 : p;
        return i >= 0 && i < size(c);
    }
    static typename C::value_type &at(C &c, P p) { return c[static_cast<std::size_t>(K == REVERSE ? p - 1 : p)]; }
    static std::ptrdiff_t steps(C &, P from, P to) { return K == REVERSE ? from - to : to - from; }
    // Moves n steps (back: against the direction) unless `bound` comes first; then stops there, false.
    static bool move(C &c, P &p, std::size_t n, P bound, bool back) {
        std::ptrdiff_t room = back ? steps(c, bound, p) : steps(c, p, bound);
        if (n == 0) return true;
        if (room <= 0) return false;
        if (n > static_cast<std::size_t>(room)) return p = bound, false;
        std::ptrdiff_t d = static_cast<std::ptrdiff_t>(n);
        p += (K == REVERSE) != back ? -d : d;
        return true;
    }
    static std::uint64_t hold(C &) { return 0; }
    static void release(C &) {}
};

// List positions: a list node (a reverse position is the node after its element), one step at a time.
template <class C, int K>
struct Positions<C, K, true> {
    typedef typename C::iterator P;
    static P first(C &c) { return K == REVERSE ? c.end() : c.begin(); }
    static P last(C &c) { return K == REVERSE ? c.begin() : c.end(); }
    static bool readable(C &c, P p) { return p != last(c); }
    static typename C::value_type &at(C &, P p) { return K == REVERSE ? *std::prev(p) : *p; }
    static void step(P &p, bool back) {
        if ((K == REVERSE) != back) --p;
        else ++p;
    }
    // From `from` towards the end until `to`; when `to` lies before, the negative count back to it.
    static std::ptrdiff_t steps(C &c, P from, P to) {
        std::ptrdiff_t n = 0;
        for (P p = from;; step(p, false), ++n) {
            if (p == to) return n;
            if (p == last(c)) break;
        }
        n = 0;
        for (P p = to; p != from && p != last(c); step(p, false)) --n;
        return n;
    }
    static bool move(C &, P &p, std::size_t n, P bound, bool back) {
        for (; n; --n) {
            if (p == bound) return false;
            step(p, back);
        }
        return true;
    }
    static std::uint64_t hold(C &c) { return list_stamp_hold(&c); }
    static void release(C &c) { list_stamp_release(&c); }
};

// A position of one kind in one container class (Tr: the container's traits); equality and distance.
template <class Tr, int K>
class PositionIterator : public SwigPyIterator {
public:
    typedef typename Tr::C C;
    typedef Positions<C, K, Tr::is_list> Pos;
    typedef typename Pos::P P;

    ~PositionIterator() override { Pos::release(raw()); }

    std::ptrdiff_t distance(SwigPyIterator const &other) const override {
        PositionIterator const &o = comparable(other);
        return Pos::steps(container(), current, o.current);
    }
    bool equal(SwigPyIterator const &other) const override { return current == comparable(other).current; }

    // The current position, checked to be usable in the container at c.
    P position_in(C &c) const {
        if (&container() != &c) throw std::invalid_argument("the position belongs to another container");
        return current;
    }

protected:
    PositionIterator(PyObject *seq, rt::SwigPyObject *holder, P at)
        : SwigPyIterator(seq, holder), current(at), stamp_(Pos::hold(raw())) {}
    // A copy holds the list too but keeps the original's stamp: a stale position stays recognisable.
    PositionIterator(PositionIterator const &o)
        : SwigPyIterator(o), current(o.current), stamp_((Pos::hold(raw()), o.stamp_)) {}

    C &raw() const { return *static_cast<C *>(holder_->ptr); }
    C &container() const {
        if (!rt::alive(holder_)) throw stale_position();
        if (Tr::is_list && stamp_ != list_stamp(holder_->ptr)) throw stale_position();
        return raw();
    }
    PositionIterator const &comparable(SwigPyIterator const &other) const {
        auto *o = dynamic_cast<PositionIterator const *>(&other);
        if (!o) throw std::invalid_argument("bad iterator type");
        if (o->container_address() != container_address())
            throw std::invalid_argument("the iterators belong to different containers");
        container();
        o->container();
        return *o;
    }

    P current;
    std::uint64_t stamp_;
};

// A position whose range is the whole container as it is now.
template <class Tr, int K>
class OpenIterator : public PositionIterator<Tr, K> {
    typedef PositionIterator<Tr, K> Base;
    using typename Base::C;
    using typename Base::Pos;

public:
    OpenIterator(rt::SwigPyObject *holder, typename Base::P at) : Base(nullptr, holder, at) {}

    PyObject *value() const override {
        C &c = this->container();
        if (!Pos::readable(c, this->current)) throw stop_iteration();
        return Tr::out(Pos::at(c, this->current));
    }
    SwigPyIterator *incr(std::size_t n) override {
        C &c = this->container();
        if (!Pos::move(c, this->current, n, Pos::last(c), false)) throw stop_iteration();
        return this;
    }
    SwigPyIterator *decr(std::size_t n) override {
        C &c = this->container();
        if (!Pos::move(c, this->current, n, Pos::first(c), true)) throw stop_iteration();
        return this;
    }
    SwigPyIterator *copy() const override { return new OpenIterator(*this); }
};

// A position with the range [begin, end) taken when it was made.
template <class Tr, int K>
class ClosedIterator : public PositionIterator<Tr, K> {
    typedef PositionIterator<Tr, K> Base;
    using typename Base::C;
    using typename Base::Pos;
    using typename Base::P;

public:
    ClosedIterator(PyObject *seq, rt::SwigPyObject *holder, C &c)
        : Base(seq, holder, Pos::first(c)), begin_(Pos::first(c)), end_(Pos::last(c)) {}

    PyObject *value() const override {
        C &c = this->container();
        if (this->current == end_ || !Pos::readable(c, this->current)) throw stop_iteration();
        return Tr::out(Pos::at(c, this->current));
    }
    SwigPyIterator *incr(std::size_t n) override {
        if (!Pos::move(this->container(), this->current, n, end_, false)) throw stop_iteration();
        return this;
    }
    SwigPyIterator *decr(std::size_t n) override {
        if (!Pos::move(this->container(), this->current, n, begin_, true)) throw stop_iteration();
        return this;
    }
    SwigPyIterator *copy() const override { return new ClosedIterator(*this); }

private:
    P begin_, end_;
};

// Makes the owned Python object of a new iterator; null with an exception when that fails.
PyObject *iterator_result(SwigPyIterator *it);

// The same for the iterator that make() creates, out of memory included.
template <class F>
PyObject *new_iterator(F &&make) {
    SwigPyIterator *it = nullptr;
    if (!core([&] { it = make(); })) return nullptr;
    return iterator_result(it);
}

// The iterator inside an argument, for the position tests and conversions of the containers.
SwigPyIterator *iterator_in(PyObject *o);
