"""The engine's command-line tools: `matrix` and `isochrone`, `route --itinerary`, and their bad input;
the same commands between the stops of a network from import-gtfs."""
import csv
import os
import resource
import signal
import subprocess
import sys
import unittest

import vialto
import vialto.gtfs as gtfs
from vialto.report import format_clock

import test_cli
from helpers import assert_bad_input, per_python
from test_cli import run
from test_gtfs import INF, TOWN, Model, clock


class EngineCommandsTest(unittest.TestCase):
    # The router's graph: 0 -> 1 on foot (15 min), by car through 2 (2 + 1 min), or by a bus 0 -> 3
    # (08:05 to 08:09 on day 0 only, 08:20 to 08:24 on days 0 and 1) and a 1-minute walk 3 -> 1;
    # node 4 has no edges.
    @classmethod
    def setUpClass(cls):
        test_cli.RouterTest.setUpClass.__func__(cls)
        cls.graph_object = vialto.Graph(cls.graph)

    @classmethod
    def tearDownClass(cls):
        test_cli.RouterTest.tearDownClass.__func__(cls)

    def csv_rows(self, text):
        rows = list(csv.reader(text.splitlines()))
        self.assertEqual(rows[0], ['origin', 'destination', 'seconds'])
        return [(int(o), int(d), float(s)) for o, d, s in rows[1:]]

    def test_matrix_csv_holds_every_pair_of_the_threaded_matrix(self):
        for nodes, origins, more in (('0,2', [0, 2], []), ('0-2', [0, 1, 2], ['--threads', '1']),
                                     ('all', [0, 1, 2, 3, 4], ['--threads', '3'])):
            status, out, err = run('matrix', self.graph, '--from', nodes, '--to', '1,3,4', '--at', '08:00',
                                   '--day', '0', *more)
            self.assertEqual((status, err), (0, ''))
            rows = vialto.travel_time_matrix(self.graph_object, origins, [1, 3, 4], 28800, 0)
            self.assertEqual(self.csv_rows(out),
                             [(o, d, rows[i][j]) for i, o in enumerate(origins) for j, d in enumerate([1, 3, 4])])
        # Known by hand: the car from 2 to 1 in a minute; nothing leads from 2 to 3.
        self.assertIn((2, 1, 60.0), self.csv_rows(out))
        self.assertIn((2, 3, float('inf')), self.csv_rows(out))
        self.assertIn((4, 1, float('inf')), self.csv_rows(out))

    def test_a_window_of_departures_gives_percentile_columns(self):
        status, out, err = run('matrix', self.graph, '--from', '0,2', '--to', '1,3', '--at', '08:00', '--until',
                               '08:30', '--every', '5', '--percentile', '0', '--percentile', '50', '--percentile',
                               '100', '--percentile', '12.5', '--day', '0')
        self.assertEqual((status, err), (0, ''))
        rows = list(csv.reader(out.splitlines()))
        self.assertEqual(rows[0], ['origin', 'destination', 'p0', 'p50', 'p100', 'p12.5'])
        matrices = vialto.travel_time_percentiles(self.graph_object, [0, 2], [1, 3], 28800, 28800 + 1800, 0, 300,
                                                  (0, 50, 100, 12.5))
        self.assertEqual([(int(r[0]), int(r[1])) + tuple(float(x) for x in r[2:]) for r in rows[1:]],
                         [(o, d) + tuple(m[i][j] for m in matrices) for i, o in enumerate([0, 2])
                          for j, d in enumerate([1, 3])])
        # By hand, to the bus stop 3: leaving 08:00 to 08:25 every 5 minutes takes 9, 4, 14, 9 and 4 minutes
        # and then misses the last bus.
        self.assertEqual(rows[2][1:], ['3', '240', '540', 'inf', '240'])
        status, out, err = run('matrix', self.graph, '--from', '0', '--to', '3', '--at', '08:00', '--until', '08:30',
                               '--day', '0')  # every minute, the median
        self.assertEqual((status, out.splitlines()[0]), (0, 'origin,destination,p50'))

    def test_accessibility_counts_or_weighs_the_destinations_within_each_limit(self):
        window = ['--at', '08:00', '--until', '08:30', '--every', '5', '--day', '0', '--within', '5', '--within', '10']
        status, out, err = run('accessibility', self.graph, '--from', '0,2', '--to', '1,3', *window)
        self.assertEqual((status, err), (0, ''))
        sums = vialto.accessibility(self.graph_object, [0, 2], [1, 3], (300, 600), 28800, 30600, 0, 300)
        self.assertEqual(out.splitlines(), ['origin,within5,within10'] +
                         ['%d,%.10g,%.10g' % (o, sums[0][i], sums[1][i]) for i, o in enumerate([0, 2])])
        # By hand: from 0 the car reaches 1 in 3 minutes; the bus stop 3 takes 9 minutes at the median.
        self.assertEqual(out.splitlines()[1], '0,1,2')
        weights = os.path.join(self.dir, 'weights.csv')
        with open(weights, 'w') as f:
            f.write('node,jobs\n3,2.5\n')
        status, out, err = run('accessibility', self.graph, '--from', '0', '--to', '1,3', '--weights', weights, *window)
        self.assertEqual((status, out.splitlines()[1]), (0, '0,0,2.5'))
        # A destination listed twice weighs twice, as it counts twice without weights.
        for more, line in (([], '0,0,2'), (['--weights', weights], '0,0,5')):
            status, out, err = run('accessibility', self.graph, '--from', '0', '--to', '3,3', *(window + more))
            self.assertEqual((status, out.splitlines()[1]), (0, line))
        bad = []
        for name, text, words in (('unknown', 'node,jobs\n4,1\n', "line 2: '4' is not one of the destinations (--to)"),
                                  ('twice', 'node,jobs\n3,1\n3,2\n', "line 3: '3' repeats an earlier line"),
                                  ('nan', 'node,jobs\n3,nan\n', "line 2: weight 'nan' is not a finite number"),
                                  ('short', 'node,jobs\n3\n', 'line 2: expected destination,weight')):
            path = os.path.join(self.dir, name + '.csv')
            with open(path, 'w') as f:
                f.write(text)
            bad.append((['accessibility', self.graph, '--from', '0', '--to', '1,3', '--weights', path] + window,
                        path + ' ' + words))
        bad.append((['accessibility', self.graph, '--from', '0', '--to', '1', '--weights',
                     os.path.join(self.dir, 'none.csv')] + window, 'cannot read %s: No such file or directory'
                    % os.path.join(self.dir, 'none.csv')))
        bad.append((['accessibility', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '0',
                     '--within', '5'], 'accessibility needs --until'))
        bad.append((['accessibility', self.graph, '--from', '0', '--to', '1', '--percentile', '5', '--percentile',
                     '9'] + window, 'accessibility takes one --percentile, not 2'))
        assert_bad_input(self, run, bad)

    def test_matrix_to_a_file(self):
        target = os.path.join(self.dir, 'out.csv')
        status, out, err = run('matrix', self.graph, '--from', '0', '--to', '1', '--at', '08:20', '--day', '1',
                               '-o', target)  # the car is fastest
        self.assertEqual((status, out, err), (0, '', ''))
        with open(target) as f:
            self.assertEqual(self.csv_rows(f.read()), [(0, 1, 180.0)])

    def test_isochrone_lists_nodes_by_travel_time(self):
        status, out, err = run('isochrone', self.graph, '--from', '0', '--at', '08:00', '--day', '0',
                               '--within', '8.5')
        self.assertEqual((status, err), (0, ''))
        # By car to 2 by 08:02 and on to 1 by 08:03; the bus reaches 3 at 08:09, half a minute too late.
        self.assertIn('3 nodes within 8.5 minutes of node 0 leaving at 08:00 on day 0:', out)
        listed = [line.split() for line in out.splitlines()[1:]]
        self.assertEqual(listed, [['0', '0:00'], ['2', '0:02'], ['1', '0:03']])

    def test_an_isochrone_over_a_window_lists_the_nodes_by_their_percentile(self):
        # To the bus stop 3, leaving 08:00 to 08:25 every 5 minutes: 9, 4, 14, 9 and 4 minutes, then no bus.
        # The median of the six is 9 minutes; 70 % of them need 14.
        window = ['--from', '0', '--at', '08:00', '--until', '08:30', '--every', '5', '--day', '0', '--within', '9']
        for more, first, listed in (
                ([], '4 nodes within 9 minutes of node 0, percentile 50 of the departures from 08:00 to 08:30 every '
                     '5 minutes on day 0:', [['0', '0:00'], ['2', '0:02'], ['1', '0:03'], ['3', '0:09']]),
                (['--percentile', '70'], '3 nodes within 9 minutes of node 0, percentile 70 of the departures from '
                                         '08:00 to 08:30 every 5 minutes on day 0:',
                 [['0', '0:00'], ['2', '0:02'], ['1', '0:03']])):
            status, out, err = run('isochrone', self.graph, *(window + more))
            self.assertEqual((status, err), (0, ''))
            self.assertEqual(out.splitlines()[0], first)
            self.assertEqual([line.split() for line in out.splitlines()[1:]], listed)

    def test_journeys_list_the_bus_runs_that_beat_the_car(self):
        status, out, err = run('journeys', self.graph, '--from', '0', '--to', '3', '--at', '08:00', '--until',
                               '09:00', '--day', '0', '--itinerary')
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(out.splitlines(), [
            '2 journeys from node 0 to node 3 leaving from 08:00 to 09:00 on day 0:',
            '  08:05  08:09    0:04  0 > 3',
            '  08:20  08:24    0:04  0 > 3',
            'Journey 1:', '  08:05 0 -> 08:09 3 (run 0)',
            'Journey 2:', '  08:20 0 -> 08:24 3 (run 1)'])
        # To 1 the car takes 3 minutes at any time: no bus journey beats it.
        status, out, err = run('journeys', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--until',
                               '09:00', '--day', '0')
        self.assertEqual((status, out, err), (1, 'No journey from node 0 to node 1 leaving from 08:00 to 09:00 on day 0 '
                                                 'that rides a timetabled run and arrives before constant edges alone '
                                                 'would.\n', ''))
        overtaking = os.path.join(self.dir, 'overtaking.graph')
        g = vialto.Graph(2)
        g.public_transport_edge(0, 1, 0, 500, '1')
        g.public_transport_edge(0, 1, 60, 120, '1')
        g.save(overtaking)
        assert_bad_input(self, run, [
            (['journeys', overtaking, '--from', '0', '--to', '1', '--at', '0', '--until', '600', '--day', '0'],
             'an arrival profile needs timetables whose runs on day 0 neither overtake one another nor arrive before '
             'they leave; those of edge 0 -> 1 do'),
            (['journeys', self.graph, '--from', '0', '--to', '9', '--at', '08:00', '--until', '09:00', '--day', '0'],
             '--to 9: no such node'),
            (['journeys', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--until', '07:00', '--day', '0'],
             '--until 07:00 is not after --at 08:00'),
            (['journeys', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '0'],
             per_python('--until is required', 'the following arguments are required: --until')),
        ])

    def test_route_itinerary_prints_the_legs_with_clock_times(self):
        status, out, err = run('route', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '0',
                               '--objective', 'co2', '--itinerary')
        self.assertEqual((status, err), (0, ''))
        lines = out.splitlines()
        start = lines.index('Route 1:')
        self.assertEqual(lines[start:], ['Route 1:',
                                         '  08:00 0 -> 08:02 2 (constant)',
                                         '  08:02 2 -> 08:03 1 (constant)',
                                         'Route 2:',
                                         '  08:05 0 -> 08:09 3 (run 0, wait 0:05)',
                                         '  08:09 3 -> 08:10 1 (constant)',
                                         'Route 3:',
                                         '  08:00 0 -> 08:15 1 (constant)'])

    def test_bad_input_gives_one_line_and_status_2(self):
        when = ['--at', '08:00', '--day', '0']
        cases = [
            (['matrix', self.graph, '--from', '0', '--to', '9'] + when, '--to 9: no such node'),
            (['matrix', self.graph, '--from', '0,x', '--to', '1'] + when, "invalid node 'x'"),
            (['matrix', self.graph, '--from', '3-1', '--to', '1'] + when, 'the first node is above the last'),
            # Checked before the range is spelled out, which would take gigabytes.
            (['matrix', self.graph, '--from', '1,2-2147483647', '--to', '1'] + when,
             '--from 5: no such node (the graph has 5 nodes)'),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--threads', '0'] + when, "invalid thread count '0'"),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--threads', '1_0'] + when, "invalid thread count '1_0'"),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '200'], "invalid day '200'"),
            (['matrix', os.path.join(self.dir, 'none'), '--from', '0', '--to', '1'] + when, 'not found'),
            (['matrix', self.graph, '--to', '1'] + when,
             per_python('--from is required', 'the following arguments are required: --from')),
            (['isochrone', self.graph, '--from', '0', '--within', '-5'] + when, "invalid time limit '-5'"),
            (['isochrone', self.graph, '--from', '0', '--within', 'nan'] + when, "invalid time limit 'nan'"),
            (['isochrone', self.graph, '--from', '0', '--within', '1_5'] + when, "invalid time limit '1_5'"),
            (['isochrone', self.graph, '--from', '7', '--within', '5'] + when, '--from 7: no such node'),
            (['isochrone', self.graph, '--from', '0', '--within', '5', '--at', '25h'], "malformed time '25h'"),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--every', '5'] + when,
             '--every and --percentile need --until'),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--percentile', '5'] + when,
             '--every and --percentile need --until'),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--until', '08:00'] + when,
             '--until 08:00 is not after --at 08:00'),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--until', '9:00', '--every', '0'] + when,
             "invalid step '0' (expected minutes, more than 0)"),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--until', '9:00', '--percentile', '101'] + when,
             "invalid percentile '101' (expected 0 to 100)"),
            (['matrix', self.graph, '--from', '0', '--to', '1', '--until', '9:00', '--percentile', 'nan'] + when,
             "invalid percentile 'nan'"),
            (['isochrone', self.graph, '--from', '0', '--within', '5', '--every', '5'] + when,
             '--every and --percentile need --until'),
            (['isochrone', self.graph, '--from', '0', '--within', '5', '--until', '9:00', '--percentile', '5',
              '--percentile', '9'] + when, 'isochrone takes one --percentile, not 2'),
        ]
        assert_bad_input(self, run, cases)

    def test_a_matrix_file_is_whole_or_not_written(self):
        target = os.path.join(self.dir, 'matrix.csv')
        with open(target, 'w') as f:
            f.write('an earlier matrix\n')
        when = ['--at', '08:00', '--day', '0']

        def small_files():  # writes beyond 100 bytes fail, as on a full disk
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
        process = subprocess.Popen([sys.executable, '-m', 'vialto', 'matrix', self.graph, '--from', 'all', '--to',
                                    'all', '-o', target] + when, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=small_files)
        out, err = process.communicate()
        self.assertEqual(process.returncode, 2, err)
        self.assertIn('vialto: error: cannot write %s: ' % target, err.decode('utf-8'))
        with open(target) as f:
            self.assertEqual(f.read(), 'an earlier matrix\n')
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(set(os.listdir(self.dir)) - set(
            n for n in os.listdir(self.dir) if '.tmp' in n)))
        # A device is written in place: a file renamed over it would take its place.
        for device, status, words in (('/dev/full', 2, 'cannot write /dev/full: '), ('/dev/null', 0, '')):
            code, out, err = run('matrix', self.graph, '--from', 'all', '--to', 'all', '-o', device, *when)
            self.assertEqual((code, words in err), (status, True), err)
            self.assertFalse(os.path.isfile(device))
        assert_bad_input(self, run, [(['matrix', self.graph, '--from', '0', '--to', '1', '-o',
                                       os.path.join(self.dir, 'none', 'm.csv')] + when, 'cannot write')])

    def test_a_reader_that_stops_early_ends_the_command_quietly(self):
        # `vialto matrix ... | head -1`: the rest goes nowhere, with the status of a program that SIGPIPE
        # stopped and no traceback.
        process = subprocess.Popen([sys.executable, '-m', 'vialto', 'matrix', self.graph, '--from', 'all', '--to',
                                    'all', '--at', '08:00', '--day', '0'], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, bufsize=0)
        self.assertEqual(process.stdout.readline(), b'origin,destination,seconds\n')
        process.stdout.close()
        err = process.stderr.read()
        process.wait()
        self.assertEqual((process.returncode, err), (141, b''))


