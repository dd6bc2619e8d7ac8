"""Ground heights from elevation models (SRTM tiles, ESRI ASCII grids, zipped, gzip-compressed, in
directories) against formulas and hand-worked interpolations, their refusals, and the climbs that they
give the streets of an OSM import and of a network built door to door."""

import array
import gzip
import math
import os
import random
import subprocess
import sys
import unittest
import zipfile

import vialto
import vialto.dem as dem
import vialto.gtfs as gtfs
import vialto.osm as osm
from helpers import FolderTest, Quiet
from test_cli import run as run_cli
from test_osm import TOWN, haversine, osm_xml, write

TOWN_STREETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'osm', 'town.osm.gz')


def write_tile(path, side, height):
    """An SRTM tile of side x side heights, height(row, column) from its north-west corner."""
    values = array.array('h', [height(i, j) for i in range(side) for j in range(side)])
    if sys.byteorder == 'little':
        values.byteswap()
    with open(path, 'wb') as f:
        f.write(values.tobytes() if hasattr(values, 'tobytes') else values.tostring())
    return path


def same_nan(heights):
    """at_many's heights as at() gives them: None for NaN."""
    return [None if h != h else h for h in heights]


def write_grid(path, header, rows):
    with open(path, 'w') as f:
        f.write(''.join('%s %s\n' % kv for kv in header))
        f.write(''.join(' '.join(str(v) for v in row) + '\n' for row in rows))
    return path


