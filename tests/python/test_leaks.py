"""Leak checks: each family of operations repeated many times keeps the process size and the reference
counts of shared objects flat."""
import array
import gc
import os
import sys
import tempfile
import unittest

import _vialto as v
import vialto
from vialto import _engine

from helpers import Quiet, TestCase, per_python

# A leak of one 32-byte block per iteration passes the bound within a round of the plain suite. Under
# AddressSanitizer calls cost several times more and its allocator is noisier: shorter rounds, the same
# bound, so only larger leaks show there.
SCALE = 4 if 'libasan' in os.environ.get('LD_PRELOAD', '') else 1
BOUND_KB = 512


def rss_kb():
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    raise AssertionError('no VmRSS in /proc/self/status')


def shared_objects():
    """Objects every call may touch, whose counts must not creep."""
    objs = [None, True, False, v.cvar, type(v.new_Node()), sys.modules['swig_runtime_data4'].type_pointer,
            TypeError, ValueError, OverflowError, NotImplementedError, IndexError, IOError, SystemError,
            AttributeError, NameError, RuntimeError, StopIteration, MemoryError]
    objs += [getattr(vialto, name) for name in ('Graph', 'Edge', 'Duration', 'Node', 'No_traffic', 'Path',
                                                'Paths', 'Costs', 'Nodes', 'SwigPyIterator')
             if hasattr(vialto, name)]
    return objs


