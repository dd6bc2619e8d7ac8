"""OpenStreetMap import: the streets of an OSM file (XML, gzip- or bzip2-compressed XML, or PBF) become a
vialto network for one way of travelling, walking, cycling or driving.

    streets = vialto.osm.load('city.osm.pbf', 'walk')
    home, office = streets.nearest(52.5163, 13.3777), streets.nearest(52.5251, 13.3694)
    vialto.martins(home, office, streets.graph, 8 * 3600, 0, vialto.dist)
    streets.save('walk.graph')             # walk.graph and walk.graph.osm.json
    streets = vialto.osm.open('walk.graph')

The network's nodes are the street junctions and dead ends of the ways that the mode may use (their OSM
ids and coordinates are kept); each stretch of way between two of them is an edge each way that the mode
may take it, with its length along the way in metres as distance, a constant duration in whole seconds
and, for cars, CO2 in grams. Which ways a mode takes, in which directions and how fast:

- walk: every highway but motorways, at the walking speed (default 1.3 m/s), both ways;
- bike: roads, tracks, cycleways and paths (footways, pedestrian streets, bridleways and steps only where
  tagged bicycle=yes or designated), at the cycling speed (default 4.2 m/s), against one-way streets
  only where oneway:bicycle=no or cycleway=opposite says so;
- car: roads from motorways to service roads, at their maxspeed where it is given in km/h or mph and
  otherwise at a usual speed of their class, obeying oneway (roundabouts and motorways one way).

A way's access tags decide over its class, the most specific one present: foot, then access (walk);
bicycle, vehicle, access (bike); motorcar, motor_vehicle, vehicle, access (car). No, private and the
like close the way; yes, designated, permissive and destination open it. Areas (area=yes) and ways under
construction are left out. Ways whose nodes the file does not hold (a clipped extract) are cut where they
leave it, and so are ways that leave load's bbox. The engine (vialto._engine) decodes well-formed PBF
blocks and builds the junction graph; a large PBF file is read twice, its ways first, then only their
nodes.

With the ground's heights (load's elevation, from SRTM tiles or ASCII grids: vialto.dem), each edge's
elevation is its climb: the sum of the rises from each node of its stretch of way to the next, in the
edge's direction (so the two edges of a street differ where it is not flat), each node's height
interpolated from the elevation model. Bridges and tunnels (bridge or tunnel other than no) rise evenly
from their first node's height to their last's, not over the ground beneath. A rise from or to a node
that no elevation file covers counts as none; the summary counts such nodes.

Walking with hills, the time of each stretch between two nodes is its length at the walking speed
times exp(3.5 * (|slope + 0.05| - 0.05)) (Tobler's hiking function over its value on the flat), the
slope being the stretch's rise over its length in the walk's direction (at most 1 either way; none
where a node has no height): a 5 % descent is the fastest, 1.19 times the walking speed, and a 10 %
climb takes 1.42 times as long as the flat.
"""
from __future__ import absolute_import, division

import array
import bz2
import collections
import gzip
import heapq
import json
import math
import numbers
import os
import re
import struct
import sys

import vialto
from vialto import _engine
from vialto._osm_error import ID_TYPECODE, OsmError
from vialto.gtfs import _EARTH_RADIUS, WALK_SPEED, _metres_between, _unit_vector
from vialto.streams import save_with_sidecar

__all__ = ['MODES', 'WALK_SPEED', 'BIKE_SPEED', 'CAR_CO2', 'Streets', 'StreetLeg', 'OsmError', 'load', 'open',
           'sidecar_name']

_file = open  # the built-in, before this module's own open() hides it

MODES = ('walk', 'bike', 'car')
BIKE_SPEED = 4.2  # metres per second; walks go at the GTFS import's WALK_SPEED
CAR_CO2 = 120.0  # grams per kilometre, about the average of a new car in Europe
_SIDECAR_FORMAT, _SIDECAR_VERSION = 'vialto-osm-streets', 1
_LONGEST = 2 ** 31 - 1 - 128  # seconds a constant duration may take (the engine's 32-bit clock)
# PBF files of this many bytes or more are read twice (ways, then their nodes): decoding every block
# twice costs a sixth more time, and saves 24 bytes of each node that no street uses.
TWO_PASSES = 32 * 1024 * 1024

