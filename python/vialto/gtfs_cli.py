"""The command line's GTFS parts: the import-gtfs command and routes over a saved network."""

from __future__ import print_function

import os
import sys

from vialto.report import format_clock, real_option

IMPORTED, BAD_FEED = 0, 2


def add_import_command(commands):
    """Adds the import-gtfs subcommand to the command line's subparsers."""
    command = commands.add_parser(
        'import-gtfs', help='turn a GTFS feed into a graph file and its stop and trip sidecar',
        description='Reads a GTFS feed (a folder or .zip of GTFS text files) and writes a graph file (-o) and,\n'
                    'beside it, the sidecar GRAPH_FILE.gtfs.json with stop names and trips, for `route` and\n'
                    'vialto.gtfs.open. Day 0 of the timetables is --first-day; days 0 to 127 follow it.',
        epilog='Exit status: 0 imported, 2 bad input (one line on standard error naming the file and line;\n'
               'nothing is written then).')
    command.add_argument('feed', metavar='FEED', nargs='+',
                         help='folder or .zip archive of GTFS text files; several make one network, their ids '
                              'behind their names (rail:CEN for stop CEN of rail.zip)')
    command.add_argument('--first-day', metavar='YYYY-MM-DD', required=True, help='the date of day 0')
    command.add_argument('-o', '--output', metavar='GRAPH_FILE', required=True, help='graph file to write')
    command.add_argument('--walk-within', metavar='METRES', type=_metres, default=None,
                         help='add walks between stops this close in a straight line that transfers.txt says '
                              'nothing of (default: only the walks it lists)')
    from vialto.gtfs import WALK_SPEED
    command.add_argument('--walk-speed', metavar='M/S', type=speed_option, default=None,
                         help='walking speed of those walks in metres per second (default %g)' % WALK_SPEED)
    command.add_argument('--streets', metavar='FILE', default=None,
                         help='measure those walks along the streets of an OpenStreetMap file (or of walking '
                              'streets saved by import-osm), keeping only those of at most --walk-within metres')
    command.add_argument('--door-to-door', action='store_true',
                         help='let journeys start and end anywhere on the --streets (route then takes LAT,LON '
                              'places too), walking to the first stop and on from the last, or all the way')
    from vialto.osm_cli import add_streets_options
    add_streets_options(command)
    command.add_argument('--wheelchair', choices=('possible', 'known'), default=None,
                         help='the journeys of a traveller in a wheelchair: leave out the trips and the boarding '
                              'and alighting that the feed marks as impossible for one (possible), or all but '
                              'those it marks as possible (known)')


def _metres(text):
    return real_option(text, lambda v: 0 <= v < float('inf'), 'invalid distance %r (expected metres, 0 or more)')


def speed_option(text):
    """A speed option's metres per second (more than 0); ArgumentTypeError for another text."""
    return real_option(text, lambda v: 0 < v < float('inf'),
                       'invalid speed %r (expected metres per second, more than 0)')


class ProgressBar(object):
    """A progress bar on a terminal stream; silent on anything else (a log file, a pipe)."""

    WIDTH = 30

    def __init__(self, stream):
        self.stream = stream
        self.shown = stream.isatty() if hasattr(stream, 'isatty') else False
        self.last = None

    def __call__(self, done, total, what):
        if not self.shown:
            return
        share = done / float(total) if total else 1.0
        text = '\r[%-*s] %3d%% %s' % (self.WIDTH, '#' * int(share * self.WIDTH), int(share * 100), what)
        if text != self.last:
            self.stream.write(text.ljust(len(self.last or '')))
            self.stream.flush()
            self.last = text

    def close(self):
        """Ends the bar's line, so later output starts on a fresh one."""
        if self.shown and self.last is not None:
            self.stream.write('\n')
            self.stream.flush()


