"""The engine's command-line tools: `matrix` and `isochrone`, `route --itinerary`, and their bad input."""
import csv
import os
import unittest

import vialto

import test_cli
from helpers import assert_bad_input, per_python
from test_cli import run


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
        ]
        assert_bad_input(self, run, cases)


if __name__ == '__main__':
    unittest.main()