# km/h of a car on a road of each class that has no maxspeed.
_CAR_SPEEDS = {
    'motorway': 110, 'motorway_link': 60, 'trunk': 90, 'trunk_link': 50, 'primary': 70, 'primary_link': 50,
    'secondary': 60, 'secondary_link': 40, 'tertiary': 50, 'tertiary_link': 40, 'unclassified': 40,
    'residential': 30, 'living_street': 10, 'service': 20, 'road': 40}
_ROADS = frozenset(_CAR_SPEEDS) - frozenset(['motorway', 'motorway_link'])
_PATHS = frozenset(['track', 'path', 'cycleway', 'footway', 'pedestrian', 'bridleway', 'steps', 'corridor',
                    'platform'])
# Ways each mode takes unless its access tags say otherwise, and those it takes only where they say so.
_OPEN = {'walk': _ROADS | _PATHS, 'bike': _ROADS | frozenset(['track', 'path', 'cycleway']),
         'car': frozenset(_CAR_SPEEDS)}
_ON_PERMISSION = {'walk': frozenset(), 'bike': frozenset(['footway', 'pedestrian', 'bridleway', 'steps',
                                                          'corridor', 'platform']),
                  'car': frozenset(['track'])}
_ACCESS_KEYS = {'walk': ('foot', 'access'), 'bike': ('bicycle', 'vehicle', 'access'),
                'car': ('motorcar', 'motor_vehicle', 'vehicle', 'access')}
_ALLOWED = frozenset(['yes', 'designated', 'permissive', 'destination', 'official', 'customers'])
_REFUSED = frozenset(['no', 'private', 'agricultural', 'forestry', 'emergency', 'military', 'delivery',
                      'discouraged', 'use_sidepath'])
_ONE_WAY = frozenset(['yes', 'true', '1'])
_MAXSPEED = re.compile(r'\s*([0-9]+(?:\.[0-9]+)?)\s*(km/h|kmh|kph|mph)?\s*\Z')


def _file_name(filename):
    # A path object (pathlib's, or any with __fspath__) as the text the graph file calls take.
    return os.fspath(filename) if hasattr(os, 'fspath') else filename


def sidecar_name(filename):
    """The name of the sidecar that Streets.save writes beside a graph file."""
    return _file_name(filename) + '.osm.json'


class _Mode(object):
    # Which ways one mode takes, in which directions, how fast and at what CO2 per metre.

    def __init__(self, mode, speed, co2_per_km, hills=False):
        if mode not in MODES:
            raise ValueError('mode %r is not one of %s' % (mode, ', '.join(MODES)))
        if not isinstance(hills, bool):
            raise TypeError('hills must be True or False, not %s' % type(hills).__name__)
        if hills and mode != 'walk':
            raise ValueError('hills is for walking: bike and car keep their speeds on slopes')
        self.hills = hills
        if speed is not None:
            if mode == 'car':
                raise ValueError('a car takes each road\'s own speed: speed is for walk and bike')
            speed = _positive(speed, 'speed', 'a speed in metres per second')
        if co2_per_km is not None:
            co2_per_km = _positive(co2_per_km, 'co2_per_km', 'grams per kilometre', zero=True)
        self.mode = mode
        self.speed = speed or (WALK_SPEED if mode == 'walk' else BIKE_SPEED)
        self.co2 = (co2_per_km if co2_per_km is not None else CAR_CO2 if mode == 'car' else 0.0) / 1000

    def of(self, tags):
        """(forward, backward, metres per second) of a way, or None where the mode does not take it."""
        highway = tags.get('highway')
        if highway is None or tags.get('area') == 'yes':
            return None
        keys = _ACCESS_KEYS[self.mode]
        permission, key = None, None
        for key in keys:
            value = tags.get(key)
            if value in _ALLOWED or value in _REFUSED:
                permission = value in _ALLOWED
                break
        if permission is False:
            return None
        if highway not in _OPEN[self.mode]:
            # A footway, say, takes bicycles only where a bicycle's own tag (not access=yes) says so.
            if not (permission and key != 'access' and highway in _ON_PERMISSION[self.mode]):
                return None
        if self.mode == 'walk':
            return True, True, self.speed
        forward, backward = self._directions(tags, highway)
        if self.mode == 'bike':
            if tags.get('oneway:bicycle') == 'no' or tags.get('cycleway', '').startswith('opposite'):
                forward = backward = True
            return forward, backward, self.speed
        return forward, backward, self._car_speed(tags, highway)

    @staticmethod
    def _directions(tags, highway):
        oneway = tags.get('oneway')
        if oneway in _ONE_WAY:
            return True, False
        if oneway in ('-1', 'reverse'):
            return False, True
        if oneway in ('reversible', 'alternating'):
            return False, False  # open one way or the other at times that the tags do not give
        if oneway is None and (highway == 'motorway' or tags.get('junction') in ('roundabout', 'circular')):
            return True, False
        return True, True

    @staticmethod
    def _car_speed(tags, highway):
        match = _MAXSPEED.match(tags.get('maxspeed', ''))
        if match:
            value = float(match.group(1)) * (1.609344 if match.group(2) == 'mph' else 1)
            if 0 < value:
                return value / 3.6
        return _CAR_SPEEDS.get(highway, 20) / 3.6  # a track, where cars may take it