class HeightsTest(FolderTest):
    def path(self, name):
        return os.path.join(self.dir, name)

    def test_an_srtm_tile_reads_north_to_south_and_west_to_east_and_interpolates_bilinearly(self):
        # Heights linear in row and column are interpolated exactly; the tile's corner is its name's.
        side = 1201
        for name, south, west in (('N45E006.hgt', 45, 6), ('s23w044.hgt', -23, -44)):
            tile = write_tile(self.path(name), side, lambda i, j: 3 * i - 2 * j + 100)
            heights = dem.Heights(tile)
            rng = random.Random(name)
            for _ in range(200):
                lat, lon = south + rng.random(), west + rng.random()
                i, j = (south + 1 - lat) * (side - 1), (lon - west) * (side - 1)
                self.assertAlmostEqual(heights.at(lat, lon), 3 * i - 2 * j + 100, places=6)
            self.assertEqual((heights.at(south + 1, west), heights.at(south, west + 1)), (100, 3600 - 2400 + 100))
            self.assertEqual((heights.at(south - 0.5, west), heights.at(south + 0.5, west + 1.5)), (None, None))
        self.assertEqual(heights.files, [tile])

    def test_voids_leave_the_other_samples_and_the_first_source_with_a_height_gives_it(self):
        # A 3 x 3 tile (half a degree apart) with a void; where one tile meets another, or a grid covers
        # it too, the first source given that has a height there gives it.
        values = {(0, 0): 10, (0, 1): 20, (0, 2): 30, (1, 0): 40, (1, 1): -32768, (1, 2): 60,
                  (2, 0): 70, (2, 1): 80, (2, 2): 90}
        tile = write_tile(self.path('N10E020.hgt'), 3, lambda i, j: values[i, j])
        west = write_tile(self.path('N10E019.hgt'), 3, lambda i, j: 1000)
        grid = write_grid(self.path('over.asc'), [('ncols', 2), ('nrows', 2), ('xllcorner', 20), ('yllcorner', 10),
                                                  ('cellsize', 0.5)], [[5, 5], [5, 5]])
        heights = dem.Heights([tile, west, grid])
        cases = [
            ((10.75, 20.25), (10 + 20 + 40) / 3.0),   # the void's weight left out, the rest evened
            ((10.5, 20.5), 5),                         # the void alone: the grid under the tile gives it
            ((11.0, 20.0), 10),
            ((10.5, 20.0), 40),                        # the border: the first tile's, not the one west
            ((10.5, 19.75), 1000),
            ((10.25, 20.75), (60 + 80 + 90) / 3.0),
        ]
        for point, expected in cases:
            self.assertAlmostEqual(heights.at(*point), expected, msg=point)
        self.assertEqual(dem.Heights([grid, tile]).at(10.75, 20.25), 5)
        self.assertEqual(dem.Heights(tile).at(10.5, 20.5), None)
        # Many points at once, by the engine's sampler, as at() gives them one by one: on the lattice,
        # its borders and corners, voids, overlaps and off every source.
        rng = random.Random(9)
        points = [(10 + rng.choice([0, 0.25, 0.5, 1, rng.random()]), 19 + rng.choice([0, 0.5, 1, 1.25, 2 * rng.random()]))
                  for _ in range(400)] + [(9.5, 20.0), (11.5, 19.5)]
        for sources in ([tile, west, grid], [grid, tile], [west]):
            heights = dem.Heights(sources)
            self.assertEqual(same_nan(heights.at_many([p[0] for p in points], [p[1] for p in points])),
                             [heights.at(*p) for p in points], sources)
        self.assertEqual(len(dem.Heights(tile).at_many([], [])), 0)
        self.assertRaises(ValueError, heights.at_many, [10.0], [])
        self.assertRaises(ValueError, heights.at_many, [91.0], [0.0])

    def test_ascii_grids_by_corner_or_centre_with_their_voids(self):
        # Centres at longitudes 6.25, 6.75, 7.25 and latitudes 45.75 (first row) and 45.25.
        rows = [[1, 2, 3], [4, 5, -9999]]
        for registration in ('corner', 'center'):
            shift = 0.25 if registration == 'center' else 0
            header = [('NCOLS', 3), ('nrows', 2), ('xll' + registration, 6 + shift), ('yll' + registration, 45 + shift),
                      ('cellsize', 0.5), ('NODATA_value', -9999)]
            heights = dem.Heights(write_grid(self.path('g.asc'), header, rows))
            for point, expected in [((45.25, 6.25), 4), ((45.5, 6.5), 3), ((45.75, 7.25), 3), ((45.6, 6.25), 0.7 * 1 + 0.3 * 4),
                                    ((45.9, 6.0), 1), ((45.25, 7.4), None), ((46.1, 6.0), None),
                                    ((45.5, 7.25), 3)]:
                got = heights.at(*point)
                if expected is None:
                    self.assertIsNone(got, point)
                else:
                    self.assertAlmostEqual(got, expected, msg=(registration, point))
        cells = dem.Heights(write_grid(self.path('dxdy.asc'), [('ncols', 2), ('nrows', 1), ('xllcorner', 0),
                                                               ('yllcorner', 0), ('dx', 2), ('dy', 1)], [[0, 10]]))
        self.assertAlmostEqual(cells.at(0.5, 2.0), 5)

    def test_zipped_gzip_compressed_and_directories_read_the_same_heights(self):
        plain = write_tile(self.path('N01E002.hgt'), 5, lambda i, j: 7 * i + j * j)
        with open(plain, 'rb') as f:
            data = f.read()
        folder = os.path.join(self.dir, 'tiles')
        os.mkdir(folder)
        with zipfile.ZipFile(os.path.join(folder, 'N01E002.SRTMGL1.hgt.zip'), 'w') as z:
            z.writestr('N01E002.hgt', data)
        with gzip.open(os.path.join(folder, 'N01E003.hgt.gz'), 'wb') as f:
            f.write(data)
        with open(os.path.join(folder, 'README.txt'), 'w') as f:
            f.write('not heights\n')
        every = dem.Heights(folder)
        self.assertEqual([os.path.basename(p) for p in every.files], ['N01E002.SRTMGL1.hgt.zip', 'N01E003.hgt.gz'])
        one = dem.Heights(plain)
        rng = random.Random(3)
        for _ in range(50):
            lat, lon = 1 + rng.random(), 2 + rng.random()
            self.assertEqual(every.at(lat, lon), one.at(lat, lon))
            self.assertEqual(every.at(lat, lon + 1), one.at(lat, lon))

    def test_refusals_name_the_file(self):
        def tile_of(size):
            def make(path):
                with open(path, 'wb') as f:
                    f.write(b'\0' * size)
            return make

        def text(content):
            def make(path):
                with open(path, 'wb') as f:
                    f.write(content)
            return make

        def zipped(*names):
            def make(path):
                with zipfile.ZipFile(path, 'w') as z:
                    for name in names:
                        z.writestr(name, b'\0' * 8)
            return make
        header = b'ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n'
        cases = [
            ('heights.hgt', tile_of(8), 'named by its south-west corner'),
            ('N91E000.hgt', tile_of(8), 'not the corner of a tile'),
            ('N00E000.hgt', tile_of(10), 'not a square grid'),
            ('N00E000.hgt', tile_of(0), 'not a square grid'),
            ('two.zip', zipped('N00E000.hgt', 'N00E001.hgt'), 'not 2'),
            ('none.zip', zipped('readme.txt'), 'not 0'),
            ('bad.zip', text(b'PK not a zip'), 'not a zip archive'),
            ('heights.png', text(b'\x89PNG'), 'not an elevation file'),
            ('short.tif', text(b'II*\0'), 'not a TIFF file: it ends inside its header'),
            ('g.asc', text(b'ncols 2\nnrows 1\nxllcorner 0\ncellsize 1\n0 0\n'), 'no yllcorner or yllcenter'),
            ('g.asc', text(b'ncols 2.5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n0 0\n'), 'not a grid'),
            ('g.asc', text(b'ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 0\n0 0\n'), 'not a cell'),
            ('g.asc', text(b'ncols two\n'), 'not a number'),
            ('g.asc', text(b'ncols 2 3\n'), 'not a header line'),
            ('g.asc', text(b'ncols 20\nnrows 10\nxllcorner 500000\nyllcorner 5800000\ncellsize 25\n'),
             'not longitude and latitude'),
            ('g.asc', text(header + b'0 1 2\n'), 'holds 3 values, not 1 rows of 2'),
            ('g.asc', text(header + b'0 x\n'), 'not all numbers'),
            ('g.asc', text(header + b'\xe9 1\n'), 'not all numbers'),
            ('g.asc.gz', text(b'\x1f\x8b\x08\0damaged'), 'cannot be read'),
        ]
        for name, make, problem in cases:
            path = self.path(name)
            make(path)
            try:
                dem.Heights(path).at(0.5, 0.5)
            except dem.ElevationError as e:
                self.assertIn(problem, str(e), name)
                self.assertTrue(str(e).startswith(path + ': '), str(e))
            else:
                self.fail('%s (%s) was read' % (name, problem))
            os.remove(path)
        empty = os.path.join(self.dir, 'empty')
        os.mkdir(empty)
        self.assertRaises(dem.ElevationError, dem.Heights, empty)
        self.assertRaises(IOError, dem.Heights, self.path('N00E000.hgt'))
        self.assertRaises(TypeError, dem.Heights, [3])
        self.assertRaises(ValueError, dem.Heights, [])
        heights = dem.Heights(write_tile(self.path('N00E000.hgt'), 2, lambda i, j: 0))
        self.assertRaises(ValueError, heights.at, 91, 0)


