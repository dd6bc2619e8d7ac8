"""Search results: Path, the sequences Paths, Costs and Nodes, their iterators, and the searches."""
import _vialto as _v

from vialto.network import _method

__all__ = ['Path', 'Paths', 'Costs', 'Nodes', 'SwigPyIterator', 'martins', 'relaxed_martins']

martins = _v.martins
relaxed_martins = _v.relaxed_martins


class SwigPyIterator(object):
    """A position in a Paths, Costs or Nodes; made only by the containers' methods."""

    __swig_destroy__ = _v.delete_SwigPyIterator

    def __init__(self, *args):
        raise TypeError('iterators are made by the containers (iterator, begin, end, ...)')

    def __iter__(self):
        return self

    def __eq__(self, other):
        if not isinstance(other, SwigPyIterator):
            return NotImplemented
        return _v.SwigPyIterator___eq__(self, other)

    def __ne__(self, other):
        if not isinstance(other, SwigPyIterator):
            return NotImplemented
        return _v.SwigPyIterator___ne__(self, other)


for _name in ('value', 'next', '__next__', 'previous', 'incr', 'decr', 'advance', 'copy', 'equal', 'distance',
              '__iadd__', '__isub__', '__add__', '__sub__'):
    setattr(SwigPyIterator, _name, _method(getattr(_v, 'SwigPyIterator_' + _name)))
_v.SwigPyIterator_swigregister(SwigPyIterator)


class _Sequence(object):
    """What Paths, Costs and Nodes share beyond the module's functions: construction, repr and ==."""

    __hash__ = None

    def __init__(self, *args):
        self.this = self._new(*args)

    def __repr__(self):
        return '%s(%r)' % (type(self).__name__, list(self))

    def __eq__(self, other):
        if not isinstance(other, (_Sequence, list, tuple)):
            return NotImplemented
        return len(self) == len(other) and all(a == b for a, b in zip(self, other))

    def __ne__(self, other):
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal


_SEQUENCE_METHODS = ('__nonzero__', '__bool__', '__len__', 'size', 'empty', 'pop', '__getitem__', '__setitem__',
                     '__delitem__', 'append', 'push_back', 'clear', 'swap', 'get_allocator', 'begin', 'end',
                     'rbegin', 'rend', 'pop_back', 'erase', 'front', 'back', 'assign', 'resize', 'insert')


def _sequence(cls, extra):
    # Slices reach __getitem__ and friends as slice objects: the flat __getslice__ family takes 32-bit
    # bounds, which Python 2's own slicing protocol (stop = sys.maxsize) would overflow.
    prefix = cls.__name__ + '_'
    for name in _SEQUENCE_METHODS + extra:
        setattr(cls, name, _method(getattr(_v, prefix + name)))
    cls.__iter__ = cls.iterator = _method(getattr(_v, prefix + 'iterator'))
    cls._new = getattr(_v, 'new_' + cls.__name__)  # a built-in: no binding to the instance
    cls.__swig_destroy__ = getattr(_v, 'delete_' + cls.__name__)
    getattr(_v, prefix + 'swigregister')(cls)
    return cls


class Paths(_Sequence):
    """A growable array of Path records; indexing, front and back give views into it."""


class Costs(_Sequence):
    """A growable array of 32-bit floats: a route's duration, then one entry per objective."""


class Nodes(_Sequence):
    """A linked list of node numbers, start first."""


_sequence(Paths, ('reserve', 'capacity'))
_sequence(Costs, ('reserve', 'capacity'))
_sequence(Nodes, ('pop_front', 'push_front', 'reverse'))


def _set_cost(path, value):
    _v.Path_cost_set(path, value if isinstance(value, Costs) else Costs(value))


def _set_nodes(path, value):
    _v.Path_nodes_set(path, value if isinstance(value, Nodes) else Nodes(value))


class Path(object):
    """A route: nodes (start first) and cost (duration first, then one entry per objective)."""

    __swig_destroy__ = _v.delete_Path
    __hash__ = None

    def __init__(self, nodes=(), cost=()):
        self.this = _v.new_Path()
        if nodes:
            self.nodes = nodes
        if cost:
            self.cost = cost

    cost = property(_v.Path_cost_get, _set_cost, doc='a Costs view of the route\'s costs; assigning copies')
    nodes = property(_v.Path_nodes_get, _set_nodes, doc='a Nodes view of the route\'s nodes; assigning copies')
    size = _method(_v.Path_size)
    __len__ = size

    def __repr__(self):
        return 'Path(nodes=%r, cost=%r)' % (list(self.nodes), list(self.cost))

    def __eq__(self, other):
        if not isinstance(other, Path):
            return NotImplemented
        return list(self.nodes) == list(other.nodes) and list(self.cost) == list(other.cost)

    def __ne__(self, other):
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal


_v.Path_swigregister(Path)