def _positive(value, name, what, zero=False):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError('%s must be a number, not %s' % (name, type(value).__name__))
    value = float(value)
    if not (0 <= value if zero else 0 < value) or value == float('inf'):
        raise ValueError('%s %r is not %s (%s)' % (name, value, what, '0 or more' if zero else 'more than 0'))
    return value


def _read(path, nodes, way, required=None, keep=None, progress=None):
    # The file's kind from its first bytes, whatever its name; with required (a tag key as bytes), the
    # ways without it may be passed over; with keep, a large PBF file is read twice, its ways first,
    # then the nodes among keep() (node ids), so that the rest of its nodes are never held (most of a
    # region's nodes outline buildings and land). progress(done, total, what), if given, follows the
    # bytes of the file read.
    try:
        stream = _file(path, 'rb')
    except (IOError, OSError) as e:
        raise OsmError('cannot be read: %s' % (e.strerror or e), path)
    with stream:
        try:
            head = stream.read(64)
            stream.seek(0)
        except (IOError, OSError) as e:  # a pipe: it is read from its start twice
            raise OsmError('cannot be read: %s (an OSM file must be a file, not a pipe)' % (e.strerror or e), path)
        if head[:2] == b'\x1f\x8b':
            compressed = gzip.GzipFile(fileobj=stream, mode='rb')
        elif head[:3] == b'BZh':
            # Python 3's bz2 reads from our stream, whose place tells the progress; Python 2's opens the file.
            compressed = bz2.BZ2File(stream if sys.version_info[0] >= 3 else path, 'rb')
        elif head.lstrip(b'\xef\xbb\xbf \t\r\n')[:1] == b'<':
            compressed = None
        elif len(head) >= 4 and struct.unpack('>I', head[:4])[0] < 65536 and b'OSMHeader' in head:
            from vialto._osm_pbf import read_pbf

            def phase(what):
                return None if progress is None else (lambda done, total: progress(done, total, what))
            if keep is None or os.path.getsize(path) < TWO_PASSES:
                return read_pbf(path, nodes, way, required, progress=phase('reading the file'))
            read_pbf(path, None, way, required, part=1, progress=phase('reading the ways'))
            return read_pbf(path, nodes, None, part=2, keep=_engine.osm_sorted_ids(keep(), ID_TYPECODE),
                            progress=phase('reading their nodes'))
        else:
            raise OsmError('not an OSM file (OSM XML, gzip- or bzip2-compressed, or PBF)', path)
        from vialto._osm_xml import read_xml
        total = os.fstat(stream.fileno()).st_size
        tick = None if progress is None else (lambda: progress(min(stream.tell(), total), total, 'reading the file'))
        if compressed is None:
            read_xml(stream, nodes, way, path, tick)
        else:
            with compressed:
                read_xml(compressed, nodes, way, path, tick)
        if progress is not None:
            progress(total, total, 'reading the file')