def gdal_translate(test, source, target, *options):
    """A GeoTIFF written from source by GDAL's gdal_translate (of the setup's packages)."""
    command = ['gdal_translate', '-q', '-of', 'GTiff'] + list(options) + [source, target]
    try:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError:
        test.fail('the gdal_translate command (Debian package gdal-bin) is missing: run scripts/setup')
    err = process.communicate()[1]
    test.assertEqual(process.returncode, 0, '%s: %s' % (' '.join(command), err))
    return target


class GeoTiffTest(FolderTest):
    # Random heights with voids in an ASCII grid, which GDAL writes as GeoTIFFs of every layout that the
    # reader takes: each gives the grid's heights.
    @classmethod
    def setUpClass(cls):
        super(GeoTiffTest, cls).setUpClass()
        rng = random.Random(4)
        cls.rows, cls.cols = 37, 53
        cls.grid = write_grid(os.path.join(cls.dir, 'g.asc'),
                              [('ncols', cls.cols), ('nrows', cls.rows), ('xllcorner', 6.1), ('yllcorner', 45.2),
                               ('cellsize', 0.01), ('NODATA_value', -9999)],
                              [[-9999 if rng.random() < 0.03 else rng.randint(-300, 3000) for _ in range(cls.cols)]
                               for _ in range(cls.rows)])

    def tif(self, name, *options):
        return gdal_translate(self, self.grid, os.path.join(self.dir, name), '-a_srs', 'EPSG:4326', *options)

    def test_every_layout_gives_the_grid_s_heights(self):
        layouts = [
            ('Int16', 'COMPRESS=LZW', 'PREDICTOR=2', 'TILED=YES', 'BLOCKXSIZE=16', 'BLOCKYSIZE=16'),
            ('Float32', 'COMPRESS=DEFLATE', 'PREDICTOR=3'),
            ('Float64', 'BIGTIFF=YES', 'ENDIANNESS=BIG'),
            ('Int32', 'COMPRESS=DEFLATE', 'PREDICTOR=2', 'ENDIANNESS=BIG', 'TILED=YES', 'BLOCKXSIZE=32',
             'BLOCKYSIZE=16'),
            ('Float32', 'COMPRESS=LZW', 'PREDICTOR=3', 'TILED=YES', 'BLOCKXSIZE=16', 'BLOCKYSIZE=32'),
            ('Int16', 'BLOCKYSIZE=5'),  # strips of five rows, the last of two
        ]
        grid = dem.Heights(self.grid)
        rng = random.Random(7)
        points = [(45.2 + rng.random() * 0.37, 6.1 + rng.random() * 0.53) for _ in range(400)]
        points += [(45.2 + 0.01 * (i + 0.5), 6.1 + 0.01 * (j + 0.5)) for i in range(self.rows) for j in (0, 17, 52)]
        points += [(45.199, 6.2), (45.3, 6.64), (45.57, 6.63)]  # off the grid, and on its corner
        expected = [grid.at(*p) for p in points]
        self.assertTrue(None in expected and len(set(expected)) > 300)
        for k, layout in enumerate(layouts):
            options = ['-ot', layout[0]] + [o for c in layout[1:] for o in ('-co', c)]
            for extra in ([], ['-mo', 'AREA_OR_POINT=Point']):
                heights = dem.Heights(self.tif('layout%d.tif' % k, *(options + extra)))
                got = [heights.at(*p) for p in points]
                self.assertEqual(same_nan(heights.at_many([p[0] for p in points], [p[1] for p in points])), got)
                self.assertEqual([g is None for g in got], [e is None for e in expected], layout)
                for g, e, p in zip(got, expected, points):
                    if e is not None:
                        self.assertAlmostEqual(g, e, places=6, msg=(layout, extra, p))

    def test_refusals_name_the_file(self):
        folder = os.path.join(self.dir, 'refused')
        os.mkdir(folder)
        cases = [
            (['-a_srs', 'EPSG:32632'], 'not longitude and latitude (model type 1)'),
            (['-co', 'COMPRESS=PACKBITS'], 'compression 32773 (PackBits) is not one'),
            (['-co', 'PROFILE=BASELINE'], 'no GeoTIFF keys'),
            (['-b', '1', '-b', '1'], '2 samples a pixel'),
        ]
        for k, (options, message) in enumerate(cases):
            path = gdal_translate(self, self.grid, os.path.join(folder, 'r%d.tif' % k), *(['-a_srs', 'EPSG:4326'] +
                                                                                         options))
            with self.assertRaises(dem.ElevationError) as caught:
                dem.Heights(path)
            self.assertIn(message, str(caught.exception))
            self.assertTrue(str(caught.exception).startswith(path + ': '))
        with open(os.path.join(folder, 'text.tif'), 'w') as f:
            f.write('not a TIFF\n')
        self.assertRaises(dem.ElevationError, dem.Heights, os.path.join(folder, 'text.tif'))

    def test_damaged_files_read_or_give_elevation_errors(self):
        # Bytes of a small tiled, compressed GeoTIFF changed, and the file cut short: every height read,
        # or ElevationError, never another exception.
        path = self.tif('small.tif', '-ot', 'Int16', '-co', 'COMPRESS=LZW', '-co', 'TILED=YES', '-co', 'BLOCKXSIZE=16',
                        '-co', 'BLOCKYSIZE=16', '-srcwin', '0', '0', '20', '20')
        with open(path, 'rb') as f:
            good = bytearray(f.read())
        damaged_path = os.path.join(self.dir, 'damaged.tif')
        points = [(45.57 - 0.01 * i, 6.105 + 0.01 * i) for i in range(20)]
        refused = 0
        variants = [(i, v) for i in range(len(good)) for v in (0x00, 0xff, good[i] ^ 0x01, good[i] ^ 0x80)]
        variants += [(cut, None) for cut in range(0, len(good), 7)]
        for i, value in variants:
            damaged = good[:i] if value is None else good[:i] + bytearray([value]) + good[i + 1:]
            with open(damaged_path, 'wb') as f:
                f.write(damaged)
            try:
                heights = dem.Heights(damaged_path)
                for p in points:
                    heights.at(*p)
            except dem.ElevationError:
                refused += 1
        self.assertGreater(refused, len(good))


