"""The network classes Graph, Edge, Duration, Node and No_traffic over the flat functions of _vialto."""
import sys as _sys
import types as _types

import _vialto as _v

from vialto import _engine as _e
from vialto._builtin_doc import documented as _documented

__all__ = ['Graph', 'Edge', 'Duration', 'Node', 'No_traffic']


# A method over a built-in: attribute access binds it to the instance with no Python frame in between,
# which keeps calls as cheap as the flat function. Python 2 has unbound methods for that; Python 3 has
# the instance-method descriptor of its C API only.
if _sys.version_info[0] >= 3:
    import ctypes as _ctypes
    _bind = _ctypes.pythonapi.PyInstanceMethod_New
    _bind.argtypes = [_ctypes.py_object]
    _bind.restype = _ctypes.py_object
else:
    def _bind(function):
        return _types.MethodType(function, None, object)


def _method(function, doc=None):
    return _bind(_documented(function, doc) if doc else function)


class No_traffic(Exception):
    """Raised by calling a Duration in timetable mode when no run leaves at or after the given time on
    the given day (the searches catch it and skip that edge)."""

    __swig_destroy__ = _v.delete_No_traffic

    def __init__(self, *args):
        """No_traffic(*args): the exception, with optional message arguments as for Exception."""
        Exception.__init__(self, *args)
        self.this = _v.new_No_traffic()

    def __str__(self):
        """The message given, else 'no usable departure in the timetable'."""
        return Exception.__str__(self) or 'no usable departure in the timetable'


_v.No_traffic_swigregister(No_traffic)


class Duration(object):
    """Travel time of an edge, in the clock's unit (seconds in the README's examples).

    Duration() is a timetable with no runs yet: add scheduled runs with append(). Duration(d) is a
    constant: d truncated toward zero to a whole number of time units, added to the clock whatever the
    time and day (a d of -1 or less gives a timetable instead). A constant Duration keeps runs appended
    to it but never uses them.
    """

    __swig_destroy__ = _v.delete_Duration

    def __init__(self, *args):
        """Duration() or Duration(d); OverflowError for a d that is NaN or beyond a 32-bit int."""
        self.this = _v.new_Duration(*args)

    append = _method(_v.Duration_append, """append(start, arrival, days): adds one scheduled run.

start and arrival are clock times (float) at the edge's source and target, start < arrival; days is a
string of '0' and '1' whose last character is day 0, the one before it day 1, and so on (only the
first 128 characters count). Runs are taken in the order they were added: add them in departure
order. Returns None; ValueError for start not below arrival or another character than '0' or '1', and
then nothing is added.""")
    __call__ = _method(_v.Duration___call__, """d(t, day): the arrival time when leaving at clock time t on day day.

A constant adds itself to t. A timetable gives the arrival of the first run, in the order the runs
were added, that leaves at or after t on that day; raises No_traffic when there is none.""")

    def __repr__(self):
        """Duration(d), Duration() or Duration(timetable=[(start, arrival, days), ...])."""
        constant, runs = _e.duration_state(self)
        if constant >= 0:
            return 'Duration(%d)' % constant
        if not runs:
            return 'Duration()'
        return 'Duration(timetable=%r)' % (runs,)


_v.Duration_swigregister(Duration)


class Node(object):
    """The empty per-node record (nodes are known by their index alone)."""

    __swig_destroy__ = _v.delete_Node

    def __init__(self):
        """Node(): the record; it holds nothing."""
        self.this = _v.new_Node()

    def __repr__(self):
        """Node()."""
        return 'Node()'


_v.Node_swigregister(Node)

_EDGE_FIELDS = ('distance', 'elevation', 'mode_change', 'cost', 'line_change', 'co2')