class NetworkCommandsTest(unittest.TestCase):
    """matrix and isochrone on a network from import-gtfs: between stops, named by id or name, with
    the journey model's earliest arrivals."""

    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.dir = tempfile.mkdtemp()
        cls.graph = os.path.join(cls.dir, 'town.graph')
        with vialto.quiet():
            gtfs.load(TOWN, '2026-03-02').save(cls.graph)
        cls.model = Model(TOWN)

    @classmethod
    def tearDownClass(cls):
        import shutil
        shutil.rmtree(cls.dir)

    def test_matrix_between_stops_holds_the_models_earliest_arrivals(self):
        for time, day in ((clock(7), 0), (clock(10), 5)):
            status, out, err = run('matrix', self.graph, '--from', 'UNI,Central,ZOO', '--to', 'all', '--at',
                                   str(time), '--day', str(day))
            self.assertEqual((status, err), (0, ''))
            rows = list(csv.reader(out.splitlines()))
            self.assertEqual(rows[0], ['origin', 'destination', 'seconds'])
            with open(os.path.join(TOWN, 'stops.txt')) as f:
                places = [s['stop_id'] for s in csv.DictReader(f) if s['location_type'] in ('', '0', '1')]
            expected = []
            for origin in ('UNI', 'CEN', 'ZOO'):
                earliest = self.model.earliest(origin, time, day)
                expected += [[origin, p, '%.10g' % (earliest[p] - time) if p in earliest else 'inf'] for p in places]
            self.assertEqual(rows[1:], expected)
            self.assertTrue(any(r[2] != 'inf' for r in rows[1:]) and any(r[2] == 'inf' for r in rows[1:]))

    def test_a_window_between_stops_holds_percentiles_of_the_models_earliest_arrivals(self):
        status, out, err = run('matrix', self.graph, '--from', 'UNI,ZOO', '--to', 'all', '--at', '07:00', '--until',
                               '07:40', '--every', '10', '--percentile', '50', '--percentile', '100', '--day', '0')
        self.assertEqual((status, err), (0, ''))
        rows = list(csv.reader(out.splitlines()))
        self.assertEqual(rows[0], ['origin', 'destination', 'p50', 'p100'])
        departures = [clock(7) + 600 * k for k in range(4)]
        expected = []
        for origin in ('UNI', 'ZOO'):
            earliest = [self.model.earliest(origin, t, 0) for t in departures]
            for place in [r[1] for r in rows[1:] if r[0] == 'UNI']:
                times = sorted(e[place] - t if place in e else float('inf') for e, t in zip(earliest, departures))
                expected.append([origin, place] + ['%.10g' % times[k] if times[k] < float('inf') else 'inf'
                                                   for k in (1, 3)])
        self.assertEqual(rows[1:], expected)
        self.assertTrue(any(r[2] != r[3] for r in rows[1:]))

    def test_accessibility_between_stops_weighs_them_by_id(self):
        weights = os.path.join(self.dir, 'jobs.csv')
        with open(weights, 'w') as f:
            f.write('stop_id,jobs\nAIR,1000\nCEN,250.5\nPRK,40\n')
        status, out, err = run('accessibility', self.graph, '--from', 'all', '--to', 'all', '--at', '07:00', '--until',
                               '08:00', '--every', '10', '--day', '0', '--within', '30', '--within', '60',
                               '--weights', weights)
        self.assertEqual((status, err), (0, ''))
        rows = list(csv.reader(out.splitlines()))
        with vialto.quiet():
            net = gtfs.open(self.graph)
        places = [net.stops[i].id for i in net._places]
        jobs = [{'AIR': 1000, 'CEN': 250.5, 'PRK': 40}.get(p, 0) for p in places]
        sums = net.accessibility(places, places, (1800, 3600), clock(7), clock(8), 0, 600, 50, jobs)
        self.assertEqual(rows, [['origin', 'within30', 'within60']] +
                         [[p, '%.10g' % sums[0][i], '%.10g' % sums[1][i]] for i, p in enumerate(places)])
        self.assertTrue(any(float(r[2]) > float(r[1]) for r in rows[1:]))

    def test_isochrone_lists_the_stops_reached_in_time(self):
        status, out, err = run('isochrone', self.graph, '--from', 'University', '--at', '07:00', '--day', '0',
                               '--within', '20')
        self.assertEqual((status, err), (0, ''))
        lines = out.splitlines()
        earliest = self.model.earliest('UNI', clock(7), 0)
        within = sorted((earliest[p] - clock(7), p) for p in earliest if earliest[p] - clock(7) <= 20 * 60)
        self.assertEqual(lines[0], '%d stops within 20 minutes of University (UNI) leaving at 07:00 on day 0:'
                         % len(within))
        self.assertEqual([line.split()[-1].strip('()') for line in lines[1:]], [p for _, p in within])
        self.assertEqual(lines[1].split()[0], '%d:%02d' % divmod(int(within[0][0]) // 60, 60))
        with vialto.quiet():
            net = gtfs.open(self.graph)
        self.assertEqual(net.isochrone('UNI', clock(7), 0, 20 * 60), [(p, t) for t, p in within])

    def test_an_isochrone_over_a_window_lists_the_stops_by_their_percentile(self):
        status, out, err = run('isochrone', self.graph, '--from', 'University', '--at', '07:00', '--until', '07:40',
                               '--every', '10', '--day', '0', '--within', '30')
        self.assertEqual((status, err), (0, ''))
        lines = out.splitlines()
        departures = [clock(7) + 600 * k for k in range(4)]
        earliest = [self.model.earliest('UNI', t, 0) for t in departures]
        median = {}
        for place in set(p for e in earliest for p in e):
            median[place] = sorted(e[place] - t if place in e else float('inf') for e, t in zip(earliest, departures))[1]
        within = sorted(median[p] for p in median if median[p] <= 30 * 60)
        self.assertEqual(lines[0], '%d stops within 30 minutes of University (UNI), percentile 50 of the departures '
                                   'from 07:00 to 07:40 every 10 minutes on day 0:' % len(within))
        self.assertEqual([median[line.split()[-1].strip('()')] for line in lines[1:]], within)
        self.assertGreater(len(within), 1)
        with vialto.quiet():
            net = gtfs.open(self.graph)
        self.assertEqual([median[stop] for stop, seconds in net.isochrone('UNI', clock(7), 0, 30 * 60, clock(7, 40), 600)],
                         within)

    def test_journeys_between_stops_are_the_models_latest_departures_of_each_arrival(self):
        with vialto.quiet():
            net = gtfs.open(self.graph)
        checked = 0
        for origin, target, day in (('UNI', 'Central', 0), ('University', 'PRK', 0), ('CEN', 'AIR', 0),
                                    ('ZOO', 'CEN', 5), ('HBR', 'UNI', 0)):
            origin_id, target_id = net.find(origin), net.find(target)
            # Every minute of the window, latest first (the town's times are whole minutes). A journey
            # that the end of the window still catches leaves after it.
            expected, best = [], self.model.earliest(origin_id, clock(10), day).get(target_id, INF)
            for t in range(clock(10) - 60, clock(6) - 1, -60):
                arrival = self.model.earliest(origin_id, t, day).get(target_id, INF)
                if arrival < best:
                    expected.insert(0, (t, arrival))
                    best = arrival
            journeys = net.journeys(origin_id, target_id, clock(6), clock(10), day)
            self.assertEqual([(legs[0].departure, legs[-1].arrival) for legs in journeys], expected)
            status, out, err = run('journeys', self.graph, '--from', origin, '--to', target, '--at', '06:00',
                                   '--until', '10:00', '--day', str(day), '--itinerary')
            self.assertEqual((status, err), (0 if expected else 1, ''))
            lines = out.splitlines()
            self.assertEqual([tuple(line.split()[:2]) for line in lines[1:1 + len(expected)]],
                             [(format_clock(t), format_clock(a)) for t, a in expected])
            self.assertEqual(lines.count('Journey %d:' % len(expected)), 1 if expected else 0)
            checked += len(expected)
        self.assertGreater(checked, 20)

    def test_unknown_or_too_many_stops(self):
        when = ['--at', '07:00', '--day', '0']
        assert_bad_input(self, run, [
            (['matrix', self.graph, '--from', 'UNI,MARS', '--to', 'all'] + when,
             "--from: no stop or station with the id or name 'MARS'"),
            (['matrix', self.graph, '--from', 'UNI', '--to', '0-5'] + when, "--to: no stop or station"),
            (['isochrone', self.graph, '--from', 'UNI,CEN', '--within', '5'] + when, '--from: one stop or station, not 2'),
            (['isochrone', self.graph, '--from', 'UNI', '--within', '-5'] + when, "invalid time limit '-5'"),
            (['journeys', self.graph, '--from', 'UNI', '--to', 'MARS', '--until', '09:00'] + when,
             "--to: no stop or station with the id or name 'MARS'"),
        ])


if __name__ == '__main__':
    unittest.main()