class StreetClimbTest(FolderTest):
    # On the tile N45E006, heights rise 1 m a sample northwards (1200 m a degree).
    @classmethod
    def setUpClass(cls):
        super(StreetClimbTest, cls).setUpClass()
        cls.tile = write_tile(os.path.join(cls.dir, 'N45E006.hgt'), 1201, lambda i, j: 1200 - i)

    @staticmethod
    def height(lat):
        return 1200 * (lat - 45)

    def test_each_edge_climbs_the_rises_of_its_stretch_in_its_own_direction(self):
        # 1-2-3 goes north over a crest at 2 and down to 3; 3-4-5 is a bridge whose middle 4 lies over a
        # valley; 6-7 runs off the tile (7 has no height); 8-9 is one way north.
        nodes = {1: (45.100, 6.5), 2: (45.150, 6.5), 3: (45.120, 6.51), 4: (45.000 + 0.0001, 6.52),
                 5: (45.140, 6.53), 6: (45.5, 6.999), 7: (45.5, 7.001), 8: (45.2, 6.6), 9: (45.21, 6.6)}
        ways = [(1, [1, 2, 3], {'highway': 'residential'}),
                (2, [3, 4, 5], {'highway': 'residential', 'bridge': 'viaduct'}),
                (3, [6, 7], {'highway': 'residential'}),
                (4, [8, 9], {'highway': 'residential', 'oneway': 'yes'})]
        path = write(os.path.join(self.dir, 'climbs.osm'), osm_xml(nodes, ways))
        h = dict((k, self.height(lat)) for k, (lat, _) in nodes.items())
        up = lambda a, b: max(0.0, h[b] - h[a])  # noqa: E731
        expected = {(1, 3): up(1, 2) + up(2, 3), (3, 1): up(3, 2) + up(2, 1),
                    (3, 5): up(3, 5), (5, 3): up(5, 3), (6, 7): 0.0, (7, 6): 0.0, (8, 9): up(8, 9)}
        self.assertGreater(min(expected[1, 3], expected[3, 1], expected[3, 5]), 20)
        for mode in ('walk', 'car'):
            if mode == 'walk':
                expected[9, 8] = 0.0  # one way by car only
            else:
                del expected[9, 8]
            streets = osm.load(path, mode, elevation=self.tile)
            plain = osm.load(path, mode)
            found = dict(((streets.osm_id(u), streets.osm_id(v)), e) for u, v, e in streets.graph.edges())
            self.assertEqual(sorted(found), sorted(expected))
            for pair, climb in expected.items():
                self.assertAlmostEqual(found[pair].elevation, climb, places=3, msg=pair)
            self.assertEqual(streets.summary['heights'], 8)
            self.assertEqual(streets.summary['nodes without a height'], 1)
            self.assertEqual(streets.summary['elevation files'], 1)
            # Heights change the climbs alone.
            self.assertEqual([(u, v, e.distance, e.duration(0, 0), e.co2, e.elevation) for u, v, e in plain.graph.edges()],
                             [(u, v, e.distance, e.duration(0, 0), e.co2, 0.0) for u, v, e in streets.graph.edges()])
        # Saved and opened, the climbs stay.
        saved = os.path.join(self.dir, 'climbs.graph')
        with Quiet():
            streets.save(saved)
            again = osm.open(saved)
        self.assertEqual([e.elevation for _, _, e in again.graph.edges()], [e.elevation for _, _, e in streets.graph.edges()])
        self.assertEqual(again.summary, streets.summary)

    def test_walks_with_hills_take_the_time_of_their_slopes_each_way(self):
        # A crest (1-2-3), a bridge rising evenly over a valley (3-4-5), a flat stretch off the tile
        # (6-7) and a cliff steeper than 45 degrees (8-9: 120 m up over some 80 m).
        nodes = {1: (45.100, 6.5), 2: (45.104, 6.5), 3: (45.102, 6.501), 4: (45.0001, 6.502), 5: (45.104, 6.503),
                 6: (45.5, 6.999), 7: (45.5, 7.001), 8: (45.3, 6.6), 9: (45.4, 6.60005)}
        h = dict((k, self.height(lat) if lon < 7 else None) for k, (lat, lon) in nodes.items())
        h[9] = h[8] + 120
        nodes[9] = (45.3 + 0.0007, 6.6)
        ways = [(1, [1, 2, 3], {}), (2, [3, 4, 5], {'bridge': 'yes'}), (3, [6, 7], {}), (4, [8, 9], {})]
        path = write(os.path.join(self.dir, 'hills.osm'),
                     osm_xml(nodes, [(i, refs, dict(tags, highway='footway')) for i, refs, tags in ways]))
        # The cliff's top height as a second source, before the tile.
        cliff = write_grid(os.path.join(self.dir, 'cliff.asc'), [('ncols', 1), ('nrows', 1), ('xllcorner', 6.59995),
                                                                ('yllcorner', 45.30065), ('cellsize', 0.0001)],
                           [[h[9]]])

        def seconds(ids, bridge=False):
            lengths = [haversine(nodes[a], nodes[b]) for a, b in zip(ids, ids[1:])]
            if bridge:
                rises = [(h[ids[-1]] - h[ids[0]]) * length / sum(lengths) for length in lengths]
            else:
                rises = [None if h[a] is None or h[b] is None else h[b] - h[a] for a, b in zip(ids, ids[1:])]
            flat = sum(length * math.exp(3.5 * (abs(max(-1, min(1, (rise or 0) / length)) + 0.05) - 0.05))
                       for length, rise in zip(lengths, rises))
            return int(math.floor(flat / 1.3 + 0.5))
        streets = osm.load(path, 'walk', elevation=[cliff, self.tile], hills=True)
        found = dict(((streets.osm_id(u), streets.osm_id(v)), e.duration(0, 0)) for u, v, e in streets.graph.edges())
        expected = {(1, 3): seconds([1, 2, 3]), (3, 1): seconds([3, 2, 1]), (3, 5): seconds([3, 4, 5], True),
                    (5, 3): seconds([5, 4, 3], True), (6, 7): seconds([6, 7]), (7, 6): seconds([7, 6]),
                    (8, 9): seconds([8, 9]), (9, 8): seconds([9, 8])}
        self.assertEqual(found, expected)
        flat = osm.load(path, 'walk', elevation=self.tile)
        on_the_flat = dict(((flat.osm_id(u), flat.osm_id(v)), e.duration(0, 0)) for u, v, e in flat.graph.edges())
        self.assertEqual(on_the_flat[1, 3], int(math.floor((haversine(nodes[1], nodes[2]) +
                                                              haversine(nodes[2], nodes[3])) / 1.3 + 0.5)))
        self.assertLess(on_the_flat[1, 3], found[1, 3])
        self.assertLess(found[9, 8], found[8, 9])
        self.assertEqual((streets.summary['hills'], 'hills' in flat.summary), (True, False))
        for kwargs, error in ((dict(mode='bike', elevation=self.tile, hills=True), ValueError),
                              (dict(mode='walk', hills=True), ValueError),
                              (dict(mode='walk', elevation=self.tile, hills=1), TypeError)):
            self.assertRaises(error, osm.load, path, **kwargs)

    def test_the_flattest_route_is_one_of_the_pareto_routes_by_climb(self):
        # From 1 to 3: over a hill at 2 (12 m up and down), or round it on the flat, more than twice
        # as far.
        nodes = {1: (45.1, 6.5), 2: (45.11, 6.501), 3: (45.1, 6.502), 4: (45.1, 6.49), 5: (45.1, 6.53)}
        ways = [(1, [1, 2, 3], {'highway': 'residential'}), (2, [1, 4, 5, 3], {'highway': 'residential'})]
        path = write(os.path.join(self.dir, 'hill.osm'), osm_xml(nodes, ways))
        streets = osm.load(path, 'bike', elevation=self.tile)
        seconds = lambda *ids: int(math.floor(sum(haversine(nodes[a], nodes[b]) for a, b in zip(ids, ids[1:]))  # noqa
                                              / osm.BIKE_SPEED + 0.5))
        with Quiet():
            paths = vialto.martins(streets.node_of(1), streets.node_of(3), streets.graph, 0, 0, vialto.elevation)
        routes = sorted((round(p.cost[1], 3), p.cost[0]) for p in paths)
        self.assertEqual(routes, [(0.0, seconds(1, 4, 5, 3)), (12.0, seconds(1, 2, 3))])

    def test_the_command_line_gives_streets_their_climbs_and_routes_by_them(self):
        nodes = {1: (45.1, 6.5), 2: (45.3, 6.5), 3: (45.3, 6.51)}
        path = write(os.path.join(self.dir, 'cli.osm'), osm_xml(nodes, [(1, [1, 2, 3], {'highway': 'residential'})]))
        out_file = os.path.join(self.dir, 'cli.graph')
        status, out, err = run_cli('import-osm', path, '--mode', 'walk', '-o', out_file, '--elevation', self.tile)
        self.assertEqual((status, err), (0, ''))
        self.assertIn("Took the heights of 3 of the ways' 3 nodes from 1 elevation file.\n", out)
        status, out, err = run_cli('route', out_file, '--from', '45.1,6.5', '--to', '45.3,6.51', '--at', '0',
                                   '--day', '0', '--objective', 'elevation')
        self.assertEqual((status, err), (0, ''))
        self.assertIn('elevation', out)
        self.assertIn('240', out)
        status, out, err = run_cli('import-osm', path, '--mode', 'walk', '-o', out_file, '--elevation', self.tile,
                                   '--hills')
        self.assertIn("elevation file. Walks take the time of their slopes.\n", out)
        bad = write(os.path.join(self.dir, 'N00E000.hgt'), u'odd')
        os.remove(out_file)
        for extra, message in ((['--elevation', bad], 'not a square grid'),
                               (['--hills'], '--hills needs --elevation'),
                               (['--hills', '--elevation', self.tile, '--mode', 'car'], 'hills is for walking'),
                               (['--elevation', os.path.join(self.dir, 'none.hgt')], 'not found')):
            status, out, err = run_cli(*(['import-osm', path, '--mode', 'walk', '-o', out_file] + extra))
            self.assertEqual((status, out), (2, ''))
            self.assertIn(message, err)
            self.assertEqual(len(err.strip().splitlines()), 1, err)
            self.assertFalse(os.path.exists(out_file))