def load(source, mode='walk', speed=None, co2_per_km=None, elevation=None, hills=False, bbox=None, progress=None):
    """The Streets of an OSM file for one mode ('walk', 'bike' or 'car'; see the module's text).

    speed is the walking or cycling speed in metres per second (default 1.3 and 4.2); cars take each
    road's. co2_per_km is the CO2 in grams per kilometre (default 120 for a car, 0 otherwise).
    elevation: None, or the ground's heights (a vialto.dem.Heights, or the sources to make one: an
    elevation file or directory, or a list of them); each edge's elevation is then the climb in metres
    along it (see the module's text). hills (walk only, with elevation): walks take the slopes'
    time, by Tobler's hiking function (see the module's text). bbox: None, or (south, west, north,
    east) in degrees: the streets within that box only, each way cut where it leaves the box (west
    more than east crosses the 180th meridian). progress, if given, is called as progress(done, total,
    what) while the import runs (the file's bytes read, then the graph built). Raises OsmError for a file that cannot be read as OSM data or
    holds no street of the mode, vialto.dem.ElevationError for an elevation file that cannot be read,
    and ValueError or TypeError for other arguments.
    """
    rules = _Mode(mode, speed, co2_per_km, hills)
    box = None if bbox is None else _box(bbox)
    if hills and elevation is None:
        raise ValueError('hills needs elevation, the heights whose slopes walks take time on')
    heights = _heights(elevation)
    nodes = (array.array(ID_TYPECODE), array.array('d'), array.array('d'))
    ways = _Ways()
    names = {}

    def on_nodes(ids, lats, lons):
        for column, values in zip(nodes, (ids, lats, lons)):
            column.extend(values)

    def on_way(way_id, refs, tags):
        kind = rules.of(tags)
        if kind is not None and (kind[0] or kind[1]) and len(refs) >= 2:
            name = tags.get('name') or tags.get('ref')
            number = -1 if name is None else names.setdefault(name, len(names))
            # Bridges and tunnels leave the ground: their heights go straight from end to end.
            level = tags.get('bridge', 'no') != 'no' or tags.get('tunnel', 'no') != 'no'
            ways.add(refs, kind, number, level)
    _read(source, on_nodes, on_way, b'highway', lambda: ways.refs, progress)
    if progress is not None:
        progress(0, 1, 'building the graph')
    streets = _build(source, rules, nodes, ways, sorted(names, key=names.get), heights, box)
    if progress is not None:
        progress(1, 1, 'building the graph')
    return streets


class _Ways(object):
    # The usable ways as the engine's street_graph takes them: their node ids one way after another,
    # where each begins, and a column for each of their kinds, speeds and names.

    def __init__(self):
        self.refs, self.begin = array.array(ID_TYPECODE), array.array(ID_TYPECODE, [0])
        self.kinds, self.speeds, self.names = array.array('B'), array.array('d'), array.array('i')

    def add(self, refs, kind, name, level):
        forward, backward, speed = kind
        self.refs.extend(refs)
        self.begin.append(len(self.refs))
        self.kinds.append(forward | backward << 1 | level << 2)
        self.speeds.append(speed)
        self.names.append(name)

    def columns(self):
        return self.refs, self.begin, self.kinds, self.speeds, self.names


def _heights(elevation):
    if elevation is None:
        return None
    from vialto import dem
    return elevation if isinstance(elevation, dem.Heights) else dem.Heights(elevation)


def _box(bbox):
    # (south, west, north, east) of a bbox argument, checked.
    try:
        box = tuple(bbox)
    except TypeError:
        raise TypeError('bbox must be (south, west, north, east), not %s' % type(bbox).__name__)
    if len(box) != 4:
        raise ValueError('bbox must be (south, west, north, east), not %d numbers' % len(box))
    south, west, north, east = [_coordinate(v, name, bound) for v, name, bound in
                                zip(box, ('south', 'west', 'north', 'east'), (90, 180, 90, 180))]
    if south >= north:
        raise ValueError('bbox: south %r is not below north %r' % (south, north))
    if west == east:
        raise ValueError('bbox: west and east are both %r' % west)
    return south, west, north, east


