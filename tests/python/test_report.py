"""Route tables, clock parsing and the Pareto SVG: the pure-Python parts, tested without _vialto."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import types
import unittest
import xml.etree.ElementTree as ET
import zlib

PACKAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, 'python', 'vialto')

try:
    import vialto  # noqa: F401
except ImportError:
    # Without the compiled module, a bare package object still lets these submodules load, since
    # they need nothing from it.
    _package = types.ModuleType('vialto')
    _package.__path__ = [PACKAGE_DIR]
    sys.modules['vialto'] = _package
from vialto import plot, report  # noqa: E402

SVG = '{http://www.w3.org/2000/svg}'


def find_renderer():
    """Path of rsvg-convert, installing librsvg2-bin with apt-get when it is missing and we are root."""
    for d in os.environ.get('PATH', '').split(os.pathsep) + ['/usr/bin']:
        if os.access(os.path.join(d, 'rsvg-convert'), os.X_OK):
            return os.path.join(d, 'rsvg-convert')
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        with open(os.devnull, 'w') as quiet:
            env = dict(os.environ, DEBIAN_FRONTEND='noninteractive')
            # Test files run in parallel, so one may wait for another's apt-get to let go of the lock.
            wait = ['-o', 'DPkg::Lock::Timeout=300']
            cmd = ['apt-get', 'install', '-y', '--no-install-recommends'] + wait + ['librsvg2-bin']
            if subprocess.call(cmd, stdout=quiet, stderr=quiet, env=env) != 0:
                subprocess.call(['apt-get', 'update'] + wait, stdout=quiet, stderr=quiet, env=env)
                subprocess.call(cmd, stdout=quiet, stderr=quiet, env=env)
        if os.access('/usr/bin/rsvg-convert', os.X_OK):
            return '/usr/bin/rsvg-convert'
    return None


def read_png(path):
    """(width, height, rows of (r, g, b) pixels) of an 8-bit, non-interlaced RGB or RGBA PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, 'unsupported PNG layout %r' % (header,)
    bpp = 3 if colour == 2 else 4
    raw = bytearray(zlib.decompress(b''.join(idat)))
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def render_and_check(test, svg_path):
    """Converts svg_path to PNG and asserts that it shows both marker colours on a white page."""
    renderer = find_renderer()
    if renderer is None:
        test.skipTest('rsvg-convert is missing and librsvg2-bin cannot be installed (not root)')
    png = svg_path[:-4] + '.png'
    # The renderer is not ours: it runs without a sanitizer runtime the tests may have preloaded.
    env = dict((k, v) for k, v in os.environ.items() if k != 'LD_PRELOAD')
    subprocess.check_call([renderer, '-b', 'white', '-o', png, svg_path], env=env)
    width, height, rows = read_png(png)
    test.assertEqual((width, height), (plot.WIDTH, plot.HEIGHT))
    pixels = [p for row in rows for p in row]
    inked = sum(1 for p in pixels if min(p) < 200)
    test.assertGreater(inked, len(pixels) // 100, 'the picture is almost blank')

    def near(colour):
        rgb = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
        return any(all(abs(p[k] - rgb[k]) < 40 for k in range(3)) for p in pixels)
    test.assertTrue(near('#1f5fa8'), 'no ring of the first series drawn')
    test.assertTrue(near('#e0701a'), 'no dot of the second series drawn')


class ClockTest(unittest.TestCase):
    def test_parse_good_times(self):
        for text, seconds in (('08:00', 28800), ('8:05', 29100), ('00:00', 0), ('23:59:59', 86399),
                              ('25:30', 91800), (' 07:15 ', 26100)):
            self.assertEqual(report.parse_clock(text), seconds, text)

    def test_parse_refuses_malformed_or_out_of_range_times(self):
        for text in ('8h00', '08:5', '08:60', '48:00', '', ':30', '-1:00', '08:00:00:00', '123:00', '08:00:5x'):
            with self.assertRaises(ValueError) as caught:
                report.parse_clock(text)
            self.assertIn(repr(text), str(caught.exception))

    def test_durations_and_clocks_round_to_the_minute(self):
        for seconds, duration, clock in ((0, '0:00', '00:00'), (29.9, '0:00', '00:00'), (30, '0:01', '00:01'),
                                         (5400, '1:30', '01:30'), (90000, '25:00', '25:00'),
                                         (28800.4, '8:00', '08:00')):
            self.assertEqual(report.format_duration(seconds), duration)
            self.assertEqual(report.format_clock(seconds), clock)


class TableTest(unittest.TestCase):
    def test_columns_align_and_round_per_column(self):
        lines = report.format_table([[720.0, 816.0, 4.25], [2700.0, 0.0, 12.0]],
                                    ['co2 (g)', 'climb (m)'], ['car A -> B', 'walk A -> B'])
        self.assertEqual(lines, ['#  duration  co2 (g)  climb (m)  legs',
                                 '1      0:12      816        4.2  car A -> B',
                                 '2      0:45        0       12.0  walk A -> B'])

    def test_large_values_print_whole(self):
        lines = report.format_table([[60.0, 4448.5]], ['dist'], ['x'])
        self.assertEqual(lines[1].split()[2], '4448')

    def test_nan_and_infinite_costs_print_as_such_and_leave_the_rounding_to_the_others(self):
        nan, inf = float('nan'), float('inf')
        lines = report.format_table([[60.0, nan, 1.5], [120.0, 2.0, inf], [180.0, 3.0, -inf]], ['dist', 'co2'],
                                    ['a', 'b', 'c'])
        self.assertEqual([line.split()[2:4] for line in lines[1:]], [['nan', '1.5'], ['2', 'inf'], ['3', '-inf']])
        lines = report.format_table([[60.0, nan, 4448.5], [120.0, nan, 2.25]], ['dist', 'co2'], ['a', 'b'])
        self.assertEqual([line.split()[2:4] for line in lines[1:]], [['nan', '4448'], ['nan', '2']])

    def test_header_count_must_match_the_objectives(self):
        with self.assertRaises(ValueError):
            report.format_table([[60.0, 1.0, 2.0]], ['co2'], ['x'])

    def test_objective_names_follow_the_codes(self):
        self.assertEqual([report.objective_code(n) for n in ('dist', 'cost', 'co2')], [0, 3, 5])
        self.assertRaises(ValueError, report.objective_code, 'speed')


class LegsTest(unittest.TestCase):
    names = ['Home', 'Home', 'Mill', 'Mill', 'Office']
    modes = {(0, 1): None, (1, 2): 'bus 1', (2, 3): None, (3, 4): 'walk', (0, 2): 'walk', (2, 4): 'walk'}

    def legs(self, nodes):
        return report.group_legs(nodes, lambda u, v: self.modes[(u, v)], lambda n: self.names[n])

    def test_transfers_split_legs_and_are_not_shown(self):
        self.assertEqual(self.legs([0, 1, 2, 3, 4]), 'bus 1 Home -> Mill, walk Mill -> Office')

    def test_consecutive_edges_of_one_mode_form_one_leg(self):
        self.assertEqual(self.legs([0, 2, 4]), 'walk Home -> Office')

    def test_a_route_without_edges(self):
        self.assertEqual(self.legs([4]), 'stay at Office')
        self.assertEqual(report.node_sequence([0, 3, 7]), '0 > 3 > 7')


class SvgTest(unittest.TestCase):
    strict = [(12.0, 816.0), (20.0, 0.0), (45.0, 0.0)]
    relaxed = [(12.0, 816.0)]

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.text = plot.pareto_svg([('all', self.strict, 'ring'), ('kept', self.relaxed, 'dot')],
                                    'minutes', 'CO2 (g)', 'Home & Office <demo>')

    def circles(self, root, filled):
        return [(float(c.get('cx')), float(c.get('cy'))) for c in root.iter(SVG + 'circle')
                if (c.get('fill') != 'none') == filled]

    def test_markers_sit_inside_the_plot_where_the_points_are(self):
        root = ET.fromstring(self.text)
        rings, dots = self.circles(root, False), self.circles(root, True)
        # One marker per point plus one in the legend.
        self.assertEqual((len(rings), len(dots)), (len(self.strict) + 1, len(self.relaxed) + 1))
        self.assertEqual(rings[0], dots[0], 'a point of both sets is drawn at one place')
        for x, y in rings[:-1] + dots[:-1]:
            self.assertTrue(plot.LEFT <= x <= plot.WIDTH - plot.RIGHT and plot.TOP <= y <= plot.HEIGHT - plot.BOTTOM)
        # Later arrival lies further right; more CO2 lies higher up.
        self.assertLess(rings[0][0], rings[1][0])
        self.assertLess(rings[0][1], rings[1][1])
        self.assertEqual(rings[1][1], rings[2][1])
        self.assertIn('Home &amp; Office &lt;demo&gt;', self.text)

    def test_numbers_of_crowded_points_keep_apart(self):
        points = [(41.7, 0.0), (42.3, 0.0), (44.6, 0.0), (42.6, 18.0)]
        root = ET.fromstring(plot.pareto_svg([('all', points, 'ring')], 'x', 'y', 't'))
        spots = [(float(t.get('x')), float(t.get('y'))) for t in root.iter(SVG + 'text') if t.text.isdigit()
                 and t.get('fill')]
        self.assertEqual(len(spots), len(points))
        for i, a in enumerate(spots):
            for b in spots[i + 1:]:
                self.assertTrue(abs(a[0] - b[0]) >= 9 or abs(a[1] - b[1]) >= 12, (a, b))

    def test_points_without_a_place_are_left_out_and_the_others_keep_their_numbers(self):
        nan, inf = float('nan'), float('inf')
        points = [(12.0, nan), (20.0, 0.0), (inf, 5.0), (45.0, 816.0)]
        root = ET.fromstring(plot.pareto_svg([('all', points, 'ring')], 'x', 'y', 't'))
        self.assertEqual(len(self.circles(root, False)), 2 + 1)
        numbers = [t.text for t in root.iter(SVG + 'text') if t.text.isdigit() and t.get('fill')]
        self.assertEqual(numbers, ['2', '4'])
        ticks = [float(t.text) for t in root.iter(SVG + 'text') if t.get('text-anchor') == 'middle'
                 and t.text.replace('.', '').isdigit()]
        self.assertEqual((min(ticks), max(ticks) >= 45), (0.0, True))
        self.assertIn('<svg', plot.pareto_svg([('all', [(nan, nan)], 'ring')], 'x', 'y', 't'))

    def test_ticks_cover_the_data_in_round_steps(self):
        # Ranges far from 1 either way, and an empty one beside a huge value, once ran into a division
        # by zero or a math domain error: the plot of such points stopped with a traceback.
        for low, high in ((0, 45), (0, 816), (3, 3), (0, 0.37), (0, 1e-30), (-1e30, -1e30), (-3e38, 3e38)):
            ticks = plot.nice_ticks(low, high)
            self.assertLessEqual(ticks[0], low)
            self.assertGreaterEqual(ticks[-1], high)
            steps = [b - a for a, b in zip(ticks, ticks[1:])]
            self.assertTrue(steps[0] > 0 and all(abs(s - steps[0]) <= 1e-9 * steps[0] for s in steps), ticks)
            self.assertTrue(3 <= len(ticks) <= 12, ticks)
            self.assertIn('<svg', plot.pareto_svg([('all', [(high, high)], 'ring')], 'x', 'y', 't'))

    def test_the_picture_renders(self):
        path = os.path.join(self.dir, 'front.svg')
        plot.write_svg(path, self.text)
        render_and_check(self, path)


if __name__ == '__main__':
    unittest.main()
