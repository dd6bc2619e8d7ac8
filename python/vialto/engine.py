"""Searches beyond one journey: arrivals everywhere, earliest routes, travel-time matrices, isochrones,
all Pareto sets from one start and itineraries, over the module vialto._engine."""
from __future__ import absolute_import

import array as _array
import collections as _collections
import math as _math
import numbers as _numbers
import operator as _operator
import sys as _sys

from vialto import _engine as _e

__all__ = ['earliest_arrivals', 'earliest_route', 'arrival_profile', 'travel_time_matrix', 'travel_time_percentiles',
           'accessibility', 'isochrone', 'martins_all', 'itinerary', 'Leg']



class Leg(_collections.namedtuple('Leg', 'source target departure arrival wait run')):
    """One step of an itinerary: leave `source` at clock `departure` after waiting `wait` there,
reach `target` at clock `arrival`; `run` is the index of the timetable run taken on the edge (in the
order the runs were appended), or None on a constant edge. Clock values are in the graph's time unit."""

    __slots__ = ()


_BUILT_IN_NUMBERS = (bool, int, float) + ((long,) if _sys.version_info[0] == 2 else ())  # noqa: F821


def _plain(value):
    # Other integers and reals (numpy's int64 and float32, say) as the int or float that the engine takes;
    # anything else goes on as it is, for the engine to refuse by name.
    if isinstance(value, _BUILT_IN_NUMBERS):
        return value
    if isinstance(value, _numbers.Integral):
        return _operator.index(value)
    if isinstance(value, _numbers.Real):
        return float(value)
    return value


def _one_or_many(value, what, kind, one, many):
    # One value of the kind or a sequence of them, as a list; bools are refused (True is not node 1).
    if isinstance(value, bool):
        raise TypeError('%s must be %s, not bool' % (what, one))
    if isinstance(value, kind):
        return [_plain(value)]
    try:
        values = list(value)
    except TypeError:
        raise TypeError('%s must be %s, not %s' % (what, one, type(value).__name__))
    for item in values:
        if isinstance(item, bool) or not isinstance(item, kind):
            raise TypeError('%s must hold %s, not %r' % (what, many, item))
    return [_plain(item) for item in values]


def _nodes(value, what):
    # One node or a sequence of nodes.
    return _one_or_many(value, what, _numbers.Integral, 'a node index or a sequence of them', 'node indices (ints)')


def _numbers_of(value, what):
    # One number or a sequence of them.
    return _one_or_many(value, what, _numbers.Real, 'a number or a sequence of numbers', 'numbers')


def _number(value, what):
    # One real number, bools refused.
    if isinstance(value, bool) or not isinstance(value, _numbers.Real):
        raise TypeError('%s must be a number, not %s' % (what, type(value).__name__))
    return _plain(value)


def _clock32(time):
    # The clock as the searches see it: a 32-bit float.
    return _array.array('f', [time])[0]


def earliest_arrivals(graph, sources, time, day, max_duration=None):
    """Earliest arrival clock time at every node, leaving the source node(s) at clock `time` on `day`.

    graph: a Graph. sources: a node index or a sequence of them (all leave at `time`).
    time: the departure clock (a number in the graph's time unit, taken as a 32-bit float).
    day: the day index, 0..127. max_duration: None, or a limit (same unit, 0 or more) beyond which
    nodes count as unreachable.
    Travel times follow each edge's Duration (a constant, or the first run in insertion order that
    leaves at or after the clock on `day`); an edge with no usable run is skipped.
    Returns an array.array('d') of graph.node_count() clock times, float('inf') where unreachable.
    Raises IndexError for a source that is not a node, ValueError for no source, a day outside
    0..127, a NaN or infinite time, or a negative or NaN max_duration.
    """
    return _e.earliest_arrivals(graph, _nodes(sources, 'sources'), _plain(time), _plain(day), _plain(max_duration))


def earliest_route(graph, source, target, time, day):
    """A route of earliest arrival from `source` to `target` leaving at clock `time` on `day`.

    Arguments as for earliest_arrivals (one source node, one target node).
    Returns a Path (nodes from source to target, cost = [arrival - time]) or None when the target
    cannot be reached. Raises IndexError for a node that is not in the graph, ValueError for a bad
    day or time.
    """
    return _e.earliest_route(graph, _plain(source), _plain(target), _plain(time), _plain(day))


