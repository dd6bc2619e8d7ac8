"""The command-line tools over the engine: `matrix` (a travel-time matrix as CSV), `isochrone` (the nodes
reachable within a time), `journeys` (every journey worth taking over a window of departures),
`accessibility` (the destinations or their weights within reach of each origin) and the itinerary lines
of `route --itinerary`. On a network from import-gtfs they take stop ids or exact stop
names and answer between stops; on streets from import-osm and networks built door to door, also points
(LAT,LON, or points files of id,lat,lon lines)."""
from __future__ import print_function

import argparse
import csv
import functools
import math
import os
import sys

from vialto.cli import BAD_INPUT, NO_ROUTE, UsageError, _clock, _day, _node, build_parser, load_graph
from vialto.report import format_clock, format_duration, node_sequence, real_option, whole_number
from vialto.streams import renames_into_place

COMMANDS = ('matrix', 'isochrone', 'journeys', 'accessibility')
_DOOR_TO_DOOR = 'a network built door to door (import-gtfs --streets FILE --door-to-door)'
# Origins per search call of the matrix command: the progress bar moves once per chunk.
CHUNK = 64


def _nodes(text):
    """'all', or the (first, last) ranges of node indices and ranges separated by commas: '0,5,10-12'.

    The ranges are spelled out only once the graph has shown them to be its nodes: a slip such as
    0-999999999 would otherwise build a list of a billion ints first."""
    if text.strip() == 'all':
        return 'all'
    ranges = []
    for part in text.split(','):
        bounds = part.split('-')
        if len(bounds) > 2 or not all(b.strip() for b in bounds):
            raise argparse.ArgumentTypeError('invalid node list %r (expected e.g. 0,5,10-12 or all)' % text)
        first, last = _node(bounds[0]), _node(bounds[-1])
        if last < first:
            raise argparse.ArgumentTypeError('invalid node range %r (the first node is above the last)' % part)
        ranges.append((first, last))
    return ranges


