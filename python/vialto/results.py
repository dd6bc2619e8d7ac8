"""Search results: Path, the sequences Paths, Costs and Nodes, their iterators, and the searches."""
import _vialto as _v

from vialto._builtin_doc import documented as _documented
from vialto.network import _method

__all__ = ['Path', 'Paths', 'Costs', 'Nodes', 'SwigPyIterator', 'martins', 'relaxed_martins']

_OBJECTIVES = ('the objective codes dist (0), elevation (1), mode_change (2), cost (3), line_change (4) and '
               'co2 (5), each adding up the Edge attribute of its name')

martins = _documented(_v.martins, """martins(start, target, graph, time, day, *objectives): every Pareto-optimal route.

start, target: node indices (target -1: search everything, return nothing); graph: a Graph; time: the
departure clock time, an int (seconds in the README's examples); day: the day index 0 to 127 that
the timetables' day strings refer to; objectives: none to three of %s.

Returns a tuple of Path, one per route that no other route beats on travel time and every objective
at once, by arrival. Each path's cost is the travel time, then one sum per objective in the order
given. The four-argument form martins(start, target, graph, time) searches on day 30000, which no
timetabled run matches: only edges with a constant duration are used. Prints one progress line on
standard output. ValueError for an unknown objective code, IndexError for a node outside the graph,
MemoryError when the routes do not fit in memory.""" % _OBJECTIVES)

relaxed_martins = _documented(_v.relaxed_martins, """relaxed_martins(start, target, graph, time, day, objective, limit, ...): the thinner route set.

Arguments as for martins, then one to three objectives, each followed by its trade-off limit, a
float: the extra travel time per unit of that objective saved at and above which a slower route is
not worth keeping. A route that arrives no earlier than a kept one survives only when for some
objective it saves that objective at less extra time per unit than its limit (+inf keeps every
Pareto-optimal route, 0 only the fastest). Objectives are %s.

Returns a tuple of Path as martins does and prints the same progress line; the same exceptions.""" % _OBJECTIVES)


class SwigPyIterator(object):
    """A position in a Paths, Costs or Nodes; made only by the containers' methods.

    iter(c) and c.iterator() run over the elements as they are when read; begin(), end(), rbegin()
    and rend() are positions without bounds of their own. Reading or moving outside the container
    raises StopIteration. Paths elements are read as owned copies, Costs as floats, Nodes as ints.
    A Nodes position taken before a change of its list raises RuntimeError, and so does comparing
    positions of different containers.
    """

    __swig_destroy__ = _v.delete_SwigPyIterator

    def __init__(self, *args):
        """Refused with TypeError: iterators come from the containers."""
        raise TypeError('iterators are made by the containers (iterator, begin, end, ...)')

    def __iter__(self):
        """The iterator itself."""
        return self

    def __eq__(self, other):
        """True when other is at the same position (ValueError when it belongs to another container)."""
        if not isinstance(other, SwigPyIterator):
            return NotImplemented
        return _v.SwigPyIterator___eq__(self, other)

    def __ne__(self, other):
        """The opposite of ==."""
        if not isinstance(other, SwigPyIterator):
            return NotImplemented
        return _v.SwigPyIterator___ne__(self, other)


_ITERATOR_DOCS = {
    'value': 'value(): the element at this position; StopIteration outside the container.',
    'next': 'next(): the element at this position, then moves one step on; StopIteration at the end.',
    '__next__': '__next__(): as next().',
    'previous': 'previous(): moves one step back, then returns the element there; StopIteration at the start.',
    'incr': 'incr([n]): moves n steps on (default 1); returns the iterator.',
    'decr': 'decr([n]): moves n steps back (default 1); returns the iterator.',
    'advance': 'advance(d): moves d steps on (back when d is negative); returns the iterator.',
    'copy': 'copy(): a new iterator at the same position.',
    'equal': 'equal(other): True when other is at the same position of the same container.',
    'distance': 'distance(other): the number of steps from this position to other\'s.',
    '__iadd__': 'it += d: moves d steps on.',
    '__isub__': 'it -= d: moves d steps back.',
    '__add__': 'it + d: a new iterator d steps on; this one stays.',
    '__sub__': 'it - other: the steps from other to this position; it - d: a new iterator d steps back.',
}
for _name in ('value', 'next', '__next__', 'previous', 'incr', 'decr', 'advance', 'copy', 'equal', 'distance',
              '__iadd__', '__isub__', '__add__', '__sub__'):
    setattr(SwigPyIterator, _name, _method(getattr(_v, 'SwigPyIterator_' + _name), _ITERATOR_DOCS[_name]))