def arrival_profile(graph, source, target, start, end, day):
    """Every journey worth taking from `source` to `target` that rides a timetabled run, leaving in the
    window start <= t < end on `day`: (departure, arrival) clock pairs by departure, each the latest
    departure that arrives by its arrival, each arriving earlier than every later one (so the last is
    the latest departure that arrives at all) and earlier than constant edges alone would from its
    departure (a journey of constant edges alone may leave at any time and is not listed).

    A journey leaves as late as the constant edges before its first timetabled run allow: the
    departures searched are the runs' starts less the shortest constant-edge time to them from
    `source`. earliest_route(graph, source, target, departure, day) gives the route of each.
    Needs timetables that are first-in-first-out on the day (no run overtakes another, none arrives
    before it leaves; GTFS imports are), and raises ValueError naming an edge otherwise, as for an
    empty window or a bad day or time; IndexError for a node that is not in the graph.
    """
    return _e.arrival_profile(graph, _plain(source), _plain(target), _plain(start), _plain(end), _plain(day))


def travel_time_matrix(graph, origins, destinations, time, day, threads=None, client=None):
    """Travel times from every origin to every destination, leaving at clock `time` on `day`.

    graph: a Graph, or (with client) a graph file name. origins, destinations: sequences of node
    indices (origins not empty). time, day: as for earliest_arrivals.
    threads: the number of C++ threads sharing the graph (None: every core); the result is the same
    for every count. client: None, or a dask.distributed Client (Python 3): the origins then run in
    chunks on the cluster's workers, each loading the graph file once (a Graph is first saved to a
    temporary file, which the workers must be able to read); `threads` is then per worker task.
    Returns a list with one array.array('d') per origin, in origin order, of the durations
    (arrival - time, in the graph's time unit) to each destination, float('inf') where unreachable.
    Raises IndexError for a node that is not in the graph, ValueError for an empty origin list, a
    bad day or time, or threads below 1, TypeError for a client that is not a Client.
    """
    origins = _nodes(origins, 'origins')
    destinations = _nodes(destinations, 'destinations')
    if client is not None:
        from vialto import cluster
        return cluster.travel_time_matrix(client, graph, origins, destinations, _plain(time), _plain(day),
                                          _plain(threads))
    return _e.travel_time_matrix(graph, origins, destinations, _plain(time), _plain(day), _plain(threads))


def travel_time_percentiles(graph, origins, destinations, start, end, day, step=60, percentiles=(50,), threads=None,
                            client=None):
    """Percentiles of the travel times from every origin to every destination over a window of
    departures: leaving at clock start, start + step, start + 2 step, ... up to but not including end,
    on `day`.

    graph, origins, destinations, day, threads, client: as for travel_time_matrix. start, end: clock
    times (the graph's time unit), end after start. step: the time between departures (positive; 60
    is a minute when the unit is the second). percentiles: a number or a sequence of numbers, each 0
    to 100.
    Returns one matrix per percentile, in the order given, each a list with one array.array('d') per
    origin: entry [k][i][j] is the nearest-rank percentile k of the departures' travel times from
    origins[i] to destinations[j], that is the smallest travel time within which at least that share
    of the departures arrive (each travel time the travel_time_matrix entry of its departure);
    float('inf') where fewer can arrive at all. Percentile 0 gives the shortest, 100 the longest.
    Every departure is one search (run on `threads` C++ threads, the same result for every count);
    each thread holds one origin's travel times, destinations x departures x 8 bytes, at a time.
    Raises ValueError for an empty window, a step that is not positive and finite, no percentile or
    one outside 0..100, and whatever travel_time_matrix raises for the other arguments.
    """
    origins = _nodes(origins, 'origins')
    destinations = _nodes(destinations, 'destinations')
    percentiles = _numbers_of(percentiles, 'percentiles')
    if client is not None:
        from vialto import cluster
        return cluster.travel_time_percentiles(client, graph, origins, destinations, _plain(start), _plain(end),
                                               _plain(day), _plain(step), percentiles, _plain(threads))
    return _e.travel_time_percentiles(graph, origins, destinations, _plain(start), _plain(end), _plain(step),
                                      _plain(day), percentiles, _plain(threads))


