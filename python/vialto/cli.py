"""The command line: `vialto route GRAPH_FILE --from N --to N --at HH:MM --day D` and
`vialto import-gtfs FEED --first-day YYYY-MM-DD -o GRAPH_FILE` (or `python -m vialto`), and the
engine's `matrix` and `isochrone` commands (in vialto.cli_engine)."""

from __future__ import print_function

import argparse
import errno
import os
import sys

from vialto import gtfs_cli, osm_cli
from vialto.report import OBJECTIVE_NAMES, digits_only, format_clock, format_table, node_sequence, \
    objective_code, parse_clock, real_number, whole_number

# Exit statuses, also listed in --help.
ROUTES_FOUND, NO_ROUTE, BAD_INPUT = 0, 1, 2
# The reader of standard output went away before the end (`... | head`): the shell's status for a
# program stopped by SIGPIPE, with no traceback.
CUT_SHORT = 128 + 13
INT_MAX = 2 ** 31 - 1
FLOAT_MAX = 3.4028234663852886e38  # the largest limit the module's 32-bit float conversion takes


class UsageError(Exception):
    """Bad command-line input; its text is the one line shown on standard error."""


class _Parser(argparse.ArgumentParser):
    # argparse prints the usage and a message over two lines; one line is easier to read in a script's log.
    def error(self, message):
        raise UsageError('%s (see %s --help)' % (message, self.prog))


class _Version(argparse.Action):
    # On standard output under both interpreters (Python 2's own version action writes to standard error).
    def __call__(self, parser, namespace, values, option_string=None):
        from vialto._version import __version__
        sys.stdout.write('vialto %s (Python %d.%d)\n' % ((__version__,) + tuple(sys.version_info[:2])))
        sys.stdout.flush()
        parser.exit()


def _clock(text):
    if digits_only(text):  # plain seconds since midnight
        if int(text) > INT_MAX:
            raise argparse.ArgumentTypeError('time %s out of range (at most %d seconds)' % (text.strip(), INT_MAX))
        return int(text)
    try:
        return parse_clock(text)
    except ValueError as e:
        message = str(e)
        if message.startswith('malformed'):
            message = 'malformed time %r (expected HH:MM, HH:MM:SS or plain seconds, e.g. 08:05 or 29100)' % text
        raise argparse.ArgumentTypeError(message)


def _node(text):
    # The range is checked against the graph once it is loaded, so that the message can give it.
    try:
        return whole_number(text)
    except ValueError:
        raise argparse.ArgumentTypeError('invalid node %r (expected a node index, 0 or more)' % text)


def _day(text):
    try:
        value = whole_number(text)
    except ValueError:
        value = -1
    if not 0 <= value <= 127:
        raise argparse.ArgumentTypeError('invalid day %r (expected 0 to 127)' % text)
    return value


def _limit(text):
    try:
        value = real_number(text)
    except ValueError:
        value = None
    if value is None or not -FLOAT_MAX <= value <= FLOAT_MAX:  # NaN fails both comparisons
        raise argparse.ArgumentTypeError('invalid limit %r (expected a finite number of time units per unit saved, '
                                         'at most %.7g in size)' % (text, FLOAT_MAX))
    return value


