"""examples/demo.py end to end: the town's file round trip, the two route tables and the picture."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import types
import unittest
import xml.etree.ElementTree as ET

from test_report import render_and_check  # also makes vialto.report importable without _vialto

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
DEMO = os.path.join(ROOT, 'examples', 'demo.py')


def load_demo():
    """examples/demo.py as a module, without running its main()."""
    module = types.ModuleType('demo')
    module.__file__ = DEMO
    with open(DEMO) as f:
        exec(compile(f.read(), DEMO, 'exec'), module.__dict__)
    return module


demo = load_demo()
ROW = re.compile(r'^\s+(\d+)\s+(\d+):(\d\d)\s+(\d+(?:\.\d)?)\s+(\d+(?:\.\d)?)\s+(\S.*)$')


class DemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        process = subprocess.Popen([sys.executable, DEMO, cls.dir], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        out, err = process.communicate()
        cls.status, cls.out, cls.err = process.returncode, out.decode('utf-8'), err.decode('utf-8')
        cls.lines = cls.out.splitlines()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def tables(self):
        """The route rows of each table, as (duration in minutes, co2, dist, legs)."""
        tables = []
        for line in self.lines:
            if line.split()[:2] == ['#', 'duration']:
                self.assertEqual(line.split(), ['#', 'duration', 'co2', '(g)', 'dist', '(m)', 'legs'])
                tables.append([])
            elif tables and ROW.match(line):
                m = ROW.match(line)
                self.assertEqual(int(m.group(1)), len(tables[-1]) + 1)
                tables[-1].append((int(m.group(2)) * 60 + int(m.group(3)), float(m.group(4)),
                                   float(m.group(5)), m.group(6)))
        return tables

    def test_runs_cleanly(self):
        self.assertEqual((self.status, self.err), (0, ''), self.out)

    def test_the_town_goes_through_its_graph_file(self):
        built = re.search(r'(\d+) nodes in .* layers, (\d+) edges', self.out)
        self.assertTrue(built, self.out)
        graph_file = os.path.join(self.dir, 'town.graph')
        i = self.lines.index('Loading graph from file ' + graph_file)
        self.assertEqual(self.lines[i + 1:i + 3], ['   %s nodes' % built.group(1), '   %s edges' % built.group(2)])
        self.assertIn('Office Park is reachable from Home.', self.out)
        runs = re.findall(r'Running martins from (\d+) to (\d+)\. Total nodes: (\d+), total edges: (\d+)', self.out)
        self.assertEqual(len(runs), 2)
        self.assertEqual(set(r[2:] for r in runs), set([built.groups()]))

    def test_the_strict_front_mixes_modes_and_the_relaxed_one_is_thinner(self):
        strict, relaxed = self.tables()
        self.assertGreaterEqual(len(strict), 4)
        self.assertTrue(1 <= len(relaxed) < len(strict))
        legs = ' '.join(row[3] for row in strict)
        for mode in ('car ', 'bike ', 'walk ', 'tram 2 ', 'bus 1 '):
            self.assertIn(mode, legs)
        self.assertTrue(all(row[3].endswith('-> Office Park') and ' Home -> ' in row[3] for row in strict))
        # Routes come by arrival; a slower route is only there because it is cleaner or shorter.
        for faster, slower in zip(strict, strict[1:]):
            self.assertLessEqual(faster[0], slower[0])
        for row in strict[1:]:
            self.assertTrue(row[1] < strict[0][1] or row[2] < strict[0][2], row)
        for row in relaxed:
            self.assertIn(row, strict)
        self.assertIn('%d routes remain' % len(relaxed), self.out)

    def test_the_front_is_drawn(self):
        found = re.search(r'^Pareto front picture: (.*\.svg)$', self.out, re.M)
        self.assertTrue(found, self.out)
        root = ET.parse(found.group(1)).getroot()
        strict, relaxed = self.tables()
        circles = list(root.iter('{http://www.w3.org/2000/svg}circle'))
        # One marker per route and one per legend entry.
        self.assertEqual(len(circles), len(strict) + len(relaxed) + 2)
        render_and_check(self, found.group(1))

    def test_the_suggested_router_command_works(self):
        found = re.search(r' -m vialto (route .*)$', self.out, re.M)
        self.assertTrue(found, self.out)
        process = subprocess.Popen([sys.executable, '-m', 'vialto'] + found.group(1).split(),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate()
        self.assertEqual((process.returncode, err), (0, b''))
        self.assertTrue(re.search(r'^\d+ routes from node 23 to node 0 leaving at 17:30 on day 4', out.decode('utf-8'),
                                  re.M), out)


class TownDataTest(unittest.TestCase):
    """The town's data, checked without the compiled module."""

    @classmethod
    def setUpClass(cls):
        cls.town, cls.home, cls.work = demo.build_town()

    def test_day_strings_end_with_monday(self):
        self.assertEqual(demo.services([0]), '0000001')
        self.assertEqual(demo.services(demo.WEEKDAYS), '0011111')
        self.assertEqual(demo.services(demo.SATURDAY + demo.SUNDAY), '1100000')

    def test_edges_are_unambiguous_and_well_formed(self):
        pairs = [(u, v) for u, v, _, _ in self.town.edges]
        # One edge per pair: legs can be named from the node sequence, and runs reach their record.
        self.assertEqual(len(pairs), len(set(pairs)))
        for u, v, seconds, attributes in self.town.edges:
            mode = self.town.mode[(u, v)]
            self.assertEqual(self.town.names[u] == self.town.names[v], mode is None, (u, v, mode))
            if seconds is None:
                self.assertGreater(len(self.town.runs[(u, v)]), 0)
                self.assertGreater(attributes['co2'], 0)
            else:
                self.assertGreater(seconds, 0)
                self.assertNotIn((u, v), self.town.runs)
            if mode is None:
                self.assertEqual(attributes['mode_change'], 1.0)
            if attributes.get('line_change'):
                self.assertGreater(attributes['cost'], 0, 'boarding pays a fare')

    def test_lines_run_all_day_on_every_day_and_in_order(self):
        for (u, v), runs in self.town.runs.items():
            self.assertEqual(runs, sorted(runs))
            self.assertTrue(all(start < arrival for start, arrival, _ in runs))
            for day in range(7):
                departures = [start for start, _, days in runs if days[-1 - day] == '1']
                self.assertTrue(departures, (u, v, day))
                if day < 5:
                    # The earliest-arrival check starts at 08:20 on Monday: it needs later runs.
                    self.assertLessEqual(min(departures), 7 * 3600)
                    self.assertGreaterEqual(max(departures), 22 * 3600)

    def test_every_place_reaches_every_other(self):
        out = {}
        for u, v, _, _ in self.town.edges:
            out.setdefault(u, []).append(v)
            out.setdefault(v, [])
        for start in (self.home, self.work):
            seen, todo = set([start]), [start]
            while todo:
                for v in out[todo.pop()]:
                    if v not in seen:
                        seen.add(v)
                        todo.append(v)
            self.assertEqual(seen, set(range(len(self.town.names))))
        self.assertEqual((self.town.names[self.home], self.town.names[self.work]), ('Home', 'Office Park'))


