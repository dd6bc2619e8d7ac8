"""The network classes Graph, Edge, Duration, Node and No_traffic over the flat functions of _vialto."""
import sys as _sys
import types as _types

import _vialto as _v

__all__ = ['Graph', 'Edge', 'Duration', 'Node', 'No_traffic']


# A method over a built-in: attribute access binds it to the instance with no Python frame in between,
# which keeps calls as cheap as the flat function. Python 2 has unbound methods for that; Python 3 has
# the instance-method descriptor of its C API only.
if _sys.version_info[0] >= 3:
    import ctypes as _ctypes
    _method = _ctypes.pythonapi.PyInstanceMethod_New
    _method.argtypes = [_ctypes.py_object]
    _method.restype = _ctypes.py_object
else:
    def _method(function):
        return _types.MethodType(function, None, object)


def _memory():
    import ctypes
    return ctypes


# Layout of the core records read by the reprs (the binding asserts the Time and Duration layout).
_TIME_SIZE = 32
_DURATION_TIMETABLE = 8
_GRAPH_VERTICES = 24
_VERTEX_SIZE = 32


def _words(address, count):
    ctypes = _memory()
    return (ctypes.c_uint64 * count).from_address(address)


def _services_text(low, high):
    bits = (high << 64) | low
    return bin(bits)[2:] if bits else ''


class No_traffic(Exception):
    """Raised when a timetable has no usable departure."""

    __swig_destroy__ = _v.delete_No_traffic

    def __init__(self, *args):
        Exception.__init__(self, *args)
        self.this = _v.new_No_traffic()

    def __str__(self):
        return Exception.__str__(self) or 'no usable departure in the timetable'


_v.No_traffic_swigregister(No_traffic)


class Duration(object):
    """Travel time of an edge: Duration() is an empty timetable, Duration(d) a constant d (truncated)."""

    __swig_destroy__ = _v.delete_Duration

    def __init__(self, *args):
        self.this = _v.new_Duration(*args)

    append = _method(_v.Duration_append)
    __call__ = _method(_v.Duration___call__)

    def _state(self):
        _v.Edge_duration_set(None, self)  # refuses a deleted record before its memory is read
        ctypes = _memory()
        address = int(self.this)
        constant = ctypes.c_int32.from_address(address).value
        begin, end = _words(address + _DURATION_TIMETABLE, 2)
        runs = []
        for entry in range(begin, end, _TIME_SIZE):
            start = ctypes.c_float.from_address(entry).value
            arrival = ctypes.c_float.from_address(entry + 8).value
            low, high = _words(entry + 16, 2)
            runs.append((start, arrival, _services_text(low, high)))
        return constant, runs

    def __repr__(self):
        constant, runs = self._state()
        if constant >= 0:
            return 'Duration(%d)' % constant
        if not runs:
            return 'Duration()'
        return 'Duration(timetable=%r)' % (runs,)


_v.Duration_swigregister(Duration)


class Node(object):
    """The empty per-node record."""

    __swig_destroy__ = _v.delete_Node

    def __init__(self):
        self.this = _v.new_Node()

    def __repr__(self):
        return 'Node()'


_v.Node_swigregister(Node)

_EDGE_FIELDS = ('distance', 'elevation', 'mode_change', 'cost', 'line_change', 'co2')


class Edge(object):
    """An edge record: six float costs and a Duration; Edge(distance=120.0, duration=Duration(90))."""

    __swig_destroy__ = _v.delete_Edge

    def __init__(self, **fields):
        self.this = _v.new_Edge()
        for name, value in fields.items():
            if name not in _FIELD_NAMES:
                raise TypeError("Edge() got an unexpected keyword argument '%s'" % name)
            setattr(self, name, value)

    distance = property(_v.Edge_distance_get, _v.Edge_distance_set)
    elevation = property(_v.Edge_elevation_get, _v.Edge_elevation_set)
    mode_change = property(_v.Edge_mode_change_get, _v.Edge_mode_change_set)
    cost = property(_v.Edge_cost_get, _v.Edge_cost_set)
    line_change = property(_v.Edge_line_change_get, _v.Edge_line_change_set)
    co2 = property(_v.Edge_co2_get, _v.Edge_co2_set)
    duration = property(_v.Edge_duration_get, _v.Edge_duration_set,
                        doc='a view of the edge\'s own Duration; assigning copies')

    def __repr__(self):
        parts = ['%s=%r' % (name, getattr(self, name)) for name in _EDGE_FIELDS]
        parts.append('duration=%r' % (self.duration,))
        return 'Edge(%s)' % ', '.join(parts)


_FIELD_NAMES = frozenset(_EDGE_FIELDS + ('duration',))
_v.Edge_swigregister(Edge)


class Graph(object):
    """The network: Graph(n) with nodes 0..n-1, or Graph(filename) loaded from a graph file."""

    __swig_destroy__ = _v.delete_Graph

    def __init__(self, *args):
        self.this = _v.new_Graph(*args)

    add_edge = _method(_v.Graph_add_edge)
    public_transport_edge = _method(_v.Graph_public_transport_edge)
    dijkstra = _method(_v.Graph_dijkstra)
    save = _method(_v.Graph_save)
    load = _method(_v.Graph_load)
    g = property(_v.Graph_g_get, _v.Graph_g_set,
                 doc='the adjacency structure; assigning another graph\'s g copies it')

    def _node_count(self):
        _v.Graph_g_get(self)  # refuses a deleted graph before its memory is read
        begin, end = _words(int(self.this) + _GRAPH_VERTICES, 2)
        return (end - begin) // _VERTEX_SIZE

    def __repr__(self):
        return 'Graph(nodes=%d)' % self._node_count()


_v.Graph_swigregister(Graph)