def _build(source, rules, nodes, ways, names, heights=None, box=None):
    # The junction graph, built by the engine (street_graph: the ways' pieces over the nodes the file
    # holds, their junctions numbered by OSM id, and each stretch between two an edge each way the
    # mode takes it).
    graph = vialto.Graph(0)
    osm_ids, lats, lons, edge_names, edges, missing, outside, known, unknown, too_long = _engine.street_graph(
        graph, nodes, ways.columns(), rules.co2, int(rules.hills), None if heights is None else heights.at_many,
        _LONGEST, ID_TYPECODE, box)
    if too_long is not None:
        raise OsmError('a street of %g m would take longer than %d seconds' % (too_long, _LONGEST), source)
    if not osm_ids:
        raise OsmError('holds no street that a %s journey may take%s' % (_NOUNS[rules.mode], '' if box is None else
                                                                          ' within the box %g, %g, %g, %g' % box),
                       source)
    summary = {'mode': rules.mode, 'ways': len(ways.kinds), 'nodes': len(osm_ids), 'edges': edges}
    if rules.mode != 'car':
        summary['speed'] = rules.speed
    if rules.hills:
        summary['hills'] = True
    if missing:
        summary['node references the file does not hold'] = missing
    if box is not None:
        summary['box'] = list(box)
        summary['node references outside the box'] = outside
    if heights is not None:
        summary['heights'] = known
        summary['nodes without a height'] = unknown
        summary['elevation files'] = len(heights.files)
    return Streets(graph, {'mode': rules.mode, 'osm_ids': osm_ids, 'lats': lats, 'lons': lons, 'summary': summary,
                           'names': names, 'edge_names': edge_names})


_NOUNS = {'walk': 'walking', 'bike': 'cycling', 'car': 'driving'}


class StreetLeg(collections.namedtuple('StreetLeg', 'name source target departure arrival distance')):
    """One street of a route: its name (None where its way has none), the nodes where the route enters
    and leaves it, the clocks then, and the metres along it."""

    __slots__ = ()