def import_feed(args, usage_error):
    """Runs import-gtfs for parsed arguments; a bad feed raises usage_error with its one-line text."""
    from vialto import gtfs
    for feed in args.feed:
        if not os.path.exists(feed):
            raise usage_error('feed %s not found' % feed)
    feeds = args.feed[0] if len(args.feed) == 1 else args.feed
    if args.walk_speed is not None and args.walk_within is None:
        raise usage_error('--walk-speed needs --walk-within (the distance of the walks to add)')
    if args.door_to_door and args.streets is None:
        raise usage_error('--door-to-door needs --streets (the walking streets that journeys start and end on)')
    if args.streets is not None and args.walk_within is None and not args.door_to_door:
        raise usage_error('--streets needs --walk-within (the longest walk to add along them) or --door-to-door')
    from vialto.osm_cli import hills_option
    hills_option(args, usage_error)
    if args.bbox is not None and args.streets is None:
        raise usage_error('--bbox needs --streets (the OpenStreetMap file whose streets it keeps)')
    if args.elevation and not args.door_to_door:
        raise usage_error('--elevation needs --door-to-door (the walks along the streets, whose climbs it gives)')
    speed = gtfs.WALK_SPEED if args.walk_speed is None else args.walk_speed
    bar = ProgressBar(sys.stderr)
    try:
        streets = None if args.streets is None else _walking_streets(args, usage_error, bar)
        network = gtfs.load(feeds, args.first_day, progress=bar, walk_within=args.walk_within, walk_speed=speed,
                            wheelchair=args.wheelchair, streets=streets, door_to_door=args.door_to_door)
    except ValueError as e:  # a FeedError, or a walk option that load refuses
        raise usage_error(str(e))
    finally:
        bar.close()  # before any message, which then starts a line of its own
    try:
        network.save(args.output)
    except (IOError, OSError) as e:
        raise usage_error('cannot write %s: %s' % (args.output, e))
    s = network.summary
    print('Imported %s: %d stops, %d trips, %d runs, %d nodes, %d edges, %d days with service from %s.'
          % (', '.join(args.feed), s['stops'], s['trips'], s['runs'], s['nodes'], s['edges'], s['days with service'],
             s['first day']))
    if s.get('interpolated stop times'):
        print('Interpolated the times of %d stop times between timepoints.' % s['interpolated stop times'])
    if s.get('restricted stop times'):
        print('%d stop times take nobody on or let nobody off (pickup_type or drop_off_type 1).'
              % s['restricted stop times'])
    if args.wheelchair is not None:
        print('For wheelchairs (%s): left out %d trips, and boarding and alighting at %d stops.'
              % (args.wheelchair, s.get('trips without wheelchair access', 0),
                 s.get('stops without wheelchair access', 0)))
    if args.walk_within is not None:
        print('Added %d walks of up to %g m between nearby stops, at %g m/s.'
              % (s.get('walks between nearby stops', 0), args.walk_within, speed))
    if streets is not None and args.walk_within is not None:
        print('Measured %d of them along the streets of %s.' % (s.get('walks along streets', 0), args.streets))
    if args.door_to_door:
        print('Journeys start and end anywhere on the %d junctions of %s; %d stops and stations lie within '
              '500 m of one.' % (s['junctions'], args.streets, s['stops on the streets']))
    if args.elevation:
        from vialto.osm_cli import heights_line
        print(heights_line(streets.summary))
    print('Wrote %s and %s.' % (args.output, gtfs.sidecar_name(args.output)))
    return IMPORTED


def _walking_streets(args, usage_error, progress):
    # Walking streets saved by import-osm, or those of an OpenStreetMap file (with the heights of
    # --elevation), its import shown by progress.
    from vialto import osm_cli
    filename = args.streets
    if not os.path.exists(filename):
        raise usage_error('streets %s not found' % filename)
    if osm_cli.is_streets(filename):
        if args.elevation or args.bbox:
            raise usage_error('--%s is for streets from an OpenStreetMap file; streets %s saved by import-osm '
                              'keep what they were imported with' % ('elevation' if args.elevation else 'bbox',
                                                                     filename))
        import vialto
        with vialto.quiet():
            streets = osm_cli.load_streets(filename, usage_error)
        if streets.mode != 'walk':
            raise usage_error('streets %s are for mode %s, not walk' % (filename, streets.mode))
        return streets
    return osm_cli.load_osm(filename, 'walk', usage_error, elevation=osm_cli.heights(args, usage_error),
                            hills=args.hills, bbox=args.bbox,  # checked with the other options
                            progress=lambda done, total, what: progress(done, total, 'streets: ' + what))


