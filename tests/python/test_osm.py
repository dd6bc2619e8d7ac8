"""OpenStreetMap import: which ways each mode takes and how, the junction graph against hand-measured
lengths, the readers' forms and refusals, saved streets, nearest nodes, walks between GTFS stops along
the streets against a brute-force model, and the command line."""

import bz2
import datetime
import gzip
import heapq
import io
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import array

import vialto
import vialto.gtfs as gtfs
import vialto.osm as osm
import vialto.report
import streets_model
from helpers import FolderTest, Quiet
from test_cli import run as run_cli
from vialto import _engine
from vialto._osm_error import ID_TYPECODE

TOWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'gtfs', 'town')
RADIUS = 6371008.8


def haversine(a, b):
    (lat1, lon1), (lat2, lon2) = a, b
    p1, p2 = math.radians(lat1), math.radians(lat2)
    h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(math.radians(lon2 - lon1) / 2) ** 2
    return 2 * RADIUS * math.asin(min(1.0, math.sqrt(h)))


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def osm_xml(nodes, ways):
    """OSM XML text of nodes {id: (lat, lon)} and ways [(id, [refs], {tags})]."""
    lines = [u"<?xml version='1.0' encoding='UTF-8'?>", u'<osm version="0.6" generator="test">']
    for i in sorted(nodes):
        lines.append(u'  <node id="%d" lat="%.7f" lon="%.7f"/>' % (i, nodes[i][0], nodes[i][1]))
    for way_id, refs, tags in ways:
        lines.append(u'  <way id="%d">' % way_id)
        lines.extend(u'    <nd ref="%d"/>' % r for r in refs)
        lines.extend(u'    <tag k="%s" v="%s"/>' % kv for kv in sorted(tags.items()))
        lines.append(u'  </way>')
    lines.append(u'  <relation id="1"><member type="way" ref="%d" role=""/><tag k="type" v="route"/></relation>'
                 % (ways[0][0] if ways else 0))
    lines.append(u'</osm>')
    return u'\n'.join(lines) + u'\n'


def write(path, text):
    with io.open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    return path


def edges_of(streets):
    """{(osm id, osm id): [Edge]} of the streets' graph."""
    found = {}
    for u, v, e in streets.graph.edges():
        found.setdefault((streets.osm_id(u), streets.osm_id(v)), []).append(e)
    return found


BOTH, FORWARD, BACKWARD, NONE = (True, True), (True, False), (False, True), (False, False)
# tags, (walk, bike, car directions), km/h by car where it drives
WAYS = [
    ({'highway': 'residential'}, (BOTH, BOTH, BOTH), 30),
    ({'highway': 'residential', 'oneway': 'yes'}, (BOTH, FORWARD, FORWARD), 30),
    ({'highway': 'residential', 'oneway': '-1'}, (BOTH, BACKWARD, BACKWARD), 30),
    ({'highway': 'residential', 'oneway': 'yes', 'oneway:bicycle': 'no'}, (BOTH, BOTH, FORWARD), 30),
    ({'highway': 'secondary', 'oneway': 'yes', 'cycleway': 'opposite_lane'}, (BOTH, BOTH, FORWARD), 60),
    ({'highway': 'residential', 'oneway': 'reversible'}, (BOTH, NONE, NONE), None),
    ({'highway': 'footway'}, (BOTH, NONE, NONE), None),
    ({'highway': 'footway', 'bicycle': 'yes'}, (BOTH, BOTH, NONE), None),
    ({'highway': 'footway', 'access': 'yes'}, (BOTH, NONE, NONE), None),
    ({'highway': 'steps'}, (BOTH, NONE, NONE), None),
    ({'highway': 'cycleway'}, (BOTH, BOTH, NONE), None),
    ({'highway': 'track'}, (BOTH, BOTH, NONE), None),
    ({'highway': 'track', 'motor_vehicle': 'yes'}, (BOTH, BOTH, BOTH), 20),
    ({'highway': 'motorway'}, (NONE, NONE, FORWARD), 110),
    ({'highway': 'motorway', 'oneway': 'no'}, (NONE, NONE, BOTH), 110),
    ({'highway': 'trunk'}, (BOTH, BOTH, BOTH), 90),
    ({'highway': 'primary', 'maxspeed': '50'}, (BOTH, BOTH, BOTH), 50),
    ({'highway': 'primary', 'maxspeed': '30 mph'}, (BOTH, BOTH, BOTH), 30 * 1.609344),
    ({'highway': 'primary', 'maxspeed': 'DE:urban'}, (BOTH, BOTH, BOTH), 70),
    ({'highway': 'primary', 'junction': 'roundabout'}, (BOTH, FORWARD, FORWARD), 70),
    ({'highway': 'residential', 'access': 'private'}, (NONE, NONE, NONE), None),
    ({'highway': 'residential', 'access': 'private', 'foot': 'yes'}, (BOTH, NONE, NONE), None),
    ({'highway': 'residential', 'motor_vehicle': 'no'}, (BOTH, BOTH, NONE), None),
    ({'highway': 'residential', 'vehicle': 'no'}, (BOTH, NONE, NONE), None),
    ({'highway': 'residential', 'bicycle': 'no'}, (BOTH, NONE, BOTH), 30),
    ({'highway': 'service', 'access': 'no', 'bicycle': 'designated'}, (NONE, BOTH, NONE), None),
    ({'highway': 'pedestrian', 'area': 'yes'}, (NONE, NONE, NONE), None),
    ({'highway': 'construction'}, (NONE, NONE, NONE), None),
    ({'building': 'yes'}, (NONE, NONE, NONE), None),
]


