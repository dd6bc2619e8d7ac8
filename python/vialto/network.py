"""The network classes Graph, Edge, Duration, Node and No_traffic over the flat functions of _vialto."""
import types as _types

import _vialto as _v

from vialto import _engine as _e

__all__ = ['Graph', 'Edge', 'Duration', 'Node', 'No_traffic']


def _method(function):
    # An unbound method over the built-in: attribute access binds it to the instance with no Python
    # frame in between, which keeps calls as cheap as the flat function.
    return _types.MethodType(function, None, object)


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

    def __repr__(self):
        constant, runs = _e.duration_state(self)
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
        for name, value in fields.iteritems():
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

    def node_count(self):
        """The number of nodes (int); nodes are 0 .. node_count() - 1."""
        return _e.node_count(self)

    def edge_count(self):
        """The number of edges over all nodes (int), parallel edges and loops included."""
        return _e.edge_count(self)

    def out_edges(self, node):
        """The edges leaving `node`, in insertion order, as a list of (target, Edge).

        Each Edge is a copy owned by the caller: changing it leaves the graph unchanged.
        Raises IndexError when node is not a node of the graph.
        """
        return _e.out_edges(self, node)

    def edges(self):
        """An iterator of (source, target, Edge) over every edge, sources in node order, each
        node's edges in insertion order; the Edges are owned copies (see out_edges)."""
        for source in range(_e.node_count(self)):
            for target, edge in _e.out_edges(self, source):
                yield source, target, edge

    def __repr__(self):
        return 'Graph(nodes=%d, edges=%d)' % (_e.node_count(self), _e.edge_count(self))


_v.Graph_swigregister(Graph)