def open_network(args, usage_error):
    """The saved network of the route command's graph file, or None for a plain graph file.

    Resolves --from and --to (stop ids or exact names) to stop ids in args; bad input raises
    usage_error.
    """
    if not is_network(args.graph_file):
        return None
    network = load_network(args.graph_file, usage_error)
    for flag, attribute in (('--from', 'source'), ('--to', 'target')):
        setattr(args, attribute, find_place(network, flag, getattr(args, attribute), usage_error))
    return network


def find_place(network, flag, text, usage_error):
    """The stop id of a stop id or exact name given to --from or --to (or, on a network built door to
    door, the point (lat, lon) of a LAT,LON); usage_error for what is none."""
    from vialto.osm_cli import point
    where = point(text) if network.has_streets() else None
    try:
        if where is not None:
            network.node_of(where)  # a point off the globe is refused here
            return where
        return network.find(text)
    except (KeyError, ValueError) as e:
        raise usage_error('%s: %s' % (flag, e.args[0]))


def is_network(filename):
    """The graph file is a network saved by import-gtfs: its sidecar lies beside it."""
    from vialto import gtfs
    return os.path.isfile(gtfs.sidecar_name(filename))


def load_network(filename, usage_error):
    """The network saved as filename; one that cannot be read raises usage_error."""
    from vialto import gtfs
    return load_saved(gtfs.open, filename, 'network', usage_error)


def load_saved(opener, filename, what, usage_error):
    """opener(filename): a network or streets saved with their sidecar; what cannot be read raises
    usage_error in one line."""
    try:
        return opener(filename)
    except Exception as e:
        raise usage_error('cannot load %s %s: %s' % (what, filename, ' '.join(str(e).split())))


def stop_name(stop):
    """'Name (id)' of a Stop record, or the id alone where the name adds nothing."""
    return '%s (%s)' % (stop.name, stop.id) if stop.name and stop.name != stop.id else stop.id


def ends_text(network, source, target):
    """'Name (id) to Name (id)' of two stop ids (or 'LAT, LON (osm:id)' of points on the streets)."""
    return '%s to %s' % (place_text(network, source), place_text(network, target))


def place_text(network, place):
    """'Name (id)' of a stop id, or 'LAT, LON (osm:id)' of a point and its junction."""
    if isinstance(place, tuple):
        return '%.6f, %.6f (%s)' % (place[0], place[1], network.stop_of(network.node_of(place)).id)
    return stop_name([s for s in network.stops if s.id == place][0])


def legs_summary(legs):
    """The table's legs column: rides as 'route From > To', walks as 'walk From > To'."""
    parts = []
    for leg in legs:
        if leg.kind == 'ride':
            parts.append('%s %s > %s' % (leg.route, leg.origin.name or leg.origin.id,
                                         leg.destination.name or leg.destination.id))
        elif leg.kind == 'walk':
            parts.append('walk %s > %s' % (leg.origin.name or leg.origin.id,
                                           leg.destination.name or leg.destination.id))
    return ', '.join(parts)


def itinerary_lines(legs):
    """One line per leg: clock times, then what happens."""
    lines = []
    for leg in legs:
        times = '%s-%s' % (format_clock(leg.departure), format_clock(leg.arrival))
        if leg.kind == 'ride':
            text = 'ride %s to %s (trip %s) from %s to %s' % (leg.route, leg.headsign or '?', leg.trip,
                                                              stop_name(leg.origin), stop_name(leg.destination))
        elif leg.kind == 'walk':
            distance = '' if leg.distance is None else ' %.0f m' % leg.distance
            text = 'walk%s from %s to %s' % (distance, stop_name(leg.origin), stop_name(leg.destination))
            if leg.streets:
                text += ' along ' + ', '.join(leg.streets)
        else:
            text = 'wait at %s' % stop_name(leg.origin)
        lines.append('%s  %s' % (times, text))
    return lines