def build_parser(prog=None):
    """The argument parser of `python -m vialto` (or of the command named prog) and its route command."""
    prog = prog or '%s -m vialto' % os.path.basename(sys.executable)
    parser = _Parser(prog=prog, description='Vialto command-line tools.')
    parser.add_argument('--version', action=_Version, nargs=0, help='print the version of vialto and exit')
    commands = parser.add_subparsers(dest='command', metavar='COMMAND')
    commands.required = True  # Python 3's argparse makes a command optional by default
    route = commands.add_parser(
        'route', help='print the best routes between two nodes of a graph file',
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description='Loads GRAPH_FILE and prints the Pareto-optimal routes from one node to another: every route\n'
                    'that no other route beats in travel time and in all chosen objectives at once.\n'
                    'Times are in seconds since midnight, the unit of the graph\'s timetables.',
        epilog='Objectives: %s (the edge attributes of the same names;\n'
               'a graph file does not store cost, so cost is 0 for every edge of a loaded graph).\n'
               'Exit status: 0 routes found, 1 no route, 2 bad input (one line on standard error).\n'
               'Example: route town.graph --from 0 --to 23 --at 08:00 --day 0 --objective co2 '
               '--objective dist --relaxed 1.5 --relaxed 0.5' % ', '.join(OBJECTIVE_NAMES))
    route.add_argument('graph_file', metavar='GRAPH_FILE', help='graph file written by Graph.save')
    # Checked once the file is known: a network saved by import-gtfs takes stop ids and names.
    route.add_argument('--from', dest='source', metavar='N', required=True,
                       help='start node index (for a network from import-gtfs: a stop id or exact stop name; '
                            'for streets from import-osm: also LAT,LON, the nearest node)')
    route.add_argument('--to', dest='target', metavar='N', required=True,
                       help='destination node index (for a network from import-gtfs: a stop id or exact stop name; '
                            'for streets from import-osm: also LAT,LON)')
    route.add_argument('--at', metavar='TIME', type=_clock, required=True,
                       help='departure time: HH:MM or HH:MM:SS (hours up to 47 for after-midnight runs), or '
                            'plain seconds since midnight such as 28800')
    route.add_argument('--day', metavar='D', type=_day, required=True,
                       help='day index 0 to 127, as in the timetables\' day strings (last character = day 0)')
    route.add_argument('--objective', dest='objectives', metavar='NAME', action='append', default=[],
                       choices=OBJECTIVE_NAMES,
                       help='an objective to minimise besides travel time; repeat for up to three, in the '
                            'order of the table\'s columns')
    route.add_argument('--relaxed', dest='limits', metavar='LIMIT', action='append', default=[], type=_limit,
                       help='use the relaxed search: one trade-off limit per --objective, in the same order; '
                            'a slower route is kept only if it saves some objective for less extra time per '
                            'unit than its limit')
    route.add_argument('--verbose', action='store_true',
                       help='also show the library\'s progress lines (loading, search), on standard error; '
                            'standard output holds only the result')
    route.add_argument('--itinerary', action='store_true',
                       help='print every route\'s legs under the table: departure and arrival clock times, '
                            'the timetable run taken and any wait (for a network from import-gtfs: its rides, '
                            'walks and waits)')
    route.add_argument('--geojson', action='store_true',
                       help='print the routes as GeoJSON instead of the table: a FeatureCollection of one LineString '
                            'per route through its places (for a graph file from import-gtfs or import-osm)')
    gtfs_cli.add_import_command(commands)
    osm_cli.add_import_command(commands)
    from vialto import cli_engine
    cli_engine.add_commands(commands)
    return parser


def parse_route_args(argv, prog=None):
    """Parsed arguments of the route command; UsageError on bad input (only what needs no graph)."""
    args = build_parser(prog).parse_args(argv)
    if args.command != 'route':
        return args
    for k, name in enumerate(args.objectives):
        if name in args.objectives[:k]:
            raise UsageError('objective %s given twice (each objective is one column)' % name)
    if len(args.objectives) > 3:
        raise UsageError('at most three --objective options (got %d)' % len(args.objectives))
    if args.limits and not args.objectives:
        raise UsageError('--relaxed needs at least one --objective')
    if args.limits and len(args.limits) != len(args.objectives):
        raise UsageError('--relaxed needs one limit per --objective (got %d limit%s for %d objective%s)'
                         % (len(args.limits), '' if len(args.limits) == 1 else 's',
                            len(args.objectives), '' if len(args.objectives) == 1 else 's'))
    return args


def _one_line(error):
    return ' '.join(str(error).split()) or error.__class__.__name__