_v.SwigPyIterator_swigregister(SwigPyIterator)


class _Sequence(object):
    """What Paths, Costs and Nodes share beyond the module's functions: construction, repr and ==.

    Their methods raise TypeError for an argument of the wrong kind (OverflowError for a negative
    count or a float beyond the 32-bit range), NotImplementedError when the arguments fit none of the
    forms of an overloaded method, IndexError for an index out of range or an empty container,
    ValueError for a position of another container or a deleted object, and MemoryError for growth
    that does not fit; a failed call changes nothing.
    """

    __hash__ = None

    def __init__(self, *args):
        """C(), C(n) with n default elements, C(sequence) with copies of its elements, C(n, x) with n
        copies of x; MemoryError when they do not fit."""
        self.this = self._new(*args)

    def __repr__(self):
        """Paths([...]), Costs([...]) or Nodes([...])."""
        return '%s(%r)' % (type(self).__name__, list(self))

    def __eq__(self, other):
        """True for a container, list or tuple with equal elements in the same order."""
        if not isinstance(other, (_Sequence, list, tuple)):
            return NotImplemented
        return len(self) == len(other) and all(a == b for a, b in zip(self, other))

    def __ne__(self, other):
        """The opposite of ==."""
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal


_SEQUENCE_METHODS = ('__nonzero__', '__bool__', '__len__', 'size', 'empty', 'pop', '__getitem__', '__setitem__',
                     '__delitem__', 'append', 'push_back', 'clear', 'swap', 'get_allocator', 'begin', 'end',
                     'rbegin', 'rend', 'pop_back', 'erase', 'front', 'back', 'assign', 'resize', 'insert')


# Per method: its text, with {x} the kind of element (e.g. 'a path') and {c} the class name.
_SEQUENCE_DOCS = {
    '__nonzero__': 'True when the {c} holds elements.',
    '__bool__': 'True when the {c} holds elements.',
    '__len__': 'len(c): the number of elements.',
    'size': 'size(): the number of elements.',
    'empty': 'empty(): True when there are no elements.',
    'pop': 'pop(): removes the last element and returns it ({x}); IndexError when empty.',
    '__getitem__': 'c[i]: element i ({x}; negative i counts from the end); c[i:j]: a new {c} with copies.',
    '__setitem__': 'c[i] = x: element i becomes a copy of x; c[i:j] = sequence: the slice is replaced.',
    '__delitem__': 'del c[i], del c[i:j]: removes elements.',
    'append': 'append(x): adds a copy of x ({x}) at the end.',
    'push_back': 'push_back(x): adds a copy of x ({x}) at the end.',
    'clear': 'clear(): removes every element.',
    'swap': 'swap(other): exchanges the contents with another {c}.',
    'get_allocator': 'get_allocator(): an opaque allocator object (of no use from Python).',
    'begin': 'begin(): an iterator at the first element.',
    'end': 'end(): an iterator after the last element.',
    'rbegin': 'rbegin(): a reverse iterator at the last element.',
    'rend': 'rend(): a reverse iterator before the first element.',
    'pop_back': 'pop_back(): removes the last element; IndexError when empty.',
    'erase': 'erase(pos) or erase(first, last): removes the element at pos, or those from first up to last; '
             'returns an iterator at the element after them.',
    'front': 'front(): the first element ({x}); IndexError when empty.',
    'back': 'back(): the last element ({x}); IndexError when empty.',
    'assign': 'assign(n, x): the contents become n copies of x.',
    'resize': 'resize(n[, x]): shortens to n elements, or appends default elements (or copies of x) up to n.',
    'insert': 'insert(pos, x): inserts a copy of x before pos, returns an iterator at it; insert(pos, n, x): '
              'inserts n copies, returns None.',
    'reserve': 'reserve(n): makes room for n elements without moving them later.',
    'capacity': 'capacity(): the number of elements held without moving the storage.',
    'pop_front': 'pop_front(): removes the first element; IndexError when empty.',
    'push_front': 'push_front(x): inserts a copy of x ({x}) at the front.',
    'reverse': 'reverse(): reverses the order of the elements in place.',
    'iterator': 'iterator(), iter(c): an iterator over the elements, from the first.',
}