class StreetsTest(FolderTest):
    def test_each_mode_takes_the_ways_its_tags_allow_in_their_directions_and_speeds(self):
        nodes, ways = {}, []
        for i, (tags, _, _) in enumerate(WAYS):
            nodes[1000 + 2 * i] = (10 + 0.01 * i, 20.0)
            nodes[1001 + 2 * i] = (10 + 0.01 * i, 20.003)
            ways.append((i + 1, [1000 + 2 * i, 1001 + 2 * i], tags))
        path = write(os.path.join(self.dir, 'tags.osm'), osm_xml(nodes, ways))
        for m, mode in enumerate(osm.MODES):
            streets = osm.load(path, mode)
            found = edges_of(streets)
            for i, (tags, directions, kmh) in enumerate(WAYS):
                a, b = 1000 + 2 * i, 1001 + 2 * i
                got = ((a, b) in found, (b, a) in found)
                self.assertEqual(got, directions[m], (mode, tags))
                metres = haversine(nodes[a], nodes[b])
                speed = {'walk': 1.3, 'bike': 4.2}.get(mode) or (kmh or 1) / 3.6
                for e in found.get((a, b), []) + found.get((b, a), []):
                    self.assertAlmostEqual(e.distance, metres, delta=1e-3)
                    self.assertEqual(e.duration(0, 0), int(math.floor(metres / speed + 0.5)), (mode, tags))
                    self.assertAlmostEqual(e.co2, metres * 0.12 if mode == 'car' else 0.0, delta=1e-3)
            self.assertEqual(streets.summary['ways'], sum(1 for _, d, _ in WAYS if d[m] != NONE))

    def test_junctions_compress_the_ways_and_a_clipped_way_is_cut_where_it_leaves_the_file(self):
        # 1-2-3-4-5 along a street; 6-3-7 crosses it at 3; 8-9-(99 missing)-10-11 runs beside; 12-13-12
        # is a loop back to its start, 14 a node no way uses.
        nodes = {1: (50.0, 8.0), 2: (50.0, 8.001), 3: (50.0002, 8.002), 4: (50.0, 8.003), 5: (50.0, 8.004),
                 6: (49.999, 8.002), 7: (50.001, 8.002), 8: (50.01, 8.0), 9: (50.01, 8.001), 10: (50.01, 8.003),
                 11: (50.01, 8.004), 12: (50.02, 8.0), 13: (50.0201, 8.0001), 14: (51.0, 9.0)}
        ways = [(1, [1, 2, 3, 4, 5], {'highway': 'residential', 'name': u'Hauptstra\u00dfe'}),
                (2, [6, 3, 7], {'highway': 'footway', 'ref': 'F1'}),
                (3, [8, 9, 99, 10, 11], {'highway': 'residential'}),
                (4, [12, 13, 12], {'highway': 'residential'})]
        path = write(os.path.join(self.dir, 'junctions.osm'), osm_xml(nodes, ways))
        streets = osm.load(path, 'walk')
        self.assertEqual([streets.osm_id(i) for i in range(streets.node_count())], [1, 3, 5, 6, 7, 8, 9, 10, 11, 12])
        d = lambda *ids: sum(haversine(nodes[a], nodes[b]) for a, b in zip(ids, ids[1:]))  # noqa: E731
        expected = {(1, 3): d(1, 2, 3), (3, 5): d(3, 4, 5), (6, 3): d(6, 3), (3, 7): d(3, 7), (8, 9): d(8, 9),
                    (10, 11): d(10, 11)}
        found = edges_of(streets)
        self.assertEqual(sorted(found), sorted(list(expected) + [(b, a) for a, b in expected]))
        for (a, b), metres in expected.items():
            for pair in ((a, b), (b, a)):
                self.assertEqual(len(found[pair]), 1)
                self.assertAlmostEqual(found[pair][0].distance, metres, delta=1e-3)
        self.assertEqual(streets.summary, {'mode': 'walk', 'ways': 4, 'nodes': 10, 'edges': 12, 'speed': 1.3,
                                           'node references the file does not hold': 1})
        self.assertEqual((streets.speed, osm.load(path, 'bike', speed=5).speed, osm.load(path, 'car').speed),
                         (1.3, 5.0, None))
        self.assertEqual(streets.location(streets.node_of(3)), nodes[3])
        # Itineraries name the streets, one leg per street: 6 > 3 > 1 > 3 > 5 is F1, then the main street
        # there and back and on (the fastest of parallel edges, here the only one).
        route = [streets.node_of(x) for x in (6, 3, 1, 3, 5)]
        seconds = [int(math.floor(m / 1.3 + 0.5)) for m in (d(6, 3), d(3, 2, 1), d(1, 2, 3), d(3, 4, 5))]
        legs = streets.itinerary(route, 100)
        self.assertEqual([(leg.name, leg.source, leg.target, leg.departure, leg.arrival) for leg in legs],
                         [('F1', route[0], route[1], 100, 100 + seconds[0]),
                          (u'Hauptstra\u00dfe', route[1], route[4], 100 + seconds[0], 100 + sum(seconds))])
        self.assertAlmostEqual(legs[1].distance, d(3, 2, 1) + d(1, 2, 3) + d(3, 4, 5), delta=1e-2)
        self.assertEqual(streets.itinerary([route[0]], 5), [])
        self.assertRaises(ValueError, streets.itinerary, [route[0], route[2]], 0)
        self.assertEqual([leg.name for leg in streets.itinerary([streets.node_of(x) for x in (8, 9)], 0)], [None])
        self.assertRaises(KeyError, streets.node_of, 2)
        # By car only the residential streets: the footway's crossing is no junction then.
        car = osm.load(path, 'car')
        self.assertEqual(sorted(edges_of(car))[:2], [(1, 5), (5, 1)])
        self.assertAlmostEqual(edges_of(car)[(1, 5)][0].distance, d(1, 2, 3, 4, 5), delta=1e-3)

    def test_a_box_keeps_the_streets_within_it_cut_where_they_leave_it(self):
        # A street west to east along 1-2-3-4-5 and one north from 3 by 6 to 7; the box ends between 4
        # and 5 and between 6 and 7.
        nodes = {1: (50.0, 8.0), 2: (50.0, 8.001), 3: (50.0, 8.002), 4: (50.0, 8.003), 5: (50.0, 8.004),
                 6: (50.001, 8.002), 7: (50.002, 8.002)}
        ways = [(1, [1, 2, 3, 4, 5], {'highway': 'residential'}), (2, [3, 6, 7], {'highway': 'footway'})]
        path = write(os.path.join(self.dir, 'box.osm'), osm_xml(nodes, ways))
        whole = osm.load(path, 'walk')
        streets = osm.load(path, 'walk', bbox=(49.99, 7.99, 50.0015, 8.0035))
        self.assertEqual([streets.osm_id(i) for i in range(streets.node_count())], [1, 3, 4, 6])
        self.assertEqual(sorted(edges_of(streets)), [(1, 3), (3, 1), (3, 4), (3, 6), (4, 3), (6, 3)])
        self.assertEqual((streets.summary['node references outside the box'], streets.summary['box']),
                         (2, [49.99, 7.99, 50.0015, 8.0035]))
        self.assertNotIn('box', whole.summary)
        # West past east: the box from 8.0025 east round the globe to 8.0005 keeps 4-5 alone (1 is left
        # without a street).
        across = osm.load(path, 'walk', bbox=(49.99, 8.0025, 50.0015, 8.0005))
        self.assertEqual(([across.osm_id(i) for i in range(across.node_count())],
                          across.summary['node references outside the box']), ([4, 5], 4))
        for bbox, error in (((50, 8, 49, 9), ValueError), ((50, 8, 51), ValueError), (5, TypeError),
                            ((50, 8, 51, 8), ValueError), ((50, 'x', 51, 9), TypeError), ((95, 8, 96, 9), ValueError)):
            self.assertRaises(error, osm.load, path, 'walk', bbox=bbox)
        self.assertRaises(osm.OsmError, osm.load, path, 'walk', bbox=(10, 10, 11, 11))

    def test_compressed_xml_and_pbf_give_the_same_graph_file(self):
        nodes = dict((i, (47 + 0.001 * (i % 7), 7 + 0.001 * (i // 7))) for i in range(-20, 29))
        rng = random.Random(5)
        ways = [(k, [rng.choice(sorted(nodes)) for _ in range(rng.randint(2, 5))],
                 {'highway': rng.choice(['residential', 'footway', 'primary']),
                  'name': u'Stra\u00dfe \u1fec\u03cc\u03b4\u03bf\u03c2'})
                for k in range(1, 30)]
        text = osm_xml(nodes, ways).encode('utf-8')
        plain = os.path.join(self.dir, 'same.osm')
        with open(plain, 'wb') as f:
            f.write(text)
        with gzip.open(os.path.join(self.dir, 'same.osm.gz'), 'wb') as f:
            f.write(text)
        with open(os.path.join(self.dir, 'same.osm.bz2'), 'wb') as f:
            f.write(bz2.compress(text))
        names = ['same.osm', 'same.osm.gz', 'same.osm.bz2']
        # The same data as PBF, with dense nodes and without (osmium, of the setup's packages, writes them).
        for fmt, name in (('pbf', 'same.osm.pbf'), ('pbf,pbf_dense_nodes=false', 'same.plain.pbf')):
            try:
                status = subprocess.call(['osmium', 'cat', '--no-progress', '-O', '-f', fmt, plain, '-o',
                                          os.path.join(self.dir, name)])
            except OSError:
                self.fail('the osmium command (Debian package osmium-tool) is missing: run scripts/setup')
            self.assertEqual(status, 0)
            names.append(name)
        files = []
        runs = [(name, False) for name in names] + [(name, True) for name in names if name.endswith('.pbf')]
        for name, twice in runs:  # the PBF files also read twice each, their ways first
            size = osm.TWO_PASSES
            osm.TWO_PASSES = 0 if twice else size
            try:
                streets = osm.load(os.path.join(self.dir, name), 'walk')
            finally:
                osm.TWO_PASSES = size
            target = os.path.join(self.dir, name + '.graph')
            streets.save(target)
            with open(target, 'rb') as f:
                files.append(f.read())
        for run, data in zip(runs, files):
            self.assertEqual(data, files[0], run)
        self.assertEqual(len(files), len(names) + 2)
        # Progress: the file's bytes read, in each pass, then the graph built.
        for name, twice in runs:
            calls = []
            size = osm.TWO_PASSES
            osm.TWO_PASSES = 0 if twice else size
            try:
                osm.load(os.path.join(self.dir, name), 'walk', progress=lambda *call: calls.append(call))
            finally:
                osm.TWO_PASSES = size
            phases = ['reading the ways', 'reading their nodes'] if twice else ['reading the file']
            self.assertEqual([w for i, (_, _, w) in enumerate(calls) if i == 0 or calls[i - 1][2] != w],
                             phases + ['building the graph'], name)
            total = os.path.getsize(os.path.join(self.dir, name))
            for phase in phases:
                done = [d for d, t, w in calls if w == phase]
                self.assertEqual((sorted(done), done[-1], set(t for d, t, w in calls if w == phase)),
                                 (done, total, set([total])), (name, phase))
            self.assertEqual(calls[-2:], [(0, 1, 'building the graph'), (1, 1, 'building the graph')])

    def test_files_and_arguments_that_cannot_be_read_are_refused_with_their_reason(self):
        good = osm_xml({1: (1.0, 1.0), 2: (1.0, 1.001)}, [(1, [1, 2], {'highway': 'footway'})])
        cases = [
            ('missing.osm', None, 'cannot be read'),
            ('text.osm', u'just words\n', 'not an OSM file'),
            ('broken.osm', good[:-30], 'not well-formed XML'),
            ('change.osm', u'<osmChange version="0.6"></osmChange>\n', 'root element is <osmChange>'),
            ('nolat.osm', good.replace(u'lat="1.0000000" ', u'', 1), 'node 1 has no lat'),
            ('badlat.osm', good.replace(u'lat="1.0000000"', u'lat="north"', 1), "malformed lat"),
            ('farlat.osm', good.replace(u'lat="1.0000000"', u'lat="91"', 1), 'out of range'),
            ('bigid.osm', good.replace(u'ref="2"', u'ref="%d"' % 2 ** 63), 'malformed ref'),
            ('nostreets.osm', good.replace(u'footway', u'motorway'), 'holds no street that a walking journey'),
            ('empty.osm', u'', 'not an OSM file'),
            ('encoding.osm', good.replace(u"encoding='UTF-8'", u"encoding='UTF-9'"), 'cannot be decoded'),
            ('entities.osm', good.replace(u'<osm version', u'<!DOCTYPE osm [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;'
                                                          u'&a;&a;">]>\n<osm version'), 'document type declaration'),
        ]
        for name, text, message in cases:
            path = os.path.join(self.dir, name)
            if text is not None:
                write(path, text)
            with self.assertRaises(osm.OsmError) as caught:
                osm.load(path, 'walk')
            self.assertIn(message, str(caught.exception), name)
            self.assertTrue(str(caught.exception).startswith(path + ': '), str(caught.exception))
        path = write(os.path.join(self.dir, 'good.osm'), good)
        with open(os.path.join(self.dir, 'latin.osm'), 'wb') as f:  # bytes that are not UTF-8 in names
            latin = good.encode('utf-8').replace(b'k="highway"', b'k="high\xd2ay"')
            f.write(latin.replace(b'<node id', b'<node \xcad="" id'))
        self.assertRaises(osm.OsmError, osm.load, os.path.join(self.dir, 'latin.osm'), 'walk')
        packed = io.BytesIO()
        with gzip.GzipFile(fileobj=packed, mode='wb') as f:
            f.write(good.encode('utf-8'))
        with open(os.path.join(self.dir, 'bad.gz'), 'wb') as f:
            f.write(packed.getvalue()[:-12])  # cut inside the compressed stream
        self.assertRaises(osm.OsmError, osm.load, os.path.join(self.dir, 'bad.gz'), 'walk')
        for kwargs, error, message in [
                ({'mode': 'train'}, ValueError, "mode 'train' is not one of walk, bike, car"),
                ({'mode': 'car', 'speed': 10}, ValueError, 'speed is for walk and bike'),
                ({'speed': 0}, ValueError, 'more than 0'), ({'speed': float('inf')}, ValueError, 'more than 0'),
                ({'speed': '3'}, TypeError, 'speed must be a number'),
                ({'co2_per_km': -1}, ValueError, '0 or more'), ({'speed': True}, TypeError, 'not bool')]:
            with self.assertRaises(error) as caught:
                osm.load(path, **kwargs)
            self.assertIn(message, str(caught.exception))

    def test_saved_streets_read_back_and_damaged_sidecars_are_refused(self):
        nodes = {1: (-33.9, 151.2), 2: (-33.9, 151.201), 3: (-33.901, 151.201)}
        path = write(os.path.join(self.dir, 'sydney.osm'), osm_xml(nodes, [
            (1, [1, 2, 3], {'highway': 'primary', 'name': 'George Street'}), (2, [3, 1], {'highway': 'primary'})]))
        streets = osm.load(path, 'car', co2_per_km=200)
        target = os.path.join(self.dir, 'sydney.graph')
        streets.save(target)
        with Quiet():
            back = osm.open(target)
        self.assertEqual((back.mode, back.summary, back.node_count()), ('car', streets.summary, 2))
        self.assertEqual([(back.osm_id(i), back.location(i)) for i in range(2)], [(1, nodes[1]), (3, nodes[3])])
        self.assertEqual([(u, v, e.distance, e.co2, e.duration(0, 0)) for u, v, e in back.graph.edges()],
                         [(u, v, e.distance, e.co2, e.duration(0, 0)) for u, v, e in streets.graph.edges()])
        self.assertEqual(back.itinerary([0, 1, 0], 0), streets.itinerary([0, 1, 0], 0))
        if hasattr(os, 'fspath'):  # Python 3 takes path objects, as vialto.gtfs does
            import pathlib
            osm.load(pathlib.Path(path), 'car').save(pathlib.Path(target + '.path'))
            with Quiet():
                self.assertEqual(osm.open(pathlib.Path(target + '.path')).summary, streets.summary)
        with open(osm.sidecar_name(target)) as f:
            data = json.load(f)
        for change, message in [({'format': 'x'}, 'not a streets sidecar'), ({'version': 2}, 'version 2'),
                                ({'edge_names': [0]}, 'street names'), ({'names': [3]}, 'damaged'),
                                ({'lat': [0.0]}, 'damaged'), ({'nodes': [1, 'x']}, 'damaged'),
                                ({'mode': 'boat'}, 'damaged'), ({'nodes': [1, 2, 3], 'lat': [0.0] * 3,
                                                                 'lon': [0.0] * 3}, 'describes 3 nodes')]:
            damaged = dict(data, **change)
            with open(osm.sidecar_name(target), 'w') as f:
                json.dump(damaged, f)
            with Quiet():
                with self.assertRaises(ValueError) as caught:
                    osm.open(target)
            self.assertIn(message, str(caught.exception))

    def test_nearest_is_the_closest_node_as_the_crow_flies(self):
        rng = random.Random(11)
        nodes = {}
        for i in range(1, 400):
            nodes[i] = (rng.uniform(59.9, 60.0), rng.uniform(10.6, 10.9))
        nodes[400], nodes[401] = (89.9999, 0.0), (89.9999, 180.0)  # about the pole
        nodes[402], nodes[403] = (0.0, 179.9999), (0.0, -179.9999)  # across the date line
        ways = [(i, [i, i + 1], {'highway': 'footway'}) for i in range(1, 403)]
        path = write(os.path.join(self.dir, 'oslo.osm'), osm_xml(nodes, ways))
        streets = osm.load(path, 'walk')
        points = [(rng.uniform(59.85, 60.05), rng.uniform(10.5, 11.0)) for _ in range(200)]
        points += [(90.0, 0.0), (89.99995, 90.0), (0.0, 180.0), (0.0, -180.0), (-60.0, -70.0), (59.95, 10.75)]
        for lat, lon in points:
            distances = [haversine((lat, lon), streets.location(i)) for i in range(streets.node_count())]
            node = streets.nearest(lat, lon)
            self.assertAlmostEqual(distances[node], min(distances), delta=1e-6, msg=(lat, lon))
            self.assertAlmostEqual(streets.distance_to(node, lat, lon), min(distances), delta=1e-6)
        for args, error in [((91, 0), ValueError), ((0, 181), ValueError), (('1', 0), TypeError),
                            ((float('nan'), 0), ValueError)]:
            self.assertRaises(error, streets.nearest, *args)
        self.assertRaises(IndexError, streets.location, streets.node_count())
        self.assertRaises(TypeError, streets.osm_id, True)

    def test_distances_from_are_the_shortest_along_the_streets_within_the_limit(self):
        rng = random.Random(3)
        nodes = dict((i, (45 + 0.002 * (i % 10), 9 + 0.002 * (i // 10))) for i in range(100))
        ways = [(k, [rng.randrange(100), rng.randrange(100)],
                 {'highway': 'residential', 'oneway': rng.choice(['yes', 'no'])}) for k in range(1, 160)]
        path = write(os.path.join(self.dir, 'milan.osm'), osm_xml(nodes, ways))
        for mode in ('walk', 'car'):
            streets = osm.load(path, mode)
            n = streets.node_count()
            inf = float('inf')
            # Bellman-Ford over the graph's own edge lengths.
            for source in range(0, n, 7):
                best = [inf] * n
                best[source] = 0.0
                for _ in range(n):
                    for u, v, e in streets.graph.edges():
                        best[v] = min(best[v], best[u] + e.distance)
                for within in (0.0, 300.0, 1e9):
                    got = streets.distances_from(source, within)
                    self.assertEqual(sorted(got), [v for v in range(n) if best[v] <= within])
                    for v, metres in got.items():
                        self.assertAlmostEqual(metres, best[v], delta=1e-6)


class StreetWalksTest(unittest.TestCase):
    """Walks between the town feed's stops along a street grid with a river that one bridge crosses."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        rng = random.Random(8)
        nodes, ways = {}, []
        rows, cols = 33, 58  # the Airport lies a kilometre north of the streets' last row
        ident = lambda r, c: 1 + r * cols + c  # noqa: E731
        for r in range(rows):
            for c in range(cols):
                nodes[ident(r, c)] = (48.8375 + 0.001 * r + rng.uniform(-2e-4, 2e-4),
                                      2.3375 + 0.001 * c + rng.uniform(-2e-4, 2e-4))
        river = 17  # no street crosses between rows 17 and 18 but at column 20
        k = 0
        for r in range(rows):
            for c in range(cols):
                for r2, c2 in ((r + 1, c), (r, c + 1)):
                    if r2 >= rows or c2 >= cols:
                        continue
                    crossing = r == river and r2 == river + 1
                    if crossing and c != 20 or not crossing and rng.random() < 0.15:
                        continue  # the bridge always stands
                    if rng.random() < 0.1:
                        # A longer way between the same junctions first: the street's two edges differ.
                        k += 1
                        nodes[100000 + k] = (nodes[ident(r, c)][0] + 3e-4, nodes[ident(r, c)][1] + 3e-4)
                        ways.append((k, [ident(r, c), 100000 + k, ident(r2, c2)], {'highway': 'path'}))
                    k += 1
                    name = 'Row %d' % r if r2 == r else 'Column %d' % c
                    ways.append((k, [ident(r, c), ident(r2, c2)], {'highway': 'footway', 'name': name}))
        cls.osm_file = write(os.path.join(cls.dir, 'town.osm'), osm_xml(nodes, ways))
        cls.streets = osm.load(cls.osm_file, 'walk')
        cls.bike_file = write(os.path.join(cls.dir, 'bike.osm'), osm_xml(
            {1: (48.84, 2.34), 2: (48.85, 2.35)}, [(1, [1, 2], {'highway': 'cycleway'})]))
        cls.bike = osm.load(cls.bike_file, 'bike')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def model(self, network, within, speed):
        """{(p, q): (seconds, metres)} of the walks the streets should give, by brute force."""
        s = self.streets
        n = s.node_count()
        out = [[] for _ in range(n)]
        for u, v, e in s.graph.edges():
            out[u].append((v, e.distance))

        def dijkstra(source):
            best, heap = {}, [(0.0, source)]
            while heap:
                d, u = heapq.heappop(heap)
                if u not in best:
                    best[u] = d
                    for v, length in out[u]:
                        heapq.heappush(heap, (d + length, v))
            return best

        stops = network.stops
        data = network._data
        kinds, parents = data['kinds'], data['parents']
        listed = set((x, y) for x, y, m in gtfs.load(TOWN, datetime.date(2026, 3, 2))._data['transfers'])
        served = set(p for p, _ in data['pairs'])
        snap = {}
        for i, stop in enumerate(stops):
            if stop.lat is not None:
                here = (stop.lat, stop.lon)
                distances = [haversine(here, s.location(v)) for v in range(n)]
                node = min(range(n), key=lambda v: distances[v])
                snap[i] = (node, distances[node])
        expected = {}
        for p in snap:
            for q in snap:
                if p == q or kinds[p] != 0 or kinds[q] != 0 or (p not in served and q not in served):
                    continue
                if parents[p] is not None and parents[p] == parents[q]:
                    continue
                if any((x, y) in listed for x in (p, parents[p]) for y in (q, parents[q])):
                    continue
                straight = haversine((stops[p].lat, stops[p].lon), (stops[q].lat, stops[q].lon))
                if straight > within:
                    continue
                (u, a), (v, b) = snap[p], snap[q]
                if a <= 500 and b <= 500:
                    along = dijkstra(u).get(v)
                    if along is None or a + along + b > within:
                        continue
                    metres = a + along + b
                else:
                    metres = straight
                expected[(p, q)] = (int(math.ceil(metres / speed)), metres)
        return expected

    def test_walks_go_along_the_streets_and_only_those_short_enough_are_added(self):
        for within, speed in ((1200.0, 1.3), (2500.0, 1.0)):
            plain = gtfs.load(TOWN, datetime.date(2026, 3, 2), walk_within=within, walk_speed=speed)
            network = gtfs.load(TOWN, datetime.date(2026, 3, 2), walk_within=within, walk_speed=speed,
                                streets=self.streets)
            expected = self.model(network, within, speed)
            listed = dict(((x, y), m) for x, y, m in gtfs.load(TOWN, datetime.date(2026, 3, 2))._data['transfers'])
            got = dict(((x, y), m) for x, y, m in network._data['transfers'] if (x, y) not in listed)
            self.assertEqual(got, dict((pair, sm[0]) for pair, sm in expected.items()))
            along = dict(((x, y), m) for x, y, m in network._data.get('walk_metres', []))
            for pair, (seconds, metres) in expected.items():
                if pair in along:
                    self.assertAlmostEqual(along[pair], metres, delta=1e-6)
            self.assertTrue(along, 'no walk went along the streets')
            off = network.stops.index([stop for stop in network.stops if stop.id == 'AIR'][0])
            self.assertEqual(any(off in pair for pair in got), within > 2000)
            self.assertFalse(any(off in pair for pair in along))
            self.assertEqual(network.summary['walks along streets'], len(along))
            self.assertEqual(network.summary['walks between nearby stops'], len(got))
            # Some walk that the straight line allows is longer than the limit along the streets.
            plain_walks = set((x, y) for x, y, m in plain._data['transfers'] if (x, y) not in listed)
            self.assertTrue(plain_walks - set(got))
            self.assertTrue(set(got) <= plain_walks)

    def test_itineraries_and_saved_networks_give_the_street_distance(self):
        network = gtfs.load(TOWN, datetime.date(2026, 3, 2), walk_within=1500.0, streets=self.streets)
        along = dict(((x, y), m) for x, y, m in network._data['walk_metres'])
        target = os.path.join(self.dir, 'walks.graph')
        network.save(target)
        with Quiet():
            back = gtfs.open(target)
        self.assertEqual(back._data['walk_metres'], network._data['walk_metres'])
        for net in (network, back):
            for (x, y), metres in along.items():
                self.assertAlmostEqual(net._rules.distance(x, y), metres, delta=1e-9)
            # The walk edges' dist is the street distance too.
            found = 0
            for u, v, e in net.graph.edges():
                for (x, y), metres in along.items():
                    if abs(e.distance - f32(metres)) < 1e-9 and e.mode_change in (1.0, 2.0):
                        found += 1
            self.assertTrue(found)

    def test_the_command_line_takes_an_osm_file_or_saved_streets(self):
        network = gtfs.load(TOWN, datetime.date(2026, 3, 2), walk_within=1500.0, streets=self.streets)
        expected = os.path.join(self.dir, 'expected.graph')
        network.save(expected)
        saved = os.path.join(self.dir, 'walking.graph')
        self.assertEqual(run_cli('import-osm', self.osm_file, '--mode', 'walk', '-o', saved)[0], 0)
        car = os.path.join(self.dir, 'driving.graph')
        self.assertEqual(run_cli('import-osm', self.bike_file, '--mode', 'bike', '-o', car)[0], 0)
        base = ['import-gtfs', TOWN, '--first-day', '2026-03-02', '--walk-within', '1500']
        for streets in (self.osm_file, saved):
            out_file = os.path.join(self.dir, 'cli.graph')
            status, out, err = run_cli(*(base + ['--streets', streets, '-o', out_file]))
            self.assertEqual((status, err), (0, ''))
            count = network.summary['walks along streets']
            self.assertIn('Measured %d of them along the streets of %s.\n' % (count, streets), out)
            self.assertNotIn('Loading', out)
            for a, b in ((expected, out_file), (gtfs.sidecar_name(expected), gtfs.sidecar_name(out_file))):
                with open(a, 'rb') as f, open(b, 'rb') as g:
                    self.assertEqual(f.read(), g.read())
        for args, message in [
                (base[:-2] + ['--streets', saved], '--streets needs --walk-within'),
                (base + ['--streets', os.path.join(self.dir, 'none.osm')], 'streets %s not found'
                 % os.path.join(self.dir, 'none.osm')),
                (base + ['--streets', car], 'are for mode bike, not walk'),
                (base + ['--streets', TOWN + '/stops.txt'], 'not an OSM file')]:
            status, out, err = run_cli(*(args + ['-o', os.path.join(self.dir, 'bad.graph')]))
            self.assertEqual((status, out), (2, ''), args)
            self.assertIn(message, err)
            self.assertFalse(os.path.exists(os.path.join(self.dir, 'bad.graph')))

    def street_seconds(self):
        """{junction: {junction: seconds}} along the streets, by the test's own search over their edges."""
        out = {}
        for u, v, e in self.streets.graph.edges():
            out.setdefault(u, []).append((v, e.duration(0, 0)))
        memo = {}

        def from_(source):
            if source not in memo:
                best, heap = {}, [(0, source)]
                while heap:
                    d, u = heapq.heappop(heap)
                    if u not in best:
                        best[u] = d
                        for v, m in out.get(u, ()):
                            heapq.heappush(heap, (d + m, v))
                memo[source] = best
            return memo[source]
        return from_

    def street_names(self, network, path):
        """Per stretch of a door-to-door path on the streets, its streets' names by Streets.itinerary."""
        base, n = network.summary['nodes'] - 2 * self.streets.node_count(), self.streets.node_count()
        stretches, run = [], []
        for node in list(path.nodes) + [None]:
            if node is not None and node >= base:
                j = (node - base) % n
                if run[-1:] != [j]:  # the step from one copy of the streets to the other stays put
                    run.append(j)
            elif run:
                stretches.append(run)
                run = []
        names = []
        for run in stretches:
            these = []
            for leg in self.streets.itinerary(run, 0):
                if leg.name is not None and these[-1:] != [leg.name]:
                    these.append(leg.name)
            if these:
                names.append(these)
        return names

    def brute_nearest(self, lat, lon):
        s = self.streets
        return min(range(s.node_count()), key=lambda v: (haversine((lat, lon), s.location(v)), v))

    def test_door_to_door_journeys_are_street_walks_around_the_feeds_own_journeys(self):
        day, first = 0, datetime.date(2026, 3, 2)
        network = gtfs.load(TOWN, first, streets=self.streets, door_to_door=True)
        plain = gtfs.load(TOWN, first)
        street = self.street_seconds()
        # Each stop and station within 500 m of a junction is linked to its nearest one.
        links = {}
        for stop in plain.stops:
            if stop.id in plain.places() and stop.lat is not None:
                j = self.brute_nearest(stop.lat, stop.lon)
                metres = haversine((stop.lat, stop.lon), self.streets.location(j))
                if metres <= 500:
                    links[stop.id] = (j, int(math.ceil(metres / 1.3)))
        self.assertEqual(network.summary['stops on the streets'], len(links))
        self.assertEqual(network.summary['junctions'], self.streets.node_count())
        rng = random.Random(4)
        checked = set()
        cases = [((48.8405, 2.3405), (48.866, 2.372), 7 * 3600), ((48.8405, 2.3405), (48.861, 2.361), 7 * 3600 + 60)]
        for _ in range(12):
            cases.append(((rng.uniform(48.838, 48.869), rng.uniform(2.338, 2.394)),
                          (rng.uniform(48.838, 48.869), rng.uniform(2.338, 2.394)),
                          rng.randrange(6 * 3600 + 1800, 8 * 3600)))
        for a, b, time in cases:
            ja, jb = self.brute_nearest(*a), self.brute_nearest(*b)
            expected = time + street(ja).get(jb, float('inf'))
            for x, (jx, mx) in links.items():
                if jx not in street(ja):
                    continue
                leave = time + street(ja)[jx] + mx
                with Quiet():
                    arrivals = vialto.earliest_arrivals(plain.graph, plain.node_of(x), leave, day)
                for y, (jy, my) in links.items():
                    if jb in street(jy):
                        expected = min(expected, arrivals[plain.end_of(y)] + my + street(jy)[jb])
            with Quiet():
                got = vialto.earliest_arrivals(network.graph, network.node_of(a), time, day)[network.end_of(b)]
                paths = vialto.martins(network.node_of(a), network.end_of(b), network.graph, time, day,
                                       vialto.mode_change)
            self.assertEqual(got, expected, (a, b, time))
            self.assertEqual(min(p.cost[0] for p in paths), expected - time)
            for path in paths:
                legs = network.itinerary(path, time, day)
                clock = time
                for leg in legs:
                    self.assertEqual(leg.departure, clock)
                    clock = leg.arrival
                self.assertEqual(clock, time + path.cost[0])
                ends = [legs[0].origin.id, legs[-1].destination.id] if legs else []
                self.assertEqual(ends, ['osm:%d' % self.streets.osm_id(j) for j in (ja, jb)] if legs else [])
                self.assertEqual([leg.streets for leg in legs if leg.kind == 'walk' and leg.streets],
                                 self.street_names(network, path))
                checked.add(tuple(leg.kind for leg in legs if leg.kind != 'wait'))
        self.assertIn(('walk',), checked)
        self.assertTrue(any('ride' in k for k in checked), checked)

    def test_door_to_door_networks_read_back_as_version_3_and_refuse_damaged_streets(self):
        network = gtfs.load(TOWN, datetime.date(2026, 3, 2), walk_within=1500.0, streets=self.streets,
                            door_to_door=True)
        target = os.path.join(self.dir, 'doors.graph')
        network.save(target)
        with open(gtfs.sidecar_name(target)) as f:
            data = json.load(f)
        self.assertEqual(data['version'], 3)
        with Quiet():
            back = gtfs.open(target)
        point, other = (48.845, 2.35), (48.86, 2.37)
        self.assertEqual((back.node_of(point), back.end_of(other)), (network.node_of(point), network.end_of(other)))
        with Quiet():
            paths = [vialto.martins(n.node_of(point), n.end_of(other), n.graph, 7 * 3600, 0, vialto.line_change,
                                    vialto.dist) for n in (network, back)]
        self.assertEqual([list(p.cost) for p in paths[0]], [list(p.cost) for p in paths[1]])
        self.assertEqual(network.itinerary(paths[0][0], 7 * 3600, 0), back.itinerary(paths[1][0], 7 * 3600, 0))
        walking = [p for p in paths[0] if all(leg.kind == 'walk' for leg in network.itinerary(p, 7 * 3600, 0))]
        self.assertTrue(walking)
        for path in walking:  # the walk's distance is that of its edges
            self.assertAlmostEqual(sum(leg.distance for leg in network.itinerary(path, 7 * 3600, 0)), path.cost[2],
                                   delta=0.5)
        streets = data['streets']
        for change, message in [
                ({'version': 2}, 'streets belong in a version 3 sidecar'),
                ({'streets': dict(streets, base=streets['base'] + 1)}, 'its streets are not those of its nodes'),
                ({'streets': dict(streets, lat=streets['lat'][:-1])}, 'its streets are not those of its nodes'),
                ({'streets': dict(streets, links=[[0, len(streets['nodes']), 1, 1.0]])}, 'its links'),
                ({'streets': dict(streets, links=[[0, 0, -1, 1.0]])}, 'its links'),
                ({'streets': 'x'}, 'streets belong in a version 3 sidecar'),
                ({'streets': dict(streets, edge_names=streets['edge_names'][:-1])}, 'its street names'),
                ({'streets': dict(streets, edge_begin=streets['edge_begin'][::-1])}, 'its street names')]:
            with open(gtfs.sidecar_name(target), 'w') as f:
                json.dump(dict(data, **change), f)
            with Quiet():
                with self.assertRaises(ValueError) as caught:
                    gtfs.open(target)
            self.assertIn(message, str(caught.exception))
        without = dict(data, version=3)
        del without['streets']
        with open(gtfs.sidecar_name(target), 'w') as f:
            json.dump(without, f)
        with Quiet():
            self.assertRaises(ValueError, gtfs.open, target)

    def test_points_need_a_door_to_door_network_and_a_place_on_the_globe(self):
        plain = gtfs.load(TOWN, datetime.date(2026, 3, 2))
        doors = gtfs.load(TOWN, datetime.date(2026, 3, 2), streets=self.streets, door_to_door=True)
        self.assertFalse(plain.has_streets())
        self.assertTrue(doors.has_streets())
        for network, point, error in [(plain, (48.85, 2.35), KeyError), (doors, (95, 2.35), ValueError),
                                      (doors, (48.85, 2.35, 0), TypeError), (doors, ('48.85', 2.35), TypeError)]:
            for method in (network.node_of, network.end_of):
                self.assertRaises(error, method, point)
        self.assertEqual(doors.node_of('UNI'), plain.node_of('UNI'))
        j = self.brute_nearest(48.85, 2.35)
        self.assertEqual(doors.stop_of(doors.node_of((48.85, 2.35))).id, 'osm:%d' % self.streets.osm_id(j))
        self.assertEqual(doors.end_of((48.85, 2.35)) - doors.node_of((48.85, 2.35)), self.streets.node_count())
        for kwargs, error, message in [({'door_to_door': True}, ValueError, 'door_to_door needs streets'),
                                       ({'streets': self.streets, 'door_to_door': 1}, TypeError, 'True or False')]:
            with self.assertRaises(error) as caught:
                gtfs.load(TOWN, datetime.date(2026, 3, 2), **kwargs)
            self.assertIn(message, str(caught.exception))

    def test_the_command_line_routes_between_points_and_stops_door_to_door(self):
        saved = os.path.join(self.dir, 'walking2.graph')
        self.assertEqual(run_cli('import-osm', self.osm_file, '--mode', 'walk', '-o', saved)[0], 0)
        graph = os.path.join(self.dir, 'doors-cli.graph')
        status, out, err = run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '--streets', saved,
                                   '--door-to-door', '-o', graph)
        self.assertEqual((status, err), (0, ''))
        with Quiet():
            network = gtfs.open(graph)
        self.assertIn('Journeys start and end anywhere on the %d junctions of %s; %d stops and stations lie within '
                      '500 m of one.\n' % (self.streets.node_count(), saved, network.summary['stops on the streets']),
                      out)
        a, b = (48.8405, 2.3405), (48.866, 2.372)
        status, out, err = run_cli('route', graph, '--from', '48.8405,2.3405', '--to', '48.866,2.372', '--at', '07:00',
                                   '--day', '0', '--objective', 'mode_change')
        with Quiet():
            paths = vialto.martins(network.node_of(a), network.end_of(b), network.graph, 7 * 3600, 0,
                                   vialto.mode_change)
        self.assertEqual((status, err), (0, ''))
        ends = [network.stop_of(network.node_of(a)).id, network.stop_of(network.end_of(b)).id]
        self.assertIn('%d routes from 48.840500, 2.340500 (%s) to 48.866000, 2.372000 (%s) leaving at 07:00'
                      % (len(paths), ends[0], ends[1]), out)
        self.assertIn('walk %s > %s' % tuple(ends), out)  # the walk all the way, among them
        # From a stop to a point, walking: the stop's walk to its junction, then the streets.
        street = self.street_seconds()
        uni = [s for s in network.stops if s.id == 'UNI'][0]
        j = self.brute_nearest(uni.lat, uni.lon)
        seconds = int(math.ceil(haversine((uni.lat, uni.lon), self.streets.location(j)) / 1.3)) + \
            street(j)[self.brute_nearest(*b)]
        status, out, err = run_cli('route', graph, '--from', 'UNI', '--to', '48.866,2.372', '--at', '07:00',
                                   '--day', '0', '--objective', 'line_change', '--itinerary')
        self.assertEqual((status, err), (0, ''))
        with Quiet():
            paths = vialto.martins(network.node_of('UNI'), network.end_of(b), network.graph, 7 * 3600, 0,
                                   vialto.line_change)
        walking = [p for p in paths if p.cost[1] == 0]  # no ride
        self.assertEqual([p.cost[0] for p in walking], [seconds])
        legs = network.itinerary(walking[0], 7 * 3600, 0)
        self.assertEqual([(leg.kind, leg.origin.id, leg.destination.id) for leg in legs], [('walk', 'UNI', ends[1])])
        self.assertTrue(legs[0].streets)
        self.assertIn('  %s-%s  walk %.0f m from University (UNI) to %s along %s\n'
                      % (vialto.report.format_clock(7 * 3600), vialto.report.format_clock(7 * 3600 + seconds),
                         legs[0].distance, ends[1], ', '.join(legs[0].streets)), out)
        for args, message in [
                (['import-gtfs', TOWN, '--first-day', '2026-03-02', '--door-to-door', '-o', graph],
                 '--door-to-door needs --streets'),
                (['route', graph, '--from', '91,2', '--to', 'UNI', '--at', '07:00', '--day', '0'],
                 '--from: lat 91.0 is not within')]:
            status, out, err = run_cli(*args)
            self.assertEqual((status, out), (2, ''))
            self.assertIn(message, err)

    def test_the_engine_commands_take_points_files_and_points_door_to_door(self):
        saved = os.path.join(self.dir, 'walking3.graph')
        self.assertEqual(run_cli('import-osm', self.osm_file, '--mode', 'walk', '-o', saved)[0], 0)
        graph = os.path.join(self.dir, 'doors-engine.graph')
        self.assertEqual(run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '--streets', saved,
                                 '--door-to-door', '-o', graph)[0], 0)
        with Quiet():
            network = gtfs.open(graph)
        rng = random.Random(6)
        origins = [('home %d' % k, (round(rng.uniform(48.838, 48.869), 6), round(rng.uniform(2.338, 2.394), 6)))
                   for k in range(5)]
        jobs = [('job %d' % k, (round(rng.uniform(48.838, 48.869), 6), round(rng.uniform(2.338, 2.394), 6)))
                for k in range(4)]
        files = []
        for name, points in (('homes.csv', origins), ('jobs.csv', jobs)):
            path = os.path.join(self.dir, name)
            with open(path, 'w') as f:
                f.write('name,lon,lat,id\n' + ''.join('x,%r,%r,%s\n' % (p[1], p[0], i) for i, p in points))
            files.append(path)
        base = ['--at', '07:00', '--day', '0']
        status, out, err = run_cli('matrix', graph, '--from', files[0], '--to', files[1], *base)
        self.assertEqual((status, err), (0, ''))
        matrix = network.travel_time_matrix([p for _, p in origins], [p for _, p in jobs], 7 * 3600, 0)
        self.assertEqual(out.splitlines(), ['origin,destination,seconds'] + [
            '%s,%s,%s' % (o, d, 'inf' if math.isinf(matrix[i][j]) else '%.10g' % matrix[i][j])
            for i, (o, _) in enumerate(origins) for j, (d, _) in enumerate(jobs)])
        self.assertTrue(all(not math.isinf(x) for row in matrix for x in row))  # walking reaches them all
        weights = os.path.join(self.dir, 'weights.csv')
        with open(weights, 'w') as f:
            f.write('destination,weight\njob 0,10\njob 2,5\n')
        status, out, err = run_cli('accessibility', graph, '--from', files[0], '--to', files[1], '--within', '30',
                                   '--until', '07:10', '--weights', weights, *base)
        self.assertEqual((status, err), (0, ''))
        sums = network.accessibility([p for _, p in origins], [p for _, p in jobs], [1800], 7 * 3600, 7 * 3600 + 600,
                                     0, weights=[10, 0, 5, 0])
        self.assertEqual(out.splitlines(), ['origin,within30'] + ['%s,%.10g' % (o, sums[0][i])
                                                                   for i, (o, _) in enumerate(origins)])
        # One point: isochrones and journeys.
        status, out, err = run_cli('isochrone', graph, '--from', '48.8405,2.3405', '--within', '20', *base)
        self.assertEqual((status, err), (0, ''))
        reached = network.isochrone((48.8405, 2.3405), 7 * 3600, 0, 1200)
        self.assertEqual(len(out.splitlines()), 1 + len(reached))
        self.assertIn('within 20 minutes of 48.840500, 2.340500 (%s) leaving' % network.stop_of(
            network.node_of((48.8405, 2.3405))).id, out)
        status, out, err = run_cli('journeys', graph, '--from', '48.8405,2.3405', '--to', 'MKT', '--at', '07:00',
                                   '--until', '08:00', '--day', '0')
        self.assertEqual((status, err), (0, ''))
        found = network.journeys((48.8405, 2.3405), 'MKT', 7 * 3600, 8 * 3600, 0)
        self.assertTrue(found)
        self.assertIn('%d journey' % len(found), out)
        self.assertEqual(found[0][0].origin.id, network.stop_of(network.node_of((48.8405, 2.3405))).id)
        plain = os.path.join(self.dir, 'plain-engine.graph')
        self.assertEqual(run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '-o', plain)[0], 0)
        bad = os.path.join(self.dir, 'bad-points.csv')
        for text, message in [('id,lat\n', 'names no lon column'), ('id,lat,lon\n', 'holds no point'),
                              ('id,lat,lon\na,91,0\n', 'line 2: \'91\', \'0\' is not a point'),
                              ('id,lat,lon\na,1,x\n', 'is not a point'), ('id,lat,lon\na,1\n', 'expected id,lat,lon'),
                              ('id,lat,lon\na,1,2\na,1,3\n', "line 3: id 'a' repeats")]:
            with open(bad, 'w') as f:
                f.write(text)
            status, out, err = run_cli('matrix', graph, '--from', bad, '--to', 'UNI', *base)
            self.assertEqual((status, out), (2, ''), text)
            self.assertIn(message, err)
        for args, message in [
                (['matrix', plain, '--from', files[0], '--to', 'UNI'], 'points need a network built door to door'),
                (['matrix', graph, '--from', os.path.join(self.dir, 'none.csv'), '--to', 'UNI'], 'cannot read'),
                (['isochrone', graph, '--from', '95,2', '--within', '5'], '--from: lat 95.0 is not within')]:
            status, out, err = run_cli(*(args + base))
            self.assertEqual((status, out), (2, ''), args)
            self.assertIn(message, err)

    def test_network_routes_and_isochrones_as_geojson(self):
        graph = os.path.join(self.dir, 'plain-town.graph')
        self.assertEqual(run_cli('import-gtfs', TOWN, '--first-day', '2026-03-02', '-o', graph)[0], 0)
        with Quiet():
            network = gtfs.open(graph)
        status, out, err = run_cli('route', graph, '--from', 'UNI', '--to', 'AIR', '--at', '07:00', '--day', '0',
                                   '--objective', 'line_change', '--geojson')
        self.assertEqual((status, err), (0, ''))
        with Quiet():
            paths = vialto.martins(network.node_of('UNI'), network.end_of('AIR'), network.graph, 7 * 3600, 0,
                                   vialto.line_change)
        features = json.loads(out)['features']
        self.assertEqual(len(features), len(paths))
        from vialto.gtfs_cli import legs_summary
        for feature, path in zip(features, paths):
            line = []
            for n in path.nodes:
                stop = network.stop_of(n)
                if stop.lat is not None and [stop.lon, stop.lat] not in line[-1:]:
                    line.append([stop.lon, stop.lat])
            self.assertEqual(feature['geometry']['coordinates'], line)
            self.assertEqual(feature['properties']['legs'], legs_summary(network.itinerary(path, 7 * 3600, 0)))
            self.assertEqual(line[0], [2.34, 48.84])
            self.assertEqual(line[-1], [2.39, 48.88])
        status, out, err = run_cli('isochrone', graph, '--from', 'UNI', '--within', '30', '--at', '07:00', '--day', '0',
                                   '--geojson')
        self.assertEqual((status, err), (0, ''))
        index = dict((s.id, s) for s in network.stops)
        self.assertEqual(json.loads(out)['features'], [
            {'type': 'Feature', 'geometry': None if index[x].lat is None else
             {'type': 'Point', 'coordinates': [index[x].lon, index[x].lat]},
             'properties': {'id': x, 'name': index[x].name, 'seconds': seconds}}
            for x, seconds in network.isochrone('UNI', 7 * 3600, 0, 1800)])
        self.assertTrue(network.isochrone('UNI', 7 * 3600, 0, 1800))

    def test_isochrones_door_to_door_list_the_junctions_reached_too(self):
        network = gtfs.load(TOWN, datetime.date(2026, 3, 2), streets=self.streets, door_to_door=True)
        point, time, limit = (48.8405, 2.3405), 7 * 3600, 900
        with Quiet():
            arrivals = vialto.earliest_arrivals(network.graph, network.node_of(point), time, 0)
        n = self.streets.node_count()
        expected = [(arrivals[network.end_of(p)] - time, 0, k, p) for k, p in enumerate(network.places())]
        expected += [(arrivals[network.end_of(self.streets.location(j))] - time, 1, j,
                      'osm:%d' % self.streets.osm_id(j)) for j in range(n)]
        expected = [(place, seconds) for seconds, _, _, place in sorted(expected) if seconds <= limit]
        got = network.isochrone(point, time, 0, limit, junctions=True)
        self.assertEqual(got, expected)
        self.assertTrue(any(p.startswith('osm:') for p, _ in got) and any(not p.startswith('osm:') for p, _ in got))
        self.assertEqual(network.isochrone(point, time, 0, limit), [x for x in got if not x[0].startswith('osm:')])
        # A window of one departure gives the same.
        self.assertEqual(network.isochrone(point, time, 0, limit, until=time + 1, junctions=True), got)
        self.assertEqual(network.record(got[-1][0]).id, got[-1][0])
        self.assertEqual(network.record('UNI').name, 'University')
        self.assertRaises(KeyError, network.record, 'osm:0')
        plain = gtfs.load(TOWN, datetime.date(2026, 3, 2))
        self.assertRaises(ValueError, plain.isochrone, 'UNI', time, 0, limit, junctions=True)
        self.assertRaises(TypeError, network.isochrone, 'UNI', time, 0, limit, junctions=1)
        graph = os.path.join(self.dir, 'iso-doors.graph')
        network.save(graph)
        status, out, err = run_cli('isochrone', graph, '--from', '48.8405,2.3405', '--within', '15', '--at', '07:00',
                                   '--day', '0', '--junctions')
        self.assertEqual((status, err), (0, ''))
        lines = out.splitlines()
        self.assertTrue(lines[0].startswith('%d places within 15 minutes of 48.840500, 2.340500' % len(got)))
        self.assertEqual([line.split()[-1] for line in lines[1:]],
                         [p if p.startswith('osm:') else '(%s)' % p for p, _ in got])
        plain_graph = os.path.join(self.dir, 'iso-plain.graph')
        plain.save(plain_graph)
        status, out, err = run_cli('isochrone', plain_graph, '--from', 'UNI', '--within', '15', '--at', '07:00',
                                   '--day', '0', '--junctions')
        self.assertEqual((status, out), (2, ''))
        self.assertIn('--junctions needs a network built door to door', err)

    def test_street_itineraries_take_the_fastest_of_parallel_edges(self):
        parallel = set()
        seen = set()
        for u, v, e in self.streets.graph.edges():
            if (u, v) in seen:
                parallel.add((u, v))
            seen.add((u, v))
        self.assertTrue(parallel)
        checked = 0
        for u, v in sorted(parallel)[:10]:
            with Quiet():
                paths = vialto.martins(u, v, self.streets.graph, 0, 0, vialto.dist)
            for path in paths:
                legs = self.streets.itinerary(path, 0)
                self.assertEqual(legs[-1].arrival, path.cost[0])
                self.assertAlmostEqual(sum(leg.distance for leg in legs), path.cost[1], delta=0.01)
                checked += 1
        self.assertTrue(checked)

    def test_bad_street_arguments_are_refused_before_the_feed_is_read(self):
        for kwargs, error, message in [
                ({'streets': self.streets}, ValueError, 'streets needs walk_within'),
                ({'streets': 'town.osm', 'walk_within': 100}, TypeError, 'streets must be vialto.osm.Streets'),
                ({'streets': self.bike, 'walk_within': 100}, ValueError, "mode 'walk'")]:
            with self.assertRaises(error) as caught:
                gtfs.load('/nonexistent-feed', datetime.date(2026, 3, 2), **kwargs)
            self.assertIn(message, str(caught.exception))


def random_streets(rng, count):
    """street_graph's node and way columns for random ways over count nodes, some of which the file
    lacks, with repeated ids, loops, nodes passed twice, and ways of one node, with heights for some."""
    ids = [rng.randrange(-5, 3 * count) for _ in range(count)]
    nodes = (array.array(ID_TYPECODE, ids), array.array('d', [rng.uniform(47, 47.05) for _ in ids]),
             array.array('d', [rng.uniform(8, 8.05) for _ in ids]))
    ways = osm._Ways()
    for _ in range(count // 3):
        refs = [rng.choice(ids) if rng.random() < 0.9 else rng.randrange(3 * count, 4 * count)
                for _ in range(rng.randint(1, 7))]
        if rng.random() < 0.1:
            refs.append(refs[0])
        ways.add(refs, (rng.random() < 0.8, rng.random() < 0.6, rng.uniform(0.5, 30)), rng.randrange(-1, 5),
                 rng.random() < 0.2)
    ground = dict((i, rng.uniform(0, 300)) for i in ids if rng.random() < 0.9)
    where = dict(zip(zip(nodes[1], nodes[2]), ids))
    return nodes, ways, lambda lat, lon: ground.get(where[lat, lon])


class StreetGraphTest(unittest.TestCase):
    """The engine's street graph against the tests' own builder in Python."""

    def test_the_engine_builds_what_the_model_builds(self):
        rng = random.Random(11)
        built = cut = boxed = 0
        for case in range(120):
            nodes, ways, heights = random_streets(rng, rng.choice([2, 5, 20, 60]))
            hills = case % 3 == 0
            box = None if case % 5 else (47 + rng.uniform(0, 0.02), 8 + rng.uniform(0, 0.02),
                                         47 + rng.uniform(0.03, 0.05), 8 + rng.uniform(0.03, 0.05))
            args = (nodes, ways.columns(), rng.choice([0.0, 0.12]), hills, heights if case % 4 else None,
                    2 ** 31 - 129, ID_TYPECODE, box)
            graph = vialto.Graph(0)
            batch = None if args[4] is None else each_point(args[4])
            got = _engine.street_graph(graph, *(args[:3] + (int(hills), batch) + args[5:]))
            model = streets_model.street_graph(*args)
            self.assertEqual(got, model[1:], case)
            self.assertEqual(edge_list(graph), edge_list(model[0]), case)
            built += len(edge_list(graph)) > 0
            cut += got[5] > 0
            boxed += got[6] > 0
        self.assertTrue(built > 60 and cut > 30 and boxed > 10, (built, cut, boxed))
        # A box across the 180th meridian: from 179.8 east to -179.8.
        nodes = (array.array(ID_TYPECODE, [1, 2, 3, 4]), array.array('d', [0.0, 0.01, 0.02, 0.03]),
                 array.array('d', [179.9, -179.9, -179.95, 0.0]))
        ways = osm._Ways()
        ways.add([1, 2, 3, 4], (True, True, 1.3), -1, False)
        graph = vialto.Graph(0)
        got = _engine.street_graph(graph, nodes, ways.columns(), 0.0, 0, None, 2 ** 31 - 129, ID_TYPECODE,
                                   (-1.0, 179.8, 1.0, -179.8))
        self.assertEqual((list(got[0]), got[5:7]), ([1, 3], (0, 1)))

    def test_a_street_too_long_and_refusals(self):
        nodes = (array.array(ID_TYPECODE, [1, 2]), array.array('d', [0.0, 10.0]), array.array('d', [0.0, 0.0]))
        ways = osm._Ways()
        ways.add([1, 2], (True, True, 0.0001), -1, False)
        graph = vialto.Graph(0)
        got = _engine.street_graph(graph, nodes, ways.columns(), 0.0, 0, None, 2 ** 31 - 129, ID_TYPECODE, None)
        self.assertEqual(got[:9], (None,) * 4 + (0, 0, 0, 0, 0))
        self.assertAlmostEqual(got[9], streets_model.metres_between(0, 0, 10, 0), delta=1e-3)
        self.assertEqual(graph.node_count(), 0)
        good = (nodes, ways.columns(), 0.0, 0, None, 2 ** 31 - 129, ID_TYPECODE, None)
        for k, bad, error in [(0, (nodes[0], nodes[1]), TypeError), (0, (nodes[0], nodes[1], array.array('d')), ValueError),
                              (1, ways.columns()[:4] + (array.array('i', [0, 1]),), ValueError),
                              (1, (ways.refs, array.array(ID_TYPECODE, [1, 0])) + ways.columns()[2:], ValueError),
                              (1, ways.columns()[:3] + (array.array('d', [0.0]), ways.names), ValueError),
                              (6, 'i', ValueError), (4, lambda lats, lons: 5, TypeError),
                              (4, lambda lats, lons: array.array('d', [1.0]), ValueError),
                              (7, (1.0, 2.0, 3.0), TypeError), (7, 'box', TypeError)]:
            args = list(good)
            args[k] = bad
            self.assertRaises(error, _engine.street_graph, vialto.Graph(0), *args)
        self.assertRaises(ValueError, _engine.street_graph, vialto.Graph(2), *good)


def each_point(heights):
    """street_graph's heights(lats, lons) of a function of one point giving metres or None."""
    return lambda lats, lons: array.array('d', [float('nan') if h is None else h for h in map(heights, lats, lons)])


def edge_list(graph):
    return [(u, v, e.distance, e.elevation, e.co2, e.duration(0, 0)) for u, v, e in graph.edges()]


class CommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        # A square of residential streets with a one-way side 1 -> 2 and a footway across, 3 -> 1.
        cls.nodes = {1: (52.50, 13.40), 2: (52.50, 13.41), 3: (52.51, 13.41), 4: (52.51, 13.40)}
        ways = [(1, [1, 2], {'highway': 'residential', 'oneway': 'yes'}), (2, [2, 3, 4], {'highway': 'residential'}),
                (3, [4, 1], {'highway': 'residential'}), (4, [3, 1], {'highway': 'footway', 'name': 'Diagonal'})]
        cls.osm_file = write(os.path.join(cls.dir, 'square.osm'), osm_xml(cls.nodes, ways))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_import_then_route_between_coordinates(self):
        graph = os.path.join(self.dir, 'car.graph')
        status, out, err = run_cli('import-osm', self.osm_file, '--mode', 'car', '-o', graph)
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(out, 'Imported %s for driving: 3 ways, 3 nodes, 5 edges.\nWrote %s and %s.osm.json.\n'
                         % (self.osm_file, graph, graph))
        status, out, err = run_cli('route', graph, '--from', '52.5001,13.4001', '--to', '52.4999,13.4099',
                                   '--at', '08:00', '--day', '0', '--objective', 'dist')
        self.assertEqual((status, err), (0, ''))
        metres = haversine(self.nodes[1], self.nodes[2])
        self.assertIn('1 route from node 0 (52.500000, 13.400000) to node 1 (52.500000, 13.410000) leaving at 08:00',
                      out)
        self.assertIn('%.0f' % f32(metres), out)
        # Back against the one-way street: round the square (node 3 is no junction by car).
        status, out, err = run_cli('route', graph, '--from', '1', '--to', '0', '--at', '08:00', '--day', '0',
                                   '--objective', 'dist')
        around = haversine(self.nodes[2], self.nodes[3]) + haversine(self.nodes[3], self.nodes[4]) + \
            haversine(self.nodes[4], self.nodes[1])
        self.assertEqual(status, 0)
        self.assertIn('%.0f' % around, out)
        self.assertIn('1 > 2 > 0', out)
        # Kept within a box round the south side: the one-way street alone.
        status, out, err = run_cli('import-osm', self.osm_file, '--mode', 'car', '--bbox', '52.49,13.39,52.505,13.42',
                                   '-o', graph)
        self.assertEqual((status, err), (0, ''))
        self.assertIn('Imported %s for driving: 3 ways, 2 nodes, 1 edges.\nKept the streets within 52.49, 13.39, '
                      '52.505, 13.42, cutting the ways at 2 nodes outside.\n' % self.osm_file, out)
        walk = os.path.join(self.dir, 'walk.graph')
        self.assertEqual(run_cli('import-osm', self.osm_file, '--mode', 'walk', '--speed', '1', '-o', walk)[0], 0)
        status, out, err = run_cli('route', walk, '--from', '2', '--to', '0', '--at', '08:00', '--day', '0',
                                   '--itinerary')
        seconds = int(math.floor(haversine(self.nodes[3], self.nodes[1]) + 0.5))
        self.assertEqual(status, 0, err)
        minutes = int(math.floor(seconds / 60.0 + 0.5))
        self.assertIn('  1      0:%02d  Diagonal\nRoute 1:\n  08:00-08:%02d  %.0f m along Diagonal (node 2 to node 0)\n'
                      % (minutes, minutes, haversine(self.nodes[3], self.nodes[1])), out)
        with Quiet():
            paths = vialto.martins(2, 0, osm.open(walk).graph, 8 * 3600, 0)
        self.assertEqual([(p.cost[0], list(p.nodes)) for p in paths], [(seconds, [2, 0])])

    def test_the_engine_commands_take_points_on_streets(self):
        graph = os.path.join(self.dir, 'walk3.graph')
        self.assertEqual(run_cli('import-osm', self.osm_file, '--mode', 'walk', '-o', graph)[0], 0)
        points = os.path.join(self.dir, 'corners.csv')
        with open(points, 'w') as f:
            f.write('id,lat,lon\nsw,52.4999,13.3999\nne,52.5101,13.4101\nse,52.4998,13.4102\n')
        status, out, err = run_cli('matrix', graph, '--from', points, '--to', '0-3', '--at', '08:00', '--day', '0')
        self.assertEqual((status, err), (0, ''))
        with Quiet():
            streets = osm.open(graph)
            matrix = vialto.travel_time_matrix(streets.graph, [0, 2, 1], [0, 1, 2, 3], 8 * 3600, 0)
        self.assertEqual([streets.nearest(*p) for p in ((52.4999, 13.3999), (52.5101, 13.4101), (52.4998, 13.4102))],
                         [0, 2, 1])
        self.assertEqual(out.splitlines(), ['origin,destination,seconds'] + [
            '%s,%d,%.10g' % (o, t, matrix[i][t]) for i, o in enumerate(['sw', 'ne', 'se']) for t in range(4)])
        status, out, err = run_cli('isochrone', graph, '--from', '52.5101,13.4101', '--within', '10', '--at', '08:00',
                                   '--day', '0')
        self.assertEqual((status, err), (0, ''))
        self.assertIn('within 10 minutes of node 2 leaving', out)
        status, out, err = run_cli('accessibility', graph, '--from', points, '--to', points, '--within', '15',
                                   '--at', '08:00', '--until', '08:02', '--day', '0')
        self.assertEqual((status, err), (0, ''))
        sums = vialto.accessibility(streets.graph, [0, 2, 1], [0, 2, 1], [900], 8 * 3600, 8 * 3600 + 120, 0)
        self.assertEqual(out.splitlines(), ['origin,within15'] + ['%s,%.10g' % (o, sums[0][i])
                                                                   for i, o in enumerate(['sw', 'ne', 'se'])])
        self.assertEqual(sorted(set(sums[0])), [2, 3])  # the far corner is more than 15 minutes from some

    def test_the_import_counts_the_nodes_where_clipped_ways_are_cut(self):
        for missing, line in ((1, 'Cut the ways at 1 node that the file does not hold.\n'),
                              (2, 'Cut the ways at 2 nodes that the file does not hold.\n')):
            path = write(os.path.join(self.dir, 'clipped%d.osm' % missing), osm_xml(
                {1: (1.0, 1.0), 2: (1.0, 1.001), 3: (1.0, 1.002)},
                [(1, [1, 2, 98, 3], {'highway': 'footway'}),
                 (2, [3, 1] + [99] * (missing - 1), {'highway': 'footway'})]))
            status, out, err = run_cli('import-osm', path, '--mode', 'walk', '-o', path + '.graph')
            self.assertEqual((status, err), (0, ''))
            self.assertIn(line, out)

    def test_routes_and_isochrones_as_geojson(self):
        graph = os.path.join(self.dir, 'car-geo.graph')
        self.assertEqual(run_cli('import-osm', self.osm_file, '--mode', 'car', '-o', graph)[0], 0)
        status, out, err = run_cli('route', graph, '--from', '1', '--to', '0', '--at', '08:00', '--day', '0',
                                   '--objective', 'co2', '--objective', 'dist', '--geojson')
        self.assertEqual((status, err), (0, ''))
        with Quiet():
            streets = osm.open(graph)
            paths = vialto.martins(1, 0, streets.graph, 8 * 3600, 0, vialto.co2, vialto.dist)
        collection = json.loads(out)
        self.assertEqual(out, json.dumps(collection, sort_keys=True, separators=(',', ':')) + '\n')
        self.assertEqual(collection['type'], 'FeatureCollection')
        self.assertEqual(len(collection['features']), len(paths))
        for k, (feature, path) in enumerate(zip(collection['features'], paths)):
            self.assertEqual(feature['geometry'], {'type': 'LineString', 'coordinates': [
                [streets.location(n)[1], streets.location(n)[0]] for n in path.nodes]})
            self.assertEqual(feature['properties'], {'route': k + 1, 'seconds': path.cost[0], 'co2': path.cost[1],
                                                     'dist': path.cost[2]})
        walk = os.path.join(self.dir, 'walk-geo.graph')
        self.assertEqual(run_cli('import-osm', self.osm_file, '--mode', 'walk', '-o', walk)[0], 0)
        status, out, err = run_cli('isochrone', walk, '--from', '52.5,13.4', '--within', '10', '--at', '08:00',
                                   '--day', '0', '--geojson')
        self.assertEqual((status, err), (0, ''))
        with Quiet():
            streets = osm.open(walk)
        reached = vialto.isochrone(streets.graph, 0, 8 * 3600, 0, 600)
        self.assertEqual(json.loads(out)['features'], [
            {'type': 'Feature', 'geometry': {'type': 'Point', 'coordinates': [streets.location(n)[1],
                                                                               streets.location(n)[0]]},
             'properties': {'node': n, 'osm_id': streets.osm_id(n), 'seconds': seconds}} for n, seconds in reached])
        self.assertTrue(1 < len(reached) < streets.node_count())
        apart = os.path.join(self.dir, 'apart.graph')
        two = write(os.path.join(self.dir, 'apart.osm'), osm_xml(
            {1: (1.0, 1.0), 2: (1.0, 1.001), 3: (2.0, 2.0), 4: (2.0, 2.001)},
            [(1, [1, 2], {'highway': 'footway'}), (2, [3, 4], {'highway': 'footway'})]))
        self.assertEqual(run_cli('import-osm', two, '--mode', 'walk', '-o', apart)[0], 0)
        self.assertEqual(run_cli('route', apart, '--from', '0', '--to', '3', '--at', '08:00', '--day', '0',
                                 '--geojson'), (1, '{"features":[],"type":"FeatureCollection"}\n', ''))
        # A route that stays put still draws as a line.
        status, out, err = run_cli('route', walk, '--from', '0', '--to', '0', '--at', '08:00', '--day', '0',
                                   '--geojson')
        self.assertEqual(json.loads(out)['features'][0]['geometry']['coordinates'], [[13.4, 52.5]] * 2)
        plain = os.path.join(self.dir, 'plain-geo.graph')
        g = vialto.Graph(2)
        g.add_edge(0, 1, vialto.Edge(duration=vialto.Duration(5)))
        g.save(plain)
        for args in (['route', plain, '--from', '0', '--to', '1'],
                     ['isochrone', plain, '--from', '0', '--within', '1']):
            status, out, err = run_cli(*(args + ['--at', '08:00', '--day', '0', '--geojson']))
            self.assertEqual((status, out), (2, ''))
            self.assertIn('--geojson needs places with coordinates', err)

    def test_imports_show_their_progress_on_a_terminal(self):
        # Standard error a terminal (a pseudo-terminal here): the bar of each phase, then a new line.
        graph = os.path.join(self.dir, 'shown.graph')
        for args, phases in ((['import-osm', self.osm_file, '--mode', 'walk'], ['reading the file', 'building the graph']),
                             (['import-gtfs', TOWN, '--first-day', '2026-03-02', '--streets', self.osm_file,
                               '--door-to-door'], ['streets: reading the file', 'streets: building the graph'])):
            master, slave = os.openpty()
            process = subprocess.Popen([sys.executable, '-m', 'vialto'] + args + ['-o', graph], stdout=subprocess.PIPE,
                                       stderr=slave)
            os.close(slave)
            out = process.communicate()[0]
            shown = b''
            while True:
                try:
                    part = os.read(master, 65536)
                except OSError:  # the terminal's other end has closed
                    break
                if not part:
                    break
                shown += part
            os.close(master)
            self.assertEqual(process.returncode, 0, shown)
            self.assertTrue(out.startswith(b'Imported '), out)
            text = shown.decode('utf-8')
            for phase in phases:
                self.assertIn('100%% %s' % phase, text)
            self.assertTrue(text.endswith('\n'), text)

    def test_bad_input_gives_one_line_and_status_2(self):
        graph = os.path.join(self.dir, 'walk2.graph')
        self.assertEqual(run_cli('import-osm', self.osm_file, '--mode', 'walk', '-o', graph)[0], 0)
        route = ['route', graph, '--at', '08:00', '--day', '0']
        for args, message in [
                (['import-osm', os.path.join(self.dir, 'none.osm'), '--mode', 'walk', '-o', graph], 'not found'),
                (['import-osm', self.dir, '--mode', 'walk', '-o', graph], 'is a directory'),
                (['import-osm', self.osm_file, '--mode', 'boat', '-o', graph], "invalid choice: 'boat'"),
                (['import-osm', self.osm_file, '--mode', 'car', '--speed', '3', '-o', graph], 'speed is for walk'),
                (['import-osm', self.osm_file, '--mode', 'walk', '--speed', '-3', '-o', graph], 'invalid speed'),
                (['import-osm', self.osm_file, '--mode', 'walk', '-o', os.path.join(self.dir, 'no', 'x.graph')],
                 'cannot write'),
                (route + ['--from', '91,0', '--to', '0'], '--from 91,0: lat 91.0 is not within'),
                (route + ['--from', '0', '--to', '4'], '--to 4: no such node (nodes 0 to 3)'),
                (route + ['--from', 'home', '--to', '0'], "--from 'home': expected LAT,LON"),
                (['import-osm', self.osm_file, '--mode', 'walk', '--bbox', '52,13', '-o', graph], 'invalid box'),
                (['import-osm', self.osm_file, '--mode', 'walk', '--bbox', '53,13,52,14', '-o', graph],
                 'south 53.0 is not below north 52.0'),
                (['import-osm', self.osm_file, '--mode', 'walk', '--bbox', '10,10,11,11', '-o', graph],
                 'holds no street that a walking journey may take within the box 10, 10, 11, 11'),
                (['import-gtfs', TOWN, '--first-day', '2026-03-02', '--bbox', '52,13,53,14', '-o', graph],
                 '--bbox needs --streets')]:
            status, out, err = run_cli(*args)
            self.assertEqual((status, out), (2, ''), args)
            self.assertIn(message, err, args)
            self.assertEqual(len(err.splitlines()), 1, err)
        # A pipe cannot be read twice (for its kind, then its data).
        process = subprocess.Popen([sys.executable, '-m', 'vialto', 'import-osm', '/dev/stdin', '--mode', 'walk', '-o',
                                    graph], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(self.osm_file, 'rb') as f:
            out, err = process.communicate(f.read())
        self.assertEqual((process.returncode, out), (2, b''))
        self.assertTrue(err.startswith(b'vialto: error: /dev/stdin: cannot be read: '), err)
        self.assertTrue(err.endswith(b' (an OSM file must be a file, not a pipe)\n'), err)


if __name__ == '__main__':
    unittest.main()