def accessibility(graph, origins, destinations, limits, start, end, day, step=60, percentile=50, weights=None,
                  threads=None, client=None):
    """Cumulative opportunities over a window of departures: for each limit, per origin, the sum of the
    weights of the destinations whose percentile travel time over the window is within it (as
    travel_time_percentiles gives the travel times; each destination weighs 1 where weights is None).

    limits: a travel time or a sequence of them (0 or more, finite). weights: None, or one finite
    number per destination (the jobs at each, say). The other arguments as for
    travel_time_percentiles, with one percentile. Returns one array.array('d') per limit, in the order
    given, of one sum per origin; summed in destination order, so the same for every thread count.
    Nothing the size of the matrix is kept: each thread holds one origin's travel times at a time.
    Raises ValueError for weights of another count than the destinations or not finite, no limit or
    one that is negative or not finite, and what travel_time_percentiles raises for the others.
    """
    origins = _nodes(origins, 'origins')
    destinations = _nodes(destinations, 'destinations')
    limits = _numbers_of(limits, 'limits')
    if weights is not None:
        weights = _numbers_of(weights, 'weights')
    percentile = _number(percentile, 'percentile')
    if client is not None:
        from vialto import cluster
        return cluster.accessibility(client, graph, origins, destinations, limits, _plain(start), _plain(end),
                                     _plain(day), _plain(step), percentile, weights, _plain(threads))
    return _e.accessibility(graph, origins, destinations, _plain(start), _plain(end), _plain(step), _plain(day),
                            percentile, weights, limits, _plain(threads))


def isochrone(graph, source, time, day, limit, until=None, step=60, percentile=50):
    """The nodes reachable from `source` within `limit`, leaving at clock `time` on `day`.

    Arguments as for earliest_arrivals; limit: the largest travel time (graph's time unit, 0 or more).
    Returns a list of (node, duration) pairs, duration = arrival - time, sorted by duration and then
    node; the source itself is listed with duration 0.
    until: None, or the end of a window of departures time, time + step, ... before until (one source
    node then): the nodes whose percentile travel time over the window (as travel_time_percentiles
    gives it) is within the limit, with that travel time. It holds every node's travel times of the
    window at once (nodes x departures x 8 bytes).
    Raises IndexError for a source that is not a node, ValueError for a bad day or time or a
    negative or NaN limit, TypeError for a limit that is not a number; with until, what
    travel_time_percentiles raises, and ValueError for more than one source.
    """
    limit = _number(limit, 'limit')
    if not limit >= 0:
        raise ValueError('limit %r is negative or NaN' % (limit,))
    time = _plain(time)
    sources = _nodes(source, 'source')
    if until is not None:
        if len(sources) != 1:
            raise ValueError('an isochrone over a window of departures takes one source, not %d' % len(sources))
        row = travel_time_percentiles(graph, sources, list(range(graph.node_count())), time, until, day, step,
                                      [percentile])[0][0]
        reached = [(duration, node) for node, duration in enumerate(row) if duration <= limit]
    else:
        arrivals = _e.earliest_arrivals(graph, sources, time, _plain(day), limit)
        start = _clock32(time)
        reached = [(arrival - start, node) for node, arrival in enumerate(arrivals) if not _math.isinf(arrival)]
    reached.sort()
    return [(node, duration) for duration, node in reached]


def martins_all(source, graph, time, day, *objectives):
    """The multi-criteria search of martins from `source` to every node at once.

    Arguments as for martins without a target: the start node, the Graph, the start time and day
    (ints) and zero to three objective codes (dist, co2, ...).
    Returns a list with one entry per node: the cost vectors (tuples, duration first, then one
    value per objective, as in Path.cost) of the node's settled labels in settle order; at a node
    t, they equal the costs of martins(source, t, graph, time, day, *objectives) as long as no
    attribute in use is negative or NaN. A search to one target drops every candidate that the
    target's routes already cover: only a negative attribute could have improved on one, and a
    label with a NaN cost, which covers any slower label, takes part only where it is not dropped.
    With either, the two can differ.
    Raises IndexError for a source that is not a node, ValueError for an unknown objective or more
    than three.
    """
    return _e.martins_all(_plain(source), graph, _plain(time), _plain(day), [_plain(o) for o in objectives])


def itinerary(graph, path, time, day, objectives=()):
    """The legs of `path` replayed through `graph`, leaving its first node at clock `time` on `day`.

    path: a Path from martins or relaxed_martins with these `objectives` (a sequence of objective
    codes), or from earliest_route (no objectives). Where parallel edges join two nodes, the edges
    that reproduce path.cost exactly are chosen.
    Returns a list of Leg (source, target, departure, arrival, wait, run), one per step; empty for
    a one-node path.
    Raises IndexError for a node that is not in the graph, ValueError, saying where, for a path that
    is not a walk of the graph, a step without a usable run, or costs that no choice of edges
    reproduces, and for a bad day or time.
    """
    return [Leg(*leg) for leg in _e.itinerary(graph, path, _plain(time), _plain(day),
                                              [_plain(o) for o in objectives])]