class DoorToDoorClimbTest(FolderTest):
    # The town's streets with a grid of heights over them: the network built door to door walks its
    # streets with their climbs.
    @classmethod
    def setUpClass(cls):
        super(DoorToDoorClimbTest, cls).setUpClass()
        with Quiet():
            streets = osm.load(TOWN_STREETS, 'walk')
        lats = [streets.location(i)[0] for i in range(streets.node_count())]
        lons = [streets.location(i)[1] for i in range(streets.node_count())]
        south, west = min(lats) - 0.01, min(lons) - 0.01
        cls.grid = write_grid(os.path.join(cls.dir, 'town.asc'),
                              [('ncols', 40), ('nrows', 40), ('xllcorner', west), ('yllcorner', south),
                               ('cellsize', (max(max(lats) - south, max(lons) - west) + 0.01) / 40)],
                              [[(r * 7 + c * 13) % 50 for c in range(40)] for r in range(40)])

    def test_the_street_layers_carry_the_climbs_of_the_streets(self):
        streets = osm.load(TOWN_STREETS, 'walk', elevation=self.grid)
        self.assertTrue(any(e.elevation > 0 for _, _, e in streets.graph.edges()))
        with Quiet():
            network = gtfs.load(TOWN, '2026-03-02', streets=streets, door_to_door=True)
        climbs = sorted((u, v, e.elevation) for u, v, e in streets.graph.edges())
        base, n = network._street_base, streets.node_count()
        for layer in (0, n):
            got = sorted((u - base - layer, v - base - layer, e.elevation) for u, v, e in network.graph.edges()
                         if base + layer <= u < base + layer + n and base + layer <= v < base + layer + n)
            self.assertEqual(got, climbs)

    def test_import_gtfs_takes_elevation_for_door_to_door_streets_of_an_osm_file_only(self):
        out_file = os.path.join(self.dir, 'town.graph')
        base = ['import-gtfs', TOWN, '--first-day', '2026-03-02', '-o', out_file]
        status, out, err = run_cli(*(base + ['--streets', TOWN_STREETS, '--door-to-door', '--elevation', self.grid,
                                             '--hills']))
        self.assertEqual((status, err), (0, ''))
        self.assertIn('from 1 elevation file. Walks take the time of their slopes.', out)
        saved = os.path.join(self.dir, 'walk.graph')
        self.assertEqual(run_cli('import-osm', TOWN_STREETS, '--mode', 'walk', '-o', saved)[0], 0)
        for extra, message in ((['--streets', TOWN_STREETS, '--walk-within', '300'], 'needs --door-to-door'),
                               (['--streets', saved, '--door-to-door'], 'keep what they were imported with')):
            status, out, err = run_cli(*(base + extra + ['--elevation', self.grid]))
            self.assertEqual((status, out), (2, ''), err)
            self.assertIn(message, err)
        status, out, err = run_cli(*(base + ['--streets', saved, '--door-to-door', '--hills']))
        self.assertEqual((status, out), (2, ''), err)
        self.assertIn('--hills needs --elevation', err)


if __name__ == '__main__':
    unittest.main()
