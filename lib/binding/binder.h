// One-line bindings of core member functions: argument loaders per C++ type and result makers per type.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "graph_wrapper.h"
#include "module.h"

// The descriptor number of each wrapped core record type.
template <class C> struct TypeOf;
template <> struct TypeOf<Graph> { static constexpr TypeNo value = T_GRAPH; };
template <> struct TypeOf<Edge> { static constexpr TypeNo value = T_EDGE; };
template <> struct TypeOf<Duration> { static constexpr TypeNo value = T_DURATION; };
template <> struct TypeOf<Node> { static constexpr TypeNo value = T_NODE; };
template <> struct TypeOf<No_traffic> { static constexpr TypeNo value = T_NO_TRAFFIC; };

// Load<A>: converts argument i for a parameter of type A (raising with the argument's type text on
// failure); get() gives what the core call takes.
template <class A, class = void>
struct Load {
    typename std::decay<A>::type value;
    bool load(rt::Args const &a, int i, const char *tt) { return a.get(i, value, tt); }
    A get() { return value; }
};

// A record taken by reference: None is a null reference.
template <class C>
struct Load<C &, typename std::enable_if<!std::is_same<typename std::decay<C>::type, std::string>::value>::type> {
    typename std::remove_const<C>::type *p;
    bool load(rt::Args const &a, int i, const char *tt) {
        return a.ref(i, p, T(TypeOf<typename std::remove_const<C>::type>::value), tt);
    }
    C &get() { return *p; }
};

template <>
struct Load<std::string const &> {
    std::string value;
    bool load(rt::Args const &a, int i, const char *tt) { return a.get(i, value, tt); }
    std::string const &get() { return value; }
};

// Result<R>: the Python value of a core result.
template <class R> struct Result;
template <> struct Result<void> {
    template <class F> static PyObject *of(F &&f) {
        if (!core(f)) return nullptr;
        return rt::none();
    }
};
template <class R> struct Result {
    template <class F> static PyObject *of(F &&f) {
        R r{};
        if (!core([&] { r = f(); })) return nullptr;
        return make(r);
    }
    static PyObject *make(bool v) { return rt::from_bool(v); }
    static PyObject *make(int v) { return rt::from_int(v); }
    static PyObject *make(float v) { return rt::from_float(v); }
    static PyObject *make(std::size_t v) { return rt::from_size(v); }
};

namespace detail {

template <class C, class... A, class Call, std::size_t... I>
PyObject *bind_call(PyObject *args, const char *fmt, const char *const *types, Call call,
                    std::index_sequence<I...>) {
    rt::Args a(args, fmt);
    if (!a) return nullptr;
    C *self;
    if (!a.ptr(0, self, T(TypeOf<typename std::remove_const<C>::type>::value), types[0])) return nullptr;
    std::tuple<Load<A>...> loads;
    bool ok = true;
    ((ok = ok && std::get<I>(loads).load(a, static_cast<int>(I) + 1, types[I + 1])), ...);
    if (!ok) return nullptr;
    // None passes as a pointer; it is refused only once every argument has been converted.
    if (!self) return rt::fail_null(a.name(), 1, types[0]);
    return Result<decltype(call(*self, std::get<I>(loads).get()...))>::of(
        [&] { return call(*self, std::get<I>(loads).get()...); });
}

}  // namespace detail

// Binds a member function: argument 1 is the object (None refused with the null-reference message
// after all conversions), the others are loaded by their parameter types; `types` gives every
// argument's type text.
template <class R, class C, class... A, std::size_t N>
PyObject *bind_method(PyObject *args, const char *fmt, R (C::*m)(A...), const char *const (&types)[N]) {
    static_assert(N == sizeof...(A) + 1, "one type text per argument, the object first");
    return detail::bind_call<C, A...>(
        args, fmt, types, [m](C &c, A... x) { return (c.*m)(std::forward<A>(x)...); },
        std::index_sequence_for<A...>{});
}

template <class R, class C, class... A, std::size_t N>
PyObject *bind_method(PyObject *args, const char *fmt, R (C::*m)(A...) const, const char *const (&types)[N]) {
    static_assert(N == sizeof...(A) + 1, "one type text per argument, the object first");
    return detail::bind_call<const C, A...>(
        args, fmt, types, [m](C const &c, A... x) { return (c.*m)(std::forward<A>(x)...); },
        std::index_sequence_for<A...>{});
}

// Binds a member function that changes a graph: it runs under the graph's exclusive lock, so it waits
// for the searches that read the graph without the interpreter lock.
template <class R, class... A, std::size_t N>
PyObject *bind_graph_writer(PyObject *args, const char *fmt, R (Graph::*m)(A...), const char *const (&types)[N]) {
    static_assert(N == sizeof...(A) + 1, "one type text per argument, the object first");
    return detail::bind_call<Graph, A...>(
        args, fmt, types,
        [m](Graph &g, A... x) {
            std::lock_guard<Graph_lock> hold(g.lock);
            return (g.*m)(std::forward<A>(x)...);
        },
        std::index_sequence_for<A...>{});
}

#define BIND_GRAPH_WRITER(fn_name, fmt, member, ...)                            \
    PyObject *fn_name(PyObject *, PyObject *args) {                             \
        static const char *const types[] = {__VA_ARGS__};                       \
        return bind_graph_writer(args, fmt, member, types);                     \
    }

// A whole binding function over a member function, for a method table entry.
#define BIND_METHOD(fn_name, fmt, member, ...)                                  \
    PyObject *fn_name(PyObject *, PyObject *args) {                             \
        static const char *const types[] = {__VA_ARGS__};                       \
        return bind_method(args, fmt, member, types);                           \
    }