class Streets(object):
    """The street network of one mode: `graph` (node i is the junction osm_id(i) at location(i)),
    `mode`, `speed` (metres per second walking or cycling; None for cars, which take each road's) and
    `summary` (the import's counts and speed)."""

    def __init__(self, graph, data):
        self.graph = graph
        self.mode = data['mode']
        self.summary = data['summary']
        self.speed = self.summary.get('speed')
        self._osm_ids, self._lats, self._lons = data['osm_ids'], data['lats'], data['lons']
        self._names, self._edge_names = data.get('names', []), data.get('edge_names')
        self._index = None
        self._nearest = None
        self._out = None  # per node, (target, metres) of its out-edges, once a search needs them
        self._filename = None  # the graph file it was opened from, which a Dask cluster's workers can read

    def __repr__(self):
        return '<vialto.osm.Streets for %s: %d nodes, %d edges>' % (self.mode, len(self._osm_ids),
                                                                    self.graph.edge_count())

    def node_count(self):
        return len(self._osm_ids)

    def osm_id(self, node):
        """The OSM id of a node of the graph."""
        return self._osm_ids[self._checked(node)]

    def location(self, node):
        """(latitude, longitude) of a node of the graph, in degrees."""
        node = self._checked(node)
        return self._lats[node], self._lons[node]

    def node_of(self, osm_id):
        """The node of the junction with that OSM id; KeyError when the network has no such junction."""
        if self._index is None:
            self._index = dict((ref, i) for i, ref in enumerate(self._osm_ids))
        try:
            return self._index[osm_id]
        except (KeyError, TypeError):
            raise KeyError('OSM node %r is not a junction of these streets' % (osm_id,))

    def nearest(self, lat, lon):
        """The node nearest to a point (degrees), as the crow flies."""
        lat, lon = _coordinate(lat, 'lat', 90), _coordinate(lon, 'lon', 180)
        if self._nearest is None:
            self._nearest = _Nearest(self._lats, self._lons)
        return self._nearest.find(lat, lon)

    def distance_to(self, node, lat, lon):
        """Metres as the crow flies from a node to a point."""
        here = self.location(node)
        return _metres_between(here[0], here[1], _coordinate(lat, 'lat', 90), _coordinate(lon, 'lon', 180))

    def distances_from(self, node, within):
        """{node: metres} of the nodes that the streets reach from node within that many metres (node
        itself at 0), the shortest distances along the edges that the mode may take."""
        source = self._checked(node)
        within = _positive(within, 'within', 'a distance in metres', zero=True)
        found, heap = {}, [(0.0, source)]
        while heap:
            metres, u = heapq.heappop(heap)
            if u in found:
                continue
            found[u] = metres
            for v, length, _, _ in self._out_edges()[u]:
                total = metres + length
                if total <= within and v not in found:
                    heapq.heappush(heap, (total, v))
        return found

    def _out_edges(self):
        # Per node, (target, metres, name or None, seconds) of its out-edges in graph order, made once.
        if self._out is None:
            self._out = [[] for _ in range(len(self._osm_ids))]
            names = self._edge_names
            for k, (u, v, edge) in enumerate(self.graph.edges()):
                name = None if names is None or names[k] < 0 else self._names[names[k]]
                self._out[u].append((v, edge.distance, name, edge.duration(0, 0)))
        return self._out

    def itinerary(self, path, time, day=0):
        """The legs of a route over these streets: StreetLeg records (the street's name, or None where
        its way has none; source and target nodes; departure and arrival clocks; metres), consecutive
        edges of one street in one leg. path is a vialto Path or a list of nodes; between two nodes the
        fastest of their edges (the first of the fastest) is taken. ValueError where two nodes of the
        path have no edge between them."""
        nodes = [self._checked(n) for n in (path.nodes if hasattr(path, 'nodes') else path)]
        out, legs, clock = self._out_edges(), [], time
        for u, v in zip(nodes, nodes[1:]):
            edges = [(seconds, k) for k, (target, _, _, seconds) in enumerate(out[u]) if target == v]
            if not edges:
                raise ValueError('no edge from node %d to node %d in these streets' % (u, v))
            _, metres, name, seconds = out[u][min(edges)[1]]
            if legs and legs[-1].name == name and legs[-1].target == u:
                last = legs[-1]
                legs[-1] = StreetLeg(name, last.source, v, last.departure, clock + seconds, last.distance + metres)
            else:
                legs.append(StreetLeg(name, u, v, clock, clock + seconds, metres))
            clock += seconds
        return legs

    def _checked(self, node):
        if isinstance(node, bool) or not isinstance(node, numbers.Integral):
            raise TypeError('node must be a node index (int), not %s' % type(node).__name__)
        if not 0 <= node < len(self._osm_ids):
            raise IndexError('node %d is not a node of these streets (node count %d)' % (node, len(self._osm_ids)))
        return int(node)

    def save(self, filename):
        """Writes the graph file and beside it the sidecar sidecar_name(filename), JSON: {"format":
        "vialto-osm-streets", "version": 1, "mode", "nodes": [OSM id of each node], "lat": [...],
        "lon": [...], "summary": import counts and speed, "names": [street names], "edge_names": [index
        into names, or -1, of each edge in graph order]}. As with networks of GTFS feeds, each is written
        under a temporary name first."""
        data = {'format': _SIDECAR_FORMAT, 'version': _SIDECAR_VERSION, 'mode': self.mode,
                'nodes': list(self._osm_ids), 'lat': list(self._lats), 'lon': list(self._lons),
                'summary': self.summary, 'names': list(self._names)}
        if self._edge_names is not None:
            data['edge_names'] = list(self._edge_names)
        filename = _file_name(filename)
        save_with_sidecar(self.graph, filename, sidecar_name(filename), data)


def _text(value):
    # A name read back from JSON: text on both interpreters, or the sidecar is damaged.
    if isinstance(value, str if sys.version_info[0] >= 3 else basestring):  # noqa: F821 (Python 2 only)
        return value if isinstance(value, type(u'')) else value.decode('ascii')
    raise TypeError('a street name is text, not %s' % type(value).__name__)


def _coordinate(value, name, bound):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError('%s must be a number of degrees, not %s' % (name, type(value).__name__))
    value = float(value)
    if not -bound <= value <= bound:
        raise ValueError('%s %r is not within -%d to %d degrees' % (name, value, bound, bound))
    return value


