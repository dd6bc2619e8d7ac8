"""The command line's OpenStreetMap parts: the import-osm command, and places given by coordinates on
streets that it saved."""

from __future__ import print_function

import csv
import os
import re
import sys

from vialto.gtfs_cli import ProgressBar, speed_option
from vialto.report import digits_only, real_option

IMPORTED = 0
_POINT = re.compile(r'\s*([-+]?[0-9]+(?:\.[0-9]*)?)\s*,\s*([-+]?[0-9]+(?:\.[0-9]*)?)\s*\Z')


def add_import_command(commands):
    """Adds the import-osm subcommand to the command line's subparsers."""
    from vialto import osm
    command = commands.add_parser(
        'import-osm', help='turn the streets of an OpenStreetMap file into a graph file for one mode',
        description='Reads an OpenStreetMap file (.osm XML, also gzip- or bzip2-compressed, or .osm.pbf) and\n'
                    'writes a graph file (-o) of the streets that one mode of travel may take, and beside it\n'
                    'GRAPH_FILE.osm.json with each node\'s OSM id and coordinates, so that `route` and the\n'
                    'engine\'s commands take places as LAT,LON. Edges carry their length (dist), a constant\n'
                    'duration in seconds, for cars CO2 in grams, and with --elevation their climb in metres.',
        epilog='Exit status: 0 imported, 2 bad input (one line on standard error; nothing is written then).')
    command.add_argument('osm_file', metavar='OSM_FILE', help='OpenStreetMap XML or PBF file')
    command.add_argument('--mode', choices=osm.MODES, required=True,
                         help='walk (every highway but motorways), bike, or car (obeying oneway and maxspeed)')
    command.add_argument('-o', '--output', metavar='GRAPH_FILE', required=True, help='graph file to write')
    command.add_argument('--speed', metavar='M/S', type=speed_option, default=None,
                         help='walking or cycling speed in metres per second (default %g walking, %g cycling)'
                              % (osm.WALK_SPEED, osm.BIKE_SPEED))
    command.add_argument('--co2-per-km', metavar='GRAMS', type=_grams, default=None,
                         help='CO2 in grams per kilometre (default %g for a car, 0 otherwise)' % osm.CAR_CO2)
    add_streets_options(command)


def add_streets_options(command):
    """Adds --elevation (the elevation files whose heights give the streets' climbs), --hills and --bbox."""
    command.add_argument('--elevation', metavar='DEM', action='append', default=None,
                         help='give each street its climb in metres (objective elevation) from the heights of '
                              'an elevation model: an SRTM tile (N52E013.hgt), an ESRI ASCII grid in degrees '
                              '(.asc), either zipped or gzip-compressed, a GeoTIFF in degrees (.tif), or a '
                              'directory of them; repeat for more (the first that covers a place gives its height)')
    command.add_argument('--hills', action='store_true',
                         help='with --elevation, walks take the time of their slopes (Tobler\'s hiking function: '
                              'fastest down a 5%% slope, half as fast up 20%%); walking only')
    command.add_argument('--bbox', metavar='S,W,N,E', type=_box, default=None,
                         help='only the streets within this box (south, west, north, east in degrees), each way '
                              'cut where it leaves it: a city out of a country\'s file')


def heights(args, usage_error):
    """The vialto.dem.Heights of the --elevation files, or None without them; a file that cannot be
    read raises usage_error."""
    if not args.elevation:
        return None
    from vialto import dem
    for source in args.elevation:
        if not os.path.exists(source):
            raise usage_error('elevation file %s not found' % source)
    try:
        return dem.Heights(args.elevation)
    except ValueError as e:
        raise usage_error(str(e))
    except (IOError, OSError) as e:
        raise usage_error('cannot read %s: %s' % (getattr(e, 'filename', None) or ', '.join(args.elevation),
                                                  e.strerror or e))