def route(args):
    """Runs the search for parsed arguments and prints the table; returns the exit status."""
    import vialto
    check_graph_file(args.graph_file)
    # Standard output is the result's alone; the library's lines go to standard error only when asked for.
    library_lines = sys.stderr if args.verbose else None
    with vialto.quiet(library_lines):
        network = gtfs_cli.open_network(args, UsageError)
    streets = None
    if network is None and osm_cli.is_streets(args.graph_file):
        with vialto.quiet(library_lines):
            streets = osm_cli.load_streets(args.graph_file, UsageError)
    if network is not None:
        graph, source, target = network.graph, args.source, args.target
        args.source, args.target = network.node_of(source), network.end_of(target)
    elif streets is not None:
        graph = streets.graph
        args.source, args.target = [osm_cli.place(streets, flag, text, UsageError) for flag, text in (
            ('--from', args.source), ('--to', args.target))]
    else:
        args.source, args.target = [_checked_node(flag, text) for flag, text in (('--from', args.source),
                                                                                  ('--to', args.target))]
        graph = _graph(args, library_lines)
    if args.geojson and network is None and streets is None:
        raise UsageError(NO_PLACES)
    codes = [objective_code(name) for name in args.objectives]
    try:
        with vialto.quiet(library_lines):
            if args.limits:
                pairs = [x for pair in zip(codes, args.limits) for x in pair]
                paths = vialto.relaxed_martins(args.source, args.target, graph, args.at, args.day, *pairs)
            else:
                paths = vialto.martins(args.source, args.target, graph, args.at, args.day, *codes)
    except IndexError as e:
        raise UsageError('node refused by the search: %s' % _one_line(e))
    if args.geojson:
        from vialto import geojson
        if network is not None:
            legs = [gtfs_cli.legs_summary(network.itinerary(p, args.at, args.day)) for p in paths]
            collection = geojson.routes(paths, args.objectives, lambda node: _located(network.stop_of(node)), legs)
        else:
            collection = geojson.routes(paths, args.objectives, streets.location)
        print(geojson.dumps(collection))
        return ROUTES_FOUND if paths else NO_ROUTE
    when = '%s on day %d' % (format_clock(args.at), args.day)
    ends = 'node %d to node %d' % (args.source, args.target)
    if network is not None:
        ends = gtfs_cli.ends_text(network, source, target)
    elif streets is not None:
        ends = '%s to %s' % (osm_cli.place_text(streets, args.source), osm_cli.place_text(streets, args.target))
    if not paths:
        print('No route from %s leaving at %s.' % (ends, when))
        return NO_ROUTE
    search = 'relaxed_martins, limits %s' % ', '.join('%g' % l for l in args.limits) if args.limits else 'martins'
    print('%d route%s from %s leaving at %s (%s):'
          % (len(paths), '' if len(paths) == 1 else 's', ends, when, search))
    itineraries = [network.itinerary(p, args.at, args.day) for p in paths] if network is not None else None
    if streets is not None:
        itineraries = [streets.itinerary(p, args.at, args.day) for p in paths]
        legs = [osm_cli.legs_text(i, list(p.nodes)) for i, p in zip(itineraries, paths)]
    elif network is not None:
        legs = [gtfs_cli.legs_summary(i) for i in itineraries]
    else:
        legs = [node_sequence(list(p.nodes)) for p in paths]
    for line in format_table([list(p.cost) for p in paths], args.objectives, legs):
        print('  ' + line)
    if args.itinerary and itineraries is not None:
        lines_of = osm_cli.itinerary_lines if streets is not None else gtfs_cli.itinerary_lines
        for number, itinerary in enumerate(itineraries):
            print('Route %d:' % (number + 1))
            for line in lines_of(itinerary) or ['stay at node %d' % paths[number].nodes[0]]:
                print('  ' + line)
    elif args.itinerary:
        from vialto.cli_engine import itinerary_lines
        for number, path in enumerate(paths, 1):
            print('Route %d:' % number)
            for line in itinerary_lines(graph, path, args.at, args.day, codes):
                print('  ' + line)
    return ROUTES_FOUND


NO_PLACES = '--geojson needs places with coordinates: a graph file from import-gtfs or import-osm'


def _located(stop):
    # (lat, lon) of a Stop record, or None.
    return None if stop is None or stop.lat is None else (stop.lat, stop.lon)


def _checked_node(flag, text):
    try:
        return _node(text)
    except argparse.ArgumentTypeError as e:
        raise UsageError('argument %s: %s' % (flag, e))


def check_graph_file(filename):
    """Refuses a graph file name that names nothing or a directory (pipes and devices pass)."""
    if not os.path.exists(filename):
        raise UsageError('graph file %s not found' % filename)
    if os.path.isdir(filename):
        raise UsageError('graph file %s is a directory' % filename)


def load_graph(filename, library_lines=None):
    """The Graph of a graph file, its loading lines sent to library_lines (default: discarded)."""
    import vialto
    check_graph_file(filename)
    try:
        with vialto.quiet(library_lines):
            return vialto.Graph(filename)
    except Exception as e:
        # Whatever the loader refuses (a damaged or foreign file) is bad input, not a crash.
        raise UsageError('cannot load graph file %s: %s' % (filename, _one_line(e)))


def _graph(args, library_lines):
    graph = load_graph(args.graph_file, library_lines)
    count = graph.node_count()
    for flag, node in (('--from', args.source), ('--to', args.target)):
        if not 0 <= node < count:
            raise UsageError('%s %d: no such node in %s (%s)' % (
                flag, node, args.graph_file, 'nodes 0 to %d' % (count - 1) if count else 'it has no nodes'))
    return graph


def main(argv=None, prog=None):
    """Runs the command line argv (default: sys.argv[1:]); returns the exit status (0 routes found,
    1 no route, 2 bad input, reported in one line on standard error). prog names the command in
    messages (default: `<interpreter> -m vialto`)."""
    argv = sys.argv[1:] if argv is None else argv
    from vialto import cli_engine
    try:
        if argv and argv[0] in cli_engine.COMMANDS:
            return cli_engine.main(argv, prog)
        try:
            args = parse_route_args(argv, prog)
            if args.command == 'import-gtfs':
                return gtfs_cli.import_feed(args, UsageError)
            if args.command == 'import-osm':
                return osm_cli.import_streets(args, UsageError)
            return route(args)
        except UsageError as e:
            sys.stdout.flush()
            sys.stderr.write('vialto: error: %s\n' % e)
            return BAD_INPUT
    except (IOError, OSError) as e:
        if e.errno != errno.EPIPE:
            raise
        # Later writes, and the interpreter's last flush, go nowhere rather than fail again.
        try:
            sys.stdout.flush()
        except (IOError, OSError):
            pass
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
        return CUT_SHORT


def console():
    """The installed `vialto` command: main() under that name; returns the exit status."""
    return main(prog='vialto')