def _sequence(cls, extra, element):
    # Slices reach __getitem__ and friends as slice objects: the flat __getslice__ family takes 32-bit
    # bounds, which Python 2's own slicing protocol (stop = sys.maxsize) would overflow.
    prefix = cls.__name__ + '_'

    def method(name):
        return _method(getattr(_v, prefix + name), _SEQUENCE_DOCS[name].format(c=cls.__name__, x=element))
    for name in _SEQUENCE_METHODS + extra:
        setattr(cls, name, method(name))
    cls.__iter__ = cls.iterator = method('iterator')
    cls._new = getattr(_v, 'new_' + cls.__name__)  # a built-in: no binding to the instance
    cls.__swig_destroy__ = getattr(_v, 'delete_' + cls.__name__)
    getattr(_v, prefix + 'swigregister')(cls)
    return cls


class Paths(_Sequence):
    """A growable array of Path records.

    Indexing, front() and back() give views into it: p[0].cost.append(1.5) changes the first element.
    Such a view stops working (ValueError) once the Paths removes, inserts or moves elements.
    """


class Costs(_Sequence):
    """A growable array of 32-bit floats: a route's duration, then one entry per objective."""


class Nodes(_Sequence):
    """A linked list of node indices (32-bit ints), start first."""


_sequence(Paths, ('reserve', 'capacity'), 'a Path')
_sequence(Costs, ('reserve', 'capacity'), 'a float')
_sequence(Nodes, ('pop_front', 'push_front', 'reverse'), 'an int')


def _set_cost(path, value):
    _v.Path_cost_set(path, value if isinstance(value, Costs) else Costs(value))


def _set_nodes(path, value):
    _v.Path_nodes_set(path, value if isinstance(value, Nodes) else Nodes(value))


class Path(object):
    """A route: nodes (start first) and cost (travel time first, then one sum per objective).

    The searches return tuples of these; Path(nodes=[...], cost=[...]) makes one.
    """

    __swig_destroy__ = _v.delete_Path
    __hash__ = None

    def __init__(self, nodes=(), cost=()):
        """Path(nodes=(), cost=()): a route with copies of the given node indices and costs."""
        self.this = _v.new_Path()
        if nodes:
            self.nodes = nodes
        if cost:
            self.cost = cost

    cost = property(_v.Path_cost_get, _set_cost, doc='a Costs view of the route\'s costs; assigning copies')
    nodes = property(_v.Path_nodes_get, _set_nodes, doc='a Nodes view of the route\'s nodes; assigning copies')
    size = _method(_v.Path_size, 'size(), len(p): the number of nodes.')
    __len__ = size

    def __repr__(self):
        """Path(nodes=[...], cost=[...])."""
        return 'Path(nodes=%r, cost=%r)' % (list(self.nodes), list(self.cost))

    def __eq__(self, other):
        """True for a Path with the same nodes and costs."""
        if not isinstance(other, Path):
            return NotImplemented
        return list(self.nodes) == list(other.nodes) and list(self.cost) == list(other.cost)

    def __ne__(self, other):
        """The opposite of ==."""
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal


_v.Path_swigregister(Path)
