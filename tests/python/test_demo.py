"""examples/demo.py end to end: the town's file round trip, the two route tables and the picture."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from test_report import render_and_check

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
DEMO = os.path.join(ROOT, 'examples', 'demo.py')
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
