"""The command-line router `python -m vialto route`: bad input and a good run on a small graph file."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import vialto

from helpers import assert_bad_input, per_python


def run(*args):
    """(exit status, standard output, standard error) of `python -m vialto` with args."""
    process = subprocess.Popen([sys.executable, '-m', 'vialto'] + list(args),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    return process.returncode, out.decode('utf-8'), err.decode('utf-8')


class VersionTest(unittest.TestCase):

    def test_the_version_goes_to_standard_output_under_both_interpreters(self):
        self.assertEqual(run('--version'), (0, 'vialto %s (Python %d.%d)\n' % ((vialto.__version__,) +
                                                                              tuple(sys.version_info[:2])), ''))
        self.assertTrue(re.match(r'[0-9]+\.[0-9]+(\.[0-9]+)?\Z', vialto.__version__), vialto.__version__)


class RouterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        # 0 -> 1 on foot (15 min, no CO2), or by car through 2 (3 min, 200 g), or by a bus 0 -> 3 -> 1
        # (5 min, 40 g) that leaves at 08:05 on day 0 only and at 08:20 on days 0 and 1. Node 4 has
        # no edges.
        g = vialto.Graph(5)
        g.add_edge(0, 1, vialto.Edge(distance=700.0, duration=vialto.Duration(900)))
        g.add_edge(0, 2, vialto.Edge(distance=900.0, co2=150.0, duration=vialto.Duration(120)))
        g.add_edge(2, 1, vialto.Edge(distance=300.0, co2=50.0, duration=vialto.Duration(60)))
        g.add_edge(0, 3, vialto.Edge(distance=500.0, co2=30.0, duration=vialto.Duration()))
        g.public_transport_edge(0, 3, 29100, 29340, '01')
        g.public_transport_edge(0, 3, 30000, 30240, '11')
        g.add_edge(3, 1, vialto.Edge(distance=200.0, co2=10.0, duration=vialto.Duration(60)))
        cls.graph = os.path.join(cls.dir, 'small.graph')
        g.save(cls.graph)
        cls.damaged = os.path.join(cls.dir, 'damaged.graph')
        with open(cls.damaged, 'w') as f:
            f.write('not a graph file\n')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def route(self, *args):
        return run('route', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '0', *args)

    def table_rows(self, out):
        return [line.split() for line in out.splitlines() if re.match(r'^\s+\d+\s+\d+:\d\d\s', line)]

    def test_bad_input_gives_one_line_and_status_2(self):
        base = ['--from', '0', '--to', '1', '--at', '08:00', '--day', '0']
        cases = [
            (['route', os.path.join(self.dir, 'missing.graph')] + base, 'missing.graph not found'),
            (['route', self.damaged] + base, 'cannot load graph file %s' % self.damaged),
            (['route', self.graph] + base + ['--objective', 'speed'], "invalid choice: 'speed'"),
            (['route', self.graph, '--from', '0', '--to', '99', '--at', '08:00', '--day', '0'],
             '--to 99: no such node'),
            (['route', self.graph, '--from', '5', '--to', '1', '--at', '08:00', '--day', '0'],
             '--from 5: no such node'),
            (['route', self.dir] + base, 'graph file %s is a directory' % self.dir),
            (['route', self.graph, '--from', '-1', '--to', '1', '--at', '08:00', '--day', '0'],
             '--from -1: no such node in %s (nodes 0 to 4)' % self.graph),
            (['route', self.graph, '--from', '0', '--to', str(2 ** 40), '--at', '08:00', '--day', '0'],
             '--to %d: no such node in %s (nodes 0 to 4)' % (2 ** 40, self.graph)),
            (['route', self.graph, '--from', 'x', '--to', '1', '--at', '08:00', '--day', '0'], "invalid node 'x'"),
            (['route', self.graph, '--from', '0', '--to', '1', '--at', '-5', '--day', '0'], "malformed time '-5'"),
            (['route', self.graph, '--from', '0', '--to', '1', '--at', str(2 ** 31), '--day', '0'],
             'time %d out of range' % 2 ** 31),
            (['route', self.graph, '--from', '0', '--to', '1', '--at', '8h00', '--day', '0'], "malformed time '8h00'"),
            (['route', self.graph, '--from', '0', '--to', '1', '--at', '08:61', '--day', '0'], 'out of range'),
            (['route', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '128'], "invalid day '128'"),
            # Python 3's int() and float() alone would read these (as 10, 1000 and 15).
            (['route', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '1_0'], "invalid day '1_0'"),
            (['route', self.graph, '--from', '0', '--to', '1', '--at', '1_000', '--day', '0'], "malformed time '1_000'"),
            (['route', self.graph] + base + ['--objective', 'co2', '--relaxed', '1_5'], "invalid limit '1_5'"),
            (['route', self.graph] + base + ['--objective', 'co2', '--relaxed', '1', '--relaxed', '2'],
             'one limit per --objective (got 2 limits for 1 objective)'),
            (['route', self.graph] + base + ['--relaxed', '1'], '--relaxed needs at least one --objective'),
            (['route', self.graph] + base + ['--objective', 'co2', '--relaxed', 'fast'], "invalid limit 'fast'"),
            (['route', self.graph] + base + ['--objective', 'co2', '--relaxed', 'inf'], "invalid limit 'inf'"),
            (['route', self.graph] + base + ['--objective', 'co2', '--relaxed', '1e40'], "invalid limit '1e40'"),
            (['route', self.graph] + base + ['--objective', 'co2', '--relaxed', 'nan'], "invalid limit 'nan'"),
            (['route', self.graph] + base + ['--objective', 'co2', '--objective', 'dist', '--objective', 'co2'],
             'objective co2 given twice'),
            (['route', self.graph] + base + [x for name in ('co2', 'dist', 'cost', 'elevation')
                                             for x in ('--objective', name)], 'at most three --objective'),
            # argparse words a missing argument differently on Python 3.
            (['route', self.graph, '--to', '1', '--at', '08:00', '--day', '0'],
             per_python('--from is required', 'the following arguments are required: --from')),
            ([], per_python('too few arguments', 'the following arguments are required: COMMAND')),
        ]
        assert_bad_input(self, run, cases)

    def test_help_explains_every_option(self):
        status, out, err = run('route', '--help')
        self.assertEqual((status, err), (0, ''))
        for option in ('GRAPH_FILE', '--from', '--to', '--at', '--day', '--objective', '--relaxed', 'Exit status'):
            self.assertIn(option, out)
        for name in ('dist', 'elevation', 'mode_change', 'cost', 'line_change', 'co2'):
            self.assertIn(name, out)

    def test_routes_print_as_a_table_of_node_sequences(self):
        status, out, err = self.route('--objective', 'co2', '--objective', 'dist')
        self.assertEqual((status, err), (0, ''))
        lines = out.splitlines()
        self.assertEqual(lines[0], '3 routes from node 0 to node 1 leaving at 08:00 on day 0 (martins):')
        header = [line for line in lines if 'duration' in line]
        self.assertEqual(header[0].split(), ['#', 'duration', 'co2', 'dist', 'legs'])
        self.assertEqual(self.table_rows(out), [
            ['1', '0:03', '200', '1200', '0', '>', '2', '>', '1'],
            ['2', '0:10', '40', '700', '0', '>', '3', '>', '1'],
            ['3', '0:15', '0', '700', '0', '>', '1']])

    def test_library_lines_only_with_verbose_on_standard_error(self):
        library = ['Loading graph from file ' + self.graph, '   5 nodes', '   5 edges',
                   'Running martins from 0 to 1. Total nodes: 5, total edges: 5']
        quiet_status, quiet_out, quiet_err = self.route('--objective', 'co2')
        status, out, err = self.route('--objective', 'co2', '--verbose')
        self.assertEqual((status, quiet_status, quiet_err), (0, 0, ''))
        self.assertEqual(err.splitlines(), library)
        self.assertEqual(out, quiet_out)
        self.assertFalse(set(library) & set(out.splitlines()))

    def test_departure_in_plain_seconds(self):
        by_clock = self.route('--objective', 'co2')
        for at in ('28800', '08:00:00'):
            self.assertEqual(run('route', self.graph, '--from', '0', '--to', '1', '--at', at, '--day', '0',
                                 '--objective', 'co2'), by_clock, at)
        self.assertEqual(by_clock[0], 0)

    def test_relaxed_limits_thin_the_set(self):
        # Against the car, the bus saves 160 g for 7 extra minutes (2.6 s/g) and the walk 200 g for 12
        # (3.6 s/g): a limit of 3 s/g keeps the bus but not the walk.
        status, out, err = self.route('--objective', 'co2', '--relaxed', '3')
        self.assertEqual((status, err), (0, ''))
        self.assertIn('(relaxed_martins, limits 3):', out)
        self.assertEqual([row[:3] for row in self.table_rows(out)], [['1', '0:03', '200'], ['2', '0:10', '40']])

    def test_routes_with_nan_costs_print_with_their_itineraries(self):
        # A graph's own distance can be NaN; the table shows it, and the other column keeps its rounding.
        g = vialto.Graph(3)
        g.add_edge(0, 2, vialto.Edge(distance=float('nan'), duration=vialto.Duration(100)))
        g.add_edge(0, 1, vialto.Edge(distance=10.0, co2=-5.0, duration=vialto.Duration(50)))
        g.add_edge(1, 2, vialto.Edge(distance=10.0, co2=-5.0, duration=vialto.Duration(60)))
        path = os.path.join(self.dir, 'nan.graph')
        with vialto.quiet():
            g.save(path)
        status, out, err = run('route', path, '--from', '0', '--to', '2', '--at', '08:00', '--day', '0',
                               '--objective', 'dist', '--objective', 'co2')
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(self.table_rows(out), [['1', '0:02', 'nan', '0', '0', '>', '2'],
                                                ['2', '0:02', '20', '-10', '0', '>', '1', '>', '2']])
        status, out, err = run('route', path, '--from', '0', '--to', '2', '--at', '08:00', '--day', '0',
                               '--objective', 'dist', '--objective', 'co2', '--itinerary')
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(out.splitlines()[-5:], ['Route 1:', '  08:00 0 -> 08:02 2 (constant)', 'Route 2:',
                                                 '  08:00 0 -> 08:01 1 (constant)', '  08:01 1 -> 08:02 2 (constant)'])

    def test_a_day_without_the_early_bus_and_a_node_without_edges(self):
        # On day 1 the next bus (08:20) arrives after the walk, which emits nothing, so the bus drops out.
        status, out, _ = run('route', self.graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '1',
                             '--objective', 'co2')
        self.assertEqual(status, 0)
        self.assertEqual([row[:3] for row in self.table_rows(out)], [['1', '0:03', '200'], ['2', '0:15', '0']])
        status, out, err = run('route', self.graph, '--from', '4', '--to', '1', '--at', '08:00', '--day', '0')
        self.assertEqual((status, err), (1, ''))
        self.assertIn('No route from node 4 to node 1 leaving at 08:00 on day 0.', out)


if __name__ == '__main__':
    unittest.main()
