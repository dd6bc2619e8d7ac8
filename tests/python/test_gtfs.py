"""GTFS import: answers on the hand-made town feed against a connection-scan model of the journey model,
hand-checked journeys, malformed feeds, saving and reading back, and the command line."""

import array
import csv
import datetime
import gc
import io
import json
import math
import os
import random
import shutil
import struct
import sys
import tempfile
import unittest
import warnings
import zipfile

import vialto
import vialto.gtfs as gtfs
from vialto import _engine
from vialto.gtfs_cli import ProgressBar
from test_cli import run as run_cli

TOWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'gtfs', 'town')
FIRST_DAY = datetime.date(2026, 3, 2)
INF = float('inf')


def hms(text):
    h, m, s = text.split(':')
    return int(h) * 3600 + int(m) * 60 + int(s)


def clock(h, m=0):
    return h * 3600 + m * 60


def raw(text):
    """The bytes of a test text, whose non-ASCII characters stand for single bytes."""
    return text if isinstance(text, bytes) else text.encode('latin-1')


def read(name, feed=TOWN):
    path = os.path.join(feed, name)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return list(csv.DictReader(f))


class Model(object):
    """The journey model, straight from the feed's files: runs, transfer rules and a connection scan."""

    def __init__(self, feed=TOWN):
        def read_feed(name):
            return read(name, feed)
        self.stops = dict((r['stop_id'], r) for r in read_feed('stops.txt'))
        self.kind = dict((s, int(r['location_type'] or 0)) for s, r in self.stops.items())
        self.parent = dict((s, r['parent_station'] or None) for s, r in self.stops.items())
        self.platforms = [s for s in self.stops if self.kind[s] == 0]
        self.places = [s for s in self.stops if self.kind[s] in (0, 1)]
        self.rows = {}
        for r in read_feed('transfers.txt'):
            if not r.get('from_trip_id'):
                kind = int(r['transfer_type'] or 0)
                self.rows[(r['from_stop_id'], r['to_stop_id'])] = \
                    None if kind == 3 else (int(r['min_transfer_time']) if kind == 2 else 0)
        self.calendar = dict((r['service_id'], r) for r in read_feed('calendar.txt'))
        self.exceptions = dict(((r['service_id'], r['date']), r['exception_type']) for r in read_feed('calendar_dates.txt'))
        route_type = dict((r['route_id'], int(r['route_type'])) for r in read_feed('routes.txt'))
        self.trips = dict((r['trip_id'], r) for r in read_feed('trips.txt'))
        self.mode = dict((t, route_type[r['route_id']]) for t, r in self.trips.items())
        times = {}
        for r in read_feed('stop_times.txt'):
            # Whether the vehicle takes travellers on and lets them off there (types 2 and 3 by arrangement).
            on, off = r.get('pickup_type') != '1', r.get('drop_off_type') != '1'
            times.setdefault(r['trip_id'], []).append(
                (int(r['stop_sequence']), r['stop_id'], hms(r['arrival_time']), hms(r['departure_time']), on, off))
        frequencies = {}
        for r in read_feed('frequencies.txt'):
            frequencies.setdefault(r['trip_id'], []).append(
                (hms(r['start_time']), hms(r['end_time']), int(r['headway_secs'])))
        # A run: (trip, [(stop, arrival, departure)]) as it happens on its service day; self.access[trip]
        # tells per stop of the trip whether it takes travellers on and lets them off.
        self.runs, self.access = [], {}
        for trip, rows in times.items():
            rows.sort()
            self.access[trip] = dict((s, (on, off)) for _, s, _, _, on, off in rows)
            starts = [rows[0][3]]
            if trip in frequencies:
                starts = [t for start, end, step in frequencies[trip] for t in range(start, end, step)]
            for start in starts:
                shift = start - rows[0][3]
                self.runs.append((trip, [(s, a + shift, d + shift) for _, s, a, d, _, _ in rows]))

    def runs_on(self, service, day):
        date = FIRST_DAY + datetime.timedelta(days=day)
        text = date.strftime('%Y%m%d')
        if (service, text) in self.exceptions:
            return self.exceptions[(service, text)] == '1'
        row = self.calendar.get(service)
        if row is None or not row['start_date'] <= text <= row['end_date']:
            return False
        return row[('monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday')[date.weekday()]] == '1'

    def day_runs(self, day):
        """(run key, trip, [(stop, arrival, departure)]) available on the day, copies from the day before
        at their times minus 24 h from the first stop they leave at 24:00 or later."""
        found = []
        for number, (trip, stops) in enumerate(self.runs):
            service = self.trips[trip]['service_id']
            if self.runs_on(service, day):
                found.append(((number, 0), trip, stops))
            if self.runs_on(service, day - 1):
                late = [(s, a - 86400, d - 86400) for s, a, d in stops]
                while late and late[0][2] < 0:
                    late.pop(0)
                if len(late) > 1:
                    found.append(((number, 1), trip, late))
        return found

    def station(self, x):
        return x if self.kind[x] == 1 else self.parent[x]

    def row(self, x, y):
        if (x, y) in self.rows:
            return True, self.rows[(x, y)]
        sx, sy = self.station(x), self.station(y)
        if sx and sy and (sx, sy) in self.rows:
            return True, self.rows[(sx, sy)]
        return False, None

    def change(self, p, q):
        listed, m = self.row(p, q)
        if listed:
            return m
        return 0 if p == q or (self.parent[p] and self.parent[p] == self.parent[q]) else None

    def walk(self, x, y):
        return self.row(x, y)[1]

    def members(self, x):
        return [s for s in self.platforms if self.parent[s] == x] if self.kind[x] == 1 else [x]

    def earliest(self, origin, time, day):
        """Earliest arrival at every stop and station from origin, by a connection scan."""
        ready = dict((q, time) for q in self.members(origin))
        for q in self.platforms:
            m = self.walk(origin, q)
            if q not in ready and m is not None:
                ready[q] = time + m
        connections = []
        for key, trip, stops in self.day_runs(day):
            for (s, _, d), (t, a, _) in zip(stops, stops[1:]):
                connections.append((d, a, s, t, key, self.access[trip][s][0], self.access[trip][t][1]))
        connections.sort()
        boarded, arrived = set(), {}
        for d, a, s, t, key, on, off in connections:
            if key in boarded or (on and ready.get(s, INF) <= d):
                boarded.add(key)
                if off and a < arrived.get(t, INF):
                    arrived[t] = a
                    for q in self.platforms:
                        m = self.change(t, q)
                        if m is not None and a + m < ready.get(q, INF):
                            ready[q] = a + m
        result = {}
        for x in self.places:
            best = min([arrived.get(p, INF) for p in self.members(x)] +
                       [arrived[p] + self.walk(p, x) for p in arrived
                        if p not in self.members(x) and self.walk(p, x) is not None])
            if best < INF:
                result[x] = best
        return result


class TownTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.net = gtfs.load(TOWN, '2026-03-02')
        cls.model = Model()

    def routes(self, a, b, time, day, *objectives):
        with vialto.quiet():
            return vialto.martins(self.net.node_of(a), self.net.end_of(b), self.net.graph, time, day, *objectives)

    def rides(self, path, time, day):
        return [leg for leg in self.net.itinerary(path, time, day) if leg.kind == 'ride']

    def test_earliest_arrivals_equal_the_model(self):
        compared = reached = 0
        for origin in self.model.places:
            for day in (0, 1, 2, 5, 6):
                for time in (0, clock(6), clock(7), clock(7, 1), clock(7, 4), clock(7, 14), clock(8), clock(9),
                             clock(17, 10), clock(23, 45)):
                    expected = self.model.earliest(origin, time, day)
                    for target in self.model.places:
                        paths = self.routes(origin, target, time, day)
                        got = time + paths[0].cost[0] if paths else None
                        self.assertEqual(got, expected.get(target), (origin, target, time, day))
                        compared += 1
                        reached += bool(paths)
        self.assertGreater(reached, compared // 10)  # the comparison is not all "no route"

    def check_replay(self, origin, target, time, day, path, objectives):
        model = self.model
        legs = self.net.itinerary(path, time, day)
        self.assertEqual(legs[0].departure, time)
        for before, after in zip(legs, legs[1:]):
            self.assertEqual(after.departure, before.arrival)
        self.assertEqual(legs[-1].arrival, time + path.cost[0])
        moves = [leg for leg in legs if leg.kind != 'wait']
        runs = model.day_runs(day)
        for leg in moves:
            self.assertLess(leg.departure, leg.arrival) if leg.kind == 'ride' else None
            if leg.kind == 'ride':
                segment = (leg.origin.id, leg.departure, leg.destination.id, leg.arrival)
                found = [1 for _, trip, stops in runs if trip == leg.trip for i, s in enumerate(stops)
                         for t in stops[i + 1:] if (s[0], s[2], t[0], t[1]) == segment]
                self.assertTrue(found, 'no run of %s rides %s' % (leg.trip, segment))
        # The start and the end: at the place itself, or one listed walk.
        first, last = moves[0], moves[-1]
        if first.kind == 'walk':
            self.assertNotIn(first.destination.id, model.members(origin))
            self.assertEqual(first.arrival - first.departure, model.walk(origin, first.destination.id))
        else:
            self.assertIn(first.origin.id, model.members(origin))
        if last.kind == 'walk':
            self.assertEqual(last.arrival - last.departure, model.walk(last.origin.id, target))
        else:
            self.assertIn(last.destination.id, model.members(target))
        # Between rides: one change, a walk exactly when the stop changes, leaving no earlier than allowed.
        ride_positions = [i for i, leg in enumerate(moves) if leg.kind == 'ride']
        for i, j in zip(ride_positions, ride_positions[1:]):
            p, q = moves[i].destination.id, moves[j].origin.id
            self.assertLessEqual(j - i, 2)
            self.assertEqual(j - i == 2, p != q)
            m = model.change(p, q)
            self.assertIsNotNone(m, 'change from %s to %s' % (p, q))
            self.assertGreaterEqual(moves[j].departure, moves[i].arrival + m)
        # Costs: one line change per boarding, mode changes between consecutive legs, walked metres.
        modes = [model.mode[leg.trip] if leg.kind == 'ride' else 'walk' for leg in moves]
        counts = {vialto.line_change: len(ride_positions),
                  vialto.mode_change: sum(1 for a, b in zip(modes, modes[1:]) if a != b),
                  vialto.dist: sum(leg.distance or 0.0 for leg in moves if leg.kind == 'walk')}
        for k, objective in enumerate(objectives):
            self.assertAlmostEqual(path.cost[k + 1], counts[objective], delta=0.01 + 1e-4 * counts[objective])

    def test_every_multi_criteria_route_replays_as_trip_segments_and_valid_changes(self):
        checked = 0
        for objectives in ((vialto.line_change,), (vialto.mode_change, vialto.dist)):
            for origin in ('UNI', 'ZOO', 'CEN', 'CEN1', 'MKT', 'HBR', 'OLD'):
                for day, time in ((0, clock(6, 55)), (0, clock(7)), (2, clock(7)), (0, clock(7, 50)), (1, 0),
                                  (0, clock(23, 30)), (0, 0)):
                    for target in self.model.places:
                        for path in self.routes(origin, target, time, day, *objectives):
                            if origin != target:
                                self.check_replay(origin, target, time, day, path, objectives)
                                checked += 1
        self.assertGreater(checked, 100)

    def test_hand_checked_journeys(self):
        # (from, to, time, day, [(trip ids of the rides, arrival)] in the order martins gives them by
        # duration, with line_change as the objective)
        cases = [
            # The express leaves University after the local and overtakes it; changing to the train at
            # Central (120 s between its platforms) is faster still.
            ('UNI', 'AIR', clock(7), 0, [(('1-0700', 'X-0715'), clock(7, 30)), (('1-exp',), clock(7, 38))]),
            # The 07:02 stands at Park while the 07:00 is still there; riding it is no free ride on the
            # 07:00, which changes at Park would need.
            ('CEN1', 'MKT1', clock(7, 14), 0, [(('1-0702',), clock(7, 45))]),
            # Between the platforms of Market without a row: no transfer time.
            ('HBR', 'AIR', clock(8), 0, [(('T-0800', '1-late'), clock(8, 28))]),
            # Wednesday 4 March runs the weekend timetable; the weekend run shares the weekday's times.
            ('UNI', 'AIR', clock(6, 50), 2, [(('1-0700-we',), clock(7, 55))]),
            # The extra trip runs on Tuesday only.
            ('UNI', 'AIR', clock(8), 1, [(('1-extra',), clock(9, 40))]),
            ('UNI', 'AIR', clock(8), 3, []),
            # After midnight: Sunday's late tram on Monday at 00:05, Monday's late tram on Tuesday.
            ('CEN2', 'OLD', 0, 0, [(('T-2340-we',), clock(0, 20))]),
            ('CEN2', 'OLD', 0, 1, [(('T-2350',), clock(0, 30))]),
            ('HBR', 'OLD', clock(23), 0, [(('T-2350',), clock(24, 30))]),
            # Frequencies: the template trip at 06:00 is no run; the evening runs stop before 18:00.
            ('ZOO', 'LIB', clock(6), 0, [(('F-freq',), clock(7, 20))]),
            ('ZOO', 'LIB', clock(17, 41), 0, []),
            # Park forbids changes, so the shuttle does not feed the airport bus there.
            ('ZOO', 'AIR', clock(7, 1), 0, []),
            # A listed walk at the end: Old Town to Central (400 s).
            ('HBR', 'CEN', clock(7, 55), 0, [(('T-0800',), clock(8, 20))]),
        ]
        for origin, target, time, day, expected in cases:
            paths = self.routes(origin, target, time, day, vialto.line_change)
            got = [(tuple(leg.trip for leg in self.rides(p, time, day)), time + p.cost[0]) for p in paths]
            self.assertEqual(got, expected, (origin, target, time, day))

    def test_walks_carry_great_circle_distance_and_mode_changes(self):
        # Zoo to University is a listed walk of 300 s; the bus to Central follows it.
        paths = self.routes('ZOO', 'CEN1', clock(6, 50), 0, vialto.mode_change, vialto.dist)
        legs = self.net.itinerary(paths[0], clock(6, 50), 0)
        walk = legs[0]
        self.assertEqual((walk.kind, walk.origin.id, walk.destination.id, walk.arrival - walk.departure),
                         ('walk', 'ZOO', 'UNI', 300))
        # 0.002 degrees of latitude and 0.0025 of longitude at 48.84 N: about 222 m and 183 m.
        self.assertAlmostEqual(walk.distance, (222.4 ** 2 + 183.4 ** 2) ** 0.5, delta=2.0)
        self.assertEqual(list(paths[0].cost[1:2]), [1.0])

    def test_stops_and_nodes(self):
        net = self.net
        self.assertNotEqual(net.node_of('CEN'), net.end_of('CEN'))
        self.assertEqual(net.stop_of(net.node_of('CEN')), gtfs.Stop('CEN', 'Central', 48.85, 2.35))
        self.assertEqual(net.stop_of(net.end_of('LIB')), gtfs.Stop('LIB', 'Library', None, None))
        self.assertIsNone(net.stop_of(net.summary['nodes']))
        names = set(s.id for s in (net.stop_of(n) for n in range(net.summary['nodes'])))
        self.assertEqual(names, set(self.model.places))  # every node stands for a stop or station
        for unknown in ('CENE', 'NOPE'):  # an entrance is no place to start from
            self.assertRaises(KeyError, net.node_of, unknown)
        self.assertEqual([net.find(t) for t in ('Central', 'CEN1', 'Market bus stop')], ['CEN', 'CEN1', 'MKT1'])
        self.assertRaises(KeyError, net.find, 'Nowhere')
        self.assertRaises(IndexError, net.stop_of, -1)

    def test_itinerary_refuses_a_path_that_is_not_a_route(self):
        paths = self.routes('UNI', 'AIR', clock(7), 0)
        nodes = list(paths[0].nodes)
        for bad in ([nodes[0], nodes[-1]], nodes[:1] + nodes[2:], [10 ** 6, 1]):
            self.assertRaises(ValueError, self.net.itinerary, bad, clock(7), 0)
        # Too late for the run the nodes lead onto.
        self.assertRaises(ValueError, self.net.itinerary, nodes, clock(12), 0)

    def test_summary_counts(self):
        s = self.net.summary
        trips = set(t for t, _ in self.model.runs)
        self.assertEqual((s['stops'], s['trips']), (len(self.model.places), len(trips)))
        # Runs: one per trip or frequency start, plus the copies of the two late trams for the next day.
        self.assertEqual(s['runs'], len(self.model.runs) + 2)
        served = [d for d in range(128) if self.model.day_runs(d)]
        self.assertEqual(s['days with service'], len(served))


def write_random_feed(folder, seed):
    """A small feed of random trips on three routes over one pattern each (so that runs overtake and
    stand at stops together), two stations with platforms, random transfer rows of every type and
    random pickup and drop-off types."""
    rng = random.Random(seed)
    stops = ['P%d' % i for i in range(10)]
    parent = {'P0': 'SA', 'P1': 'SA', 'P2': 'SB', 'P3': 'SB'}

    def table(name, header, rows):
        with open(os.path.join(folder, name), 'w') as f:
            f.write('\n'.join(','.join(str(x) for x in row) for row in [header] + rows) + '\n')
    table('stops.txt', ['stop_id', 'stop_name', 'stop_lat', 'stop_lon', 'location_type', 'parent_station'],
          [[s, 'Station ' + s, 48.8, 2.3, 1, ''] for s in ('SA', 'SB')] +
          [[s, 'Stop ' + s, 48.8 + 0.001 * i, 2.3 + 0.002 * (i % 3), 0, parent.get(s, '')]
           for i, s in enumerate(stops)])
    table('routes.txt', ['route_id', 'route_short_name', 'route_type'], [['A', 'A', 3], ['B', 'B', 0], ['C', 'C', 3]])
    table('calendar.txt', ['service_id', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday',
                           'sunday', 'start_date', 'end_date'],
          [['D', 1, 1, 1, 1, 1, 1, 1, '20260301', '20260331'], ['O', 1, 0, 1, 0, 1, 0, 1, '20260301', '20260331']])
    trips, times = [], []
    kinds = random.Random(seed + 1000)  # pickup and drop-off types, apart from the other draws

    def kind():
        return kinds.choice(['', '', '', '0', '0', '1', '2', '3'])
    for route in ('A', 'B', 'C'):
        pattern = rng.sample(stops, 5)
        for k in range(16):
            trip = '%s%d' % (route, k)
            trips.append([route, rng.choice('DO'), trip])
            t = rng.randint(6 * 3600, 8 * 3600) if k < 13 else rng.randint(23 * 3600, 24 * 3600)
            for sequence, stop in enumerate(pattern):
                arrival = t
                t += rng.choice((0, 60, 600))
                times.append([trip, '%d:%02d:%02d' % (arrival // 3600, arrival // 60 % 60, arrival % 60),
                              '%d:%02d:%02d' % (t // 3600, t // 60 % 60, t % 60), stop, sequence, kind(), kind()])
                t += rng.randint(2, 15) * 60
    table('trips.txt', ['route_id', 'service_id', 'trip_id'], trips)
    table('stop_times.txt', ['trip_id', 'arrival_time', 'departure_time', 'stop_id', 'stop_sequence', 'pickup_type',
                             'drop_off_type'], times)
    places = stops + ['SA', 'SB']
    rows = {}
    for _ in range(25):
        rows[(rng.choice(places), rng.choice(places))] = rng.choice([(0, ''), (1, ''), (2, 120), (2, 900), (3, '')])
    for stop in stops:  # changes at one stop that take long or are forbidden make a free switch show
        if rng.random() < 0.6:
            rows[(stop, stop)] = rng.choice([(2, 900), (3, '')])
    table('transfers.txt', ['from_stop_id', 'to_stop_id', 'transfer_type', 'min_transfer_time'],
          [[a, b, kind, m] for (a, b), (kind, m) in sorted(rows.items())])


class RandomFeedTest(unittest.TestCase):

    def test_earliest_arrivals_on_random_feeds_equal_the_model(self):
        folder = tempfile.mkdtemp()
        try:
            compared = reached = 0
            for seed in range(4):
                write_random_feed(folder, seed)
                net, model = gtfs.load(folder, '2026-03-02'), Model(folder)
                for origin in model.places:
                    for day, time in ((0, clock(6)), (0, clock(7, 30)), (1, 0), (1, clock(8)), (3, clock(23, 30))):
                        expected = model.earliest(origin, time, day)
                        for target in model.places:
                            with vialto.quiet():
                                paths = vialto.martins(net.node_of(origin), net.end_of(target), net.graph, time, day)
                            got = time + paths[0].cost[0] if paths else None
                            self.assertEqual(got, expected.get(target), (seed, origin, target, time, day))
                            compared += 1
                            reached += bool(paths)
            self.assertGreater(reached, compared // 5)
        finally:
            shutil.rmtree(folder)


def open_file_count():
    gc.collect()
    return len(os.listdir('/proc/self/fd'))


class FilesTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def feed_copy(self):
        path = os.path.join(self.dir, 'feed')
        shutil.copytree(TOWN, path)
        return path

    def test_save_and_open_keep_names_nodes_and_itineraries(self):
        net = gtfs.load(TOWN, '2026-03-02')
        target = os.path.join(self.dir, 'town.graph')
        net.save(target)
        self.assertEqual(sorted(os.listdir(self.dir)), ['town.graph', 'town.graph.gtfs.json'])
        # Its keys sorted at every level, so that both interpreters write the same bytes.
        with open(gtfs.sidecar_name(target)) as f:
            text = f.read()
        self.assertEqual(text, json.dumps(json.loads(text), sort_keys=True, separators=(',', ':')))
        with vialto.quiet():
            again = gtfs.open(target)
            paths = vialto.martins(again.node_of('UNI'), again.end_of('AIR'), again.graph, clock(7), 0,
                                   vialto.line_change)
        self.assertEqual(len(paths), 2)
        self.assertEqual([again.node_of(s.id) for s in net.stops if s.id != 'CENE'],
                         [net.node_of(s.id) for s in net.stops if s.id != 'CENE'])
        self.assertEqual(again.stops, net.stops)
        self.assertEqual(again.itinerary(paths[1], clock(7), 0), net.itinerary(paths[1], clock(7), 0))
        self.assertEqual(again.itinerary(paths[1], clock(7), 0)[1].headsign, 'Airport express')

    if sys.version_info[0] >= 3:  # path objects (os.fspath) are Python 3's
        def test_path_objects_name_the_feed_and_the_saved_network(self):
            import pathlib
            net = gtfs.load(pathlib.Path(TOWN), '2026-03-02')
            target = pathlib.Path(self.dir) / 'town.graph'
            net.save(target)
            self.assertEqual(sorted(os.listdir(self.dir)), ['town.graph', 'town.graph.gtfs.json'])
            self.assertEqual(gtfs.sidecar_name(target), str(target) + '.gtfs.json')
            with vialto.quiet():
                self.assertEqual(gtfs.open(target)._sidecar(), net._sidecar())

    def test_save_through_links_keeps_them_links(self):
        # A rename into place would put plain files where the links stand.
        net = gtfs.load(TOWN, '2026-03-02')
        real = os.path.join(self.dir, 'real')
        os.mkdir(real)
        target = os.path.join(self.dir, 'town.graph')
        for link, name in ((target, 'graph'), (gtfs.sidecar_name(target), 'sidecar')):
            open(os.path.join(real, name), 'w').close()
            os.symlink(os.path.join(real, name), link)
        net.save(target)
        self.assertTrue(os.path.islink(target) and os.path.islink(gtfs.sidecar_name(target)))
        self.assertTrue(os.path.getsize(os.path.join(real, 'graph')) > 0)
        with vialto.quiet():
            self.assertEqual(gtfs.open(target)._sidecar(), net._sidecar())
        self.assertEqual(sorted(os.listdir(real)), ['graph', 'sidecar'])

    def test_save_over_earlier_files_keeps_their_mode_and_owner(self):
        net = gtfs.load(TOWN, '2026-03-02')
        target = os.path.join(self.dir, 'town.graph')
        files = (target, gtfs.sidecar_name(target))
        for name in files:
            open(name, 'w').close()
            os.chmod(name, 0o640)
            if os.geteuid() == 0:
                os.chown(name, 1234, 5678)  # another user's files, replaced by root
        net.save(target)
        for name in files:
            status = os.stat(name)
            self.assertEqual(status.st_mode & 0o7777, 0o640, name)
            if os.geteuid() == 0:
                self.assertEqual((status.st_uid, status.st_gid), (1234, 5678), name)
        with vialto.quiet():
            self.assertEqual(gtfs.open(target)._sidecar(), net._sidecar())
        self.assertEqual(sorted(os.listdir(self.dir)), ['town.graph', 'town.graph.gtfs.json'])
        if os.geteuid() == 0:
            # A process that may not give a file away writes another's sidecar in place, keeping it theirs.
            chown = os.chown

            def refused(*args):
                raise OSError(1, 'Operation not permitted')
            os.chown = refused
            try:
                with open(files[1], 'w') as f:
                    f.write('{}')
                net.save(target)
            finally:
                os.chown = chown
            self.assertEqual(os.stat(files[1]).st_uid, 1234)
            with vialto.quiet():
                self.assertEqual(gtfs.open(target)._sidecar(), net._sidecar())
            self.assertEqual(sorted(os.listdir(self.dir)), ['town.graph', 'town.graph.gtfs.json'])

    def test_open_refuses_a_foreign_or_mismatched_sidecar(self):
        net = gtfs.load(TOWN, '2026-03-02')
        target = os.path.join(self.dir, 'town.graph')
        net.save(target)
        vialto.Graph(3).save(target)
        with vialto.quiet():
            self.assertRaises(ValueError, gtfs.open, target)
        with open(gtfs.sidecar_name(target), 'w') as f:
            f.write('{"format": "something else"}')
        self.assertRaises(ValueError, gtfs.open, target)

    def damaged_sidecars(self):
        # (what, change of the sidecar's data, words of the message)
        return [
            ('no stops', lambda d: d.pop('stops'), "no list 'stops'"),
            ('a short stop', lambda d: d['stops'].__setitem__(0, ['CEN']), "'stops' item 0 is [\"CEN\"]"),
            ('a parent beyond the stops', lambda d: d['parents'].__setitem__(1, 99), "'parents' item 1 is 99"),
            ('a transfer from no stop', lambda d: d['transfers'][0].__setitem__(0, -1), "'transfers' item 0"),
            ('a trip id that is a number', lambda d: d['trips'].__setitem__(0, [1, 'x']), "'trips' item 0"),
            ('a node count as text', lambda d: d.__setitem__('nodes', '7'), "no node count 'nodes'"),
            ('one kind too many', lambda d: d['kinds'].append(0), "'kinds' and 'parents' need one item per stop"),
            ('a chain of no route', lambda d: d['chains'][0].__setitem__('route', 99), 'chain 0 is not one of a network'),
            ('a run of no trip', lambda d: d['chains'][0]['trips'].__setitem__(0, []), 'chain 0 is not one of a network'),
            ('days that are not hexadecimal', lambda d: d['chains'][2]['run_days'].__setitem__(0, 'zz'), 'chain 2 is not'),
            ('a run without its last time', lambda d: d['chains'][0]['deps'][0].pop(), 'chain 0 is not'),
            ('an access of another length', lambda d: d['chains'][0].__setitem__('access', [1]), 'chain 0 is not'),
            ('an access beyond both', lambda d: d['chains'][0].__setitem__('access', [7] * len(d['chains'][0]['stops'])),
             'chain 0 is not'),
            ('a chain moved', lambda d: d['chains'][1].__setitem__('node', d['chains'][1]['node'] + 2),
             'chain 1 starts at node'),
            ('a place fewer', lambda d: d['places'].pop(), 'chain 0 starts at node'),
            ('a chain fewer', lambda d: d['chains'].pop(), 'its stops, platforms and chains have'),
        ]

    def test_open_refuses_a_damaged_sidecar_in_one_value_error(self):
        # A sidecar edited by hand or damaged is refused as it is opened, naming what is wrong, rather
        # than raising KeyError or IndexError in some later itinerary.
        target = os.path.join(self.dir, 'town.graph')
        gtfs.load(TOWN, '2026-03-02').save(target)
        sidecar = gtfs.sidecar_name(target)
        with open(sidecar) as f:
            saved = f.read()

        def write(data):
            with open(sidecar, 'w') as f:
                json.dump(data, f)
        for what, change, message in self.damaged_sidecars():
            data = json.loads(saved)
            change(data)
            write(data)
            with self.assertRaises(ValueError) as caught, vialto.quiet():
                gtfs.open(target)
            self.assertIn('%s is not a network sidecar file: %s' % (sidecar, message), str(caught.exception), what)
        # Random changes anywhere in the data: each sidecar opens, or is refused with a ValueError; one
        # that opens answers searches and itineraries, or says in a ValueError that a path is no route.
        rng = random.Random(5)
        values = [None, -1, 0, 3, 10 ** 6, 2 ** 40, 1.5, True, '', 'x', '7f', [], [0], {}]
        outcomes = {'refused': 0, 'opened': 0}
        for attempt in range(300):
            data = json.loads(saved)
            for _ in range(rng.randint(1, 2)):
                parent, key = data, None
                while True:
                    keys = list(parent.keys()) if isinstance(parent, dict) else list(range(len(parent)))
                    if not keys:
                        key = None
                        break
                    key = rng.choice(sorted(keys, key=str))
                    if not isinstance(parent[key], (dict, list)) or rng.random() < 0.3:
                        break
                    parent = parent[key]
                if key is None or key in ('format', 'version'):
                    continue
                if rng.random() < 0.2:
                    del parent[key]
                else:
                    parent[key] = rng.choice(values)
            write(data)
            try:
                with vialto.quiet():
                    net = gtfs.open(target)
            except ValueError:
                outcomes['refused'] += 1
                continue
            outcomes['opened'] += 1
            try:
                with vialto.quiet():
                    paths = vialto.martins(net.node_of('UNI'), net.end_of('AIR'), net.graph, clock(7), 0)
                for path in paths:
                    net.itinerary(path, clock(7), 0)
            except (ValueError, KeyError):  # KeyError: a stop id that the change took away
                pass
        self.assertTrue(outcomes['refused'] > 50 and outcomes['opened'] > 50, outcomes)

    def test_a_zip_feed_gives_the_same_network(self):
        archive = os.path.join(self.dir, 'town.zip')
        with zipfile.ZipFile(archive, 'w') as z:
            for name in os.listdir(TOWN):
                z.write(os.path.join(TOWN, name), 'town/' + name)
        a, b = gtfs.load(TOWN, '2026-03-02'), gtfs.load(archive, '2026-03-02')
        self.assertEqual(a.summary, b.summary)
        self.assertEqual(a._sidecar(), b._sidecar())

    def test_a_damaged_or_encrypted_zip_member_is_a_feed_error_naming_it(self):
        def flip_data(data, offset, info):
            # A byte in the middle of the member's data, past its local header.
            names, extra = struct.unpack('<HH', bytes(data[offset + 26:offset + 30]))
            data[offset + 30 + names + extra + info.compress_size // 2] ^= 0x01

        def mark_encrypted(data, offset, info):
            # The flag bits of the member's central directory record, which the archive's reader goes by.
            central = data.find(b'PK\x01\x02')
            while data[central + 46:central + 46 + len(info.filename)] != info.filename.encode('ascii'):
                central = data.find(b'PK\x01\x02', central + 4)
            data[central + 8] |= 0x01
        cases = [
            ('stops.txt', zipfile.ZIP_STORED, flip_data, "stops.txt: cannot be read from the zip archive: Bad CRC"),
            # Read by the engine's reader, whose read() calls carry the error out.
            ('stop_times.txt', zipfile.ZIP_STORED, flip_data, 'stop_times.txt: cannot be read from the zip archive'),
            ('stop_times.txt', zipfile.ZIP_DEFLATED, flip_data, 'stop_times.txt: cannot be read from the zip archive'),
            ('trips.txt', zipfile.ZIP_DEFLATED, mark_encrypted, 'trips.txt: encrypted in the zip archive'),
        ]
        for name, compression, damage, message in cases:
            archive = os.path.join(self.dir, 'town.zip')
            with zipfile.ZipFile(archive, 'w', compression) as z:
                for member in sorted(os.listdir(TOWN)):
                    z.write(os.path.join(TOWN, member), member)
            with zipfile.ZipFile(archive) as z:
                info = z.getinfo(name)
            with open(archive, 'rb') as f:
                data = bytearray(f.read())
            damage(data, info.header_offset, info)
            with open(archive, 'wb') as f:
                f.write(bytes(data))
            with self.assertRaises(gtfs.FeedError) as caught:
                gtfs.load(archive, '2026-03-02')
            self.assertIn(message, str(caught.exception), (name, compression))

    def test_unicode_spaces_around_fields_are_stripped_under_both_interpreters(self):
        feed = self.feed_copy()
        for name, old, new in (('calendar_dates.txt', b',exception_type', b',\xc2\xa0exception_type'),
                               ('transfers.txt', b'CEN,MKT,2,600', b'CEN\xc2\xa0,\x1fMKT,2,600')):
            path = os.path.join(feed, name)
            with open(path, 'rb') as f:
                data = f.read()
            with open(path, 'wb') as f:
                f.write(data.replace(old, new, 1))
        self.assertEqual(gtfs.load(feed, '2026-03-02')._sidecar(), gtfs.load(TOWN, '2026-03-02')._sidecar())

    def test_a_byte_order_mark_and_short_rows_are_read(self):
        feed = self.feed_copy()
        path = os.path.join(feed, 'stops.txt')
        with open(path, 'rb') as f:
            data = f.read()
        with open(path, 'wb') as f:
            f.write(b'\xef\xbb\xbf' + data.replace(b'LIB,Library,,,0,,', b'LIB,Library'))
        net = gtfs.load(feed, '2026-03-02')
        self.assertEqual(net.stop_of(net.node_of('LIB')).name, 'Library')

    def test_hops_of_no_time_take_one_second(self):
        feed = self.feed_copy()
        path = os.path.join(feed, 'stop_times.txt')
        with open(path) as f:
            text = f.read()
        with open(path, 'w') as f:
            f.write(text.replace('X-0715,07:30:00,07:30:00,AIR', 'X-0715,07:15:00,07:15:00,AIR'))
        net = gtfs.load(feed, '2026-03-02')
        with vialto.quiet():
            paths = vialto.martins(net.node_of('CEN2'), net.end_of('AIR'), net.graph, clock(7), 0)
        self.assertEqual(paths[0].cost[0], 15 * 60 + 1)

    def test_runs_take_nobody_on_or_let_nobody_off_where_the_feed_says(self):
        # From Central at 07:05 to Park: 1-0700 arrives 07:20, the express 07:21, 1-0702 07:25.
        feed = self.feed_copy()
        path = os.path.join(feed, 'stop_times.txt')
        with open(path) as f:
            text = f.read()
        arrivals, networks = [], []
        for old, new in ((None, None),
                         ('1-0700,07:10:00,07:11:00,CEN1,2,0', '1-0700,07:10:00,07:11:00,CEN1,2,1'),
                         ('1-exp,07:21:00,07:22:00,PRK,30,', '1-exp,07:21:00,07:22:00,PRK,30,2,1')):
            if old is not None:
                self.assertIn(old, text)
                text = text.replace(old, new).replace('pickup_type\n', 'pickup_type,drop_off_type\n', 1)
            with open(path, 'w') as f:
                f.write(text)
            net = gtfs.load(feed, '2026-03-02')
            with vialto.quiet():
                paths = vialto.martins(net.node_of('CEN'), net.end_of('PRK'), net.graph, clock(7, 5), 0)
            arrivals.append([clock(7, 5) + p.cost[0] for p in paths])
            networks.append(net)
            self.assertEqual(net.itinerary(paths[0], clock(7, 5), 0)[-1].trip, ('1-0700', '1-exp', '1-0702')[len(networks) - 1])
        self.assertEqual(arrivals, [[clock(7, 20)], [clock(7, 21)], [clock(7, 25)]])
        self.assertEqual([n.summary.get('restricted stop times') for n in networks], [None, 1, 2])
        # A route that boards 1-0700 at Central is no route of the network any more, read back or not.
        net = networks[1]
        trips = [t[0] for t in net._data['trips']]
        chains = net._chains
        c = [k for k in range(len(chains)) if any(trips[t] == '1-0700' for _, t in chains.choices(k, 0))][0]
        route_type = net._data['routes'][chains.route[c]][2]

        def pair(stop):
            return net._pair_base + 2 * net._pairs.index((net._index[stop], route_type))
        first = chains.node[c]
        route = [net.node_of('CEN'), pair('CEN1') + 1, first + 2, first + 3, pair('PRK'), net.end_of('PRK')]
        target = os.path.join(self.dir, 'restricted.graph')
        net.save(target)
        with open(gtfs.sidecar_name(target)) as f:
            self.assertEqual(json.load(f)['version'], 2)
        with vialto.quiet():
            again = gtfs.open(target)
        self.assertEqual(again._sidecar(), net._sidecar())
        for n in (net, again):
            with self.assertRaises(ValueError) as caught:
                n.itinerary(route, clock(7, 5), 0)
            self.assertIn('no edge from node %d to node %d' % (route[1], route[2]), str(caught.exception))
        # Without restrictions the sidecar is the version that earlier releases read.
        networks[0].save(target)
        with open(gtfs.sidecar_name(target)) as f:
            self.assertEqual(json.load(f)['version'], 1)

    def test_walks_between_nearby_stops_are_the_transfer_rows_that_would_list_them(self):
        within, speed = 1400, 1.3
        stops = dict((r['stop_id'], r) for r in read('stops.txt'))
        parent = dict((s, r['parent_station'] or None) for s, r in stops.items())
        listed = set((r['from_stop_id'], r['to_stop_id']) for r in read('transfers.txt') if not r['from_trip_id'])
        served = set(r['stop_id'] for r in read('stop_times.txt'))
        located = [s for s, r in stops.items() if r['location_type'] in ('', '0') and r['stop_lat']]

        def metres(a, b):
            (p1, l1), (p2, l2) = [(math.radians(float(stops[s]['stop_lat'])), math.radians(float(stops[s]['stop_lon'])))
                                  for s in (a, b)]
            h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin((l2 - l1) / 2) ** 2
            return 2 * 6371008.8 * math.asin(math.sqrt(h))
        expected, skipped = [], set()
        for a in located:
            for b in located:
                if a == b or (a not in served and b not in served) or (parent[a] and parent[a] == parent[b]):
                    continue
                if any((x, y) in listed for x in (a, parent[a]) for y in (b, parent[b])):
                    skipped.add((a, b))  # the feed's rule for the stops, their stations or one of each
                elif metres(a, b) <= within:
                    expected.append((a, b, int(math.ceil(metres(a, b) / speed))))
        # Among the rules that keep a walk out: a station's row (CEN to MKT) and one from a stop to a station.
        self.assertTrue(set([('CEN1', 'MKT1'), ('OLD', 'CEN2'), ('CEN2', 'MKT2')]) <= skipped)
        self.assertIn(('PRK', 'CEN1', int(math.ceil(metres('PRK', 'CEN1') / speed))), expected)
        feed = self.feed_copy()
        with open(os.path.join(feed, 'transfers.txt'), 'a') as f:
            f.writelines('%s,%s,2,%d,\n' % row for row in expected)
        walked = gtfs.load(TOWN, '2026-03-02', walk_within=within, walk_speed=speed)
        listing = gtfs.load(feed, '2026-03-02')
        self.assertEqual(walked.summary['walks between nearby stops'], len(expected))
        self.assertNotIn('walks between nearby stops', listing.summary)
        # The same graph file and sidecar, but for the count.
        files = []
        for name, net in (('walked', walked), ('listing', listing)):
            target = os.path.join(self.dir, name + '.graph')
            net.save(target)
            with open(target, 'rb') as f, open(gtfs.sidecar_name(target)) as g:
                graph_bytes, sidecar = f.read(), json.load(g)
            sidecar['summary'].pop('walks between nearby stops', None)
            files.append((graph_bytes, sidecar))
        self.assertEqual(files[0], files[1])
        # Answers and itineraries as the journey model gives them over the listed rows.
        model = Model(feed)
        with vialto.quiet():
            again = gtfs.open(os.path.join(self.dir, 'walked.graph'))
        walks = set()
        for origin in ('UNI', 'PRK', 'HBR', 'CEN'):
            earliest = model.earliest(origin, clock(7), 0)
            row = again.travel_time_matrix([origin], model.places, clock(7), 0)[0]
            self.assertEqual(list(row), [earliest[p] - clock(7) if p in earliest else INF for p in model.places])
            for target in model.places:
                with vialto.quiet():
                    paths = vialto.martins(again.node_of(origin), again.end_of(target), again.graph, clock(7), 0)
                for path in paths:
                    walks.update((leg.origin.id, leg.destination.id) for leg in again.itinerary(path, clock(7), 0)
                                 if leg.kind == 'walk')
        self.assertTrue(walks & set(row[:2] for row in expected), walks)

    def test_several_feeds_make_one_network_with_their_ids_behind_their_names(self):
        feeds = [os.path.join(self.dir, name) for name in ('town', 'uptown.zip')]
        shutil.copytree(TOWN, feeds[0])
        with zipfile.ZipFile(feeds[1], 'w') as z:
            for name in os.listdir(TOWN):
                z.write(os.path.join(TOWN, name), name)
        one = gtfs.load(TOWN, '2026-03-02')
        both = gtfs.load(feeds, '2026-03-02')
        self.assertEqual([s.id for s in both.stops], ['%s:%s' % (tag, s.id) for tag in ('town', 'uptown')
                                                      for s in one.stops])
        for key in ('stops', 'trips', 'runs', 'chains', 'nodes', 'edges'):
            self.assertEqual(both.summary[key], 2 * one.summary[key], key)
        # Each feed answers as it does alone, and no journey leads from one to the other.
        places = [one.stops[i].id for i in one._places]
        for time, day in ((clock(7), 0), (clock(9), 5)):
            alone = [list(row) for row in one.travel_time_matrix(places, places, time, day)]
            for tag, other in (('town:', 'uptown:'), ('uptown:', 'town:')):
                origins = [tag + p for p in places]
                self.assertEqual([list(row) for row in both.travel_time_matrix(origins, origins, time, day)], alone)
                self.assertEqual(set(x for row in both.travel_time_matrix(origins, [other + p for p in places],
                                                                              time, day) for x in row), set([INF]))
        self.assertTrue(any(x < INF for row in alone for x in row))
        with vialto.quiet():
            paths = vialto.martins(both.node_of('uptown:UNI'), both.end_of('uptown:AIR'), both.graph, clock(7), 0)
        self.assertEqual(set(leg.trip.split(':')[0] for leg in both.itinerary(paths[0], clock(7), 0) if leg.trip),
                         set(['uptown']))
        # Problems name their feed; so does one that the layout finds, with the line in that feed.
        with open(os.path.join(feeds[0], 'stop_times.txt')) as f:
            text = f.read()
        with open(os.path.join(feeds[0], 'stop_times.txt'), 'w') as f:
            f.write(text.replace('07:20:00,07:30:00,PRK', '07:20:00,07:05:00,PRK', 1))
        for paths, words in (
                (feeds[::-1], os.path.join(feeds[0], 'stop_times.txt') + ' line 4: departure_time is before '
                                                                            'arrival_time (trip 1-0700 goes back in time)'),
                ([feeds[1], os.path.join(self.dir, 'none')], os.path.join(self.dir, 'none') + ': not a folder or a zip'),
                ([feeds[1], feeds[1]], "two feeds are named 'uptown' (their ids take the name): rename one"),
                ([], 'no feed given')):
            with self.assertRaises(gtfs.FeedError) as caught:
                gtfs.load(paths, '2026-03-02')
            self.assertIn(words, str(caught.exception))

    def test_wheelchair_journeys_leave_out_the_trips_and_stops_that_take_none(self):
        # Marks: the express takes no wheelchair, the X at 07:15 and the tram at 08:00 do, the others say
        # nothing. Park and the Market station refuse one (its platforms say nothing: they take its
        # mark); University and Central platform 1 take one, platform 2 through its station.
        trips_marks = {'1-exp': '2', 'X-0715': '1', 'T-0800': '1'}
        stop_marks = {'PRK': '2', 'MKT': '2', 'UNI': '1', 'CEN1': '1', 'CEN': '1', 'CEN2': '0'}

        def rewrite(folder, name, change, header=None):
            with open(os.path.join(folder, name)) as f:
                rows = list(csv.DictReader(f))
            fields = header or list(rows[0].keys()) if rows else header
            with open(os.path.join(folder, name), 'w') as f:
                out = csv.DictWriter(f, fields, lineterminator='\n')
                out.writeheader()
                out.writerows(r for r in (change(dict(r)) for r in rows) if r is not None)

        def with_column(column, marks, key):
            def change(row):
                row[column] = marks.get(row[key], '')
                return row
            return change
        marked = self.feed_copy()
        for name, column, marks, key in (('trips.txt', 'wheelchair_accessible', trips_marks, 'trip_id'),
                                         ('stops.txt', 'wheelchair_boarding', stop_marks, 'stop_id')):
            with open(os.path.join(marked, name)) as f:
                header = next(csv.reader(f))
            rewrite(marked, name, with_column(column, marks, key), header + [column] * (column not in header))
        stops = dict((r['stop_id'], r) for r in read('stops.txt', marked))
        for mode, takes in (('possible', lambda mark: mark != '2'), ('known', lambda mark: mark == '1')):
            def boarding(stop):
                mark = stops[stop]['wheelchair_boarding'] or '0'
                parent = stops[stop]['parent_station']
                return stops[parent]['wheelchair_boarding'] or '0' if mark == '0' and parent else mark
            dropped = set(t['trip_id'] for t in read('trips.txt', marked) if not takes(t['wheelchair_accessible'] or '0'))
            refused = set(stop for stop in stops if not takes(boarding(stop)))
            listing = os.path.join(self.dir, 'listing-' + mode)
            shutil.copytree(marked, listing)

            def restrict(row):
                if row['trip_id'] in dropped:
                    return None
                if row['stop_id'] in refused:
                    row['pickup_type'] = row['drop_off_type'] = '1'
                return row
            rewrite(listing, 'stop_times.txt', restrict, ['trip_id', 'arrival_time', 'departure_time', 'stop_id',
                                                          'stop_sequence', 'pickup_type', 'drop_off_type'])
            rewrite(listing, 'frequencies.txt', lambda row: None if row['trip_id'] in dropped else row)
            files = []
            for name, net in (('wheelchair', gtfs.load(marked, '2026-03-02', wheelchair=mode)),
                              ('listing', gtfs.load(listing, '2026-03-02'))):
                target = os.path.join(self.dir, '%s-%s.graph' % (name, mode))
                net.save(target)
                with open(target, 'rb') as f, open(gtfs.sidecar_name(target)) as g:
                    graph_bytes, sidecar = f.read(), json.load(g)
                counts = dict((k, sidecar['summary'].pop(k, None)) for k in (
                    'trips without wheelchair access', 'stops without wheelchair access', 'restricted stop times'))
                files.append((graph_bytes, sidecar))
            self.assertEqual(files[0], files[1], mode)
            served = set(r['trip_id'] for r in read('stop_times.txt', marked))
            self.assertEqual(gtfs.load(marked, '2026-03-02', wheelchair=mode).summary['trips without wheelchair access'],
                             len(dropped & served), mode)
        self.assertEqual(gtfs.load(marked, '2026-03-02').summary, gtfs.load(TOWN, '2026-03-02').summary)
        with self.assertRaises(ValueError) as caught:
            gtfs.load(marked, '2026-03-02', wheelchair='yes')
        self.assertIn("wheelchair 'yes' is not None, 'possible' or 'known'", str(caught.exception))
        rewrite(marked, 'trips.txt', lambda row: dict(row, wheelchair_accessible='3' if row['trip_id'] == 'X-0715'
                                                      else row['wheelchair_accessible']))
        with self.assertRaises(gtfs.FeedError) as caught:
            gtfs.load(marked, '2026-03-02', wheelchair='possible')
        self.assertIn('trips.txt line 9: wheelchair_accessible 3 is not one of 0 to 2', str(caught.exception))
        gtfs.load(marked, '2026-03-02')  # the column is not read without the option

    def test_walk_options_are_checked_before_the_feed_is_read(self):
        for options, kind, words in (({'walk_within': -1}, ValueError, 'walk_within -1.0 is not a distance'),
                                     ({'walk_within': float('nan')}, ValueError, 'walk_within nan'),
                                     ({'walk_within': float('inf')}, ValueError, 'walk_within inf'),
                                     ({'walk_within': 400, 'walk_speed': 0}, ValueError, 'walk_speed 0.0 is not'),
                                     ({'walk_within': 1e12}, ValueError, 'would take longer than 2147483520'),
                                     ({'walk_within': '400'}, TypeError, 'walk_within must be a number, not str'),
                                     ({'walk_within': 400, 'walk_speed': True}, TypeError, 'walk_speed must be')):
            with self.assertRaises(kind) as caught:
                gtfs.load(os.path.join(self.dir, 'no feed'), '2026-03-02', **options)
            self.assertIn(words, str(caught.exception))
        self.assertEqual(gtfs.load(TOWN, '2026-03-02', walk_within=0).summary.get('walks between nearby stops'), None)

    def test_stops_between_timepoints_take_times_by_distance_or_evenly(self):
        # 1-0700 leaves UNI at 07:00 and reaches MKT1 at 07:40; CEN1 and PRK between lose their times.
        # F-freq's OLD lies between PRK (leaving 06:09) and LIB (reached 06:20), which has no
        # coordinates, so it is placed halfway in time; the frequencies repeat what it gets.
        feed = self.feed_copy()
        path = os.path.join(feed, 'stop_times.txt')
        with open(path) as f:
            text = f.read()
        for old, new in (('1-0700,07:10:00,07:11:00,CEN1', '1-0700,,,CEN1'),
                         ('1-0700,07:20:00,07:30:00,PRK', '1-0700, , ,PRK'),
                         ('F-freq,06:15:00,06:15:00,OLD', 'F-freq,,,OLD')):
            self.assertIn(old, text)
            text = text.replace(old, new)
        with open(path, 'w') as f:
            f.write(text)
        net = gtfs.load(feed, '2026-03-02')
        self.assertEqual(net.summary['interpolated stop times'], 3)
        self.assertNotIn('interpolated stop times', gtfs.load(TOWN, '2026-03-02').summary)
        status, out, err = run_cli('import-gtfs', feed, '--first-day', '2026-03-02', '-o', os.path.join(self.dir, 'i.graph'))
        self.assertEqual((status, err), (0, ''))
        self.assertIn('\nInterpolated the times of 3 stop times between timepoints.\n', out)
        runs = dict((trip, (stops, departures, arrivals)) for stops, departures, arrivals, trip in network_runs(net))
        stops, departures, arrivals = runs['1-0700']
        self.assertEqual((stops[:4], departures[0], arrivals[2]), (('UNI', 'CEN1', 'PRK', 'MKT1'), clock(7), clock(7, 40)))
        # Distances on a plane tangent at 48.85 N, close enough to the sphere's at a town's size.
        places = dict((r['stop_id'], (float(r['stop_lat']), float(r['stop_lon']))) for r in read('stops.txt')
                      if r['stop_lat'])
        legs = [math.hypot((places[b][0] - places[a][0]),
                           (places[b][1] - places[a][1]) * math.cos(math.radians(48.85)))
                for a, b in zip(stops[:3], stops[1:4])]
        for k in (1, 2):
            expected = clock(7) + 40 * 60 * sum(legs[:k]) / sum(legs)
            self.assertTrue(abs(arrivals[k - 1] - expected) <= 1, (k, arrivals, expected))
            self.assertEqual(departures[k], arrivals[k - 1])  # no dwell where the feed gives none
        for trip, (stops, departures, arrivals) in runs.items():
            if trip.startswith('F-freq'):
                start = departures[0]
                self.assertEqual((stops, tuple(t - start for t in departures), tuple(t - start for t in arrivals)),
                                 (('ZOO', 'PRK', 'OLD', 'LIB'), (0, 540, 870), (480, 870, 1200)), trip)

    def test_shape_distances_place_the_stops_between_timepoints_where_the_feed_has_them(self):
        # 1-0700 runs UNI 07:00 to MKT1 07:40; its shape puts CEN1 a quarter and PRK three quarters of
        # the way. Where the distances go back, the great-circle ones are used, as without them.
        feed = self.feed_copy()
        path = os.path.join(feed, 'stop_times.txt')
        with open(path) as f:
            text = f.read()
        trip = ('1-0700,07:00:00,07:00:00,UNI,1,0\n1-0700,07:10:00,07:11:00,CEN1,2,0\n'
                '1-0700,07:20:00,07:30:00,PRK,3,0\n1-0700,07:40:00,07:41:00,MKT1,4,0\n')
        self.assertIn(trip, text)
        by_distance = {}
        for name, shape in (('shape', ('0', '300', '900.0', '1200')), ('back', ('0', '900', '300', '1200')),
                            ('none', ('', '', '', '')), ('bad', ('0', 'far', '900', '1200'))):
            rows = ('1-0700,07:00:00,07:00:00,UNI,1,0,%s\n1-0700,,,CEN1,2,0,%s\n1-0700,,,PRK,3,0,%s\n'
                    '1-0700,07:40:00,07:41:00,MKT1,4,0,%s\n' % shape)
            with open(path, 'w') as f:
                f.write(text.replace('pickup_type\n', 'pickup_type,shape_dist_traveled\n', 1).replace(trip, rows))
            if name == 'bad':
                with self.assertRaises(gtfs.FeedError) as caught:
                    gtfs.load(feed, '2026-03-02')
                self.assertIn("stop_times.txt line 3: shape_dist_traveled 'far' is not a distance", str(caught.exception))
                continue
            runs = dict((trip_id, arrivals) for _, _, arrivals, trip_id in network_runs(gtfs.load(feed, '2026-03-02')))
            by_distance[name] = runs['1-0700'][:2]
        self.assertEqual(by_distance['shape'], (clock(7, 10), clock(7, 30)))
        self.assertEqual(by_distance['back'], by_distance['none'])
        self.assertNotEqual(by_distance['none'], by_distance['shape'])

    def malformed_cases(self):
        # (file, text to replace, replacement, expected words of the message)
        return [
            ('stops.txt', None, None, 'stops.txt: missing'),
            ('stop_times.txt', 'departure_time,', 'leaving,', "stop_times.txt line 1: missing column 'departure_time'"),
            ('stop_times.txt', '1-0700,07:10:00,07:11:00', '1-0700,07:10:00,7:1:00', "line 3: departure_time '7:1:00' is malformed"),
            ('stop_times.txt', '1-0700,07:10:00', '1-0700,07:61:00', "line 3: arrival_time '07:61:00' is malformed"),
            ('stop_times.txt', '07:12:00,07:13:00,CEN1,20', '07:12:00,07:13:00,CEN1,10', 'line 8: stop_sequence 10'),
            ('stop_times.txt', '07:20:00,07:30:00,PRK', '07:20:00,07:05:00,PRK', 'line 4: departure_time is before'),
            ('stop_times.txt', '1-0700,07:40:00', '1-0700,07:25:00', 'line 5: arrival_time is before the departure'),
            ('stop_times.txt', 'UNI,1,0', 'UNI,1,x', "stop_times.txt line 2: pickup_type 'x' is not a whole number"),
            ('stop_times.txt', 'UNI,1,0', 'UNI,1,4', 'stop_times.txt line 2: pickup_type 4 is not one of 0 to 3'),
            ('stop_times.txt', 'pickup_type\n1-0700,07:00:00,07:00:00,UNI,1,0', 'pickup_type,drop_off_type\n1-0700,07:00:00,07:00:00,UNI,1,0,-1',
             'stop_times.txt line 2: drop_off_type -1 is not one of 0 to 3'),
            ('stop_times.txt', '1-0700,07:00:00,07:00:00', '1-0700,,', 'stop_times.txt line 2: the first stop time of trip '
             '1-0700 has no arrival_time or departure_time, which only stops between two timed ones may leave out'),
            ('stop_times.txt', '1-0700,07:55:00,07:55:00', '1-0700,,', 'stop_times.txt line 6: the last stop time of trip 1-0700'),
            # A timepoint after stops without times that goes back in time is refused at its own row.
            ('stop_times.txt', '1-0700,07:20:00,07:30:00,PRK,3,0\n1-0700,07:40:00', '1-0700,,,PRK,3,0\n1-0700,06:40:00',
             'line 5: arrival_time is before the departure'),
            ('stop_times.txt', '1-0700,07:10:00,07:11:00,CEN1', 'nobus,07:10:00,07:11:00,CEN1', "line 3: trip_id 'nobus'"),
            ('stop_times.txt', '07:10:00,07:11:00,CEN1', '07:10:00,07:11:00,MARS', "line 3: stop_id 'MARS' is not in"),
            ('stop_times.txt', '07:10:00,07:11:00,CEN1', '07:10:00,07:11:00,CEN', "line 3: stop_id 'CEN' is not a stop"),
            ('stop_times.txt', '07:10:00,07:11:00,CEN1,2', '07:10:00,07:11:00,CEN1,two', "line 3: stop_sequence 'two'"),
            ('calendar.txt', '20260301,20260630\nWE', '2026-03-01,20260630\nWE', "calendar.txt line 2: start_date '2026-03-01'"),
            ('calendar.txt', 'WK,1,1,1', 'WK,1,x,1', "calendar.txt line 2: tuesday 'x'"),
            ('calendar_dates.txt', 'WK,20260304,2', 'WK,20260304,3', "calendar_dates.txt line 2: exception_type '3'"),
            ('calendar_dates.txt', 'WK,20260304,2', 'WK,20260231,2', "calendar_dates.txt line 2: date '20260231'"),
            ('trips.txt', 'R1,WK,1-exp', 'R9,WK,1-exp', "trips.txt line 3: route_id 'R9'"),
            ('trips.txt', 'R1,WK,1-exp', 'R1,WX,1-exp', "trips.txt line 3: service_id 'WX'"),
            ('trips.txt', 'R1,WK,1-exp', 'R1,WK,1-0700', "trips.txt line 3: trip_id '1-0700' repeats"),
            ('routes.txt', 'Airport Express,2', 'Airport Express,rail', "routes.txt line 3: route_type 'rail'"),
            ('stops.txt', '0,MKT,', '0,MARKET,', "stops.txt line 8: parent_station 'MARKET'"),
            ('stops.txt', '0,MKT,', '0,UNI,', "stops.txt line 8: parent_station 'UNI' is not a station"),
            ('stops.txt', '48.8400,2.3400', '48.84.00,2.3400', "stops.txt line 9: stop_lat '48.84.00'"),
            # Read as numbers, these would give walks of half the globe, or stop the import with a traceback.
            ('stops.txt', '48.8400,2.3400', 'nan,2.3400', "stops.txt line 9: stop_lat 'nan' is not a latitude (-90 to 90)"),
            ('stops.txt', '48.8400,2.3400', '95,2.3400', "stops.txt line 9: stop_lat '95' is not a latitude"),
            ('stops.txt', '48.8400,2.3400', '48.8400,inf', "stops.txt line 9: stop_lon 'inf' is not a longitude (-180 to 180)"),
            ('stops.txt', '48.8400,2.3400', '48.8400,-180.5', "stops.txt line 9: stop_lon '-180.5' is not a longitude"),
            ('stops.txt', 'ZOO,Zoo', 'ZOO,Z\xe9\xe9', 'stops.txt line 10: '),
            # Each of these was refused under one interpreter and read, as something else, under the other.
            ('trips.txt', 'R1,WK,1-exp,Airport express,S1', 'R1,WK,1-exp,Airport\x00express,S1',
             'trips.txt line 3: unreadable row: line contains NUL'),
            ('trips.txt', 'R1,WK,1-exp,Airport express,S1', 'R1,WK,1-exp,Airport express,S\xff1',
             'trips.txt line 3: text that is not UTF-8'),
            ('stops.txt', 'ZOO,Zoo,', 'ZOO,Zo\ro,', 'stops.txt line 10: unreadable row: new-line character seen in unquoted field'),
            # Python 3 decodes a block at a time: text that is not UTF-8 further down was found first there.
            ('calendar_dates.txt', 'date,exception_type\nWK,20260304,2\nWE', 'dat,exception_type\nWK,20260304,2\nW\xff',
             "calendar_dates.txt line 1: missing column 'date'"),
            ('calendar_dates.txt', 'WE,20260304,1', 'WE,2026030,1\nW\xff',
             "calendar_dates.txt line 3: date '2026030' is malformed"),
            ('transfers.txt', 'CEN,MKT,2,600', 'CEN,MKT,2,1_0', "transfers.txt line 4: min_transfer_time '1_0' is not a whole number"),
            ('stops.txt', '48.8400,2.3400', '4_8.8400,2.3400', "stops.txt line 9: stop_lat '4_8.8400' is not a number"),
            ('stop_times.txt', '1-0700,07:10:00', '1-0700,07:1\xd9\xa5:00', "stop_times.txt line 3: arrival_time '07:1"),
            ('frequencies.txt', 'F-freq,07:00:00,09:00:00,900', 'F-frek,07:00:00,09:00:00,900', "frequencies.txt line 2: trip_id 'F-frek'"),
            ('frequencies.txt', '09:00:00,900', '09:00:00,0', 'frequencies.txt line 2: headway_secs 0'),
            ('transfers.txt', 'CEN,MKT,2,600', 'CEN,MARS,2,600', "transfers.txt line 4: to_stop_id 'MARS'"),
            ('transfers.txt', 'CEN,MKT,2,600', 'CEN,MKT,2,', 'transfers.txt line 4: transfer_type 2 needs'),
            ('transfers.txt', 'CEN,MKT,2,600', 'CEN,MKT,7,600', 'transfers.txt line 4: transfer_type 7'),
        ]

    def test_malformed_feeds_name_the_file_and_line(self):
        with warnings.catch_warnings(record=True) as caught_warnings:
            warnings.simplefilter('always')
            self.check_malformed_feeds()
        # Python 3 warns of a file left for the collector to close.
        self.assertEqual([str(w.message) for w in caught_warnings if 'unclosed' in str(w.message)], [])

    def check_malformed_feeds(self):
        open_files = open_file_count()
        for name, old, new, message in self.malformed_cases():
            feed = self.feed_copy()
            path = os.path.join(feed, name)
            if old is None:
                os.remove(path)
            else:
                with io.open(path, 'rb') as f:
                    text = f.read()
                self.assertIn(raw(old), text, (name, old))
                with io.open(path, 'wb') as f:
                    f.write(text.replace(raw(old), raw(new), 1))
            with self.assertRaises(gtfs.FeedError) as caught:
                gtfs.load(feed, '2026-03-02')
            self.assertIn(message, str(caught.exception), (name, old))
            self.assertTrue(isinstance(caught.exception, ValueError))
            # The error's traceback is still held here: it must not keep the feed's files open.
            self.assertEqual(open_file_count(), open_files, (name, old))
            shutil.rmtree(feed)
        gtfs.load(TOWN, '2026-03-02')
        self.assertEqual(open_file_count(), open_files)

    def test_first_day_as_a_date(self):
        self.assertEqual(gtfs.load(TOWN, FIRST_DAY).summary, gtfs.load(TOWN, '2026-03-02').summary)
        self.assertRaises(gtfs.FeedError, gtfs.load, TOWN, datetime.datetime(2026, 3, 2))

    def test_first_day_outside_the_calendar_or_malformed(self):
        digits = u'\u0662\u0660\u0662\u0666-03-02'  # 2026 in Arabic-Indic digits, which Python 3's int() reads
        for day, message in (('2026-07-01', "calendar.txt and calendar_dates.txt: first day 2026-07-01 is outside "
                                            "the feed's calendar, which runs from 2026-03-01 to 2026-06-30"),
                             ('2026-02-28', 'outside'), ('2026-3-2', "first day '2026-3-2' is malformed"),
                             ('2026-02-30', 'malformed'), ('+026-03-02', 'malformed'),
                             (digits.encode('utf-8') if sys.version_info[0] == 2 else digits, 'malformed')):
            with self.assertRaises(gtfs.FeedError) as caught:
                gtfs.load(TOWN, day)
            self.assertIn(message, str(caught.exception))

    def test_progress_reaches_the_end_of_each_phase(self):
        calls = []
        gtfs.load(TOWN, '2026-03-02', progress=lambda done, total, what: calls.append((what, done, total)))
        phases = []
        for what, done, total in calls:
            self.assertTrue(0 <= done <= total, (what, done, total))
            if not phases or phases[-1] != what:
                phases.append(what)
        self.assertEqual(phases, ['reading stop_times.txt', 'building the graph'])
        for what in phases:
            last = [c for c in calls if c[0] == what][-1]
            self.assertEqual(last[1], last[2], what)
        self.assertEqual(calls[0][2], os.path.getsize(os.path.join(TOWN, 'stop_times.txt')))

    def test_unknown_optional_files_and_columns_are_ignored(self):
        feed = self.feed_copy()
        with open(os.path.join(feed, 'fare_rules.txt'), 'w') as f:
            f.write('fare_id,route_id\nF1,R1\n')
        os.remove(os.path.join(feed, 'agency.txt'))
        self.assertEqual(gtfs.load(feed, '2026-03-02').summary, gtfs.load(TOWN, '2026-03-02').summary)


def network_runs(net):
    """(stop ids, departures, arrivals, trip id) of every trip of every run of the network's chains."""
    chains, found = net._chains, []
    for c in range(len(chains)):
        stops = tuple(net.stops[i].id for i in chains.stops(c))
        for r in range(chains.run_count(c)):
            times = [(chains.departure(c, r, j), chains.arrival(c, r, j)) for j in range(len(stops) - 1)]
            for _, trip in chains.choices(c, r):
                found.append((stops, tuple(d for d, _ in times), tuple(a for _, a in times), net._data['trips'][trip][0]))
    return sorted(found)


def model_runs(model):
    """The same from the feed's own rows: each run, and its copy for the next day from the first stop it
    leaves at 24:00 or later."""
    runs = []
    for trip, stops in model.runs:
        ids, arrivals, departures = zip(*stops)
        runs.append((ids, departures[:-1], arrivals[1:], trip))
        late = [j for j, d in enumerate(departures[:-1]) if d >= 86400]
        if late:
            j = late[0]
            runs.append((ids[j:], tuple(d - 86400 for d in departures[j:-1]), tuple(a - 86400 for a in arrivals[j + 1:]),
                         trip))
    return sorted(runs)


class BulkImportTest(unittest.TestCase):
    """The engine reads stop_times.txt and lays out the chains: the layout by its properties, the
    engine's reader against the careful one, and what each leaves to the other."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def feeds(self):
        yield TOWN
        for seed in range(3):
            folder = os.path.join(self.dir, 'random%d' % seed)
            os.mkdir(folder)
            write_random_feed(folder, seed)
            yield folder

    def test_every_run_lies_in_one_first_in_first_out_chain_with_its_edges(self):
        for feed in self.feeds():
            net, model = gtfs.load(feed, '2026-03-02'), Model(feed)
            self.assertEqual(network_runs(net), model_runs(model), feed)
            chains, graph = net._chains, net.graph
            self.assertEqual(list(chains.node), sorted(chains.node))
            for c in range(len(chains)):
                stops, node, runs = chains.stops(c), chains.node[c], range(chains.run_count(c))
                hops = len(stops) - 1
                for r in runs[1:]:
                    before = [(chains.departure(c, r - 1, j), chains.arrival(c, r - 1, j)) for j in range(hops)]
                    after = [(chains.departure(c, r, j), chains.arrival(c, r, j)) for j in range(hops)]
                    self.assertLessEqual(before[0][0], after[0][0])  # in order of departure
                    for j in range(hops):
                        self.assertLessEqual(before[j][1], after[j][1])  # nobody is overtaken
                        if j > 0:
                            self.assertLess(before[j][0], after[j - 1][1])  # gone before the next arrives
                route_type = net._data['routes'][chains.route[c]][2]
                arrive = [net._pair_base + 2 * net._pairs.index((stop, route_type)) for stop in stops]
                for j in range(hops):
                    ride = graph.out_edges(node + 2 * j)
                    self.assertEqual([target for target, _ in ride], [node + 2 * j + 1])
                    self.assertEqual(_engine.duration_state(ride[0][1].duration)[1],
                                     [(float(chains.departure(c, r, j)), float(chains.arrival(c, r, j)),
                                       format(chains.days(c, r), 'b')) for r in runs])
                # Every trip of the chain takes travellers on and lets them off where the chain does.
                for j in range(hops + 1):
                    access = (bool(chains.access(c, j) & 1), bool(chains.access(c, j) & 2))
                    for r in runs:
                        for _, trip in chains.choices(c, r):
                            on, off = model.access[net._data['trips'][trip][0]][net.stops[stops[j]].id]
                            self.assertEqual(access, (on and j < hops, off and j > 0), (feed, c, j))
                    boarding = [t for t, _ in graph.out_edges(arrive[j] + 1)] if j < hops else []
                    self.assertEqual(node + 2 * j in boarding, access[0])
                    if j > 0:
                        stay = [node + 2 * j] if j < hops else []
                        self.assertEqual([t for t, _ in graph.out_edges(node + 2 * j - 1)],
                                         [arrive[j]] * access[1] + stay)

    def test_a_saved_network_reads_back_to_the_same_chains(self):
        for number, feed in enumerate(self.feeds()):
            net = gtfs.load(feed, '2026-03-02')
            path = os.path.join(self.dir, 'net%d.graph' % number)
            net.save(path)
            with vialto.quiet():
                again = gtfs.open(path)
            self.assertEqual(again._sidecar(), net._sidecar())
            self.assertEqual(network_runs(again), network_runs(net))

    def stop_times_variants(self):
        # (what, change of the stop_times.txt bytes, read by the engine, the town's network still)
        def quoted(data):
            return b'\r\n'.join(b','.join(b'"' + f + b'"' for f in line.split(b',')) if line else line
                                 for line in data.split(b'\n'))

        def shuffled(data):
            lines = data.rstrip(b'\n').split(b'\n')
            rows = lines[1:]
            random.Random(7).shuffle(rows)
            return b'\n'.join(lines[:1] + rows) + b'\n'
        return [
            ('as written', lambda data: data, True, True),
            ('quoted, with CRLF line ends', quoted, True, True),
            ('a byte order mark, blank lines, no last line end',
             lambda data: b'\xef\xbb\xbf' + data.replace(b'\n', b'\n\n', 4).rstrip(b'\n'), True, True),
            ('spaces around fields', lambda data: data.replace(b',07:', b', 07:').replace(b',CEN1,', b',CEN1 ,'), True, True),
            ('rows out of order', shuffled, True, True),
            ('one time for both', lambda data: data.replace(b'1-0700,07:00:00,07:00:00,', b'1-0700,,07:00:00,').replace(
                b'X-0715,07:30:00,07:30:00,', b'X-0715,07:30:00,,'), True, True),
            ('pickup and drop-off types', lambda data: data.replace(b'pickup_type\n', b'pickup_type,drop_off_type\n').replace(
                b',CEN1,2,0\n', b',CEN1,2,1,1\n').replace(b',PRK,30,\n', b',PRK,30,3,1\n').replace(b',\n', b',,\n').replace(
                b',0\n', b',0,2\n'), True, False),
            ('stops between timepoints without times', lambda data: data.replace(b'1-0700,07:10:00,07:11:00,', b'1-0700,,,').replace(
                b'F-freq,06:15:00,06:15:00,', b'F-freq,,,'), True, False),
            ('a sequence with a sign', lambda data: data.replace(b',CEN1,2,', b',CEN1,+2,'), False, True),
            ('a quote inside an unused field', lambda data: data.replace(b',UNI,1,0', b',UNI,1,0,x"y'), False, True),
        ]

    def load_both_ways(self, feed):
        """The network through the engine's reader and through the careful reader alone, and whether
        the engine read the file."""
        original = _engine.read_stop_times
        results = []

        def engine_read(*args):
            results.append(original(*args))
            return results[-1]
        try:
            _engine.read_stop_times = engine_read
            fast = gtfs.load(feed, '2026-03-02')
            _engine.read_stop_times = lambda *args: None
            careful = gtfs.load(feed, '2026-03-02')
        finally:
            _engine.read_stop_times = original
        return fast, careful, results[0] is not None

    def saved(self, net, name):
        path = os.path.join(self.dir, name)
        net.save(path)
        with open(path, 'rb') as f:
            graph = f.read()
        with open(gtfs.sidecar_name(path), 'rb') as f:
            return graph, f.read()

    def test_the_engine_reader_gives_the_careful_readers_network(self):
        for what, change, by_engine, town in self.stop_times_variants():
            feed = os.path.join(self.dir, 'feed')
            shutil.copytree(TOWN, feed)
            path = os.path.join(feed, 'stop_times.txt')
            with open(path, 'rb') as f:
                data = f.read()
            with open(path, 'wb') as f:
                f.write(change(data))
            fast, careful, engine_read = self.load_both_ways(feed)
            self.assertEqual(engine_read, by_engine, what)
            self.assertEqual(self.saved(fast, 'fast.graph'), self.saved(careful, 'careful.graph'), what)
            if town:
                self.assertEqual(fast.summary, gtfs.load(TOWN, '2026-03-02').summary, what)
            shutil.rmtree(feed)

    def test_a_zip_feed_is_read_by_the_engine_too(self):
        archive = os.path.join(self.dir, 'town.zip')
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
            for name in os.listdir(TOWN):
                z.write(os.path.join(TOWN, name), name)
        fast, careful, engine_read = self.load_both_ways(archive)
        self.assertTrue(engine_read)
        self.assertEqual(self.saved(fast, 'fast.graph'), self.saved(careful, 'careful.graph'))

    def test_numbers_beyond_32_bits_name_the_line(self):
        cases = [
            ('stop_times.txt', '07:10:00,07:11:00,CEN1,2', '07:10:00,07:11:00,CEN1,99999999999',
             "stop_times.txt line 3: stop_sequence '99999999999' is out of range"),
            ('stop_times.txt', '1-0700,07:10:00', '1-0700,999999:10:00',
             "stop_times.txt line 3: arrival_time '999999:10:00' is out of range"),
            ('frequencies.txt', 'F-freq,07:00:00', 'F-freq,999999:00:00',
             "frequencies.txt line 2: start_time '999999:00:00' is out of range"),
            ('routes.txt', 'University - Airport,3,', 'University - Airport,-99999999999,',
             "routes.txt line 2: route_type '-99999999999' is out of range"),
            # 2^31 - 1 fits an int but not a constant Duration, which holds it as a 32-bit float first.
            ('transfers.txt', 'CEN,MKT,2,600', 'CEN,MKT,2,2147483647',
             "transfers.txt line 4: min_transfer_time '2147483647' is out of range"),
        ]
        for name, old, new, message in cases:
            feed = os.path.join(self.dir, 'feed')
            shutil.copytree(TOWN, feed)
            path = os.path.join(feed, name)
            with open(path) as f:
                text = f.read()
            self.assertIn(old, text)
            with open(path, 'w') as f:
                f.write(text.replace(old, new, 1))
            with self.assertRaises(gtfs.FeedError) as caught:
                gtfs.load(feed, '2026-03-02')
            self.assertIn(message, str(caught.exception))
            shutil.rmtree(feed)

    def test_a_headway_beyond_its_period_gives_one_run(self):
        feed = os.path.join(self.dir, 'feed')
        shutil.copytree(TOWN, feed)
        path = os.path.join(feed, 'frequencies.txt')
        with open(path) as f:
            text = f.read()
        with open(path, 'w') as f:
            f.write(text.replace('09:00:00,900', '09:00:00,99999999999'))
        # 07:00 to 09:00 every 900 s made 8 runs; now only the one at 07:00 is left.
        self.assertEqual(gtfs.load(feed, '2026-03-02').summary['runs'], gtfs.load(TOWN, '2026-03-02').summary['runs'] - 7)

    def test_chain_edges_go_only_into_an_empty_graph(self):
        net = gtfs.load(TOWN, '2026-03-02')
        chains = net._chains
        graph = vialto.Graph(2)
        graph.add_edge(0, 1, vialto.Edge(distance=5.0))
        layout = (chains.node, ) + tuple(array.array('i') for _ in range(5))
        self.assertRaises(ValueError, _engine.add_chain_edges, graph, 10, layout, [])
        self.assertEqual((graph.node_count(), graph.edge_count()), (2, 1))


class CommandLineTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.graph = os.path.join(cls.dir, 'town.graph')
        cls.imported = run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '-o', cls.graph)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_import_prints_a_summary(self):
        status, out, err = self.imported
        self.assertEqual((status, err), (0, ''))
        summary = gtfs.load(TOWN, '2026-03-02').summary
        self.assertIn('%d stops, %d trips, %d runs, %d nodes, %d edges, %d days with service from 2026-03-02'
                      % (summary['stops'], summary['trips'], summary['runs'], summary['nodes'], summary['edges'],
                         summary['days with service']), out)
        self.assertTrue(os.path.isfile(self.graph) and os.path.isfile(gtfs.sidecar_name(self.graph)))

    def test_import_of_several_feeds(self):
        other = os.path.join(self.dir, 'uptown')
        shutil.copytree(TOWN, other)
        target = os.path.join(self.dir, 'region.graph')
        status, out, err = run_cli('import-gtfs', TOWN, other, '--first-day', '2026-03-02', '-o', target)
        self.assertEqual((status, err), (0, ''))
        self.assertIn('Imported %s, %s: 26 stops, 26 trips, 50 runs' % (TOWN, other), out)
        status, out, err = run_cli('route', target, '--from', 'uptown:UNI', '--to', 'uptown:AIR', '--at', '07:00',
                                   '--day', '0')
        self.assertEqual((status, err), (0, ''))
        self.assertIn('from University (uptown:UNI) to Airport (uptown:AIR)', out)
        status, out, err = run_cli('route', target, '--from', 'University', '--to', 'uptown:AIR', '--at', '07:00',
                                   '--day', '0')
        self.assertEqual(status, 2)
        self.assertIn("2 stops are named 'University' (town:UNI, uptown:UNI): give a stop id", err)

    def test_import_for_wheelchairs(self):
        target = os.path.join(self.dir, 'wheelchair.graph')
        status, out, err = run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '-o', target, '--wheelchair',
                                   'known')
        self.assertEqual((status, err), (0, ''))
        summary = gtfs.load(TOWN, '2026-03-02', wheelchair='known').summary
        self.assertIn('For wheelchairs (known): left out %d trips, and boarding and alighting at %d stops.'
                      % (summary['trips without wheelchair access'], summary['stops without wheelchair access']), out)
        status, out, err = run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '-o', target, '--wheelchair',
                                   'maybe')
        self.assertEqual(status, 2)
        self.assertIn("invalid choice: 'maybe'", err)

    def test_import_adds_walks_between_nearby_stops(self):
        target = os.path.join(self.dir, 'walks.graph')
        status, out, err = run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '-o', target,
                                   '--walk-within', '1400', '--walk-speed', '1.3')
        self.assertEqual((status, err), (0, ''))
        count = gtfs.load(TOWN, '2026-03-02', walk_within=1400).summary['walks between nearby stops']
        self.assertIn('Added %d walks of up to 1400 m between nearby stops, at 1.3 m/s.' % count, out)
        for more, words in ((['--walk-speed', '2'], '--walk-speed needs --walk-within'),
                            (['--walk-within', '-5'], "invalid distance '-5'"),
                            (['--walk-within', '5', '--walk-speed', '0'], "invalid speed '0'")):
            status, out, err = run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '-o', target + '2', *more)
            self.assertEqual(status, 2, err)
            self.assertIn(words, err)
            self.assertFalse(os.path.exists(target + '2'))

    def test_bad_feed_exits_2_and_writes_nothing(self):
        target = os.path.join(self.dir, 'bad.graph')
        for args, message in ((['--first-day', '2030-01-01'], 'outside the feed'),
                              (['--first-day', '2026-03-02', os.path.join(self.dir, 'nofeed')], 'not found')):
            feed = args[2] if len(args) > 2 else TOWN
            status, out, err = run_cli('import-gtfs', feed, args[0], args[1], '-o', target)
            self.assertEqual(status, 2, err)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertIn(message, err)
            self.assertEqual([n for n in os.listdir(self.dir) if n.startswith('bad')], [])

    def test_route_takes_names_and_prints_itineraries(self):
        status, out, err = run_cli('route', self.graph, '--from', 'University', '--to', 'AIR', '--at', '07:00',
                                   '--day', '0', '--objective', 'line_change', '--itinerary')
        self.assertEqual((status, err), (0, ''))
        self.assertIn('2 routes from University (UNI) to Airport (AIR) leaving at 07:00 on day 0', out)
        self.assertIn('07:15-07:30  ride X to Airport (trip X-0715) from Central platform 2 (CEN2) to Airport (AIR)', out)
        self.assertIn('07:10-07:12  walk 31 m from Central platform 1 (CEN1) to Central platform 2 (CEN2)', out)
        self.assertIn('07:05-07:38  ride 1 to Airport express (trip 1-exp)', out)
        for bad, message in ((['--from', 'Nowhere'], "--from: no stop or station with the id or name 'Nowhere'"),
                             (['--to', 'CENE'], '--to: no stop or station')):
            args = ['--from', 'UNI', '--to', 'AIR']
            args[args.index(bad[0]) + 1] = bad[1]
            status, out, err = run_cli('route', self.graph, '--at', '07:00', '--day', '0', *args)
            self.assertEqual(status, 2)
            self.assertIn(message, err)

    def test_progress_bar_draws_only_on_a_terminal(self):
        class Stream(object):
            def __init__(self, terminal):
                self.terminal, self.parts = terminal, []

            def isatty(self):
                return self.terminal

            def write(self, text):
                self.parts.append(text)

            def flush(self):
                pass
        for terminal in (True, False):
            stream = Stream(terminal)
            bar = ProgressBar(stream)
            bar(5, 10, 'reading')
            bar(10, 10, 'reading')
            bar.close()
            text = ''.join(stream.parts)
            self.assertEqual(bool(text), terminal)
            if terminal:
                self.assertIn('\r[%s%s]  50%% reading' % ('#' * 15, ' ' * 15), text)
                self.assertTrue(text.endswith('100% reading\n'), text)


if __name__ == '__main__':
    unittest.main()
