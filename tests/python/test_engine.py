"""The engine's searches against a plain-Python model on seeded random networks, and their refusals."""
import array
import math
import numbers
import os
import shutil
import sys
import tempfile
import unittest

import _vialto
import vialto
from vialto import _engine

from engine_model import ATTRIBUTES, INF, Network, arrivals, runs_on, travel
from helpers import TestCase

SEEDS = range(60)
CODES = (vialto.dist, vialto.co2, vialto.elevation)


def starts(net, seed):
    """A few (sources, time, day) queries per network, multi-source ones among them."""
    yield [seed % net.n], 0, 0
    yield [(seed * 7) % net.n], 40, 1
    yield sorted(set([seed % net.n, (seed // 2) % net.n, net.n - 1])), 25, 2


class ArrivalsTest(TestCase):

    def test_earliest_arrivals_equal_the_model(self):
        for seed in SEEDS:
            net = Network(seed)
            for sources, time, day in starts(net, seed):
                got = vialto.earliest_arrivals(net.graph, sources, time, day)
                self.assertIsInstance(got, array.array)
                self.assertEqual(got.typecode, 'd')
                self.assertEqual(list(got), arrivals(net, sources, time, day), (seed, sources, time, day))

    def test_max_duration_cuts_where_the_model_does(self):
        for seed in SEEDS:
            net = Network(seed)
            for limit in (0, 15, 60.5):
                self.assertEqual(list(vialto.earliest_arrivals(net.graph, 0, 10, 0, limit)),
                                 arrivals(net, [0], 10, 0, limit), (seed, limit))

    def test_a_single_node_source_is_a_one_element_list(self):
        net = Network(3)
        self.assertEqual(vialto.earliest_arrivals(net.graph, 1, 5, 0), vialto.earliest_arrivals(net.graph, [1], 5, 0))

    def test_isochrone_is_the_filtered_arrivals_by_duration_then_node(self):
        for seed in SEEDS:
            net = Network(seed)
            for limit in (0, 20, 1000):
                expected = sorted((a - 30, node) for node, a in enumerate(arrivals(net, [0], 30, 1))
                                  if a - 30 <= limit)
                self.assertEqual(vialto.isochrone(net.graph, 0, 30, 1, limit),
                                 [(node, d) for d, node in expected], (seed, limit))

    def test_an_isochrone_over_a_window_keeps_the_nodes_whose_percentile_is_within_the_limit(self):
        for seed in SEEDS[:30]:
            net = Network(seed)
            for limit in (0, 20, 1000):
                # One departure: the isochrone of that departure.
                self.assertEqual(vialto.isochrone(net.graph, 0, 30, 1, limit, until=31, step=5),
                                 vialto.isochrone(net.graph, 0, 30, 1, limit), (seed, limit))
                row = vialto.travel_time_percentiles(net.graph, [0], range(net.n), 10, 60, 1, 7, [75])[0][0]
                self.assertEqual(vialto.isochrone(net.graph, 0, 10, 1, limit, until=60, step=7, percentile=75),
                                 [(v, d) for d, v in sorted((d, v) for v, d in enumerate(row) if d <= limit)])
        e = self.assertFails(ValueError, None, vialto.isochrone, net.graph, [0, 1], 10, 1, 5, 60)
        self.assertIn('an isochrone over a window of departures takes one source, not 2', str(e))

    def test_earliest_route_replays_to_the_reported_arrival(self):
        for seed in SEEDS:
            net = Network(seed)
            best = arrivals(net, [0], 20, 0)
            for target in range(net.n):
                route = vialto.earliest_route(net.graph, 0, target, 20, 0)
                if best[target] == INF:
                    self.assertIsNone(route, (seed, target))
                    continue
                self.assertEqual(list(route.cost), [best[target] - 20], (seed, target))
                nodes = list(route.nodes)
                self.assertEqual((nodes[0], nodes[-1]), (0, target))
                legs = vialto.itinerary(net.graph, route, 20, 0)
                self.assertEqual([leg.source for leg in legs] + [target], nodes)
                self.assertEqual(legs[-1].arrival if legs else 20.0, best[target])
                # The route and _vialto's Path share one class and one owner.
                self.assertIsInstance(route, vialto.Path)
                _vialto.delete_Path(route)
                self.assertRaises(ValueError, getattr, route, 'cost')


class MatrixTest(TestCase):

    def test_rows_equal_one_to_all_searches_for_every_thread_count(self):
        for seed in SEEDS[:25]:
            net = Network(seed)
            origins = [v for v in range(net.n)] + [0]
            destinations = list(reversed(range(net.n))) + [0, 0]
            expected = []
            for o in origins:
                a = vialto.earliest_arrivals(net.graph, o, 50, 1)
                expected.append([a[d] - 50 for d in destinations])
            for threads in (1, 2, None):
                rows = vialto.travel_time_matrix(net.graph, origins, destinations, 50, 1, threads=threads)
                self.assertEqual([list(r) for r in rows], expected, (seed, threads))
                self.assertTrue(all(isinstance(r, array.array) for r in rows))

    def test_no_destination_gives_empty_rows(self):
        net = Network(1)
        self.assertEqual([list(r) for r in vialto.travel_time_matrix(net.graph, [0, 1], [], 0, 0)], [[], []])

    def test_percentiles_over_a_window_are_nearest_ranks_of_the_model_travel_times(self):
        percentiles = (50, 0, 100, 33.3, 75)
        for seed in SEEDS[:25]:
            net = Network(seed)
            origins = list(range(net.n)) + [0]
            destinations = list(reversed(range(net.n)))
            start, end, step = 12, 12 + 7 * (seed % 5) + 0.5, 7  # 1 to 5 departures
            departures = [start + k * step for k in range(5) if start + k * step < end]
            times = [[sorted(arrivals(net, [o], t, 2)[d] - t for t in departures) for d in destinations]
                     for o in origins]
            expected = [[[ranked[max(1, int(math.ceil(p * len(departures) / 100.0))) - 1] for ranked in row]
                         for row in times] for p in percentiles]
            for threads in (1, 3, None):
                got = vialto.travel_time_percentiles(net.graph, origins, destinations, start, end, 2, step,
                                                     percentiles, threads)
                self.assertTrue(all(isinstance(r, array.array) for m in got for r in m))
                self.assertEqual([[list(r) for r in m] for m in got], expected, (seed, threads))
        # One percentile on its own, and numpy's numbers, stand for a list of them.
        net = Network(4)
        one = vialto.travel_time_percentiles(net.graph, [0], [1], 0, 60, 0, 10, 90)
        self.assertEqual(one, vialto.travel_time_percentiles(net.graph, [0], [1], 0, 60, 0, 10, [90.0]))
        if sys.version_info[0] >= 3:
            import numpy
            self.assertEqual(one, vialto.travel_time_percentiles(net.graph, numpy.array([0]), [1], numpy.float32(0),
                                                                 60, 0, numpy.int64(10), numpy.array([90.0])))


class AccessibilityTest(TestCase):

    def test_sums_are_the_weights_within_each_limit_of_the_model_percentile(self):
        for seed in SEEDS[:20]:
            net = Network(seed)
            origins, destinations = list(range(net.n)), list(range(0, net.n, 2))
            weights = [float(d % 3) + 0.25 for d in destinations]
            departures = [5, 13, 21, 29]
            for percentile in (0, 50, 100):
                times = [[sorted(arrivals(net, [o], t, 1)[d] - t for t in departures) for d in destinations]
                         for o in origins]
                rank = max(1, int(math.ceil(percentile * 4 / 100.0))) - 1
                for limits in ((0, 20, 55.5), 35):
                    expected = [[sum(w for w, ranked in zip(weights, row) if ranked[rank] <= limit) for row in times]
                                for limit in (limits if isinstance(limits, tuple) else (limits,))]
                    got = vialto.accessibility(net.graph, origins, destinations, limits, 5, 30, 1, 8, percentile,
                                               weights, threads=2)
                    self.assertEqual([list(a) for a in got], expected, (seed, percentile, limits))
            counts = vialto.accessibility(net.graph, origins, destinations, 1000, 5, 30, 1, 8)
            self.assertEqual(list(counts[0]), [float(sum(1 for ranked in row if ranked[1] <= 1000))
                                               for row in [[sorted(arrivals(net, [o], t, 1)[d] - t for t in departures)
                                                            for d in destinations] for o in origins]])

    def test_bad_weights_and_limits_are_refused(self):
        g = vialto.Graph(3)
        for args, exc, words in (((g, [0], [1, 2], 10, 0, 60, 0, 60, 50, [1.0]), ValueError, '1 weights for 2 destinations'),
                                 ((g, [0], [1], [], 0, 60, 0), ValueError, 'no limit given'),
                                 ((g, [0], [1], -5, 0, 60, 0), ValueError, 'limit -5 is negative or not finite'),
                                 ((g, [0], [1], 5, 0, 60, 0, 60, [50, 90]), TypeError, 'percentile must be a number'),
                                 ((g, [0], [1], 5, 0, 60, 0, 60, 50, ['x']), TypeError, "weights must hold numbers, not 'x'"),
                                 ((g, [0], [1], 5, 0, 60, 0, 60, 50, [float('inf')]), ValueError, 'weight inf of destination 0'),
                                 ((g, [0], [1], 5, 0, 60, 0, 60, 101), ValueError, 'percentile 101 is outside 0..100'),
                                 ((g, [0], [1], 5, 0, 60, 0, 60, 50, None, None, object()), TypeError,
                                  'client must be a dask.distributed Client')):
            e = self.assertFails(exc, None, vialto.accessibility, *args)
            self.assertIn(words, str(e))


class ProfileTest(TestCase):

    def test_each_journey_is_the_latest_departure_of_its_arrival(self):
        # 0 -> 1 a 5-unit walk, then runs 10 -> 15, 20 -> 26 and 30 -> 40 to node 2 on day 0, and a
        # 100-unit road 0 -> 2.
        g = vialto.Graph(3)
        g.add_edge(0, 1, vialto.Edge(duration=vialto.Duration(5)))
        for start, arrival in ((10, 15), (20, 26), (30, 40)):
            g.public_transport_edge(1, 2, start, arrival, '1')
        g.add_edge(0, 2, vialto.Edge(duration=vialto.Duration(100)))
        profile = vialto.arrival_profile(g, 0, 2, 0, 60, 0)
        self.assertEqual(profile, [(5.0, 15.0), (15.0, 26.0), (25.0, 40.0)])
        for departure, arrival in profile:
            route = vialto.earliest_route(g, 0, 2, departure, 0)
            self.assertEqual((list(route.nodes), departure + route.cost[0]), ([0, 1, 2], arrival))
            # Leaving any later arrives later.
            self.assertGreater(vialto.earliest_arrivals(g, 0, departure + 0.5, 0)[2], arrival)
        self.assertEqual(vialto.arrival_profile(g, 0, 2, 0, 60, 1), [])  # the road alone on day 1
        if sys.version_info[0] >= 3:
            import numpy
            self.assertEqual(vialto.arrival_profile(g, numpy.int64(0), numpy.int32(2), numpy.float32(0), 60.0,
                                                    numpy.int8(0)), profile)
        # A road of 12 units is faster than the last run: that run is no journey worth taking any more.
        g.add_edge(0, 2, vialto.Edge(duration=vialto.Duration(12)))
        self.assertEqual(vialto.arrival_profile(g, 0, 2, 0, 60, 0), profile[:2])

    def test_a_timetable_whose_runs_overtake_is_refused(self):
        g = vialto.Graph(2)
        g.public_transport_edge(0, 1, 0, 200, '11')
        g.public_transport_edge(0, 1, 10, 20, '10')
        self.assertEqual(vialto.arrival_profile(g, 0, 1, 0, 60, 0), [(0.0, 200.0)])
        for args, exc, words in (((g, 0, 1, 0, 60, 1), ValueError, 'runs on day 1 neither overtake one another nor '
                                                                   'arrive before they leave; those of edge 0 -> 1 do'),
                                 ((g, 0, 1, 60, 60, 0), ValueError, 'holds no departure'),
                                 ((g, 0, 2, 0, 60, 0), IndexError, 'target node 2 is not a node'),
                                 ((g, 0, 1, 0, '1', 0), TypeError, 'end must be a number, not str'),
                                 ((g, 0, 1, 0, 60, 2 ** 40), OverflowError, 'does not fit a 32-bit int')):
            e = self.assertFails(exc, None, vialto.arrival_profile, *args)
            self.assertIn(words, str(e))


class ParetoTest(TestCase):

    def test_martins_all_at_each_target_equals_martins(self):
        for seed in SEEDS[:30]:
            net = Network(seed)
            for objectives in ((), CODES[:1], CODES[:2], CODES):
                every = vialto.martins_all(0, net.graph, 10, 0, *objectives)
                self.assertEqual(len(every), net.n)
                for target in range(net.n):
                    paths = vialto.martins(0, target, net.graph, 10, 0, *objectives)
                    self.assertEqual(every[target], [tuple(p.cost) for p in paths], (seed, objectives, target))

    def test_martins_all_and_martins_differ_with_a_negative_or_nan_attribute(self):
        # To 2 directly (10 s, 5 g), or through 3 and 1 (21 s, 3 g: the last edge takes 3 g away).
        # A search to 2 drops the candidate at 1 (20 s, 6 g), which the route to 2 covers by then.
        g = vialto.Graph(4)
        for u, v, seconds, grams in ((0, 2, 10, 5.0), (0, 3, 15, 3.0), (3, 1, 5, 3.0), (1, 2, 1, -3.0)):
            g.add_edge(u, v, vialto.Edge(co2=grams, duration=vialto.Duration(seconds)))
        with vialto.quiet():
            self.assertEqual([tuple(p.cost) for p in vialto.martins(0, 2, g, 0, 0, vialto.co2)], [(10.0, 5.0)])
            self.assertEqual(vialto.martins_all(0, g, 0, 0, vialto.co2)[2], [(10.0, 5.0), (21.0, 3.0)])
        # To 6 quickly (16 s, 0.5 m) or through 2 (52 s, no climb). Through 3 (NaN climb) node 2 is
        # reached at 40 s: a search to 6 drops that label, which 6's first route covers, while the
        # search to every node keeps it, and it erases the label at 2 that leads on to 6.
        g = vialto.Graph(7)
        for u, v, seconds, climb in ((0, 6, 16, 0.5), (0, 2, 41, 0.0), (2, 6, 11, 0.0), (0, 3, 30, float('nan')),
                                     (3, 2, 10, 0.0)):
            g.add_edge(u, v, vialto.Edge(elevation=climb, duration=vialto.Duration(seconds)))
        with vialto.quiet():
            self.assertEqual([tuple(p.cost) for p in vialto.martins(0, 6, g, 0, 0, vialto.elevation)],
                             [(16.0, 0.5), (52.0, 0.0)])
            self.assertEqual(vialto.martins_all(0, g, 0, 0, vialto.elevation)[6], [(16.0, 0.5)])

    def check_legs(self, net, path, legs, time, day):
        nodes = list(path.nodes)
        self.assertEqual([(l.source, l.target) for l in legs], list(zip(nodes, nodes[1:])))
        clock = float(time)
        for leg in legs:
            self.assertEqual(leg.wait, leg.departure - clock)
            self.assertTrue(leg.wait >= 0)
            # Some parallel edge, leaving at this clock, takes exactly this run and arrival.
            options = [travel(c, runs, clock, day) for w, attrs, c, runs in net.out[leg.source] if w == leg.target]
            self.assertIn((leg.arrival, leg.run), options)
            clock = leg.arrival
        self.assertEqual(clock - time, path.cost[0])

    def test_itinerary_of_every_martins_path_reproduces_its_costs(self):
        for seed in SEEDS[:30]:
            net = Network(seed)
            for objectives in ((), CODES[:2]):
                for target in range(net.n):
                    for path in vialto.martins(0, target, net.graph, 5, 2, *objectives):
                        legs = vialto.itinerary(net.graph, path, 5, 2, objectives)
                        self.check_legs(net, path, legs, 5, 2)

    def test_parallel_edges_are_chosen_by_the_whole_cost_vector(self):
        g = vialto.Graph(2)
        g.add_edge(0, 1, vialto.Edge(distance=1.0, co2=9.0, duration=vialto.Duration(10)))
        g.add_edge(0, 1, vialto.Edge(distance=1.0, co2=2.0, duration=vialto.Duration(10)))
        bus = vialto.Duration()
        bus.append(20.0, 25.0, '10')  # not on day 0: the later run of the list is taken
        bus.append(3.0, 8.0, '1')
        g.add_edge(0, 1, vialto.Edge(distance=1.0, co2=2.0, duration=bus))
        cases = [([10.0, 1.0, 9.0], 10.0, None), ([10.0, 1.0, 2.0], 10.0, None), ([8.0, 1.0, 2.0], 8.0, 1)]
        for cost, arrival, run in cases:
            p = vialto.Path()
            p.nodes = vialto.Nodes([0, 1])
            p.cost = vialto.Costs(cost)
            leg, = vialto.itinerary(g, p, 0, 0, [vialto.dist, vialto.co2])
            self.assertEqual((leg.arrival, leg.run, leg.departure, leg.wait), (arrival, run, arrival - 5 if run else 0.0,
                                                                             3.0 if run else 0.0))

    def test_paths_that_are_no_walk_or_reproduce_nothing_are_refused(self):
        g = vialto.Graph(3)
        g.add_edge(0, 1, vialto.Edge(distance=2.0, duration=vialto.Duration(10)))
        late = vialto.Duration()
        late.append(5.0, 6.0, '1')
        g.add_edge(1, 2, vialto.Edge(duration=late))
        for nodes, cost, objectives, exc, words in (
                ([0, 2], [10.0], [], ValueError, 'step 0 has no edge from node 0 to node 2'),
                ([0, 1, 2], [11.0], [], ValueError, 'step 1 (node 1 to node 2) has no edge with a run'),
                ([0, 1], [11.0], [], ValueError, 'reproduces its cost [11]: the walk arrives with cost [10]'),
                ([0, 1], [10.0, 3.0], [vialto.dist], ValueError, 'sums are out of reach from step 0 (node 0 to node 1)'),
                ([0, 1], [10.0], [vialto.dist], ValueError, 'expected 1 + 1 objectives'),
                ([0, 7], [10.0], [], IndexError, 'path node 7 at position 1'),
                ([], [], [], ValueError, 'no nodes')):
            p = vialto.Path()
            p.nodes = vialto.Nodes(nodes)
            p.cost = vialto.Costs(cost)
            e = self.assertFails(exc, None, vialto.itinerary, g, p, 0, 0, objectives)
            self.assertIn(words, str(e))
        one = vialto.Path()
        one.nodes = vialto.Nodes([2])
        one.cost = vialto.Costs([0.0])
        self.assertEqual(vialto.itinerary(g, one, 0, 0), [])


class Index(object):
    """An integer that is no int, as numpy's int64 is: registered as numbers.Integral, with __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real(object):
    """A real number that is no float, as numpy's float32 is."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return float(self.value)


numbers.Integral.register(Index)
numbers.Real.register(Real)


class NumberKindsTest(TestCase):

    def test_other_integer_and_real_types_are_taken_as_ints_and_floats(self):
        # They passed the companion layer's checks and were then refused by the engine.
        net = Network(3, nodes=8, edges=20)
        g = net.graph
        kinds = [(Index, Real)]
        if sys.version_info[0] >= 3:  # the set-up installs numpy for Python 3
            import numpy
            kinds.append((numpy.int64, numpy.float32))
        expected = (list(vialto.earliest_arrivals(g, [0, 3], 25.0, 1, 40.0)),
                    [list(row) for row in vialto.travel_time_matrix(g, [0, 5], [2, 7], 25, 1, 2)],
                    vialto.isochrone(g, 0, 25, 1, 30), vialto.earliest_route(g, 0, 7, 25, 1),
                    vialto.martins_all(0, g, 25, 1, vialto.co2))
        for as_int, as_real in kinds:
            got = (list(vialto.earliest_arrivals(g, [as_int(0), as_int(3)], as_real(25), as_int(1), as_real(40))),
                   [list(row) for row in vialto.travel_time_matrix(g, [as_int(0), as_int(5)], [as_int(2), as_int(7)],
                                                                   as_real(25), as_int(1), as_int(2))],
                   vialto.isochrone(g, as_int(0), as_real(25), as_int(1), as_real(30)),
                   vialto.earliest_route(g, as_int(0), as_int(7), as_real(25), as_int(1)),
                   vialto.martins_all(as_int(0), g, as_int(25), as_int(1), as_int(vialto.co2)))
            self.assertEqual(got[:3] + got[4:], expected[:3] + expected[4:], as_int)
            self.assertEqual(None if got[3] is None else (list(got[3].nodes), list(got[3].cost)),
                             None if expected[3] is None else (list(expected[3].nodes), list(expected[3].cost)))


class BadInputTest(TestCase):

    def setUp(self):
        self.net = Network(5, nodes=4, edges=6)
        self.g = self.net.graph

    def test_each_bad_value_raises_one_clear_exception(self):
        g = vialto.Graph(4)
        nan, inf = float('nan'), float('inf')
        calls = [
            (IndexError, 'source node 4 ', vialto.earliest_arrivals, (g, [0, 4], 0, 0)),
            (IndexError, 'source node -1 ', vialto.earliest_arrivals, (g, -1, 0, 0)),
            (ValueError, 'day 128 ', vialto.earliest_arrivals, (g, 0, 0, 128)),
            (ValueError, 'day -1 ', vialto.isochrone, (g, 0, 0, -1, 5)),
            (ValueError, 'start time NaN is not a finite clock time', vialto.earliest_arrivals, (g, 0, nan, 0)),
            (OverflowError, 'time inf is beyond the range of a 32-bit float', vialto.earliest_route, (g, 0, 1, inf, 0)),
            (ValueError, 'max_duration -1 is negative', vialto.earliest_arrivals, (g, 0, 0, 0, -1)),
            (ValueError, 'limit -2', vialto.isochrone, (g, 0, 0, 0, -2)),
            (ValueError, 'limit nan', vialto.isochrone, (g, 0, 0, 0, nan)),
            (TypeError, 'limit must be a number, not str', vialto.isochrone, (g, 0, 0, 0, '5')),
            (ValueError, 'no source', vialto.earliest_arrivals, (g, [], 0, 0)),
            (ValueError, 'no origin', vialto.travel_time_matrix, (g, [], [0], 0, 0)),
            (ValueError, 'threads 0 is below 1', vialto.travel_time_matrix, (g, [0], [0], 0, 0, 0)),
            (IndexError, 'destination node 9 ', vialto.travel_time_matrix, (g, [0], [1, 9], 0, 0)),
            (IndexError, 'origin node', vialto.travel_time_matrix, (g, [0, 5], [1], 0, 0)),
            (IndexError, 'target node 4 ', vialto.earliest_route, (g, 0, 4, 0, 0)),
            (IndexError, 'start node index 9 ', vialto.martins_all, (9, g, 0, 0)),
            (ValueError, 'unknown objective 6', vialto.martins_all, (0, g, 0, 0, 6)),
            (ValueError, 'at most three objectives', vialto.martins_all, (0, g, 0, 0, 0, 1, 2, 3)),
            (OverflowError, 'day 4294967296 does not fit a 32-bit int', vialto.earliest_arrivals, (g, 0, 0, 2 ** 32)),
            (OverflowError, 'time 1e+39 is beyond', vialto.earliest_arrivals, (g, 0, 1e39, 0)),
            (TypeError, 'day must be an int, not float', vialto.earliest_arrivals, (g, 0, 0, 1.0)),
            (TypeError, 'sources must hold node indices', vialto.earliest_arrivals, (g, ['0'], 0, 0)),
            (TypeError, 'not bool', vialto.earliest_arrivals, (g, True, 0, 0)),
            (ValueError, "invalid null reference in method 'earliest_arrivals', argument 1 of type 'Graph *'",
             vialto.earliest_arrivals, (None, 0, 0, 0)),
            (TypeError, "in method 'node_count', argument 1 of type 'Graph *'", _engine.node_count, (vialto.Edge(),)),
            (IndexError, 'node 4 is not a node', g.out_edges, (4,)),
            (TypeError, 'client must be a dask.distributed Client', vialto.travel_time_matrix,
             (g, [0], [0], 0, 0, None, object())),
            (ValueError, 'the window from 60 to 60 holds no departure', vialto.travel_time_percentiles,
             (g, [0], [1], 60, 60, 0)),
            (ValueError, 'step 0 is not a positive finite duration', vialto.travel_time_percentiles,
             (g, [0], [1], 0, 60, 0, 0)),
            (ValueError, 'step inf is not', vialto.travel_time_percentiles, (g, [0], [1], 0, 60, 0, inf)),
            (ValueError, 'percentile 101 is outside 0..100', vialto.travel_time_percentiles,
             (g, [0], [1], 0, 60, 0, 60, [50, 101])),
            (ValueError, 'no percentile given', vialto.travel_time_percentiles, (g, [0], [1], 0, 60, 0, 60, [])),
            (TypeError, "percentiles must hold numbers, not '5'", vialto.travel_time_percentiles,
             (g, [0], [1], 0, 60, 0, 60, ['5'])),
            (TypeError, 'percentiles must be a number or a sequence of numbers, not NoneType',
             vialto.travel_time_percentiles, (g, [0], [1], 0, 60, 0, 60, None)),
            (TypeError, 'step must be a number, not str', vialto.travel_time_percentiles, (g, [0], [1], 0, 60, 0, '1')),
            (ValueError, 'window end NaN is not', vialto.travel_time_percentiles, (g, [0], [1], 0, nan, 0)),
            (IndexError, 'destination node 4 ', vialto.travel_time_percentiles, (g, [0], [4], 0, 60, 0)),
            (ValueError, 'threads 0 is below 1', vialto.travel_time_percentiles, (g, [0], [0], 0, 60, 0, 60, 50, 0)),
            (TypeError, 'client must be a dask.distributed Client', vialto.travel_time_percentiles,
             (g, [0], [0], 0, 60, 0, 60, 50, None, object())),
        ]
        for exc, words, fn, args in calls:
            e = self.assertFails(exc, None, fn, *args)
            self.assertIn(words, str(e), (fn.__name__, args))

    def test_deleted_graph_is_refused_by_every_search(self):
        g = vialto.Graph(2)
        _vialto.delete_Graph(g)
        for fn, args in ((vialto.earliest_arrivals, (g, 0, 0, 0)), (vialto.earliest_route, (g, 0, 1, 0, 0)),
                         (vialto.travel_time_matrix, (g, [0], [0], 0, 0)), (vialto.martins_all, (0, g, 0, 0)),
                         (vialto.travel_time_percentiles, (g, [0], [0], 0, 60, 0)),
                         (vialto.arrival_profile, (g, 0, 1, 0, 60, 0)),
                         (vialto.accessibility, (g, [0], [1], 10, 0, 60, 0)),
                         (vialto.isochrone, (g, 0, 0, 0, 1)), (g.node_count, ()), (g.out_edges, (0,))):
            e = self.assertFails(ValueError, None, fn, *args)
            self.assertIn('the object has been deleted', str(e))


class InspectionTest(TestCase):

    def test_counts_and_edges_match_what_was_built(self):
        for seed in SEEDS[:20]:
            net = Network(seed)
            g = net.graph
            self.assertEqual((g.node_count(), g.edge_count()), (net.n, sum(len(o) for o in net.out)))
            listed = list(g.edges())
            expected = [(u, w, attrs, c, runs) for u in range(net.n) for w, attrs, c, runs in net.out[u]]
            self.assertEqual(len(listed), len(expected))
            for (u, w, e), (eu, ew, attrs, c, runs) in zip(listed, expected):
                self.assertEqual((u, w), (eu, ew))
                self.assertEqual([getattr(e, a) for a in ATTRIBUTES], attrs)
                constant, got_runs = _engine.duration_state(e.duration)
                self.assertEqual(constant, int(c) if c is not None else -1)
                self.assertEqual(got_runs, [(s, a, days.lstrip('0')) for s, a, days in runs])
            self.assertEqual([(w, e.distance) for w, e in g.out_edges(0)],
                             [(w, attrs[0]) for w, attrs, c, runs in net.out[0]])

    def test_out_edges_are_owned_copies(self):
        g = vialto.Graph(2)
        g.add_edge(0, 1, vialto.Edge(distance=3.0, duration=vialto.Duration(4)))
        (target, e), = g.out_edges(0)
        self.assertTrue(e.this.own())
        e.distance = 99.0
        self.assertEqual(g.out_edges(0)[0][1].distance, 3.0)
        del g  # the copy outlives the graph
        self.assertEqual((target, e.distance, e.duration(1.0, 0)), (1, 99.0, 5.0))
        _vialto.delete_Edge(e)
        self.assertRaises(ValueError, getattr, e, 'distance')

    def test_reprs_read_through_the_inspection_calls(self):
        d = vialto.Duration()
        d.append(10.0, 20.0, '0010')
        d.append(30.0, 40.0, '')
        self.assertEqual(repr(d), "Duration(timetable=[(10.0, 20.0, '10'), (30.0, 40.0, '')])")
        g = vialto.Graph(2)
        g.add_edge(1, 1, vialto.Edge(duration=d))
        self.assertEqual(repr(g), 'Graph(nodes=2, edges=1)')
        _vialto.delete_Graph(g)
        self.assertRaises(ValueError, repr, g)


class FileGraphTest(TestCase):

    def test_a_loaded_graph_gives_the_same_arrivals(self):
        folder = tempfile.mkdtemp()
        try:
            net = Network(11)
            name = os.path.join(folder, 'g')
            net.graph.save(name)
            loaded = vialto.Graph(name)
            self.assertEqual(vialto.earliest_arrivals(loaded, 0, 0, 0), vialto.earliest_arrivals(net.graph, 0, 0, 0))
        finally:
            shutil.rmtree(folder)


if __name__ == '__main__':
    unittest.main()