class _Nearest(object):
    # Nodes in cubes of a grid on the unit sphere; a search looks at shells of cubes around the point's
    # until no nearer node can lie beyond, and past a few shells at every node (far points are rare).
    SIDE = 2 * math.sin(250.0 / _EARTH_RADIUS / 2)  # the chord of 250 m
    SHELLS = 8

    def __init__(self, lats, lons):
        self.points = [_unit_vector(lat, lon) for lat, lon in zip(lats, lons)]
        self.cubes = {}
        for i, p in enumerate(self.points):
            self.cubes.setdefault(self._cube(p), []).append(i)

    def _cube(self, p):
        return tuple(int(math.floor(c / self.SIDE)) for c in p)

    def find(self, lat, lon):
        p = _unit_vector(lat, lon)
        x, y, z = self._cube(p)
        best, best_chord = None, None
        for k in range(self.SHELLS + 1):
            for dx in range(-k, k + 1):
                for dy in range(-k, k + 1):
                    for dz in range(-k, k + 1):
                        if max(abs(dx), abs(dy), abs(dz)) != k:
                            continue
                        for i in self.cubes.get((x + dx, y + dy, z + dz), ()):
                            chord = _chord(p, self.points[i])
                            if best is None or chord < best_chord or chord == best_chord and i < best:
                                best, best_chord = i, chord
            # Nodes in the shells beyond lie more than k cube sides away.
            if best is not None and best_chord < k * self.SIDE:
                return best
        for i, q in enumerate(self.points):
            chord = _chord(p, q)
            if best is None or chord < best_chord:
                best, best_chord = i, chord
        return best


def _chord(p, q):
    return math.sqrt((p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2 + (p[2] - q[2]) ** 2)


def open(filename):
    """Reads streets saved by Streets.save: the graph file and its sidecar. IOError when either cannot be
    read, ValueError when the sidecar is not one of streets or does not belong to the graph file."""
    filename = _file_name(filename)
    sidecar = sidecar_name(filename)
    with _file(sidecar) as f:
        try:
            data = json.load(f)
        except ValueError as e:
            raise ValueError('%s is not a streets sidecar file: %s' % (sidecar, e))
    if not isinstance(data, dict) or data.get('format') != _SIDECAR_FORMAT:
        raise ValueError('%s is not a streets sidecar file' % sidecar)
    if data.get('version') != _SIDECAR_VERSION or isinstance(data.get('version'), bool):
        raise ValueError('%s has version %r; this vialto reads version %d' % (sidecar, data.get('version'),
                                                                              _SIDECAR_VERSION))
    try:
        mode = str(data['mode'])
        osm_ids = array.array(ID_TYPECODE, data['nodes'])
        lats, lons = array.array('d', data['lat']), array.array('d', data['lon'])
        summary = dict(data['summary'])
        names = [_text(name) for name in data.get('names', [])]
        edge_names = data.get('edge_names')
        edge_names = None if edge_names is None else array.array('i', edge_names)
    except (KeyError, TypeError, ValueError, OverflowError) as e:
        raise ValueError('%s is damaged: %s' % (sidecar, e))
    speed = summary.get('speed')
    if mode != 'car' and not (isinstance(speed, (int, float)) and not isinstance(speed, bool) and
                              0 < speed < float('inf')):
        raise ValueError('%s is damaged: its summary gives no walking or cycling speed' % sidecar)
    if mode not in MODES or not len(osm_ids) == len(lats) == len(lons) or \
            not all(-90 <= v <= 90 for v in lats) or not all(-180 <= v <= 180 for v in lons):
        raise ValueError('%s is damaged: its mode, nodes or coordinates are not those of streets' % sidecar)
    graph = vialto.Graph(filename)
    if graph.node_count() != len(osm_ids):
        raise ValueError('%s describes %d nodes but %s holds %d' % (sidecar, len(osm_ids), filename,
                                                                    graph.node_count()))
    if edge_names is not None and (len(edge_names) != graph.edge_count() or
                                   not all(-1 <= k < len(names) for k in edge_names)):
        raise ValueError('%s is damaged: its street names are not those of the edges of %s' % (sidecar, filename))
    streets = Streets(graph, {'mode': mode, 'osm_ids': osm_ids, 'lats': lats, 'lons': lons, 'summary': summary,
                              'names': names, 'edge_names': edge_names})
    streets._filename = os.path.abspath(filename)
    return streets