def _threads(text):
    try:
        value = whole_number(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError('invalid thread count %r (expected 1 or more)' % text)
    return value


def _minutes(text):
    return real_option(text, lambda v: 0 <= v < float('inf'), 'invalid time limit %r (expected minutes, 0 or more)')


def _step(text):
    return real_option(text, lambda v: 0 < v < float('inf'), 'invalid step %r (expected minutes, more than 0)')


def _percentile(text):
    return real_option(text, lambda v: 0 <= v <= 100, 'invalid percentile %r (expected 0 to 100)')


def add_commands(commands):
    """Adds the matrix, isochrone, accessibility and journeys commands to the subparsers of the command-line
    parser. Their --from and --to are read once the graph file shows whether they are node indices or
    stops."""
    def common(parser, many, columns=True):
        parser.add_argument('graph_file', metavar='GRAPH_FILE', help='graph file written by Graph.save')
        parser.add_argument('--from', dest='source', metavar='NODES' if many else 'N', required=True,
                            help='origin nodes: indices and ranges such as 0,5,10-12, or all (for a network '
                                 'from import-gtfs: stop ids or exact stop names such as UNI,Central, or all); on '
                                 'streets from import-osm or a network built --door-to-door also a points file '
                                 'FILE.csv with id,lat,lon columns, labelled by its ids'
                            if many else 'start node index (for a network from import-gtfs: a stop id or exact '
                                         'stop name; on streets or a network built --door-to-door also LAT,LON)')
        parser.add_argument('--at', metavar='HH:MM', type=_clock, required=True, help='departure time')
        parser.add_argument('--day', metavar='D', type=_day, required=True, help='day index 0 to 127')
        parser.add_argument('--until', metavar='HH:MM', type=_clock, default=None,
                            help='end of a window of departures starting at --at (not itself a departure)')
        parser.add_argument('--every', metavar='MINUTES', type=_step, default=None,
                            help='minutes between the departures of the window (default 1)')
        parser.add_argument('--percentile', dest='percentiles', metavar='P', type=_percentile, action='append',
                            default=None,
                            help='a percentile 0 to 100 of the window\'s travel times, one column each; may be '
                                 'repeated (default 50)' if columns else
                            'the percentile 0 to 100 of the window\'s travel times that must be within the '
                            'limit (default 50)')
        if many:
            parser.add_argument('--to', dest='targets', metavar='NODES', required=True,
                                help='destination nodes, as for --from')

    def csv_output(parser):
        # The options of the commands that write CSV lines per origin.
        parser.add_argument('--threads', metavar='K', type=_threads, default=None,
                            help='search threads (default: every core)')
        parser.add_argument('-o', dest='output', metavar='OUT.csv', default=None,
                            help='write to this file instead of standard output')
        parser.add_argument('--scheduler', metavar='ADDRESS', default=None,
                            help='run the searches on the workers of a dask.distributed cluster, such as '
                                 'tcp://10.0.0.5:8786 (Python 3); they load GRAPH_FILE at its absolute path, '
                                 'which they must be able to read')

    matrix = commands.add_parser(
        'matrix', help='write the travel times between sets of nodes as CSV',
        description='Writes one CSV line "origin,destination,seconds" per pair (inf where unreachable), '
                    'after a header line, and a progress bar on a terminal\'s standard error. With --until, '
                    'the departures run from --at every --every minutes up to but not including --until, and '
                    'each line gives the percentiles of their travel times ("origin,destination,p50" for the '
                    'median, the default): the smallest travel time within which that share of the departures '
                    'arrive. Exit status: 0 done, 2 bad input (one line on standard error).')
    common(matrix, True)
    csv_output(matrix)
    isochrone = commands.add_parser(
        'isochrone', help='list the nodes reachable within a time',
        description='Prints the nodes reachable from N within the limit, by travel time then node. With '
                    '--until, the departures run from --at every --every minutes up to but not including '
                    '--until, and a node is listed where the --percentile of their travel times (the median, '
                    'by default) is within the limit, with that travel time. '
                    'Exit status: 0 done, 2 bad input (one line on standard error).')
    common(isochrone, False, columns=False)
    isochrone.add_argument('--within', metavar='MINUTES', type=_minutes, required=True,
                           help='largest travel time in minutes')
    isochrone.add_argument('--junctions', action='store_true',
                           help='on a network built --door-to-door, list the street junctions reached too '
                                '(osm:ID), after the stops reached in the same time')
    isochrone.add_argument('--geojson', action='store_true',
                           help='print the places reached as GeoJSON instead: a FeatureCollection of Points with '
                                'their seconds (for a graph file from import-gtfs or import-osm)')
    access = commands.add_parser(
        'accessibility', help='write the destinations (or their weights) within reach of each origin as CSV',
        description='Writes one CSV line "origin,within30,within45" per origin after a header line: for each '
                    '--within limit, the number of destinations (or the sum of their --weights) whose '
                    '--percentile travel time over the departures from --at every --every minutes up to but '
                    'not including --until (which it needs) is within it. Exit status: 0 done, 2 bad input '
                    '(one line on standard error).')
    common(access, True, columns=False)
    access.add_argument('--within', dest='limits', metavar='MINUTES', type=_minutes, action='append', required=True,
                        help='a travel time limit in minutes, one column each; may be repeated')
    access.add_argument('--weights', metavar='FILE.csv', default=None,
                        help='a CSV file with a header line, then destination,weight lines (node indices, or stop '
                             'ids on a network from import-gtfs); destinations it leaves out weigh 0 (default: '
                             'each destination weighs 1)')
    csv_output(access)
    journeys = commands.add_parser(
        'journeys', help='list every journey worth taking between two nodes over a window of departures',
        description='Lists, by departure, the journeys from N to M that ride a timetabled run, leaving from '
                    '--at up to but not including --until: each the latest departure that arrives by its arrival '
                    'time, each arriving earlier than every later one and earlier than constant edges alone '
                    'would (on a plain graph file; those may leave at any time). The timetables must be '
                    'first-in-first-out on the day (as those of import-gtfs are). Exit status: 0 journeys '
                    'found, 1 none, 2 bad input (one line on standard error).')
    journeys.add_argument('graph_file', metavar='GRAPH_FILE', help='graph file written by Graph.save')
    for flag, dest, what in (('--from', 'source', 'start'), ('--to', 'target', 'destination')):
        journeys.add_argument(flag, dest=dest, metavar='N', required=True,
                              help='%s node index (for a network from import-gtfs: a stop id or exact stop name; '
                                   'on streets or a network built --door-to-door also LAT,LON)' % what)
    journeys.add_argument('--at', metavar='HH:MM', type=_clock, required=True, help='first departure time')
    journeys.add_argument('--until', metavar='HH:MM', type=_clock, required=True,
                          help='end of the window of departures (not itself a departure)')
    journeys.add_argument('--day', metavar='D', type=_day, required=True, help='day index 0 to 127')
    journeys.add_argument('--itinerary', action='store_true', help='print the legs of each journey')


def itinerary_lines(graph, path, time, day, codes):
    """The legs of one route as text lines with clock times (for route --itinerary)."""
    import vialto
    lines = []
    for leg in vialto.itinerary(graph, path, time, day, codes):
        ride = 'run %d' % leg.run if leg.run is not None else 'constant'
        wait = ', wait %s' % format_duration(leg.wait) if leg.wait else ''
        lines.append('%s %d -> %s %d (%s%s)' % (format_clock(leg.departure), leg.source,
                                                 format_clock(leg.arrival), leg.target, ride, wait))
    return lines or ['stay at %d' % path.nodes[0]]


def _check_nodes(graph, flag, nodes):
    count = graph.node_count()
    if nodes == 'all':
        return list(range(count))
    for first, last in nodes:
        if last >= count:
            raise UsageError('%s %d: no such node (the graph has %d nodes)' % (flag, max(first, count), count))
    return [node for first, last in nodes for node in range(first, last + 1)]


def _cell(seconds):
    return 'inf' if math.isinf(seconds) else '%.10g' % seconds


class _Output(object):
    """Where the matrix goes: standard output, or the file of -o, written under a temporary name and
    renamed once complete, so that a failure leaves no partial matrix nor half an earlier one;
    UsageError when it cannot be written. Anything but a plain file (a device such as /dev/null, a
    pipe, a link) is written in place: a rename would put a file where it stands."""

    def __init__(self, path):
        self.path = path
        plain = path is not None and renames_into_place(path)
        self.temporary = '%s.tmp%d' % (path, os.getpid()) if plain else path

    def __enter__(self):
        if self.path is None:
            return sys.stdout
        try:
            self.stream = open(self.temporary, 'w')
        except (IOError, OSError) as e:
            raise self._cannot_write(e)
        return self.stream

    def _cannot_write(self, error):
        return UsageError('cannot write %s: %s' % (self.path, error.strerror or error))

    def __exit__(self, kind, error, traceback):
        if self.path is None:
            return False
        try:
            try:
                self.stream.close()
                if kind is None and self.temporary != self.path:
                    os.rename(self.temporary, self.path)
            except (IOError, OSError) as e:
                if kind is None:
                    raise self._cannot_write(e)
        finally:
            if self.temporary != self.path and os.path.exists(self.temporary):
                os.remove(self.temporary)
        if isinstance(error, (IOError, OSError)):
            raise self._cannot_write(error)
        return False


def _check_window(args):
    """Refuses --every and --percentile without --until, and a window that ends before it starts; sets
    their defaults for a window."""
    if args.until is None:
        if args.every is not None or args.percentiles is not None:
            raise UsageError('--every and --percentile need --until (the end of a window of departures)')
        if args.command == 'accessibility':
            raise UsageError('accessibility needs --until (the end of a window of departures)')
        return
    if args.until <= args.at:
        raise UsageError('--until %s is not after --at %s' % (format_clock(args.until), format_clock(args.at)))
    if args.command == 'journeys':
        return
    if args.command in ('isochrone', 'accessibility') and args.percentiles and len(args.percentiles) > 1:
        raise UsageError('%s takes one --percentile, not %d' % (args.command, len(args.percentiles)))
    if args.every is None:
        args.every = 1.0
    if args.percentiles is None:
        args.percentiles = [50.0]


def _columns(args):
    """The value columns of the matrix command's lines."""
    return ['seconds'] if args.until is None else ['p%g' % p for p in args.percentiles]


def _searches(args, targets, travel_time_matrix, travel_time_percentiles):
    """rows_of(origins) for the matrix command: per origin, the tuple of its columns' values per
    target, from one departure or the percentiles of a window. The two calls take origins and
    destinations first (the engine's over one graph, or a network's between stops)."""
    if args.until is None:
        return lambda part: [[(s,) for s in row] for row in travel_time_matrix(part, targets, args.at, args.day,
                                                                               threads=args.threads)]

    def window(part):
        matrices = travel_time_percentiles(part, targets, args.at, args.until, args.day, step=args.every * 60,
                                           percentiles=args.percentiles, threads=args.threads)
        return [list(zip(*rows)) for rows in zip(*matrices)]
    return window


class _Cluster(object):
    """The dask.distributed Client of --scheduler while the command runs, or None without it."""

    TIMEOUT = '10s'

    def __init__(self, address):
        self.address, self.client = address, None

    def __enter__(self):
        if self.address is None:
            return None
        try:
            from distributed import Client
        except ImportError as e:
            raise UsageError('--scheduler needs Python 3 with dask.distributed (%s)' % e)
        try:
            self.client = Client(self.address, timeout=self.TIMEOUT)
        except (IOError, OSError, ValueError, TypeError) as e:
            raise UsageError('cannot reach the Dask scheduler at %s: %s' % (self.address, ' '.join(str(e).split())))
        return self.client

    def __exit__(self, kind, error, traceback):
        if self.client is not None:
            self.client.close()
        return False


def _node_sets(args, client):
    """(origins, targets, what the searches take) of a plain graph file's --from and --to: the graph,
    or with a cluster its file, which the workers load."""
    graph = _graph_of(args)
    origins = _check_nodes(graph, '--from', args.source)
    targets = _check_nodes(graph, '--to', args.targets)
    if not origins:
        raise UsageError('--from: no origin node')
    return origins, targets, os.path.abspath(args.graph_file) if client is not None else graph


def _graph_of(args):
    """The graph of a plain graph file or of streets, loaded once."""
    if getattr(args, 'graph', None) is None:
        args.graph = load_graph(args.graph_file)
    return args.graph


def _labels(args, attribute, nodes):
    """The CSV labels of nodes given to --from or --to: their indices, or the ids of a points file."""
    labels = getattr(args, attribute + '_labels', None)
    return labels if labels is not None else [str(node) for node in nodes]


def matrix(args, client=None):
    """Runs the matrix command for parsed arguments; returns the exit status."""
    import vialto
    origins, targets, searched = _node_sets(args, client)
    rows_of = _searches(args, targets, functools.partial(vialto.travel_time_matrix, searched, client=client),
                        functools.partial(vialto.travel_time_percentiles, searched, client=client))
    target_labels = _labels(args, 'targets', targets)
    with _Output(args.output) as out:
        csv_rows = csv.writer(out, lineterminator='\n').writerows
        csv_rows([['origin', 'destination'] + _columns(args)])

        def write(origin, row):
            csv_rows([origin[0], t] + [_cell(s) for s in values] for t, values in zip(target_labels, row))
        _write_labelled(list(zip(_labels(args, 'source', origins), origins)), rows_of, write)
    return 0


def _write_labelled(origins, rows_of, write):
    """_write_rows over (label, origin) pairs: rows_of takes the origins, write the pairs."""
    _write_rows(origins, lambda part: rows_of([origin for _, origin in part]), write)


def _write_rows(origins, rows_of, write):
    """Writes the matrix rows of the origins, CHUNK origins per search call, with a progress bar on a
    terminal's standard error for more than one call."""
    progress = sys.stderr.isatty() and len(origins) > CHUNK
    for start in range(0, len(origins), CHUNK):
        part = origins[start:start + CHUNK]
        for origin, row in zip(part, rows_of(part)):
            write(origin, row)
        if progress:
            done = start + len(part)
            bar = '#' * (30 * done // len(origins))
            sys.stderr.write('\r[%-30s] %d/%d origins' % (bar, done, len(origins)))
            sys.stderr.flush()
    if progress:
        sys.stderr.write('\n')


def _window(args):
    """The isochrone's window arguments: none for one departure."""
    if args.until is None:
        return {}
    return {'until': args.until, 'step': args.every * 60, 'percentile': args.percentiles[0]}


def _leaving(args):
    """When the isochrone's journeys leave, as its first line says it."""
    if args.until is None:
        return ' leaving at %s on day %d' % (format_clock(args.at), args.day)
    return (', percentile %g of the departures from %s to %s every %g minute%s on day %d'
            % (args.percentiles[0], format_clock(args.at), format_clock(args.until), args.every,
               '' if args.every == 1 else 's', args.day))


def isochrone(args):
    """Runs the isochrone command for parsed arguments; returns the exit status."""
    import vialto
    from vialto import osm_cli
    if args.junctions:
        raise UsageError('--junctions needs ' + _DOOR_TO_DOOR)
    streets = None
    if args.geojson:
        if not osm_cli.is_streets(args.graph_file):
            from vialto.cli import NO_PLACES
            raise UsageError(NO_PLACES)
        with vialto.quiet():
            streets = osm_cli.load_streets(args.graph_file, UsageError)
        args.graph = streets.graph
    graph = _graph_of(args)
    _check_nodes(graph, '--from', [(args.source, args.source)])
    reached = vialto.isochrone(graph, args.source, args.at, args.day, args.within * 60, **_window(args))
    if streets is not None:
        from vialto import geojson
        print(geojson.dumps(geojson.places(streets.location(node) + (
            {'node': node, 'osm_id': streets.osm_id(node), 'seconds': geojson.number(seconds)},)
            for node, seconds in reached)))
        return 0
    print('%d node%s within %g minutes of node %d%s:'
          % (len(reached), '' if len(reached) == 1 else 's', args.within, args.source, _leaving(args)))
    for node, seconds in reached:
        print('  %6d  %s' % (node, format_duration(seconds)))
    return 0


def _weights(path, targets, destination_of):
    """The weight of each target from the --weights file: (destination, weight) lines after a header;
    targets it leaves out weigh 0. destination_of(text) gives the target a line names."""
    if path is None:
        return None
    positions = {}  # a target listed twice weighs twice, as it counts twice without weights
    for k, t in enumerate(targets):
        positions.setdefault(t, []).append(k)
    weights, seen = [0.0] * len(targets), set()
    try:
        with open(path) as f:
            for number, row in enumerate(csv.reader(f), 1):
                if number == 1 or not row:
                    continue
                where = '%s line %d: ' % (path, number)
                if len(row) < 2:
                    raise UsageError(where + 'expected destination,weight')
                target = destination_of(row[0].strip())
                if target not in positions:
                    raise UsageError(where + '%r is not one of the destinations (--to)' % row[0].strip())
                if target in seen:
                    raise UsageError(where + '%r repeats an earlier line' % row[0].strip())
                seen.add(target)
                weight = real_option(row[1], lambda v: abs(v) < float('inf'),
                                     where + 'weight %r is not a finite number')
                for k in positions[target]:
                    weights[k] = weight
    except argparse.ArgumentTypeError as e:
        raise UsageError(str(e))
    except (IOError, OSError) as e:
        raise UsageError('cannot read %s: %s' % (path, e.strerror or e))
    except csv.Error as e:
        raise UsageError('%s: %s' % (path, e))
    return weights


def _write_access(args, origins, targets, access, weights):
    """Writes the accessibility command's CSV: a header, then per (label, origin) its sum within each
    limit."""
    with _Output(args.output) as out:
        write = csv.writer(out, lineterminator='\n').writerow
        write(['origin'] + ['within%g' % m for m in args.limits])

        def rows_of(part):
            sums = access(part, targets, [m * 60 for m in args.limits], args.at, args.until, args.day,
                          step=args.every * 60, percentile=args.percentiles[0], weights=weights, threads=args.threads)
            return list(zip(*sums))
        _write_labelled(origins, rows_of, lambda origin, sums: write([origin[0]] + [_cell(x) for x in sums]))
    return 0


def _node_text(text):
    try:
        return whole_number(text)
    except ValueError:
        return text


def accessibility(args, client=None):
    """Runs the accessibility command on a plain graph file; returns the exit status."""
    import vialto
    origins, targets, searched = _node_sets(args, client)
    if getattr(args, 'targets_labels', None) is not None:
        weights = _weights(args.weights, args.targets_labels, lambda text: text)
    else:
        weights = _weights(args.weights, targets, _node_text)
    return _write_access(args, list(zip(_labels(args, 'source', origins), origins)), targets,
                         functools.partial(vialto.accessibility, searched, client=client), weights)


def network_accessibility(args, network, client=None):
    """The accessibility command on a network from import-gtfs: between stops, by stop id (or between
    the points of files, on a network built door to door)."""
    origins = _places(network, '--from', args.source)
    target_labels, targets = zip(*_places(network, '--to', args.targets))
    return _write_access(args, origins, list(targets), functools.partial(network.accessibility, client=client),
                         _weights(args.weights, list(target_labels), lambda text: text))


def _journey_lines(args, ends, found, legs_of, itinerary_of, besides=''):
    """Prints the journeys command's lines for (departure, arrival, route) triples; returns the exit
    status."""
    when = 'leaving from %s to %s on day %d' % (format_clock(args.at), format_clock(args.until), args.day)
    if not found:
        print('No journey from %s %s%s.' % (ends, when, besides))
        return NO_ROUTE
    print('%d journey%s from %s %s:' % (len(found), '' if len(found) == 1 else 's', ends, when))
    for departure, arrival, route in found:
        print('  %s  %s  %6s  %s' % (format_clock(departure), format_clock(arrival),
                                    format_duration(arrival - departure), legs_of(route)))
    if args.itinerary:
        for number, (departure, arrival, route) in enumerate(found, 1):
            print('Journey %d:' % number)
            for line in itinerary_of(route, departure):
                print('  ' + line)
    return 0


def _profile(args, travel_times, source, target):
    # arrival_profile's refusal of timetables whose runs overtake, in the command's words.
    try:
        return travel_times(source, target, args.at, args.until, args.day)
    except ValueError as e:
        raise UsageError(' '.join(str(e).split()))


def journeys(args):
    """Runs the journeys command on a plain graph file; returns the exit status."""
    import vialto
    graph = _graph_of(args)
    for flag, node in (('--from', args.source), ('--to', args.target)):
        _check_nodes(graph, flag, [(node, node)])
    found = [(departure, arrival, vialto.earliest_route(graph, args.source, args.target, departure, args.day))
             for departure, arrival in _profile(args, functools.partial(vialto.arrival_profile, graph),
                                                args.source, args.target)]
    return _journey_lines(args, 'node %d to node %d' % (args.source, args.target), found,
                          lambda path: node_sequence(list(path.nodes)),
                          lambda path, departure: itinerary_lines(graph, path, departure, args.day, ()),
                          ' that rides a timetabled run and arrives before constant edges alone would')


def network_journeys(args, network):
    """The journeys command on a network from import-gtfs: between stops, with their itineraries."""
    from vialto import gtfs_cli
    ends = [_stop(network, '--from', args.source), _stop(network, '--to', args.target)]
    found = [(legs[0].departure, legs[-1].arrival, legs)
             for legs in _profile(args, network.journeys, ends[0], ends[1])]
    return _journey_lines(args, gtfs_cli.ends_text(network, ends[0], ends[1]), found, gtfs_cli.legs_summary,
                          lambda legs, departure: gtfs_cli.itinerary_lines(legs))


def _flags(args):
    # (flag, attribute, whether it takes many) of the command's --from and --to.
    many = args.command in ('matrix', 'accessibility')
    flags = [('--from', 'source', many)]
    if many:
        flags.append(('--to', 'targets', True))
    elif args.command == 'journeys':
        flags.append(('--to', 'target', False))
    return flags


def _street_places(args):
    """On streets from import-osm: --from and --to given as LAT,LON (one place) or as a points file
    (many, labelled by their ids) become their nearest nodes; node indices stay for _read_nodes."""
    import vialto
    from vialto import osm_cli
    streets = None
    for flag, attribute, many in _flags(args):
        text = getattr(args, attribute)
        where = None if many else osm_cli.point(text)
        if not (where is not None or many and osm_cli.is_points(text)):
            continue
        if streets is None:
            with vialto.quiet():
                streets = osm_cli.load_streets(args.graph_file, UsageError)
            args.graph = streets.graph
        if where is not None:
            setattr(args, attribute, osm_cli.place(streets, flag, text, UsageError))
        else:
            ids, points = osm_cli.read_points(text.strip(), flag, UsageError)
            setattr(args, attribute, [(node, node) for node in (streets.nearest(*p) for p in points)])
            setattr(args, attribute + '_labels', ids)


def _read_nodes(args, parser):
    """Reads --from and --to of a plain graph file as node indices, refused in the words the parser
    gives a bad value."""
    for flag, attribute, many in _flags(args):
        read = _nodes if many else _node
        if not isinstance(getattr(args, attribute), str):
            continue  # a place that _street_places found
        try:
            setattr(args, attribute, read(getattr(args, attribute)))
        except argparse.ArgumentTypeError as e:
            raise UsageError('argument %s: %s (see %s %s --help)' % (flag, e, parser.prog, args.command))


def _stop(network, flag, text):
    """The stop id of a stop id or exact name given to --from or --to (or, on a network built door to
    door, the point (lat, lon) of a LAT,LON)."""
    from vialto.gtfs_cli import find_place
    return find_place(network, flag, text, UsageError)


def _places(network, flag, text):
    """[(label, place)] of a --from or --to list: stop ids, labelled by themselves, or on a network
    built door to door the points of a points file (FILE.csv with id,lat,lon), labelled by their ids."""
    from vialto import osm_cli
    if not osm_cli.is_points(text):
        return [(stop, stop) for stop in _stops(network, flag, text)]
    if not network.has_streets():
        raise UsageError('%s %s: points need %s' % (flag, text.strip(), _DOOR_TO_DOOR))
    return list(zip(*osm_cli.read_points(text.strip(), flag, UsageError)))


def _stops(network, flag, text):
    """The stop ids of a --from or --to list: 'all' (every stop and station), or ids and exact names
    separated by commas."""
    if text.strip() == 'all':
        return network.places()
    return [_stop(network, flag, part.strip()) for part in text.split(',')]


def network_matrix(args, network, client=None):
    """The matrix command on a network from import-gtfs: travel times between stops, by stop id (or
    between the points of files, on a network built door to door)."""
    origins = _places(network, '--from', args.source)
    target_labels, targets = zip(*_places(network, '--to', args.targets))
    rows_of = _searches(args, list(targets), functools.partial(network.travel_time_matrix, client=client),
                        functools.partial(network.travel_time_percentiles, client=client))
    with _Output(args.output) as out:
        csv_rows = csv.writer(out, lineterminator='\n').writerows
        csv_rows([['origin', 'destination'] + _columns(args)])

        def write(origin, row):
            csv_rows([origin[0], target] + [_cell(s) for s in values] for target, values in zip(target_labels, row))
        _write_labelled(origins, rows_of, write)
    return 0


def network_isochrone(args, network):
    """The isochrone command on a network from import-gtfs: the stops and stations reached in time."""
    from vialto.gtfs_cli import place_text, stop_name
    from vialto.osm_cli import point
    if network.has_streets() and point(args.source) is not None:
        source = [_stop(network, '--from', args.source)]
    else:
        source = _stops(network, '--from', args.source)
    if len(source) != 1:
        raise UsageError('--from: one stop or station, not %d' % len(source))
    if args.junctions and not network.has_streets():
        raise UsageError('--junctions needs ' + _DOOR_TO_DOOR)
    reached = network.isochrone(source[0], args.at, args.day, args.within * 60, junctions=args.junctions,
                                **_window(args))
    index = dict((s.id, s) for s in network.stops)
    if args.junctions:
        index.update((place, network.record(place)) for place, _ in reached if place not in index)
    if args.geojson:
        from vialto import geojson
        print(geojson.dumps(geojson.places((index[stop].lat, index[stop].lon, {
            'id': stop, 'name': index[stop].name, 'seconds': geojson.number(seconds)}) for stop, seconds in reached)))
        return 0
    print('%d %s%s within %g minutes of %s%s:'
          % (len(reached), 'place' if args.junctions else 'stop', '' if len(reached) == 1 else 's', args.within,
             place_text(network, source[0]),
             _leaving(args)))
    for stop, seconds in reached:
        print('  %6s  %s' % (format_duration(seconds), stop_name(index[stop])))
    return 0


def main(argv, prog=None):
    """Parses and runs one engine command (prog names the program in messages, as for vialto.cli.main);
    bad input is reported in one line with exit status 2."""
    try:
        parser = build_parser(prog)
        args = parser.parse_args(argv)
        _check_window(args)
        from vialto import gtfs_cli
        if gtfs_cli.is_network(args.graph_file):
            import vialto
            with vialto.quiet():
                network = gtfs_cli.load_network(args.graph_file, UsageError)
            if args.command in ('matrix', 'accessibility'):
                with _Cluster(args.scheduler) as client:
                    command = network_matrix if args.command == 'matrix' else network_accessibility
                    return command(args, network, client)
            return {'isochrone': network_isochrone, 'journeys': network_journeys}[args.command](args, network)
        from vialto import osm_cli
        if osm_cli.is_streets(args.graph_file):
            _street_places(args)
        _read_nodes(args, parser)
        if args.command in ('matrix', 'accessibility'):
            with _Cluster(args.scheduler) as client:
                return (matrix if args.command == 'matrix' else accessibility)(args, client)
        return {'isochrone': isochrone, 'journeys': journeys}[args.command](args)
    except UsageError as e:
        sys.stdout.flush()
        sys.stderr.write('vialto: error: %s\n' % e)
        return BAD_INPUT