class Edge(object):
    """An edge record: six additive 32-bit float costs and a Duration.

    Edge(distance=120.0, co2=35.0, duration=Duration(90)). The costs are distance, elevation,
    mode_change, cost, line_change and co2, each in the caller's own unit (metres, grams of CO2, ...);
    the objective codes of the same names make a search add them up. Graph.add_edge stores a copy.
    """

    __swig_destroy__ = _v.delete_Edge

    def __init__(self, **fields):
        """Edge(**fields): all costs 0 and an empty timetable, then the given fields set; TypeError for
        an unknown field, OverflowError for a cost beyond the 32-bit float range."""
        self.this = _v.new_Edge()
        for name, value in fields.items():
            if name not in _FIELD_NAMES:
                raise TypeError("Edge() got an unexpected keyword argument '%s'" % name)
            setattr(self, name, value)

    distance = property(_v.Edge_distance_get, _v.Edge_distance_set, doc='length (objective dist), a float')
    elevation = property(_v.Edge_elevation_get, _v.Edge_elevation_set, doc='climb (objective elevation), a float')
    mode_change = property(_v.Edge_mode_change_get, _v.Edge_mode_change_set,
                           doc='changes of travel mode (objective mode_change), a float')
    cost = property(_v.Edge_cost_get, _v.Edge_cost_set,
                    doc='money (objective cost), a float; a graph file does not store it')
    line_change = property(_v.Edge_line_change_get, _v.Edge_line_change_set,
                           doc='changes of line (objective line_change), a float')
    co2 = property(_v.Edge_co2_get, _v.Edge_co2_set, doc='CO2 emitted (objective co2), a float')
    duration = property(_v.Edge_duration_get, _v.Edge_duration_set,
                        doc='a view of the edge\'s own Duration; assigning copies')

    def __repr__(self):
        """Edge(distance=..., ..., co2=..., duration=Duration(...))."""
        parts = ['%s=%r' % (name, getattr(self, name)) for name in _EDGE_FIELDS]
        parts.append('duration=%r' % (self.duration,))
        return 'Edge(%s)' % ', '.join(parts)


_FIELD_NAMES = frozenset(_EDGE_FIELDS + ('duration',))
_v.Edge_swigregister(Edge)


class Graph(object):
    """The network: nodes known by index, edges with their Edge records, out-edges in the order added.

    Graph(n) has nodes 0 to n - 1 and no edges; Graph(filename) is the network of a graph file (it
    prints the loader's three lines on standard output).
    """

    __swig_destroy__ = _v.delete_Graph

    def __init__(self, *args):
        """Graph(n) or Graph(filename); ValueError for a negative n, MemoryError for an n too large,
        IOError for a file that cannot be read as a graph file."""
        self.this = _v.new_Graph(*args)

    add_edge = _method(_v.Graph_add_edge, """add_edge(source, target, edge): adds an edge source -> target.

The edge carries a copy of edge (an Edge); the node set grows to hold both nodes. Parallel edges are
allowed. Returns None; IndexError for a negative node.""")
    public_transport_edge = _method(_v.Graph_public_transport_edge, """public_transport_edge(source, target, start, arrival, days): adds one scheduled run.

The run goes to the first edge source -> target, or to a new edge (all costs 0, empty timetable) when
there is none; returns True when an edge was created. An edge with a constant duration keeps the run
but never uses it. start, arrival and days as for Duration.append: runs are taken in the order they
were added, so add them in departure order. ValueError for a refused run (a new edge then stays, with
no runs), IndexError for a negative node.""")
    dijkstra = _method(_v.Graph_dijkstra, """dijkstra(source, target): True when target can be reached from source.

An earliest-arrival search whose clock starts at 30000 on day 0. IndexError for a source outside
the graph; a target outside it gives False.""")
    save = _method(_v.Graph_save, """save(filename): writes the network to a graph file (a Boost binary archive).

The file does not store Edge.cost (it reads back as 0). Returns None; IOError when the file cannot be
written.""")
    load = _method(_v.Graph_load, """load(filename): adds the network of a graph file to this graph.

Loading adds, it does not replace: with B nodes before the call, node i of the file becomes node
B + i, with its out-edges in the saved order. Prints the loader's three lines on standard
output. Returns None; IOError for a file that cannot be read as a graph file.""")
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
        """Graph(nodes=n, edges=m)."""
        return 'Graph(nodes=%d, edges=%d)' % (_e.node_count(self), _e.edge_count(self))


_v.Graph_swigregister(Graph)