def _box(text):
    from argparse import ArgumentTypeError
    from vialto.report import real_number
    try:
        box = tuple(real_number(part) for part in text.split(','))
    except ValueError:
        box = ()
    if len(box) != 4:
        raise ArgumentTypeError('invalid box %r (expected S,W,N,E in degrees, such as 52.3,13.0,52.7,13.8)' % text)
    return box


def _grams(text):
    return real_option(text, lambda v: 0 <= v < float('inf'),
                       'invalid CO2 %r (expected grams per kilometre, 0 or more)')


_GERUNDS = {'walk': 'walking', 'bike': 'cycling', 'car': 'driving'}


def import_streets(args, usage_error):
    """Runs import-osm for parsed arguments; a bad file or option raises usage_error with one line."""
    from vialto import osm
    if not os.path.exists(args.osm_file):
        raise usage_error('OSM file %s not found' % args.osm_file)
    if os.path.isdir(args.osm_file):
        raise usage_error('OSM file %s is a directory' % args.osm_file)
    ground = heights(args, usage_error)
    hills = hills_option(args, usage_error)
    bar = ProgressBar(sys.stderr)
    try:
        streets = load_osm(args.osm_file, args.mode, usage_error, speed=args.speed, co2_per_km=args.co2_per_km,
                           elevation=ground, hills=hills, bbox=args.bbox, progress=bar)
    finally:
        bar.close()
    try:
        streets.save(args.output)
    except (IOError, OSError) as e:
        raise usage_error('cannot write %s: %s' % (args.output, e))
    s = streets.summary
    print('Imported %s for %s: %d ways, %d nodes, %d edges.' % (args.osm_file, _GERUNDS[args.mode], s['ways'],
                                                               s['nodes'], s['edges']))
    cut = s.get('node references the file does not hold')
    if cut:
        print('Cut the ways at %d node%s that the file does not hold.' % (cut, '' if cut == 1 else 's'))
    if args.bbox is not None:
        print(box_line(s))
    if ground is not None:
        print(heights_line(s))
    print('Wrote %s and %s.' % (args.output, osm.sidecar_name(args.output)))
    return IMPORTED


def hills_option(args, usage_error):
    """--hills, which needs --elevation."""
    if args.hills and not args.elevation:
        raise usage_error('--hills needs --elevation (the heights whose slopes walks take time on)')
    return args.hills


def load_osm(filename, mode, usage_error, **options):
    """vialto.osm.load of an OSM file; a file (or an elevation file) that cannot be read, or an option
    that load refuses, raises usage_error."""
    from vialto import osm
    try:
        return osm.load(filename, mode, **options)
    except ValueError as e:  # an OsmError, an ElevationError, or an option that load refuses
        raise usage_error(str(e))
    except (IOError, OSError) as e:  # an elevation file that cannot be read after all
        raise usage_error('cannot read %s: %s' % (getattr(e, 'filename', None) or filename, e.strerror or e))


def box_line(summary):
    """The import's line on the box that it kept the streets of."""
    out = summary['node references outside the box']
    return 'Kept the streets within %g, %g, %g, %g, cutting the ways at %d node%s outside.' % (
        tuple(summary['box']) + (out, '' if out == 1 else 's'))


def heights_line(summary):
    """The import's line on the heights of the nodes of its ways."""
    known, unknown, files = summary['heights'], summary['nodes without a height'], summary['elevation files']
    line = 'Took the heights of %d of the ways\' %d nodes from %d elevation file%s' % (
        known, known + unknown, files, '' if files == 1 else 's')
    line += '; climbs from or to the other %d count as none.' % unknown if unknown else '.'
    if summary.get('hills'):
        line += ' Walks take the time of their slopes.'
    return line


def is_streets(filename):
    """The graph file is streets saved by import-osm: its sidecar lies beside it."""
    from vialto import osm
    return os.path.isfile(osm.sidecar_name(filename))


def load_streets(filename, usage_error):
    """The streets saved as filename; ones that cannot be read raise usage_error."""
    from vialto import osm
    from vialto.gtfs_cli import load_saved
    return load_saved(osm.open, filename, 'streets', usage_error)