def example_lines(test, name):
    """The lines that examples/name prints, having checked that it succeeds and writes no error."""
    process = subprocess.Popen([sys.executable, os.path.join(ROOT, 'examples', name)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    out, err = process.communicate()
    test.assertEqual((process.returncode, err), (0, b''))
    return out.decode('utf-8').splitlines()


class AccessibilityExampleTest(unittest.TestCase):
    def test_the_example_prints_the_networks_counts_and_journeys(self):
        import vialto.gtfs
        lines = example_lines(self, 'accessibility.py')
        town = os.path.join(ROOT, 'tests', 'data', 'gtfs', 'town')
        with vialto.quiet():
            net = vialto.gtfs.load(town, '2026-03-02', walk_within=400)
        places = net.places()
        within = net.accessibility(places, places, (1800, 2700), 25200, 32400, 0)
        self.assertEqual([tuple(int(x) for x in line.split()[-2:]) for line in lines[2:2 + len(places)]],
                         list(zip(within[0], within[1])))
        journeys = net.journeys('UNI', 'AIR', 25200, 32400, 0)
        self.assertTrue(journeys)
        self.assertEqual(lines[2 + len(places)], '%d journey%s from University to Airport leaving in that window:'
                         % (len(journeys), '' if len(journeys) == 1 else 's'))
        self.assertEqual(len(lines), 3 + len(places) + len(journeys))


class DoorToDoorExampleTest(unittest.TestCase):
    def test_the_example_prints_the_routes_of_each_mode_between_the_two_points(self):
        import vialto.gtfs
        import vialto.osm
        lines = example_lines(self, 'door_to_door.py')
        data = os.path.join(ROOT, 'tests', 'data')
        streets_file, heights = os.path.join(data, 'osm', 'town.osm.gz'), os.path.join(data, 'osm', 'town_heights.asc.gz')
        start, end, time = (48.8405, 2.3405), (48.866, 2.372), 27000
        with vialto.quiet():
            walking = vialto.osm.load(streets_file, 'walk', elevation=heights, hills=True)
            net = vialto.gtfs.load(os.path.join(data, 'gtfs', 'town'), '2026-03-02', walk_within=600, streets=walking,
                                   door_to_door=True)
            transit = vialto.martins(net.node_of(start), net.end_of(end), net.graph, time, 0, vialto.mode_change)
        self.assertTrue(any(leg.kind == 'ride' for p in transit for leg in net.itinerary(p, time, 0)))
        self.assertEqual(len(lines), 4 + len(transit))
        self.assertEqual([line.split()[:2] for line in lines[2:2 + len(transit)]],
                         [[vialto.report.format_duration(p.cost[0]), '%d' % p.cost[1]] for p in transit])
        with vialto.quiet():
            bike = vialto.osm.load(streets_file, 'bike', elevation=heights)
            paths = vialto.martins(bike.nearest(*start), bike.nearest(*end), bike.graph, time, 0, vialto.elevation)
            car = vialto.osm.load(streets_file, 'car')
            fastest_car = min(vialto.martins(car.nearest(*start), car.nearest(*end), car.graph, time, 0, vialto.dist,
                                             vialto.co2), key=lambda p: p.cost[0])
        # The hill on the way: the fastest ride climbs it, the flattest goes round, and others lie between.
        fastest, flattest = min(paths, key=lambda p: p.cost[0]), min(paths, key=lambda p: (p.cost[1], p.cost[0]))
        self.assertGreater(fastest.cost[1], flattest.cost[1] + 20)
        self.assertGreater(len(paths), 2)
        km = lambda p: sum(leg.distance for leg in bike.itinerary(p, time)) / 1000  # noqa: E731
        duration = vialto.report.format_duration
        self.assertEqual(lines[-2], 'By bike: %s, %.1f km, %.0f m of climb; the flattest of %d routes by time and '
                                    'climb: %s, %.1f km, %.0f m' % (duration(fastest.cost[0]), km(fastest),
                                                                    fastest.cost[1], len(paths),
                                                                    duration(flattest.cost[0]), km(flattest),
                                                                    flattest.cost[1]))
        self.assertEqual(lines[-1], 'By car: %s, %.1f km, %.0f g CO2' % (duration(fastest_car.cost[0]),
                                                                      fastest_car.cost[1] / 1000, fastest_car.cost[2]))


class ReadmeExampleTest(unittest.TestCase):
    def test_the_first_script_prints_what_the_readme_says(self):
        with open(os.path.join(ROOT, 'README.md')) as f:
            script = re.search(r'```python\n(.*?)```', f.read(), re.S).group(1)
        process = subprocess.Popen([sys.executable, '-c', script], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate()
        self.assertEqual((process.returncode, err), (0, b''))
        self.assertEqual(out.decode('utf-8').splitlines(), [
            'Running martins from 0 to 2. Total nodes: 3, total edges: 3',
            '17 min, 200 g CO2, nodes [0, 1, 2]',
            '28 min, 0 g CO2, nodes [0, 2]'])


if __name__ == '__main__':
    unittest.main()