def timetable_feed():
    """stop_times.txt of 100 trips over 20 stops, and the other arguments of the bulk timetable calls."""
    lines = ['trip_id,stop_sequence,arrival_time,departure_time,stop_id']
    for trip in range(100):
        for stop in range(20):
            t = 6 * 3600 + trip * 300 + stop * 120
            lines.append('T%d,%d,%d:%02d:00,%d:%02d:30,S%d' % (trip, stop + 1, t // 3600, t // 60 % 60, t // 3600,
                                                               t // 60 % 60, (stop + trip) % 20))
    text = ('\n'.join(lines) + '\n').encode('ascii')
    trips = (array.array('i', [0] * 100), array.array('i', [0] * 100))
    rest = (trips, b'\xff' * 32, tuple(array.array('i') for _ in range(4)), array.array('i', [3]), 20)
    return text, ['T%d' % t for t in range(100)], ['S%d' % s for s in range(20)], rest


class Fixture(object):
    def __init__(self, workdir):
        self.path = os.path.join(workdir, 'g.bin')
        self.damaged = os.path.join(workdir, 'damaged.bin')
        self.feed = timetable_feed()
        g = self.graph()
        g.save(self.path)
        with open(self.path, 'rb') as f:
            data = f.read()
        with open(self.damaged, 'wb') as f:
            f.write(data[:len(data) * 2 // 3])
        self.g = self.graph()
        self.e = vialto.Edge(distance=1.0, duration=vialto.Duration(10))
        self.dead = v.new_Edge()
        v.delete_Edge(self.dead)

    @staticmethod
    def graph():
        g = vialto.Graph(8)
        e = vialto.Edge(distance=1.0, co2=2.0, duration=vialto.Duration(10))
        for k in range(5):
            g.add_edge(k, k + 1, e)
        g.public_transport_edge(0, 7, 30000.0, 30200.0, '1' * 128)
        return g

    # --- families: one iteration each -----------------------------------------------------------------

    def build(self, i):
        g = self.graph()
        h = vialto.Graph(0)
        h.g = g.g
        v.delete_Graph(h.this)
        d = vialto.Duration()
        d.append(1.0, 2.0, '101')
        e = vialto.Edge(duration=d, cost=float(i))
        g.add_edge(7, 1, e)

    def files(self, i):
        self.g.save(self.path)
        h = vialto.Graph(self.path)
        h.load(self.path)

    def searches(self, i):
        self.g.dijkstra(0, 5)
        self.g.dijkstra(0, 7)
        vialto.martins(0, 5, self.g, 30000, 0, vialto.dist, vialto.co2)
        vialto.martins(0, 7, self.g, 30000, 0)
        vialto.relaxed_martins(0, 7, self.g, 30000, 0, vialto.dist, 2.0)

    def iterators(self, i):
        path = vialto.martins(0, 5, self.g, 30000, 0, vialto.co2)[0]
        paths = vialto.Paths()
        paths.append(path)
        sum(path.cost), list(path.nodes), [p.size() for p in paths]
        it = path.nodes.begin()
        it.incr()
        it.value(), v.SwigPyIterator___add__(it, 2).value(), path.cost.rbegin().value()
        walk = paths.iterator()
        next(walk)
        try:
            next(walk)
        except StopIteration:
            pass
        stale = path.nodes.begin()
        path.nodes.append(9)
        try:
            stale.value()
        except RuntimeError:
            pass

    def views(self, i):
        e = vialto.Edge(duration=vialto.Duration(3))
        d = e.duration
        d(1.0, 0)
        structure = self.g.g
        w = e.this
        w.own()
        str(w), repr(w), int(w), hex(w), w == structure
        del e
        d(2.0, 0)

    def engine(self, i):
        g = self.g
        vialto.earliest_arrivals(g, [0, 2], 30000, 0, 50)
        route = vialto.earliest_route(g, 0, 5, 30000, 0)
        vialto.itinerary(g, route, 30000, 0)
        v.delete_Path(route)
        vialto.travel_time_matrix(g, [0, 1, 2], [5, 7], 30000, 0, threads=2)
        vialto.travel_time_percentiles(g, [0, 1, 2], [5, 7], 30000, 30300, 0, 60, (50, 90), threads=2)
        vialto.arrival_profile(g, 0, 5, 30000, 30300, 0)
        vialto.accessibility(g, [0, 1, 2], [5, 7], (60, 600), 30000, 30300, 0, 60, 50, [1.0, 2.5], threads=2)
        vialto.isochrone(g, 0, 30000, 0, 25)
        vialto.martins_all(0, g, 30000, 0, vialto.co2)
        list(g.edges()), g.node_count(), repr(g), repr(self.e.duration)
        for exc, call in ((IndexError, lambda: vialto.earliest_arrivals(g, [0, 99], 0, 0)),
                          (ValueError, lambda: vialto.travel_time_matrix(g, [], [0], 0, 0)),
                          (ValueError, lambda: vialto.travel_time_percentiles(g, [0], [0], 0, 60, 0, 60, [200])),
                          (OverflowError, lambda: vialto.earliest_route(g, 0, 2 ** 40, 0, 0)),
                          (ValueError, lambda: vialto.itinerary(g, route, 0, 0)),
                          (TypeError, lambda: g.out_edges('0'))):
            try:
                call()
            except exc:
                pass
            else:
                raise AssertionError('engine call raised no %s' % exc.__name__)

    def timetable(self, i):
        text, trips, stops, rest = self.feed
        chunks = [text[:5000], text[5000:], b'']
        columns = _engine.read_stop_times(lambda: chunks.pop(0), trips, stops, [0, 1, 2, 3, 4])
        layout = _engine.lay_out_timetable(columns, *rest)
        chains = tuple(layout[k] for k in ('chain_node', 'chain_stop_begin', 'chain_run_begin', 'chain_arrive',
                                           'departures', 'arrivals'))
        _engine.add_chain_edges(vialto.Graph(0), layout['nodes'], chains, layout['run_days'])
        for exc, call in ((TypeError, lambda: _engine.read_stop_times(lambda: u'x', trips, stops, [0, 1, 2, 3, 4])),
                          (ValueError, lambda: _engine.add_chain_edges(self.g, layout['nodes'], chains, [])),
                          (IndexError, lambda: _engine.lay_out_timetable((columns[3],) + columns[1:], *rest))):
            try:
                call()
            except exc:
                pass
            else:
                raise AssertionError('bulk timetable call raised no %s' % exc.__name__)

    def failures(self, i):
        g, e = self.g, self.e
        for k, (exc, call) in enumerate(self.failing_calls(g, e)):
            try:
                call()
            except exc:
                pass
            else:
                raise AssertionError('failing call %d raised no %s' % (k, exc.__name__))

    def failing_calls(self, g, e):
        return [
            (TypeError, lambda: v.Graph_dijkstra(g, 'x', 1)),
            (per_python(TypeError, OverflowError), lambda: v.Graph_dijkstra(g, 2 ** 31, 1)),
            (TypeError, lambda: v.Graph_dijkstra(g)),
            (OverflowError, lambda: v.Edge_distance_set(e, 1e39)),
            (ValueError, lambda: v.Graph_add_edge(g, 0, 1, None)),
            (TypeError, lambda: v.Graph_add_edge(g, 0, 1, g)),
            (NotImplementedError, lambda: v.new_Graph(1, 2)),
            (NotImplementedError, lambda: v.new_Duration('x')),
            (vialto.No_traffic, lambda: vialto.Duration()(0.0, 0)),
            (ValueError, lambda: g.public_transport_edge(0, 7, 1.0, 2.0, '1x')),
            (ValueError, lambda: g.public_transport_edge(0, 7, 2.0, 1.0, '1')),
            (IndexError, lambda: g.add_edge(-1, 0, e)),
            (ValueError, lambda: v.new_Graph(-3)),
            (OverflowError, lambda: vialto.Duration(float('nan'))),
            (IOError, lambda: vialto.Graph('/nonexistent/g.bin')),
            (IOError, lambda: vialto.Graph(0).load(self.damaged)),
            (IOError, lambda: g.save('/nonexistent/g.bin')),
            (ValueError, lambda: v.Edge_cost_get(self.dead)),
            (SystemError, lambda: v.SWIG_PyInstanceMethod_New(1)),
            (SystemError, lambda: e.this.append(1)),
            (AttributeError, lambda: setattr(v.cvar, 'invalid_node', 5)),
            (NameError, lambda: v.cvar.foo),
            (IndexError, lambda: vialto.Costs([1.0])[5]),
            (TypeError, lambda: vialto.Nodes([1]).append(1.5)),
            (NotImplementedError, lambda: v.SwigPyIterator_incr(vialto.Nodes([1]).begin(), -1)),
            (StopIteration, lambda: vialto.Paths().begin().value()),
            # Comparing iterators of different kinds is left out: its exception value is a wrapped
            # invalid_argument without a destructor, which by design stays allocated.
        ]


class LeakTest(TestCase):

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix='vialto-leaks-')
        cls.fx = Fixture(cls.workdir)

    @classmethod
    def tearDownClass(cls):
        del cls.fx
        for name in os.listdir(cls.workdir):
            os.remove(os.path.join(cls.workdir, name))
        os.rmdir(cls.workdir)

    def assert_flat(self, family, rounds_of):
        """Memory: three rounds after a warm-up round; a leak grows every one, allocator noise not all.
        Reference counts: equal before and after a round."""
        step = getattr(self.fx, family)
        rounds_of //= SCALE
        with Quiet():
            for i in range(rounds_of):
                step(i)
            growth = []
            rss_kb()  # its first call fills Python 3's caches of file reading (which hold None)
            gc.collect()  # else garbage of earlier tests, collected during the rounds, moves the counts
            objs = shared_objects()
            counts = [[sys.getrefcount(o) for o in objs]]
            for _ in range(3):
                before = rss_kb()
                for i in range(rounds_of):
                    step(i)
                growth.append(rss_kb() - before)
                counts.append([sys.getrefcount(o) for o in objs])
        self.assertLess(min(growth), BOUND_KB, '%s: process grew by %s kB per round of %d' % (
            family, growth, rounds_of))
        # A leaked reference per call moves a count by at least a round's calls in every round; Python 3's
        # own caches move None's by a few tens in some rounds (calls that make arrays from C, as
        # earliest_arrivals and the timetable calls do, most; a collection that frees earlier garbage).
        slack = per_python(4, 64)
        drift = [(repr(o), [c[k] for c in counts]) for k, o in enumerate(objs)
                 if min(abs(a[k] - b[k]) for b, a in zip(counts, counts[1:])) > slack]
        self.assertEqual(drift, [], '%s: reference counts moved in every round: %s' % (family, drift))

    def test_building_and_deleting_graphs(self):
        self.assert_flat('build', 12000)

    def test_graph_files(self):
        self.assert_flat('files', 600)

    def test_searches_with_results_dropped(self):
        self.assert_flat('searches', 6000)

    def test_views_and_wrappers(self):
        self.assert_flat('views', 30000)

    def test_result_views_and_iterators(self):
        self.assert_flat('iterators', 5000)

    def test_engine_searches_inspection_and_refusals(self):
        self.assert_flat('engine', 2000)

    def test_bulk_timetable_calls_and_their_refusals(self):
        self.assert_flat('timetable', 300)

    def test_failing_calls_of_every_kind(self):
        self.assert_flat('failures', 1500)


if __name__ == '__main__':
    unittest.main()