def point(text):
    """(lat, lon) of a text LAT,LON, or None for any other text."""
    match = _POINT.match(text)
    return (float(match.group(1)), float(match.group(2))) if match else None


def place(streets, flag, text, usage_error):
    """The node of a place given as a node index or as LAT,LON (the nearest node)."""
    where = point(text)
    if where is not None:
        try:
            return streets.nearest(*where)
        except ValueError as e:
            raise usage_error('%s %s: %s' % (flag, text, e))
    if digits_only(text):
        node = int(text)
        if node < streets.node_count():
            return node
        raise usage_error('%s %s: no such node (nodes 0 to %d)' % (flag, text.strip(), streets.node_count() - 1))
    raise usage_error('%s %r: expected LAT,LON in degrees (such as 52.5163,13.3777) or a node index' % (flag, text))


def place_text(streets, node):
    """'node N (LAT, LON)' of a node of streets."""
    return 'node %d (%.6f, %.6f)' % ((node,) + streets.location(node))


def read_points(path, flag, usage_error):
    """(ids, [(lat, lon)]) of a points file: CSV whose header names id, lat and lon columns (others are
    ignored), then a point per line; a line that cannot be a point, or repeats an id, raises usage_error
    with its line."""
    from vialto.report import real_number
    ids, points, seen = [], [], set()
    try:
        with open(path) as f:
            rows = csv.reader(f)
            header = [name.strip() for name in next(rows, [])]
            missing = [name for name in ('id', 'lat', 'lon') if name not in header]
            if missing:
                raise usage_error('%s %s: the header line names no %s column (expected id,lat,lon)'
                                  % (flag, path, ', '.join(missing)))
            columns = [header.index(name) for name in ('id', 'lat', 'lon')]
            for number, row in enumerate(rows, 2):
                if not row:
                    continue
                where = '%s %s line %d: ' % (flag, path, number)
                if len(row) <= max(columns):
                    raise usage_error(where + 'expected id,lat,lon')
                point_id, lat, lon = [row[k].strip() for k in columns]
                try:
                    lat, lon = real_number(lat), real_number(lon)
                except ValueError:
                    lat = lon = None
                if lat is None or not (-90 <= lat <= 90 and -180 <= lon <= 180):
                    raise usage_error(where + '%r, %r is not a point (latitude and longitude in degrees)'
                                      % (row[columns[1]], row[columns[2]]))
                if point_id in seen:
                    raise usage_error(where + 'id %r repeats an earlier line' % point_id)
                seen.add(point_id)
                ids.append(point_id)
                points.append((lat, lon))
    except (IOError, OSError) as e:
        raise usage_error('%s: cannot read %s: %s' % (flag, path, e.strerror or e))
    except csv.Error as e:
        raise usage_error('%s %s: %s' % (flag, path, e))
    if not ids:
        raise usage_error('%s %s holds no point' % (flag, path))
    return ids, points


def is_points(text):
    """Whether a --from or --to value names a points file (FILE.csv) rather than nodes or stops."""
    return text.strip().lower().endswith('.csv')


def legs_text(legs, nodes):
    """The route table's legs column of a route over streets: its streets' names in order, or its
    nodes where no street of it has a name."""
    if not any(leg.name for leg in legs):
        return ' > '.join(str(n) for n in nodes)
    return ' > '.join(leg.name or '(unnamed)' for leg in legs)


def itinerary_lines(legs):
    """One line per street of a route: clock times, metres and the street."""
    from vialto.report import format_clock
    lines = []
    for leg in legs:
        street = 'along %s' % leg.name if leg.name else 'along an unnamed way'
        lines.append('%s-%s  %.0f m %s (node %d to node %d)' % (format_clock(leg.departure), format_clock(leg.arrival),
                                                               leg.distance, street, leg.source, leg.target))
    return lines
