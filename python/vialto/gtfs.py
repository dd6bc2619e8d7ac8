"""GTFS import: a timetable feed (a folder or .zip of GTFS text files) becomes a vialto network with stop
names, trips and itineraries.

Journey model of the networks built here: a journey rides whole trip segments (staying on board costs
nothing) and changes from the stop p where it leaves one trip to the stop q where it boards the next at
or after the arrival plus m. The transfers.txt row for (p, q) decides m, else the row for their parent
stations: type 2 gives min_transfer_time, types 0 and 1 give 0, type 3 forbids the change. Without a
row, m is 0 at one stop or between platforms of one station, and any other change is impossible
(unless load adds walks between nearby stops, which then count as such rows). A
journey from a stop or station boards at it (or any of the station's platforms) at or after the start
time, or first walks one listed link; a journey to a stop or station ends with the arrival of its last
ride there, or after one listed walk from where that ride arrives. Every journey rides at least once.

Graph layout (all of it ordinary nodes and edges of a vialto.Graph):

- every stop and station X has a start node S(X) (Network.node_of) and an end node E(X)
  (Network.end_of), which nothing leaves;
- every platform p (a stop of location_type 0) has, per GTFS route_type rt served there, an arrival
  node A(p, rt) and a departure node D(p, rt);
- the runs of each stop pattern of a route are split into first-in-first-out chains (no run leaves a
  stop of the chain later yet arrives anywhere earlier than another, and a run has left each
  intermediate stop before the next run arrives there), and each chain has its own nodes, so the first
  run on an edge that leaves at or after the clock is the earliest arrival and nobody moves between two
  vehicles standing at one stop without changing. Per stop j a chain has a node L(j) for leaving it on
  board (not at its last stop) and a node R(j) for having reached it on board (not at its first);
- edges: ride L(j) -> R(j+1) (the chain's runs, in chain order), staying on board R(j) -> L(j),
  boarding D -> L (line_change 1), alighting R -> A, so that nobody alights where they boarded;
  runs that take nobody on or let nobody off at a stop (pickup_type or drop_off_type 1) lie in chains
  of their own, without that boarding or alighting edge;
  changes A(p) -> D(q) (constant m; a change between different stops is a walk with
  mode_change 2 and its great-circle distance, one at a stop between route types has mode_change 1),
  start S(X) -> D (free at X itself, else a listed walk: mode_change 1) and end A -> E(X) (likewise).

The engine (vialto._engine) reads stop_times.txt into columns and lays out the runs and chains with
their rides, staying on board, boarding and alighting; this module reads the other files, decides the
changes, starts and ends from the transfer rules, and words every problem of the feed.

Times are seconds after midnight of the service day (25:10:00 is 90600). A run with departures from
24:00 on is also laid out for the following day at its times minus 24 h, from the first stop it leaves
at 24:00 or later. Day sets cover the 128 days from the first day given to load (day 0).
"""

import array
import binascii
import bisect
import csv
import datetime
import io
import json
import math
import numbers
import os
import re
import sys
import zipfile
import zlib
from collections import namedtuple

import vialto
from vialto import _engine
from vialto.report import real_number, whole_number
from vialto.streams import save_with_sidecar

__all__ = ['FeedError', 'Stop', 'Leg', 'Network', 'load', 'open', 'sidecar_name']

DAYS = 128
_ALL_DAYS = (1 << DAYS) - 1
_PY2 = sys.version_info[0] == 2
_STOP, _STATION = 0, 1
_FORBIDDEN = -1
_INTEGERS = (int, long) if _PY2 else (int,)  # noqa: F821
_NO_TIME = -1  # a stop time between timepoints, as the engine's reader gives it too
_NO_PICKUP, _NO_DROP_OFF = 1, 2  # a stop time's restriction bits: pickup_type or drop_off_type 1
_BOARD, _ALIGHT = 1, 2  # a chain stop's access bits
_EARTH_RADIUS = 6371008.8  # mean radius, metres
WALK_SPEED = 1.3  # metres per second of the walks that load adds between nearby stops, unless told
_SIDECAR_FORMAT = 'vialto-gtfs-network'
# Version 2 adds where chains take nobody on or let nobody off; a network without such stops is
# written as version 1, which earlier releases read.
_SIDECAR_VERSIONS = (1, 2, 3)  # 2: runs that take nobody on or let nobody off somewhere; 3: streets
_text_file = open  # the built-in, before this module's own open() hides it


class FeedError(ValueError):
    """A feed or an argument that cannot be imported; the text names the file and the line."""

    def __init__(self, message, filename=None, line=None):
        where = filename if line is None else '%s line %d' % (filename, line)
        ValueError.__init__(self, '%s: %s' % (where, message) if where else message)
        self.problem = message
        self.filename = filename
        self.line = line


class Stop(namedtuple('Stop', 'id name lat lon')):
    """A stop or station of the feed: its id, name and coordinates (None where the feed has none)."""
    __slots__ = ()


class Leg(object):
    """One part of an itinerary.

    kind is 'ride', 'walk' or 'wait'; origin and destination are Stop records (the same one for a
    wait); departure and arrival are clock times in seconds. Rides have route (the route's short name,
    else its long name), trip (trip id) and headsign; walks have distance (metres, None without
    coordinates) and, along the streets of a network built door to door, streets (the names of the
    named streets taken, in order). Other fields are None.
    """
    __slots__ = ('kind', 'origin', 'destination', 'departure', 'arrival', 'route', 'trip', 'headsign',
                 'distance', 'streets')

    def __init__(self, kind, origin, destination, departure, arrival, route=None, trip=None, headsign=None,
                 distance=None, streets=None):
        self.kind, self.origin, self.destination = kind, origin, destination
        self.departure, self.arrival = departure, arrival
        self.route, self.trip, self.headsign, self.distance = route, trip, headsign, distance
        self.streets = streets

    def __repr__(self):
        fields = ', '.join('%s=%r' % (name, getattr(self, name)) for name in self.__slots__[1:]
                           if getattr(self, name) is not None)
        return 'Leg(%r, %s)' % (self.kind, fields)

    def __eq__(self, other):
        return isinstance(other, Leg) and all(getattr(self, n) == getattr(other, n) for n in self.__slots__)

    def __ne__(self, other):
        return not self == other

    __hash__ = None


def _file_name(filename):
    # A path object (pathlib's, or any with __fspath__) as the text the graph file calls take.
    return os.fspath(filename) if hasattr(os, 'fspath') else filename


def sidecar_name(filename):
    """The file beside a saved network's graph file that holds its stops, trips and layout."""
    return _file_name(filename) + '.gtfs.json'


# ---------------------------------------------------------------------------------------------------
# Reading the feed


# Python 3 reads lines that end at LF alone, as Python 2 reads the bytes: the csv module then refuses a lone
# CR outside quotes under both, where splitting a row there would make two rows of its halves.
_ROW_END = '\n'


def _csv_problem(error):
    # The csv module's text, without its advice on how to open the file, which is ours to follow.
    return str(error).split(' - do you need')[0]


class _Feed(object):
    # The text files of a folder or a zip archive (at its root or in its one top folder).

    def __init__(self, path):
        self.path = path
        self._zip = None
        if os.path.isdir(path):
            self._names = dict((name, os.path.join(path, name)) for name in os.listdir(path))
        elif os.path.isfile(path) and zipfile.is_zipfile(path):
            try:
                self._zip = zipfile.ZipFile(path)
            except _ARCHIVE_ERRORS as e:
                raise FeedError('not a readable zip archive: %s' % e, path)
            members = [i for i in self._zip.infolist() if not i.filename.endswith('/')]
            self._names = {}
            for info in members:
                base = info.filename.rsplit('/', 1)[-1]
                if base.endswith('.txt') and (base not in self._names or '/' not in info.filename):
                    self._names[base] = info
        else:
            raise FeedError('not a folder or a zip archive of GTFS files', path)

    def close(self):
        if self._zip is not None:
            self._zip.close()

    def has(self, name):
        return name in self._names

    def size(self, name):
        entry = self._names[name]
        return entry.file_size if self._zip is not None else os.path.getsize(entry)

    def open(self, name):
        entry = self._names[name]
        if self._zip is not None:
            raw = self._member(name)
            return raw if _PY2 else _Member(io.TextIOWrapper(raw.stream, encoding='utf-8-sig', errors='surrogateescape',
                                                             newline=_ROW_END), name)
        if _PY2:
            return _text_file(entry, 'rb')
        return io.open(entry, 'r', encoding='utf-8-sig', errors='surrogateescape', newline=_ROW_END)

    def table(self, name, required, optional=()):
        """(reader, column positions) of a file; FeedError when it or a required column is missing."""
        if not self.has(name):
            raise FeedError('missing (the feed must have this file)', name)
        stream = self.open(name)
        reader = csv.reader(stream)
        try:
            try:
                header = _checked(next(reader))
            except StopIteration:
                raise FeedError('empty file (no header line)', name, 1)
            except csv.Error as e:
                raise FeedError('unreadable header: %s' % _csv_problem(e), name, 1)
            except UnicodeDecodeError:
                raise _not_utf8(self, name)
            header = [h.strip() for h in header]
            if header and header[0].startswith('\xef\xbb\xbf'):
                header[0] = header[0][3:]
            positions = {}
            for column in required:
                if column not in header:
                    raise FeedError("missing column '%s'" % column, name, 1)
            for column in tuple(required) + tuple(optional):
                positions[column] = header.index(column) if column in header else None
        except Exception:
            stream.close()
            raise
        return _Rows(reader, stream, name, self), positions

    def raw_lines(self, name):
        """The file's lines as bytes, undecoded."""
        entry = self._names[name]
        return self._member(name) if self._zip is not None else _text_file(entry, 'rb')

    def _member(self, name):
        entry = self._names[name]
        if entry.flag_bits & 0x1:
            raise FeedError('encrypted in the zip archive (a feed is read without a password)', name)
        try:
            return _Member(self._zip.open(entry), name)
        except _ARCHIVE_ERRORS as e:
            raise _Member.damaged(name, e)


# What a zip member's reads raise when the archive is damaged (a bad checksum, a broken or truncated
# deflate stream) or holds what this zipfile cannot read (an encrypted member, another compression).
_ARCHIVE_ERRORS = (zipfile.BadZipfile, zlib.error, EOFError, IOError, OSError, NotImplementedError, RuntimeError)


class _Member(object):
    # A zip member's stream whose read failures become one FeedError naming the file.

    def __init__(self, stream, name):
        self.stream, self.name = stream, name

    @staticmethod
    def damaged(name, error):
        return FeedError('cannot be read from the zip archive: %s' % error, name)

    def __iter__(self):
        return self

    def __next__(self):
        try:
            return next(self.stream)
        except _ARCHIVE_ERRORS as e:
            raise self.damaged(self.name, e)

    next = __next__

    def read(self, size=-1):
        try:
            return self.stream.read(size)
        except _ARCHIVE_ERRORS as e:
            raise self.damaged(self.name, e)

    def close(self):
        self.stream.close()


class _Rows(object):
    # csv rows with the file name and line numbers for messages; short rows read as empty fields.
    # The file closes when the rows have been read, or on close().

    def __init__(self, reader, stream, name, feed):
        self.reader, self.stream, self.name, self.feed = reader, stream, name, feed

    def close(self):
        self.stream.close()

    def __iter__(self):
        try:
            for row in self.reader:
                if row:
                    yield _checked(row)
        except csv.Error as e:
            raise FeedError('unreadable row: %s' % _csv_problem(e), self.name, self.reader.line_num)
        except UnicodeDecodeError:
            raise _not_utf8(self.feed, self.name)
        finally:
            self.stream.close()

    @property
    def line(self):
        return self.reader.line_num

    def error(self, message):
        return FeedError(message, self.name, self.reader.line_num)


def _not_utf8(feed, name):
    # Decoding fails a block at a time, so the line is found again in the bytes.
    stream = feed.raw_lines(name)
    try:
        for number, line in enumerate(stream):
            try:
                line.decode('utf-8')
            except UnicodeDecodeError:
                return FeedError('text that is not UTF-8', name, number + 1)
    finally:
        stream.close()
    return FeedError('text that is not UTF-8', name)


# Bytes that Python 2 reads apart from Python 3: beyond ASCII (UTF-8 to check, maybe spaces) and the
# separators \x1c to \x1f, which are spaces to Python 3's str.strip().
_UNLIKE_BYTES = re.compile(b'[\x1c-\x1f\x80-\xff]')


# Bytes that are not UTF-8, as Python 3 decodes them to keep reading (errors='surrogateescape'): so
# the first row that holds some is found as Python 2 finds it, rather than wherever the decoder's
# block of the file began.
_ESCAPED = None if _PY2 else re.compile(u'[\udc80-\udcff]')


def _checked(row):
    """The row as Python 3 reads it, under either interpreter: Python 3 decodes the whole file as UTF-8
    and strips every Unicode space from a field, while Python 2's csv module stops at NUL. So a feed
    gives the same network, or none, and the same first problem, under both. Raises
    UnicodeDecodeError or csv.Error."""
    if not _PY2:
        text = ','.join(row)
        if '\x00' in text:
            raise csv.Error('line contains NUL')
        if not text.isascii() and _ESCAPED.search(text):
            raise UnicodeDecodeError('utf-8', b'', 0, 1, 'not UTF-8')
        return row
    if not _UNLIKE_BYTES.search(','.join(row)):
        return row  # plain ASCII, the common row: nothing to change
    texts = [field.decode('utf-8') for field in row]
    return [text.strip().encode('utf-8') if text[:1].isspace() or text[-1:].isspace() else field
            for field, text in zip(row, texts)]


def _field(row, position):
    if position is None or position >= len(row):
        return ''
    return row[position].strip()


_TIME = re.compile(r'([0-9]+):([0-5][0-9]):([0-5][0-9])\Z')


def _parse_time(text):
    # 'H:MM:SS' with any number of hours (past 24:00 for runs after midnight); None when malformed.
    match = _TIME.match(text)
    if match is None:
        return None
    hours, minutes, seconds = match.groups()
    return int(hours) * 3600 + int(minutes) * 60 + int(seconds)


def _time_or_error(rows, text, column):
    value = _parse_time(text)
    if value is None:
        raise rows.error("%s '%s' is malformed (expected H:MM:SS, e.g. 08:05:00 or 25:10:00)" % (column, text))
    return _in_range(rows, value, column, text)


_INT32 = 1 << 31
# The longest constant Duration: the largest 32-bit float below 2^31, as a change's time becomes one.
_LONGEST_CONSTANT = _INT32 - 128


def _in_range(rows, value, column, text):
    # The layout keeps times and sequence numbers in 32 bits.
    if not -_INT32 <= value < _INT32:
        raise rows.error("%s '%s' is out of range" % (column, text))
    return value


def _parse_date(text):
    if not re.match(r'[0-9]{8}\Z', text):
        return None
    try:
        return datetime.date(int(text[:4]), int(text[4:6]), int(text[6:]))
    except ValueError:
        return None


def _date_or_error(rows, text, column):
    value = _parse_date(text)
    if value is None:
        raise rows.error("%s '%s' is malformed (expected YYYYMMDD, e.g. 20260302)" % (column, text))
    return value


def _int_or_error(rows, text, column, default=None):
    if text == '' and default is not None:
        return default
    try:
        return whole_number(text)  # ASCII digits, under both interpreters
    except ValueError:
        raise rows.error("%s '%s' is not a whole number" % (column, text))


def _first_day(text):
    if isinstance(text, datetime.date) and not isinstance(text, datetime.datetime):
        return text
    try:
        if not re.match(r'[0-9]{4}-[0-9]{2}-[0-9]{2}\Z', text):
            raise ValueError
        return datetime.date(int(text[:4]), int(text[5:7]), int(text[8:]))
    except (ValueError, TypeError):
        raise FeedError("first day '%s' is malformed (expected YYYY-MM-DD, e.g. 2026-03-02)" % (text,))


class _Timetable(object):
    # Everything read from the feed, by index: stops, routes, services, trips and their stop times.

    def __init__(self, feed, first_day, progress, wheelchair=None):
        self.first_day = first_day
        self._read_stops(feed)
        self._read_routes(feed)
        self._read_services(feed)
        self._read_trips(feed)
        self._read_stop_times(feed, progress)
        self._read_frequencies(feed)
        self._read_transfers(feed)
        self.wheelchair_trips_left_out = self.wheelchair_stops_left_out = 0
        if wheelchair is not None:
            self._for_wheelchairs(feed, wheelchair)

    def _for_wheelchairs(self, feed, mode):
        # Trips that do not take a wheelchair lose their stop times; at stops where one cannot board,
        # nobody boards or alights. 'possible' leaves out what the feed marks as impossible (2) alone,
        # 'known' all but what it marks as possible (1). A platform without a value takes its station's.
        wanted = (lambda value: value != 2) if mode == 'possible' else (lambda value: value == 1)
        boarding = self._wheelchair_values(feed, 'stops.txt', 'stop_id', 'wheelchair_boarding', self.stop_index)
        for i, parent in enumerate(self.parents):
            if boarding[i] == 0 and parent is not None:
                boarding[i] = boarding[parent]
        accessible = self._wheelchair_values(feed, 'trips.txt', 'trip_id', 'wheelchair_accessible', self.trip_index)
        refused_stops = set(i for i, kind in enumerate(self.kinds) if kind == _STOP and not wanted(boarding[i]))
        refused_trips = set(t for t in range(len(self.trips)) if not wanted(accessible[t]))
        trip, stop = self.stop_times[0], self.stop_times[4]
        keep = [i for i in range(len(trip)) if trip[i] not in refused_trips]
        restriction = _all_restrictions(self.stop_times)
        columns = [array.array('i', (column[i] for i in keep)) for column in self.stop_times[:5]]
        columns.append(_sparse(array.array('i', (restriction[i] | (_NO_PICKUP | _NO_DROP_OFF if stop[i] in refused_stops
                                                                   else 0) for i in keep))))
        self.stop_times = tuple(columns)
        self.frequencies = dict((t, rows) for t, rows in self.frequencies.items() if t not in refused_trips)
        self.wheelchair_trips_left_out = len(set(trip) & refused_trips)
        self.wheelchair_stops_left_out = len(set(stop) & refused_stops)

    @staticmethod
    def _wheelchair_values(feed, name, key, column, index):
        # Per entry of the index: the column's 0, 1 or 2 (0 where empty or the file has no such column).
        values = [0] * len(index)
        rows, col = feed.table(name, (key,), (column,))
        for row in rows:
            value = _int_or_error(rows, _field(row, col[column]), column, 0)
            if not 0 <= value <= 2:
                raise rows.error('%s %d is not one of 0 to 2' % (column, value))
            values[index[_field(row, col[key])]] = value
        return values

    def _read_stops(self, feed):
        rows, col = feed.table('stops.txt', ('stop_id',),
                               ('stop_name', 'stop_lat', 'stop_lon', 'location_type', 'parent_station'))
        self.stops, self.kinds, self.stop_index, parents = [], [], {}, []
        for row in rows:
            stop_id = _field(row, col['stop_id'])
            if not stop_id:
                raise rows.error('empty stop_id')
            if stop_id in self.stop_index:
                raise rows.error("stop_id '%s' repeats an earlier row" % stop_id)
            coordinates = []
            for column, what, limit in (('stop_lat', 'latitude', 90), ('stop_lon', 'longitude', 180)):
                text = _field(row, col[column])
                try:
                    value = real_number(text) if text else None
                except ValueError:
                    raise rows.error("%s '%s' is not a number" % (column, text))
                # Walks take their distance from these: NaN, infinities or degrees beyond the globe
                # would give nonsense or no distance at all.
                if value is not None and not -limit <= value <= limit:
                    raise rows.error("%s '%s' is not a %s (-%d to %d)" % (column, text, what, limit, limit))
                coordinates.append(value)
            kind = _int_or_error(rows, _field(row, col['location_type']), 'location_type', 0)
            if not 0 <= kind <= 4:
                raise rows.error('location_type %d is not one of 0 to 4' % kind)
            self.stop_index[stop_id] = len(self.stops)
            self.stops.append(Stop(stop_id, _field(row, col['stop_name']), coordinates[0], coordinates[1]))
            self.kinds.append(kind)
            parents.append((_field(row, col['parent_station']), rows.line))
        self.parents = []
        for index, (parent, line) in enumerate(parents):
            if not parent:
                self.parents.append(None)
                continue
            if parent not in self.stop_index:
                raise FeedError("parent_station '%s' is not a stop_id of the file" % parent, 'stops.txt', line)
            # A boarding area belongs to a platform; every other child to a station.
            needed = _STOP if self.kinds[index] == 4 else _STATION
            if self.kinds[self.stop_index[parent]] != needed:
                raise FeedError("parent_station '%s' is not a %s" % (
                    parent, 'platform (location_type 0)' if needed == _STOP else 'station (location_type 1)'),
                    'stops.txt', line)
            self.parents.append(self.stop_index[parent] if self.kinds[index] == _STOP else None)

    def _read_routes(self, feed):
        rows, col = feed.table('routes.txt', ('route_id', 'route_type'), ('route_short_name', 'route_long_name'))
        self.routes, self.route_index = [], {}
        for row in rows:
            route_id = _field(row, col['route_id'])
            if route_id in self.route_index:
                raise rows.error("route_id '%s' repeats an earlier row" % route_id)
            text = _field(row, col['route_type'])
            route_type = _in_range(rows, _int_or_error(rows, text, 'route_type'), 'route_type', text)
            name = _field(row, col['route_short_name']) or _field(row, col['route_long_name']) or route_id
            self.route_index[route_id] = len(self.routes)
            self.routes.append((route_id, name, route_type))

    def _read_services(self, feed):
        # Each service becomes an int whose bit k + 1 is day k, for days -1 to 127: day -1 matters for
        # runs after midnight, which also run on the following day.
        self.services = {}  # bits by service id, later the service's number
        bounds = []
        if not feed.has('calendar.txt') and not feed.has('calendar_dates.txt'):
            raise FeedError('missing (the feed must have this file or calendar_dates.txt)', 'calendar.txt')
        first = self.first_day
        if feed.has('calendar.txt'):
            weekdays = ('monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday')
            rows, col = feed.table('calendar.txt', ('service_id',) + weekdays + ('start_date', 'end_date'))
            for row in rows:
                service = _field(row, col['service_id'])
                flags = [_field(row, col[day]) for day in weekdays]
                for day, flag in zip(weekdays, flags):
                    if flag not in ('0', '1'):
                        raise rows.error("%s '%s' is not 0 or 1" % (day, flag))
                start = _date_or_error(rows, _field(row, col['start_date']), 'start_date')
                end = _date_or_error(rows, _field(row, col['end_date']), 'end_date')
                if end < start:
                    raise rows.error('end_date %s is before start_date %s' % (end, start))
                if service in self.services:
                    raise rows.error("service_id '%s' repeats an earlier row" % service)
                bits = 0
                for k in range(-1, DAYS):
                    date = first + datetime.timedelta(days=k)
                    if start <= date <= end and flags[date.weekday()] == '1':
                        bits |= 1 << (k + 1)
                self.services[service] = bits
                bounds += [start, end]
        if feed.has('calendar_dates.txt'):
            rows, col = feed.table('calendar_dates.txt', ('service_id', 'date', 'exception_type'))
            for row in rows:
                service = _field(row, col['service_id'])
                date = _date_or_error(rows, _field(row, col['date']), 'date')
                kind = _field(row, col['exception_type'])
                if kind not in ('1', '2'):
                    raise rows.error("exception_type '%s' is not 1 (added) or 2 (removed)" % kind)
                bits = self.services.get(service, 0)
                k = (date - first).days
                if -1 <= k < DAYS:
                    bit = 1 << (k + 1)
                    bits = bits | bit if kind == '1' else bits & ~bit
                self.services[service] = bits
                bounds.append(date)
        files = ' and '.join(f for f in ('calendar.txt', 'calendar_dates.txt') if feed.has(f))
        if not bounds:
            raise FeedError('no service dates at all', files)
        if not min(bounds) <= first <= max(bounds):
            raise FeedError('first day %s is outside the feed\'s calendar, which runs from %s to %s'
                            % (first, min(bounds), max(bounds)), files)
        self.service_bits = list(self.services.values())
        self.services = dict((service, number) for number, service in enumerate(self.services))

    def _read_trips(self, feed):
        rows, col = feed.table('trips.txt', ('route_id', 'service_id', 'trip_id'), ('trip_headsign',))
        self.trips, self.trip_index = [], {}
        for row in rows:
            trip_id = _field(row, col['trip_id'])
            if trip_id in self.trip_index:
                raise rows.error("trip_id '%s' repeats an earlier row" % trip_id)
            route = self.route_index.get(_field(row, col['route_id']))
            if route is None:
                raise rows.error("route_id '%s' is not in routes.txt" % _field(row, col['route_id']))
            service = _field(row, col['service_id'])
            if service not in self.services:
                raise rows.error("service_id '%s' is not in calendar.txt or calendar_dates.txt" % service)
            self.trip_index[trip_id] = len(self.trips)
            self.trips.append((trip_id, route, self.services[service],
                               _field(row, col['trip_headsign'])))

    def _read_stop_times(self, feed, progress):
        # The common file goes through the engine's reader in one pass, about a megabyte at a time.
        # Anything unusual (a malformed or unknown value, a short row, odd quoting) reads the file
        # again row by row, which also words the message.
        names = ('trip_id', 'stop_sequence', 'arrival_time', 'departure_time', 'stop_id')
        optional = ('pickup_type', 'drop_off_type')
        name = 'stop_times.txt'
        header, col = feed.table(name, names, optional)  # the file and its header columns, checked
        header.close()
        total, done = feed.size(name), [0]
        stream = feed.raw_lines(name)

        def read():
            chunk = stream.read(1 << 20)
            if chunk and progress is not None:
                done[0] += len(chunk)
                progress(min(done[0], total), total)
            return chunk
        try:
            platforms = [s.id if kind == _STOP else None for s, kind in zip(self.stops, self.kinds)]
            columns = _engine.read_stop_times(read, [t[0] for t in self.trips], platforms,
                                              [col[n] if col[n] is not None else -1 for n in names + optional])
        finally:
            stream.close()
        if columns is None:
            columns = tuple(array.array('i', c) for c in self._read_stop_times_slowly(feed))
            if progress is not None:
                progress(total, total)
        self.interpolated = 0  # stop times whose times were interpolated
        if _untimed(columns[2]):
            self._interpolate(feed, columns)
        self.restricted = len(columns[5]) - columns[5].count(0)  # the column is empty without any
        self.stop_times = columns

    def _interpolate(self, feed, columns):
        # Stops between timepoints may leave both times empty: each gets the time at which the vehicle,
        # leaving the timepoint before at its departure and reaching the one after at its arrival at one
        # speed, passes it, to the nearest second. The distances are the feed's shape_dist_traveled
        # where every stop of the stretch has one (and they do not go back), else the great-circle
        # distances between the trip's stops; evenly spaced where a stop of the stretch has no
        # coordinates or they all lie at one place.
        trip, sequence, arrivals, departures, stop = columns[:5]
        untimed = [i for i, a in enumerate(arrivals) if a == _NO_TIME]
        self.interpolated = len(untimed)
        open_trips = set(trip[i] for i in untimed)
        shape = self._shape_distances(feed, open_trips)
        rows = {}
        for i, t in enumerate(trip):
            if t in open_trips:
                rows.setdefault(t, []).append(i)
        for t in sorted(rows):
            order = sorted(rows[t], key=lambda i: (sequence[i], i))
            for end, name in ((order[0], 'first'), (order[-1], 'last')):
                if arrivals[end] == _NO_TIME:
                    raise FeedError('the %s stop time of trip %s has no arrival_time or departure_time, '
                                    'which only stops between two timed ones may leave out' % (name, self.trips[t][0]),
                                    'stop_times.txt', _find_line(feed, self.trips[t][0], sequence[end]))
            k = 0
            while k < len(order):
                if arrivals[order[k]] != _NO_TIME:
                    k += 1
                    continue
                before, after = k - 1, k
                while arrivals[order[after]] == _NO_TIME:
                    after += 1
                leave, reach = departures[order[before]], arrivals[order[after]]
                # A timepoint that goes back in time is refused at its own row, as without the gap.
                reach = max(reach, leave)
                along = [shape.get((t, sequence[order[j]])) for j in range(before, after + 1)]
                if None not in along and all(x <= y for x, y in zip(along, along[1:])) and along[-1] > along[0]:
                    legs = [y - x for x, y in zip(along, along[1:])]
                else:
                    legs = [_great_circle(self.stops[stop[order[j]]], self.stops[stop[order[j + 1]]])
                            for j in range(before, after)]
                spaced = None not in legs and sum(legs) > 0
                total, done = (sum(legs) if spaced else float(after - before)), 0.0
                for j in range(k, after):
                    done += legs[j - 1 - before] if spaced else 1.0
                    arrivals[order[j]] = departures[order[j]] = \
                        leave + int(math.floor((reach - leave) * done / total + 0.5))
                k = after

    def _shape_distances(self, feed, trips):
        # {(trip, stop_sequence): shape_dist_traveled} of the given trips' rows that have one; read
        # again from the file only for a feed with times to interpolate.
        rows, col = feed.table('stop_times.txt', ('trip_id', 'stop_sequence'), ('shape_dist_traveled',))
        distances = {}
        if col['shape_dist_traveled'] is None:
            rows.close()
            return distances
        for row in rows:
            t = self.trip_index.get(_field(row, col['trip_id']))
            text = _field(row, col['shape_dist_traveled'])
            if t not in trips or not text:
                continue
            try:
                value = real_number(text)
            except ValueError:
                value = float('nan')
            if not 0 <= value < float('inf'):
                raise rows.error("shape_dist_traveled '%s' is not a distance (a number, 0 or more)" % text)
            try:
                distances[(t, whole_number(_field(row, col['stop_sequence'])))] = value
            except ValueError:
                pass  # the stop times' own reading words that
        return distances

    def _read_stop_times_slowly(self, feed):
        # Columns in the engine reader's order: trip, sequence, arrival, departure, stop, restriction
        # (left empty when no row has one).
        rows, col = feed.table('stop_times.txt', ('trip_id', 'arrival_time', 'departure_time', 'stop_id',
                                                  'stop_sequence'), ('pickup_type', 'drop_off_type'))
        values = ([], [], [], [], [], [])
        for row in rows:
            trip = self._trip_of(rows, row, col)
            stop = _field(row, col['stop_id'])
            if stop not in self.stop_index:
                raise rows.error("stop_id '%s' is not in stops.txt" % stop)
            if self.kinds[self.stop_index[stop]] != _STOP:
                raise rows.error("stop_id '%s' is not a stop that vehicles serve (location_type 0)" % stop)
            text = _field(row, col['stop_sequence'])
            sequence = _in_range(rows, _int_or_error(rows, text, 'stop_sequence'), 'stop_sequence', text)
            texts = [_field(row, col['arrival_time']), _field(row, col['departure_time'])]
            if not texts[0] and not texts[1]:
                times = [_NO_TIME, _NO_TIME]  # interpolated once the trip's rows are all read
            else:
                times = [_time_or_error(rows, text, column) for text, column in
                         zip([texts[0] or texts[1], texts[1] or texts[0]], ('arrival_time', 'departure_time'))]
            restriction = 0
            for column, bit in (('pickup_type', _NO_PICKUP), ('drop_off_type', _NO_DROP_OFF)):
                kind = _int_or_error(rows, _field(row, col[column]), column, 0)
                if not 0 <= kind <= 3:
                    raise rows.error('%s %d is not one of 0 to 3' % (column, kind))
                restriction |= bit if kind == 1 else 0
            for column, value in zip(values, (trip, sequence, times[0], times[1], self.stop_index[stop], restriction)):
                column.append(value)
        if not any(values[5]):
            del values[5][:]
        return values

    def _trip_of(self, rows, row, col):
        trip = _field(row, col['trip_id'])
        if trip not in self.trip_index:
            raise rows.error("trip_id '%s' is not in trips.txt" % trip)
        return self.trip_index[trip]

    def _read_frequencies(self, feed):
        self.frequencies = {}
        if not feed.has('frequencies.txt'):
            return
        rows, col = feed.table('frequencies.txt', ('trip_id', 'start_time', 'end_time', 'headway_secs'))
        for row in rows:
            trip = self._trip_of(rows, row, col)
            start = _time_or_error(rows, _field(row, col['start_time']), 'start_time')
            end = _time_or_error(rows, _field(row, col['end_time']), 'end_time')
            headway = _int_or_error(rows, _field(row, col['headway_secs']), 'headway_secs')
            if headway <= 0:
                raise rows.error('headway_secs %d is not above 0' % headway)
            # A headway beyond the span gives the one run at the start, however long it is.
            self.frequencies.setdefault(trip, []).append((start, end, min(headway, _INT32 - 1)))

    def _read_transfers(self, feed):
        self.transfers = {}
        if not feed.has('transfers.txt'):
            return
        rows, col = feed.table('transfers.txt', ('from_stop_id', 'to_stop_id'),
                               ('transfer_type', 'min_transfer_time', 'from_route_id', 'to_route_id',
                                'from_trip_id', 'to_trip_id'))
        for row in rows:
            if any(_field(row, col[c]) for c in ('from_route_id', 'to_route_id', 'from_trip_id', 'to_trip_id')):
                continue  # rules for particular routes or trips are not part of the journey model
            pair = []
            for column in ('from_stop_id', 'to_stop_id'):
                stop = _field(row, col[column])
                if stop not in self.stop_index:
                    raise rows.error("%s '%s' is not in stops.txt" % (column, stop))
                pair.append(self.stop_index[stop])
            kind = _int_or_error(rows, _field(row, col['transfer_type']), 'transfer_type', 0)
            if not 0 <= kind <= 5:
                raise rows.error('transfer_type %d is not one of 0 to 5' % kind)
            if kind > 3:
                continue  # in-seat transfers between particular trips
            minimum = 0
            if kind == 2:
                text = _field(row, col['min_transfer_time'])
                if not text:
                    raise rows.error('transfer_type 2 needs a min_transfer_time')
                minimum = _int_or_error(rows, text, 'min_transfer_time')
                if minimum < 0:
                    raise rows.error('min_transfer_time %d is below 0' % minimum)
                if minimum > _LONGEST_CONSTANT:
                    raise rows.error("min_transfer_time '%s' is out of range" % text)
            if tuple(pair) in self.transfers:
                raise rows.error('a transfer from %s to %s repeats an earlier row'
                                 % tuple(self.stops[i].id for i in pair))
            self.transfers[tuple(pair)] = _FORBIDDEN if kind == 3 else minimum


def _all_restrictions(columns):
    """The restriction column of stop-time columns with one value per row (the columns leave it empty
    where no row has one)."""
    restriction = columns[5]
    return restriction if len(restriction) else array.array('i', [0]) * len(columns[0])


def _sparse(restriction):
    """A restriction column as the columns keep it: empty where no row has one."""
    return restriction if any(restriction) else array.array('i')


def _trip_problem(feed, trips, trip, kind, sequence):
    # A trip out of sequence or back in time, worded with the line of the row that shows it.
    trip_id = trips[trip][0]
    problem = {
        'repeated_sequence': 'stop_sequence %d of trip %s repeats an earlier row (stop times out of sequence)'
                             % (sequence, trip_id),
        'departs_before_arrival': 'departure_time is before arrival_time (trip %s goes back in time)' % trip_id,
        'arrives_before_departure': 'arrival_time is before the departure from the stop before (trip %s goes back '
                                    'in time)' % trip_id}[kind]
    raise FeedError(problem, 'stop_times.txt', _find_line(feed, trip_id, sequence))


def _find_line(feed, trip_id, sequence):
    # The line of one stop time (the last, for a repeated one), found again only to word a message.
    rows, col = feed.table('stop_times.txt', ('trip_id', 'stop_sequence'))
    found = None
    for row in rows:
        if _field(row, col['trip_id']) == trip_id:
            try:
                if int(_field(row, col['stop_sequence'])) == sequence:
                    found = rows.line
            except ValueError:
                pass
    return found


# ---------------------------------------------------------------------------------------------------
# Transfer rules, shared by the builder and the itinerary replay


class _Rules(object):
    # Which changes and listed walks the feed allows, and how long they take.

    def __init__(self, stops, kinds, parents, transfers, walk_metres=None):
        self.stops, self.kinds, self.parents, self.transfers = stops, kinds, parents, transfers
        self.walk_metres = walk_metres or {}
        self.children = {}
        for index, parent in enumerate(parents):
            if parent is not None:
                self.children.setdefault(parent, []).append(index)
        self.rows_from, self.rows_to = {}, {}
        for (x, y) in transfers:
            self.rows_from.setdefault(x, []).append(y)
            self.rows_to.setdefault(y, []).append(x)

    def station(self, x):
        return x if self.kinds[x] == _STATION else self.parents[x]

    def members(self, x):
        """Platforms where a journey from or to x boards or ends without a walk."""
        return self.children.get(x, []) if self.kinds[x] == _STATION else [x]

    def row(self, x, y):
        """The listed minimum time from x to y (stop row, else station row), _FORBIDDEN, or None."""
        value = self.transfers.get((x, y))
        if value is None:
            sx, sy = self.station(x), self.station(y)
            if sx is not None and sy is not None:
                value = self.transfers.get((sx, sy))
        return value

    def change(self, p, q):
        """Transfer time from alighting at platform p to boarding at platform q, or None."""
        value = self.row(p, q)
        if value is None:
            parent = self.parents[p]
            return 0 if p == q or (parent is not None and parent == self.parents[q]) else None
        return None if value == _FORBIDDEN else value

    def walk(self, x, y):
        """Time of the listed walk from x to y at a journey's start or end, or None."""
        value = self.row(x, y)
        return None if value is None or value == _FORBIDDEN else value

    def reach(self, x):
        """Platforms that a row from x or its station may lead to (a superset, to test with the rules)."""
        return self._linked(x, self.rows_from)

    def toward(self, x):
        """Platforms from which a row may lead to x or its station (a superset)."""
        return self._linked(x, self.rows_to)

    def _linked(self, x, rows):
        found = set()
        for end in (x, self.station(x)):
            for y in rows.get(end, ()) if end is not None else ():
                found.update(self.members(y) if self.kinds[y] == _STATION else [y])
        return found

    def distance(self, x, y):
        """Metres of a walk between two stops: along the streets where load measured it there, else
        great-circle; None without coordinates."""
        metres = self.walk_metres.get((x, y))
        return _great_circle(self.stops[x], self.stops[y]) if metres is None else metres


def _usual_access(stop_begin):
    # Per chain stop, what a chain without restrictions allows: boarding but at its last stop,
    # alighting but at its first.
    access = []
    for c in range(len(stop_begin) - 1):
        n = stop_begin[c + 1] - stop_begin[c]
        access.extend([_BOARD] + [_BOARD | _ALIGHT] * (n - 2) + [_ALIGHT])
    return access


def _untimed(column):
    # Some row has no times. No other time is negative, so such rows, and only they, hold four 0xff
    # bytes in a row (every four bytes in a row take in one sign byte): a search of the column's
    # bytes, several times faster than comparing every value.
    return b'\xff' * 4 in (column.tostring() if _PY2 else column.tobytes())


def _great_circle(a, b):
    # Metres between two Stop records, or None when either has no coordinates.
    if None in (a.lat, a.lon, b.lat, b.lon):
        return None
    return _metres_between(a.lat, a.lon, b.lat, b.lon)


def _metres_between(lat1, lon1, lat2, lon2):
    # Great-circle metres between two points in degrees (the streets of vialto.osm are measured so too).
    phi1, phi2 = math.radians(lat1), math.radians(lat2)
    dphi, dlambda = phi2 - phi1, math.radians(lon2 - lon1)
    h = math.sin(dphi / 2) ** 2 + math.cos(phi1) * math.cos(phi2) * math.sin(dlambda / 2) ** 2
    return 2 * _EARTH_RADIUS * math.asin(min(1.0, math.sqrt(h)))


# ---------------------------------------------------------------------------------------------------
# Chains


class _Chains(object):
    # The chains of a network as flat columns (the engine's layout): chain c has the stops
    # stops[stop_begin[c]:stop_begin[c + 1]], its first node at node[c] and the runs run_begin[c] to
    # run_begin[c + 1] - 1 in chain order. A run's departures (stops 0 to n - 2) and arrivals (1 to
    # n - 1) lie side by side in their columns; days and choices (the trips a run stands for, with
    # their days) are per run.

    def __init__(self, route, node, stop_begin, stops, run_begin, departures, arrivals, days, choice_begin,
                 choice_trip, choice_days, access):
        self.route, self.node, self._stop_begin, self._stops = route, node, stop_begin, stops
        # Per chain stop, whether its runs take travellers on (_BOARD) and let them off (_ALIGHT) there.
        self._access = access
        self.restricted = list(access) != _usual_access(stop_begin)  # somewhere a chain does not
        self._run_begin, self._departures, self._arrivals, self._days = run_begin, departures, arrivals, days
        self._choice_begin, self._choice_trip, self._choice_days = choice_begin, choice_trip, choice_days
        self._time_begin = [0]
        for c in range(len(route)):
            self._time_begin.append(self._time_begin[-1] + (run_begin[c + 1] - run_begin[c]) * (self._hops(c)))

    @classmethod
    def from_layout(cls, layout):
        return cls(*[layout[k] for k in ('chain_route', 'chain_node', 'chain_stop_begin', 'chain_stops',
                                         'chain_run_begin', 'departures', 'arrivals', 'run_days', 'choice_begin',
                                         'choice_trip', 'choice_days', 'chain_access')])

    @classmethod
    def from_sidecar(cls, records):
        columns = [array.array('i') for _ in range(8)]
        route, node, stop_begin, stops, run_begin, departures, arrivals, choice_begin = columns
        choice_trip, days, choice_days, access = array.array('i'), [], [], array.array('i')
        stop_begin.append(0)
        run_begin.append(0)
        choice_begin.append(0)
        for c in records:
            route.append(c['route'])
            node.append(c['node'])
            stops.extend(c['stops'])
            access.extend(c['access'] if 'access' in c else _usual_access([0, len(c['stops'])]))
            stop_begin.append(len(stops))
            for d, a, text, trips in zip(c['deps'], c['arrs'], c['run_days'], c['trips']):
                departures.extend(d)
                arrivals.extend(a)
                days.append(int(text, 16))
                for choice, trip in trips:
                    choice_days.append(int(choice, 16))
                    choice_trip.append(trip)
                choice_begin.append(len(choice_trip))
            run_begin.append(len(days))
        return cls(route, node, stop_begin, stops, run_begin, departures, arrivals, days, choice_begin, choice_trip,
                   choice_days, access)

    def __len__(self):
        return len(self.route)

    def _hops(self, c):
        return self._stop_begin[c + 1] - self._stop_begin[c] - 1

    def stops(self, c):
        return self._stops[self._stop_begin[c]:self._stop_begin[c + 1]]

    def stop(self, c, position):
        return self._stops[self._stop_begin[c] + position]

    def access(self, c, position):
        """_BOARD if the chain's runs take travellers on at its stop at position, plus _ALIGHT if they let
        them off there."""
        return self._access[self._stop_begin[c] + position]

    def run_count(self, c):
        return self._run_begin[c + 1] - self._run_begin[c]

    def departure(self, c, run, position):
        return self._departures[self._time_begin[c] + run * self._hops(c) + position]

    def arrival(self, c, run, position):
        return self._arrivals[self._time_begin[c] + run * self._hops(c) + position]

    def departures_from(self, c, position):
        """The departures of the chain's runs from its stop at position, in chain order (ascending)."""
        hops = self._hops(c)
        start = self._time_begin[c] + position
        return self._departures[start:start + self.run_count(c) * hops:hops] if hops else []

    def days(self, c, run):
        return self._days[self._run_begin[c] + run]

    def choices(self, c, run):
        """[(days, trip)] of the trips the run stands for."""
        r = self._run_begin[c] + run
        return [(self._choice_days[k], self._choice_trip[k])
                for k in range(self._choice_begin[r], self._choice_begin[r + 1])]

    def records(self):
        """The sidecar's chain records."""
        records = []
        for c in range(len(self)):
            hops, runs = self._hops(c), range(self.run_count(c))
            start = self._time_begin[c]
            deps = [self._departures[start + r * hops:start + (r + 1) * hops].tolist() for r in runs]
            arrs = [self._arrivals[start + r * hops:start + (r + 1) * hops].tolist() for r in runs]
            records.append({'route': self.route[c], 'node': self.node[c], 'stops': self.stops(c).tolist(),
                            'deps': deps, 'arrs': arrs, 'run_days': ['%x' % self.days(c, r) for r in runs],
                            'trips': [[['%x' % days, trip] for days, trip in self.choices(c, r)] for r in runs]})
            if self.restricted:
                records[-1]['access'] = [self.access(c, j) for j in range(hops + 1)]
        return records


# ---------------------------------------------------------------------------------------------------
# The network


class Network(object):
    """A network built from a GTFS feed: the graph and what its nodes stand for.

    Built by vialto.gtfs.load or read back by vialto.gtfs.open. .graph is the vialto.Graph;
    node_of(stop_id) and end_of(stop_id) are where journeys from and to a stop or station begin and
    end, so martins(net.node_of(a), net.end_of(b), net.graph, time, day) gives the journeys from a to b.
    .stops lists the feed's Stop records in file order; .summary holds the import's counts (stops,
    trips, runs, chains, nodes, edges, days with service, first day, and where there are any,
    interpolated stop times, restricted stop times: those with pickup_type or drop_off_type 1, walks
    between nearby stops: those that load's walk_within added, walks along streets: those of them
    measured along load's streets, and trips and stops without
    wheelchair access: those that load's wheelchair left out).
    """

    def __init__(self, graph, data):
        self.graph = graph
        self._data = data
        self.stops = [Stop(*s) for s in data['stops']]
        self._rules = _Rules(self.stops, data['kinds'], data['parents'],
                             dict(((x, y), m) for x, y, m in data['transfers']),
                             dict(((x, y), m) for x, y, m in data.get('walk_metres', ())))
        self._place_nodes = dict((p, 2 * i) for i, p in enumerate(data['places']))
        self._index = dict((s.id, i) for i, s in enumerate(self.stops))
        self._places = data['places']
        self._pairs = [tuple(p) for p in data['pairs']]
        self._pair_base = 2 * len(self._places)
        self._chain_base = self._pair_base + 2 * len(self._pairs)
        self._chains = data['chains']
        self._chain_starts = self._chains.node
        self._node_count = data['nodes']
        self._filename = None  # the graph file it was read from, which a cluster's workers load
        self.summary = data['summary']
        streets = data.get('streets')
        self._street_base = self._node_count if streets is None else streets['base']
        self._junctions = 0 if streets is None else len(streets['nodes'])
        self._links = {} if streets is None else dict((x, (j, m, metres)) for x, j, m, metres in streets['links'])
        self._nearest = None
        self._junction_ids = None

    # Stops and nodes

    def _place(self, stop_id):
        index = self._index.get(stop_id)
        if index is None or index not in self._place_nodes:
            raise KeyError('no stop or station %r in the network' % (stop_id,))
        return self._place_nodes[index]

    def places(self):
        """The stop ids of the stops and stations that journeys start and end at, in file order."""
        return [self.stops[i].id for i in self._places]

    def node_of(self, stop_id):
        """The node where journeys from a stop or station begin; KeyError for an unknown id. On a
        network built door_to_door, stop_id may also be a point (lat, lon): the node of its nearest
        junction, where journeys from there begin."""
        if isinstance(stop_id, tuple):
            return self._street_base + self._junction(stop_id)
        return self._place(stop_id)

    def end_of(self, stop_id):
        """The node where journeys to a stop or station end (or to a point (lat, lon), as node_of
        takes it); KeyError for an unknown id."""
        if isinstance(stop_id, tuple):
            return self._street_base + self._junctions + self._junction(stop_id)
        return self._place(stop_id) + 1

    def has_streets(self):
        """Whether journeys may start and end anywhere on the streets (load's door_to_door)."""
        return self._junctions > 0

    def _junction(self, point):
        from vialto.osm import _Nearest, _coordinate
        if not self._junctions:
            raise KeyError('no streets in the network for the point %r: journeys start and end at stops '
                           '(import with streets and door_to_door)' % (point,))
        if len(point) != 2:
            raise TypeError('a point is a (lat, lon) tuple of degrees, not %r' % (point,))
        lat, lon = _coordinate(point[0], 'lat', 90), _coordinate(point[1], 'lon', 180)
        if self._nearest is None:
            streets = self._data['streets']
            self._nearest = _Nearest(streets['lat'], streets['lon'])
        return self._nearest.find(lat, lon)

    def _junction_record(self, j):
        # A junction as a Stop record of its own: id osm:<OSM id>, no name.
        streets = self._data['streets']
        return Stop('osm:%d' % streets['nodes'][j], None, streets['lat'][j], streets['lon'][j])

    def stop_of(self, node):
        """The Stop record a node stands for, or None (a node beyond those of the feed)."""
        kind = self._kind(node)
        if kind is not None and kind[0] in ('access', 'egress'):
            return self._junction_record(kind[1])
        return None if kind is None else self.stops[kind[1]]

    def find(self, text):
        """The stop id of a stop id or an exact stop name (a station wins over its platforms);
        KeyError when nothing or more than one stop matches."""
        if text in self._index and self._index[text] in self._place_nodes:
            return text
        named = [i for i, s in enumerate(self.stops) if s.name == text and i in self._place_nodes]
        stations = [i for i in named if self._rules.kinds[i] == _STATION]
        if len(stations) == 1 or len(named) == 1:
            return self.stops[(stations or named)[0]].id
        if not named:
            raise KeyError('no stop or station with the id or name %r' % (text,))
        raise KeyError('%d stops are named %r (%s): give a stop id' % (
            len(named), text, ', '.join(self.stops[i].id for i in named)))

    def _kind(self, node):
        # ('start' | 'end', stop), ('arrive' | 'depart', stop, route type),
        # ('leave' | 'reach', stop, chain, position), ('access' | 'egress', junction).
        if not isinstance(node, int) and not (_PY2 and isinstance(node, long)):  # noqa: F821
            raise TypeError('a node index is an int, not %s' % type(node).__name__)
        if node < 0:
            raise IndexError('node %d is negative' % node)
        if node >= self._node_count:
            return None
        if node < self._pair_base:
            return ('start' if node % 2 == 0 else 'end', self._places[node // 2])
        if node < self._chain_base:
            stop, route_type = self._pairs[(node - self._pair_base) // 2]
            return ('arrive' if node % 2 == 0 else 'depart', stop, route_type)
        if node >= self._street_base:
            j = node - self._street_base
            return ('access', j) if j < self._junctions else ('egress', j - self._junctions)
        c = bisect.bisect_right(self._chain_starts, node) - 1
        offset = node - self._chain_starts[c]
        position = (offset + 1) // 2
        return ('leave' if offset % 2 == 0 else 'reach', self._chains.stop(c, position), c, position)

    # Many journeys at once

    def travel_time_matrix(self, origins, destinations, time, day, threads=None, client=None):
        """Earliest-arrival travel times in seconds (inf where unreachable) from each origin stop or
        station to each destination, leaving at time on day: one row per origin, in the order given.

        origins and destinations are stop ids (KeyError for an unknown one); threads and client are
        those of vialto.travel_time_matrix, which this calls between their start and end nodes (with a
        client, on the graph file that vialto.gtfs.open read, where it read one).
        """
        from vialto.engine import travel_time_matrix
        return travel_time_matrix(*self._between(origins, destinations, client), time=time, day=day,
                                  threads=threads, client=client)

    def _between(self, origins, destinations, client):
        # (graph, origin nodes, destination nodes) of a search between stop ids: with a cluster, the
        # graph file the network was read from (which the workers load at that path) where there is
        # one, else the graph.
        graph = self._filename if client is not None and self._filename else self.graph
        return graph, [self.node_of(x) for x in origins], [self.end_of(y) for y in destinations]

    def travel_time_percentiles(self, origins, destinations, start, end, day, step=60, percentiles=(50,),
                                threads=None, client=None):
        """Percentiles of the earliest-arrival travel times in seconds from each origin stop or station
        to each destination over the departures start, start + step, ... before end on day: one matrix
        (rows per origin, in the order given) per percentile, as vialto.travel_time_percentiles gives
        them between the stops' start and end nodes (KeyError for an unknown stop id)."""
        from vialto.engine import travel_time_percentiles
        return travel_time_percentiles(*self._between(origins, destinations, client), start=start, end=end,
                                       day=day, step=step, percentiles=percentiles, threads=threads, client=client)

    def accessibility(self, origins, destinations, limits, start, end, day, step=60, percentile=50, weights=None,
                      threads=None, client=None):
        """Cumulative opportunities between stops: vialto.accessibility from each origin stop or station
        to the destinations (stop ids, KeyError for an unknown one) by their start and end nodes."""
        from vialto.engine import accessibility
        return accessibility(*self._between(origins, destinations, client), limits=limits, start=start,
                             end=end, day=day, step=step, percentile=percentile, weights=weights, threads=threads,
                             client=client)

    def journeys(self, origin, destination, start, end, day):
        """Every journey worth taking from origin to destination (stop ids) leaving in the window start <=
        t < end on day, by departure: the itinerary (a list of Legs) of each of vialto.arrival_profile's
        departures between their start and end nodes, each the latest departure that arrives by its
        arrival and each arriving earlier than every later one."""
        from vialto.engine import arrival_profile, earliest_route
        source, target = self.node_of(origin), self.end_of(destination)
        return [self.itinerary(earliest_route(self.graph, source, target, departure, day), departure, day)
                for departure, arrival in arrival_profile(self.graph, source, target, start, end, day)]

    def isochrone(self, stop_id, time, day, limit, until=None, step=60, percentile=50, junctions=False):
        """[(stop id, seconds)] of the stops and stations that journeys leaving stop_id at time on day
        reach within limit seconds, by travel time, then in file order (the origin itself only where a
        journey comes back to it, since every journey rides, but on a network built door to door). until,
        step and percentile: a window of departures, as for vialto.isochrone. junctions: on a network
        built door to door, the street junctions reached as well (ids osm:<OSM id>, after the stops
        reached in the same time; record(id) gives their coordinates)."""
        from vialto.engine import isochrone, travel_time_percentiles
        if not isinstance(junctions, bool):
            raise TypeError('junctions must be True or False, not %s' % type(junctions).__name__)
        if junctions and not self.has_streets():
            raise ValueError('junctions needs a network built door to door (load with streets and door_to_door)')
        ends = dict((self.end_of(place), place) for place in self.places())
        if junctions:
            egress = self._street_base + self._junctions
            ends.update((egress + j, self._junction_record(j).id) for j in range(self._junctions))
        if until is not None:
            nodes = sorted(ends)
            row = travel_time_percentiles(self.graph, [self.node_of(stop_id)], nodes, time, until, day, step,
                                          [percentile])[0][0]
            return [(ends[nodes[k]], seconds) for seconds, k in sorted((seconds, k) for k, seconds in enumerate(row)
                                                                        if seconds <= limit)]
        reached = isochrone(self.graph, self.node_of(stop_id), time, day, limit)
        return [(ends[node], seconds) for node, seconds in reached if node in ends]

    def record(self, place):
        """The Stop record of a stop id, or of a junction id osm:<OSM id> (on a network built door to
        door); KeyError for another."""
        index = self._index.get(place)
        if index is not None:
            return self.stops[index]
        if self._junctions and isinstance(place, str) and place.startswith('osm:'):
            if self._junction_ids is None:
                self._junction_ids = dict(('osm:%d' % osm_id, j)
                                          for j, osm_id in enumerate(self._data['streets']['nodes']))
            if place in self._junction_ids:
                return self._junction_record(self._junction_ids[place])
        raise KeyError('no stop, station or junction %r in the network' % (place,))

    # Itineraries

    def _trace(self, nodes, time, day):
        # Replays a node sequence edge by edge: (kind, from stop, to stop, leave, arrive, extra) per
        # step that moves the traveller, where extra is (chain, run) for rides and the distance for walks.
        # It evaluates each timetable as the searches do, so an engine-side replay of the path's edge
        # times can take its place without changing itinerary().
        steps = []
        clock = time
        rules = self._rules
        if nodes and self._kind(nodes[0]) is None:
            raise ValueError('node %d is not a node of this network' % nodes[0])
        for u, v in zip(nodes, nodes[1:]):
            ku, kv = self._kind(u), self._kind(v)
            if ku is None or kv is None:
                raise ValueError('node %d is not a node of this network' % (u if ku is None else v))
            edge = (ku[0], kv[0])
            if edge == ('leave', 'reach') and ku[2] == kv[2] and kv[3] == ku[3] + 1:
                chain, position = ku[2], ku[3]
                run = self._first_run(chain, position, clock, day)
                if run is None:
                    raise ValueError('no run of the timetable leaves node %d at or after %s on day %d'
                                     % (u, clock, day))
                leave = self._chains.departure(chain, run, position)
                clock = self._chains.arrival(chain, run, position)
                steps.append(('ride', ku[1], kv[1], leave, clock, (ku[2], run)))
            elif edge == ('reach', 'leave') and ku[2:] == kv[2:]:
                pass  # staying on board
            elif edge == ('depart', 'leave') and self._boards(ku, kv, _BOARD):
                pass  # boarding: the ride that follows finds the run
            elif edge == ('reach', 'arrive') and self._boards(kv, ku, _ALIGHT):
                pass  # alighting
            elif edge == ('arrive', 'depart'):
                m = rules.change(ku[1], kv[1])
                if m is None:
                    raise ValueError('no change from node %d to node %d' % (u, v))
                clock = self._move(steps, ku[1], kv[1], clock, m)
            elif edge == ('start', 'depart'):
                clock = self._end_step(steps, ku[1], kv[1], ku[1], kv[1], clock, u, v)
            elif edge == ('arrive', 'end'):
                clock = self._end_step(steps, kv[1], ku[1], ku[1], kv[1], clock, u, v)
            elif edge in (('access', 'access'), ('egress', 'egress')):
                clock = self._street_step(steps, u, v, ku[1], kv[1], clock, day)
            elif edge == ('access', 'egress') and ku[1] == kv[1]:
                pass  # on from the streets that lead to rides to those that lead on from them
            elif edge in (('access', 'start'), ('egress', 'end')) and self._links.get(kv[1], (None,))[0] == ku[1]:
                j, m, metres = self._links[kv[1]]
                steps.append(('walk', ('junction', j), kv[1], clock, clock + m, (metres, ())))
                clock += m
            elif edge in (('start', 'access'), ('end', 'egress')) and self._links.get(ku[1], (None,))[0] == kv[1]:
                j, m, metres = self._links[ku[1]]
                steps.append(('walk', ku[1], ('junction', j), clock, clock + m, (metres, ())))
                clock += m
            else:
                raise ValueError('no edge from node %d to node %d in this network' % (u, v))
        return steps

    def _street_step(self, steps, u, v, a, b, clock, day):
        # The fastest of the street edges from node u to node v (two ways may join the same junctions),
        # with its street's name: a junction's street edges come first among its node's out-edges, in the
        # streets' order.
        best = None
        for k, (target, edge) in enumerate(self.graph.out_edges(u)):
            if target == v:
                arrival = clock + int(edge.duration(clock, day) - clock)  # whole seconds, as the clock is
                if best is None or arrival < best[0]:
                    best = (arrival, edge.distance, k)
        if best is None:
            raise ValueError('no edge from node %d to node %d in this network' % (u, v))
        streets = self._data['streets']
        names = ()
        if 'edge_names' in streets and best[2] < streets['edge_begin'][a + 1] - streets['edge_begin'][a]:
            number = streets['edge_names'][streets['edge_begin'][a] + best[2]]
            names = (streets['names'][number],) if number >= 0 else ()
        steps.append(('walk', ('junction', a), ('junction', b), clock, best[0], (best[1], names)))
        return best[0]

    def _boards(self, pair, on, access):
        # Is there a boarding (or alighting) edge between a platform node and a chain node?
        return pair[1] == on[1] and self._data['routes'][self._chains.route[on[2]]][2] == pair[2] and \
            self._chains.access(on[2], on[3]) & access != 0

    def _end_step(self, steps, place, platform, x, y, clock, u, v):
        # A start (place -> platform) or an end (platform -> place): free within the place, else the
        # listed walk from x to y.
        if platform in self._rules.members(place):
            return clock
        m = self._rules.walk(x, y)
        if m is None:
            raise ValueError('no edge from node %d to node %d in this network' % (u, v))
        return self._move(steps, x, y, clock, m)

    def _move(self, steps, p, q, clock, m):
        if p != q:
            steps.append(('walk', p, q, clock, clock + m, self._rules.distance(p, q)))
        return clock + m

    def _first_run(self, chain, position, clock, day):
        # The run the engine takes: the first in chain order leaving at or after the clock on the day.
        column = self._chains.departures_from(chain, position)
        for run in range(bisect.bisect_left(column, clock), len(column)):
            if self._chains.days(chain, run) >> day & 1:
                return run
        return None

    def itinerary(self, path, time, day):
        """The legs of a route found by martins: a list of Leg records (rides, walks, waits) that
        cover the journey from its start time to its arrival.

        path is a vialto Path (or a list of nodes, start first); time and day are those of the search.
        Raises ValueError when the nodes are no route of this network at that time.
        """
        nodes = [int(n) for n in (path.nodes if hasattr(path, 'nodes') else path)]
        legs = []
        clock = time
        routes, trips = self._data['routes'], self._data['trips']
        for kind, p, q, leave, arrive, extra in self._merge_rides(self._trace(nodes, time, day)):
            p, q = self._record(p), self._record(q)
            if leave > clock:
                legs.append(Leg('wait', p, p, clock, leave))
            if kind == 'ride':
                chain, run = extra
                trip = self._trip_on(chain, run, day)
                legs.append(Leg('ride', p, q, leave, arrive,
                                route=routes[self._chains.route[chain]][1], trip=trips[trip][0],
                                headsign=trips[trip][1]))
            elif isinstance(extra, tuple):  # a walk along the streets, or to or from them
                legs.append(Leg('walk', p, q, leave, arrive, distance=extra[0], streets=list(extra[1]) or None))
            else:
                legs.append(Leg('walk', p, q, leave, arrive, distance=extra))
            clock = arrive
        return legs

    def _record(self, place):
        return self._junction_record(place[1]) if isinstance(place, tuple) else self.stops[place]

    @staticmethod
    def _merge_rides(steps):
        # Consecutive segments of one run are one ride, and a walk along the streets one walk with the
        # walks to or from the stops at its ends.
        merged = []
        for step in steps:
            last = merged[-1] if merged else None
            if last is not None and step[0] == 'ride' and last[0] == 'ride' and last[5] == step[5] and \
                    last[2] == step[1] and last[4] <= step[3]:
                merged[-1] = ('ride', last[1], step[2], last[3], step[4], step[5])
            elif last is not None and step[0] == 'walk' and last[0] == 'walk' and last[2] == step[1] and \
                    isinstance(step[1], tuple):
                names = last[5][1] + tuple(n for k, n in enumerate(step[5][1])
                                           if (last[5][1] + step[5][1][:k])[-1:] != (n,))
                merged[-1] = ('walk', last[1], step[2], last[3], step[4], (last[5][0] + step[5][0], names))
            else:
                merged.append(step)
        return merged

    def _trip_on(self, chain, run, day):
        choices = self._chains.choices(chain, run)
        for days, trip in choices:
            if days >> day & 1:
                return trip
        return choices[0][1]

    # Files

    def save(self, filename):
        """Writes the graph file and its sidecar (sidecar_name(filename)), each under a temporary name
        first, so a failure leaves no half-written file; files written over keep their mode and owner,
        and a link or a device is written in place.

        The sidecar is JSON: {"format": "vialto-gtfs-network", "version": 1 or 2, "nodes": node count,
        "stops": [[id, name, lat, lon]], "kinds": location types, "parents": parent stop index or null,
        "transfers": [[from, to, minimum seconds or -1 for forbidden]], "routes": [[id, name, type]],
        "trips": [[id, headsign]], "places": stop indices with start node 2i and end node 2i+1,
        "pairs": [[stop, route type]] with arrival node 2 * len(places) + 2i and departure node one
        above, "chains": [{"route", "node" (first node), "stops", "deps", "arrs", "run_days" (hex day
        sets), "trips" ([[hex day set, trip index]] per run), and in version 2 "access" (per stop, 1 if
        the runs take travellers on there plus 2 if they let them off)}], "summary": import counts}.
        Version 2 is written only for networks with runs that take nobody on or let nobody off at some
        stop where they could.
        """
        filename = _file_name(filename)
        save_with_sidecar(self.graph, filename, sidecar_name(filename), self._sidecar())

    def _sidecar(self):
        data = dict(self._data)
        data['format'] = _SIDECAR_FORMAT
        data['version'] = 3 if 'streets' in data else 2 if self._chains.restricted else 1
        data['chains'] = self._chains.records()
        return data


def _check_sidecar(data, name):
    # The sidecar's parts as save writes them, with every index in range: a damaged or hand-edited file
    # is refused here, in one ValueError, instead of failing later in a search's itinerary.
    def fail(what):
        raise ValueError('%s is not a network sidecar file: %s' % (name, what))

    def whole(x):
        return isinstance(x, _INTEGERS) and not isinstance(x, bool)

    def number(x):
        return whole(x) or isinstance(x, float)

    def rows(key, width, checks):
        value = data.get(key)
        if not isinstance(value, list):
            fail("no list '%s'" % key)
        for i, row in enumerate(value):
            cells = row if width else [row]
            if width and not (isinstance(row, list) and len(row) == width) or \
                    not all(check(cell) for check, cell in zip(checks, cells)):
                fail("'%s' item %d is %s" % (key, i, json.dumps(row)[:80]))
        return value

    def index(count):
        return lambda x: whole(x) and 0 <= x < count

    text = lambda x: isinstance(x, str)  # noqa: E731
    if not whole(data.get('nodes')) or data['nodes'] < 0:
        fail("no node count 'nodes'")
    if not isinstance(data.get('summary'), dict):
        fail("no 'summary'")
    stops = len(rows('stops', 4, (text, text, lambda x: x is None or number(x), lambda x: x is None or number(x))))
    rows('kinds', 0, (whole,))
    rows('parents', 0, (lambda x: x is None or index(stops)(x),))
    if len(data['kinds']) != stops or len(data['parents']) != stops:
        fail("'kinds' and 'parents' need one item per stop")
    rows('transfers', 3, (index(stops), index(stops), lambda x: whole(x) and x >= _FORBIDDEN))
    if 'walk_metres' in data:
        rows('walk_metres', 3, (index(stops), index(stops), lambda x: number(x) and 0 <= x < float('inf')))
    routes = len(rows('routes', 3, (text, text, whole)))
    trips = len(rows('trips', 2, (text, lambda x: x is None or text(x))))
    places = len(rows('places', 0, (index(stops),)))
    pairs = len(rows('pairs', 2, (index(stops), whole)))
    first = 2 * (places + pairs)  # the first chain node
    chains = rows('chains', 0, (lambda x: isinstance(x, dict),))
    hexadecimal = lambda x: text(x) and re.match(r'[0-9a-f]{1,32}\Z', x) is not None  # noqa: E731
    for i, c in enumerate(chains):
        stops_of = c.get('stops')
        runs = c.get('deps')
        hops = len(stops_of) - 1 if isinstance(stops_of, list) else 0
        times = lambda x: isinstance(x, list) and len(x) == hops and all(whole(t) for t in x)  # noqa: E731
        choice = lambda x: isinstance(x, list) and len(x) == 2 and hexadecimal(x[0]) and index(trips)(x[1])  # noqa: E731
        access = c.get('access', _usual_access([0, hops + 1]))
        if not (index(routes)(c.get('route')) and whole(c.get('node')) and c['node'] >= first and
                hops >= 1 and all(index(stops)(s) for s in stops_of) and isinstance(runs, list) and
                all(isinstance(c.get(k), list) and len(c[k]) == len(runs) for k in ('arrs', 'run_days', 'trips')) and
                all(times(x) for x in runs) and all(times(x) for x in c['arrs']) and
                all(hexadecimal(x) for x in c['run_days']) and
                all(isinstance(x, list) and x and all(choice(y) for y in x) for x in c['trips']) and
                isinstance(access, list) and len(access) == hops + 1 and all(index(4)(x) for x in access)):
            fail('chain %d is not one of a network' % i)
        # The chains' nodes follow the stops' and the platforms', 2 * hops nodes per chain in order.
        if c['node'] != first:
            fail('chain %d starts at node %d, not %d' % (i, c['node'], first))
        first += 2 * hops
    if data.get('version') == 3 or 'streets' in data:
        first = _check_streets(data, first, stops, fail, whole, number)
    if first != data['nodes']:
        fail('its stops, platforms and chains have %d nodes, not %d' % (first, data['nodes']))


def _check_streets(data, first, stops, fail, whole, number):
    # The streets of a version 3 sidecar, with _check_sidecar's refusal and tests; the node after theirs.
    streets = data.get('streets')
    if data.get('version') != 3 or not isinstance(streets, dict):
        fail("streets belong in a version 3 sidecar, which has them")
    n = len(streets.get('nodes') or [])
    columns = [(streets.get(key), check) for key, check in (
        ('nodes', whole), ('lat', lambda x: number(x) and -90 <= x <= 90),
        ('lon', lambda x: number(x) and -180 <= x <= 180))]
    if streets.get('base') != first or not n or \
            not all(isinstance(c, list) and len(c) == n and all(check(x) for x in c) for c, check in columns):
        fail('its streets are not those of its nodes')
    links = streets.get('links')
    if not isinstance(links, list) or not all(
            isinstance(row, list) and len(row) == 4 and whole(row[0]) and 0 <= row[0] < stops and whole(row[1]) and
            0 <= row[1] < n and whole(row[2]) and 0 <= row[2] <= _LONGEST_CONSTANT and number(row[3]) and
            0 <= row[3] < float('inf') for row in links):
        fail('its links between stops and streets are not those of a network')
    if 'edge_names' in streets:
        names, edge_names, begin = streets.get('names'), streets.get('edge_names'), streets.get('edge_begin')
        if not (isinstance(names, list) and all(isinstance(x, str) for x in names) and
                isinstance(edge_names, list) and all(whole(k) and -1 <= k < len(names) for k in edge_names) and
                isinstance(begin, list) and len(begin) == n + 1 and all(whole(k) for k in begin) and
                begin[0] == 0 and begin[-1] == len(edge_names) and
                all(a <= b for a, b in zip(begin, begin[1:]))):
            fail('its street names are not those of its streets')
    return first + 2 * n


def _native(value):
    # JSON gives unicode text on Python 2, where the rest of the module keeps UTF-8 byte strings.
    if _PY2 and isinstance(value, unicode):  # noqa: F821
        return value.encode('utf-8')
    if isinstance(value, list):
        return [_native(v) for v in value]
    if isinstance(value, dict):
        return dict((_native(k), _native(v)) for k, v in value.items())
    return value


def open(filename):
    """Reads a network saved by Network.save: the graph file and its sidecar.

    Raises IOError when either file cannot be read and ValueError when the sidecar is not one of
    this module's or does not belong to the graph file.
    """
    filename = _file_name(filename)
    sidecar = sidecar_name(filename)
    with _text_file(sidecar) as f:
        try:
            data = _native(json.load(f))
        except ValueError as e:
            raise ValueError('%s is not a network sidecar file: %s' % (sidecar, e))
    if not isinstance(data, dict) or data.get('format') != _SIDECAR_FORMAT:
        raise ValueError('%s is not a network sidecar file' % sidecar)
    version = data.get('version')
    if isinstance(version, bool) or version not in _SIDECAR_VERSIONS:
        raise ValueError('%s has version %r; this vialto reads versions %d to %d' % (
            sidecar, version, _SIDECAR_VERSIONS[0], _SIDECAR_VERSIONS[-1]))
    _check_sidecar(data, sidecar)
    graph = vialto.Graph(filename)
    if graph.node_count() != data['nodes']:
        raise ValueError('%s describes %d nodes but %s holds %d' % (sidecar, data['nodes'], filename,
                                                                    graph.node_count()))
    data['chains'] = _Chains.from_sidecar(data['chains'])
    network = Network(graph, data)
    network._filename = os.path.abspath(filename)
    return network


# ---------------------------------------------------------------------------------------------------
# Building


def load(feed, first_day, progress=None, walk_within=None, walk_speed=WALK_SPEED, wheelchair=None, streets=None,
         door_to_door=False):
    """Builds the Network of a GTFS feed (a folder or a .zip) with day 0 on first_day ('YYYY-MM-DD' or a
    datetime.date).

    feed may also be a list of feeds (of one region, say), which become one network: each is read
    as it would be alone, and the ids of its stops, routes, services and trips take its name (the
    folder's or archive's, without .zip) and a colon before them ('rail:CEN'), so that feeds that use
    the same ids stay apart. No journey changes between two feeds unless walk_within adds walks.
    Their names must differ.

    progress, if given, is called as progress(done, total, what) while the import runs.
    walk_within: None, or metres. Between two stops (location_type 0) with coordinates at most that far
    apart in a straight line, at least one of them served, that transfers.txt gives no row for (from
    either stop or its station to the other or its station) and that are not platforms of one
    station, the network then has a walk of the distance at walk_speed metres per second (rounded up
    to the second), as if the feed listed it as a transfer_type 2 row: a change between rides, and a
    walk at the start or end of a journey.
    streets: None, or the vialto.osm.Streets of mode 'walk' of the feed's region (walk_within then
    needed, unless door_to_door): those walks then go along the streets, from each stop straight to its
    nearest junction and from the last junction straight to the other stop, and only those of at most
    walk_within metres so measured are added (their distances are those metres). A stop farther than 500
    m from every junction (outside the streets' file, say) keeps its straight walks.
    door_to_door: with streets, journeys may also start and end anywhere on them: the network then
    holds the streets twice, once for walking to the first ride and once for walking on from the last
    (and for journeys that only walk), linked to every stop within 500 m of a junction by a straight
    walk at the streets' speed (each stop and station with coordinates, both ways); node_of((lat, lon))
    and end_of((lat, lon)) give the nodes of the junction nearest to a point. Journeys between stops may
    then also walk the streets at their start and end, or all the way. Its sidecar is version 3.
    wheelchair: None, or the journeys of a traveller in a wheelchair: 'possible' leaves out the trips
    that trips.txt marks as taking no wheelchair (wheelchair_accessible 2) and boarding or alighting
    where stops.txt marks it impossible (wheelchair_boarding 2, a platform without a value taking its
    station's); 'known' leaves out all but what the feed marks as possible (1).
    Raises FeedError (a ValueError) naming the file and line of the first problem found, ValueError
    for a walk_within or walk_speed that is negative, zero (the speed) or not finite, and TypeError
    for one that is not a number.
    """
    first = _first_day(first_day)
    walks = _walk_options(walk_within, walk_speed, streets, door_to_door)
    doors = streets if door_to_door else None
    if wheelchair not in (None, 'possible', 'known'):
        raise ValueError("wheelchair %r is not None, 'possible' or 'known'" % (wheelchair,))
    if isinstance(feed, (list, tuple)):
        return _load_feeds(list(feed), first, progress, walks, wheelchair, doors)
    source = _Feed(feed)
    try:
        report = None
        if progress is not None:
            def report(done, total):
                progress(done, total, 'reading stop_times.txt')
        table = _Timetable(source, first, report, wheelchair)
        return _build(table, _Problems([(0, source, '')]), progress, walks, doors)
    finally:
        source.close()


def _feed_name(path):
    # 'rail' for rail.zip, feeds/rail/ or feeds/rail.
    name = os.path.basename(os.path.normpath(_file_name(path)))
    return name[:-4] if name.lower().endswith('.zip') else name


def _load_feeds(paths, first, progress, walks, wheelchair, doors):
    # Each feed read alone, then its tables joined after those of the feeds before it.
    if not paths:
        raise FeedError('no feed given')
    names = [_feed_name(path) for path in paths]
    for k, name in enumerate(names):
        if name in names[:k]:
            raise FeedError("two feeds are named '%s' (their ids take the name): rename one" % name)
    sources, tables = [], []
    try:
        for k, (path, name) in enumerate(zip(paths, names)):
            what = 'reading stop_times.txt of %s (%d of %d)' % (name, k + 1, len(paths))
            report = None if progress is None else (lambda done, total, what=what: progress(done, total, what))
            try:
                source = _Feed(path)
                sources.append(source)
                tables.append(_Timetable(source, first, report, wheelchair))
            except FeedError as e:
                raise _in_feed(e, _file_name(path))
        table, starts = _joined(tables, names)
        return _build(table, _Problems([(start, source, name + ':') for start, source, name in
                                        zip(starts, sources, names)]), progress, walks, doors)
    finally:
        for source in sources:
            source.close()


def _in_feed(error, path):
    # The error of one of several feeds, naming it.
    where = os.path.join(path, error.filename) if error.filename not in (None, path) else path
    return FeedError(error.problem, where, error.line)


def _joined(tables, names):
    """One _Timetable of several, with the ids of each behind its name; and the first trip of each."""
    joined = _Timetable.__new__(_Timetable)  # its attributes come from the tables, not from a feed
    joined.first_day = tables[0].first_day
    for attribute in ('stops', 'kinds', 'parents', 'routes', 'service_bits', 'trips'):
        setattr(joined, attribute, [])
    joined.frequencies, joined.transfers = {}, {}
    joined.interpolated = joined.restricted = joined.wheelchair_trips_left_out = joined.wheelchair_stops_left_out = 0
    columns = [array.array('i') for _ in range(6)]
    starts = []
    for table, name in zip(tables, names):
        stop0, route0, service0, trip0 = (len(joined.stops), len(joined.routes), len(joined.service_bits),
                                          len(joined.trips))
        starts.append(trip0)
        tag = name + ':'
        joined.stops.extend(Stop(tag + s.id, s.name, s.lat, s.lon) for s in table.stops)
        joined.kinds.extend(table.kinds)
        joined.parents.extend(None if p is None else p + stop0 for p in table.parents)
        joined.routes.extend((tag + r[0],) + tuple(r[1:]) for r in table.routes)
        joined.service_bits.extend(table.service_bits)
        joined.trips.extend((tag + t[0], t[1] + route0, t[2] + service0) + tuple(t[3:]) for t in table.trips)
        for trip, rows in table.frequencies.items():
            joined.frequencies[trip + trip0] = rows
        for (x, y), m in table.transfers.items():
            joined.transfers[(x + stop0, y + stop0)] = m
        for count in ('interpolated', 'restricted', 'wheelchair_trips_left_out', 'wheelchair_stops_left_out'):
            setattr(joined, count, getattr(joined, count) + getattr(table, count))
        own = table.stop_times
        columns[0].extend(t + trip0 for t in own[0])
        for k in (1, 2, 3):
            columns[k].extend(own[k])
        columns[4].extend(x + stop0 for x in own[4])
        columns[5].extend(_all_restrictions(own))
        table.stop_times = None  # the rows are no longer needed
    columns[5] = _sparse(columns[5])
    joined.stop_times = tuple(columns)
    return joined, starts


class _Problems(object):
    """Words a problem of the layout with the line of its feed: (first trip, _Feed, id prefix) per feed."""

    def __init__(self, feeds):
        self.feeds = feeds

    def trip(self, table, trip, kind, sequence):
        start, feed, prefix = [f for f in self.feeds if f[0] <= trip][-1]
        try:
            _trip_problem(feed, [(t[0][len(prefix):],) for t in table.trips], trip, kind, sequence)
        except FeedError as e:
            raise _in_feed(e, _file_name(feed.path)) if prefix else e


def _walk_options(within, speed, streets=None, door_to_door=False):
    # (metres, metres per second, streets or None) of the walks to add between nearby stops, or None.
    if not isinstance(door_to_door, bool):
        raise TypeError('door_to_door must be True or False, not %s' % type(door_to_door).__name__)
    if streets is not None:
        from vialto.osm import Streets
        if not isinstance(streets, Streets):
            raise TypeError('streets must be vialto.osm.Streets, not %s' % type(streets).__name__)
        if streets.mode != 'walk':
            raise ValueError("streets must be those of mode 'walk', not %r" % streets.mode)
        if within is None and not door_to_door:
            raise ValueError('streets needs walk_within, the longest walk to add along them, or door_to_door')
    elif door_to_door:
        raise ValueError('door_to_door needs streets, the walking streets the journeys start and end on')
    if within is None:
        return None
    for name, value in (('walk_within', within), ('walk_speed', speed)):
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError('%s must be a number, not %s' % (name, type(value).__name__))
    within, speed = float(within), float(speed)
    if not 0 <= within < float('inf'):
        raise ValueError('walk_within %r is not a distance in metres (0 or more)' % within)
    if not 0 < speed < float('inf'):
        raise ValueError('walk_speed %r is not a speed in metres per second (more than 0)' % speed)
    if within / speed > _LONGEST_CONSTANT:
        raise ValueError('walks of %g m at %g m/s would take longer than %d seconds' % (within, speed,
                                                                                        _LONGEST_CONSTANT))
    return within, speed, streets


def _unit_vector(lat, lon):
    # The point of the unit sphere at a latitude and longitude in degrees.
    lat, lon = math.radians(lat), math.radians(lon)
    return (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))


def _nearby_walks(table, served, within, speed, streets=None):
    """{(p, q): seconds} of the walks between nearby stops that no transfers.txt row covers (see load),
    and {(p, q): metres} of those measured along the streets."""
    def spoken_of(p, q):
        ends = [(x, y) for x in (p, table.parents[p]) for y in (q, table.parents[q])]
        return [(x, y) for x, y in ends if x is not None and y is not None]
    # Candidates come from a grid of cubes on the unit sphere whose side is at least the chord of the
    # distance: a pair within it lies in the same or a neighbouring cube. Each is then measured as the
    # walks are.
    chord = 2 * math.sin(min(within / _EARTH_RADIUS, math.pi) / 2)
    side = chord * (1 + 1e-9) + 1e-12
    cubes = {}
    for i, stop in enumerate(table.stops):
        if table.kinds[i] == _STOP and stop.lat is not None and stop.lon is not None:
            key = tuple(int(math.floor(c / side)) for c in _unit_vector(stop.lat, stop.lon))
            cubes.setdefault(key, []).append(i)
    around = [(a, b, c) for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1)]
    walks, along = {}, {}
    measure = None if streets is None else _StreetWalks(streets, table.stops, within)
    for (x, y, z), members in cubes.items():
        for dx, dy, dz in around:
            for q in cubes.get((x + dx, y + dy, z + dz), ()):
                for p in members:
                    if p == q or (p not in served and q not in served):
                        continue
                    if table.parents[p] is not None and table.parents[p] == table.parents[q]:
                        continue  # platforms of one station: a change there is free
                    if any(pair in table.transfers for pair in spoken_of(p, q)):
                        continue  # the feed's own rule, between the stops or their stations
                    metres = _great_circle(table.stops[p], table.stops[q])
                    if metres > within:
                        continue
                    if measure is not None and measure.on_streets(p) and measure.on_streets(q):
                        # Never shorter than the straight line: the streets' lengths are great-circle too.
                        metres = measure.metres(p, q)
                        if metres is None:
                            continue
                        along[(p, q)] = metres
                    walks[(p, q)] = int(math.ceil(metres / speed))
    return walks, along


class _StreetWalks(object):
    # Walks between stops along the streets: from a stop straight to its nearest junction, along the
    # streets, and straight on to the other stop. Stops farther than SNAP from every junction (outside
    # the streets' file, say) keep their straight walks.
    SNAP = 500.0  # metres

    def __init__(self, streets, stops, within):
        self.streets, self.stops, self.within = streets, stops, within
        self.snapped = {}
        self.reached = {}

    def _snap(self, p):
        if p not in self.snapped:
            stop = self.stops[p]
            node = self.streets.nearest(stop.lat, stop.lon)
            self.snapped[p] = (node, self.streets.distance_to(node, stop.lat, stop.lon))
        return self.snapped[p]

    def on_streets(self, p):
        return self._snap(p)[1] <= self.SNAP

    def metres(self, p, q):
        """Metres of the walk from stop p to stop q, or None when it is longer than the longest walk."""
        (u, first), (v, last) = self._snap(p), self._snap(q)
        if p not in self.reached:
            self.reached[p] = self.streets.distances_from(u, self.within - first)
        along = self.reached[p].get(v)
        if along is None or first + along + last > self.within:
            return None
        return first + along + last


def _day_bytes(bits):
    # 16 bytes, most significant first, as the engine takes day sets.
    return binascii.unhexlify('%032x' % (bits & _ALL_DAYS))


def _build(table, problems, progress, walks=None, doors=None):
    places = [i for i, kind in enumerate(table.kinds) if kind in (_STOP, _STATION)]
    if progress is not None:
        progress(0, len(table.trips), 'building the graph')
    # The engine lays out the runs of each route and stop pattern as first-in-first-out chains (rides,
    # staying on board, boarding and alighting); the changes, starts and ends follow here.
    frequencies = [array.array('i') for _ in range(4)]
    for trip in sorted(table.frequencies):
        for row in table.frequencies[trip]:
            for column, value in zip(frequencies, (trip,) + row):
                column.append(value)
    layout = _engine.lay_out_timetable(
        table.stop_times,
        (array.array('i', [t[1] for t in table.trips]), array.array('i', [t[2] for t in table.trips])),
        b''.join(_day_bytes(bits >> 1) + _day_bytes(bits) for bits in table.service_bits), tuple(frequencies),
        array.array('i', [r[2] for r in table.routes]), len(places))
    table.stop_times = None  # the rows are no longer needed
    if 'problem' in layout:
        problems.trip(table, *layout['problem'])
    pairs = layout['pairs']
    added, along = {}, {}
    if walks is not None:
        added, along = _nearby_walks(table, set(stop for stop, route_type in pairs), *walks)
        table.transfers.update(added)
    rules = _Rules(table.stops, table.kinds, table.parents, table.transfers, along)
    pair_base = 2 * len(places)
    arrive = dict((pair, pair_base + 2 * i) for i, pair in enumerate(pairs))
    depart = dict((pair, pair_base + 2 * i + 1) for i, pair in enumerate(pairs))
    types_at = {}
    for stop, route_type in pairs:
        types_at.setdefault(stop, []).append(route_type)
    chains = _Chains.from_layout(layout)
    node, edges = layout['nodes'], layout['edges']
    graph = vialto.Graph(0)
    _engine.add_chain_edges(graph, node, tuple(layout[k] for k in ('chain_node', 'chain_stop_begin', 'chain_run_begin',
                                                                  'chain_arrive', 'departures', 'arrivals',
                                                                  'chain_access')),
                            layout['run_days'])
    add = graph.add_edge
    free = vialto.Edge(duration=vialto.Duration(0))

    def connect(u, v, m, mode_change, x, y):
        distance = rules.distance(x, y) if x != y else None
        add(u, v, vialto.Edge(distance=distance or 0.0, mode_change=float(mode_change), duration=vialto.Duration(m)))

    # Changes between rides.
    for p, arriving in sorted(types_at.items()):
        candidates = set([p]) | set(rules.children.get(rules.parents[p], [])) | rules.reach(p)
        for q in sorted(candidates):
            if q not in types_at:
                continue
            m = rules.change(p, q)
            if m is None:
                continue
            for rt in arriving:
                for rt2 in types_at[q]:
                    connect(arrive[(p, rt)], depart[(q, rt2)], m, 2 if p != q else int(rt != rt2), p, q)
                    edges += 1
    # Starts and ends.
    for i, x in enumerate(places):
        start, end = 2 * i, 2 * i + 1
        members = rules.members(x)
        for q in members:
            for rt in types_at.get(q, ()):
                add(start, depart[(q, rt)], free)
                add(arrive[(q, rt)], end, free)
                edges += 2
        for q in sorted(rules.reach(x) - set(members)):
            m = rules.walk(x, q)
            if m is not None:
                for rt in types_at.get(q, ()):
                    connect(start, depart[(q, rt)], m, 1, x, q)
                    edges += 1
        for p in sorted(rules.toward(x) - set(members)):
            m = rules.walk(p, x)
            if m is not None:
                for rt in types_at.get(p, ()):
                    connect(arrive[(p, rt)], end, m, 1, p, x)
                    edges += 1
    streets = None
    if doors is not None:
        streets = _street_layers(graph, doors, table, places, node)
        node += 2 * doors.node_count()
        edges += streets['edges']
    if progress is not None:
        progress(len(table.trips), len(table.trips), 'building the graph')

    summary = {'stops': len(places), 'trips': layout['trips'], 'runs': layout['runs'],
               'chains': len(chains), 'nodes': node, 'edges': edges,
               'days with service': layout['days with service'], 'first day': str(table.first_day)}
    # Only where there are any, so that other networks' sidecars stay as they were.
    for key, count in (('interpolated stop times', table.interpolated), ('restricted stop times', table.restricted),
                       ('walks between nearby stops', len(added)), ('walks along streets', len(along)),
                       ('trips without wheelchair access', table.wheelchair_trips_left_out),
                       ('stops without wheelchair access', table.wheelchair_stops_left_out)):
        if count:
            summary[key] = count
    data = {'nodes': node, 'stops': [list(s) for s in table.stops], 'kinds': table.kinds,
            'parents': table.parents, 'transfers': [[x, y, m] for (x, y), m in sorted(table.transfers.items())],
            'routes': [list(r) for r in table.routes], 'trips': [[t[0], t[3]] for t in table.trips],
            'places': places, 'pairs': [list(p) for p in pairs], 'chains': chains, 'summary': summary}
    if along:  # only then, so that other networks' sidecars stay as they were
        data['walk_metres'] = [[x, y, m] for (x, y), m in sorted(along.items())]
    if streets is not None:
        del streets['edges']
        data['streets'] = streets
        summary['junctions'], summary['stops on the streets'] = len(streets['nodes']), len(streets['links'])
    return Network(graph, data)


def _street_layers(graph, streets, table, places, base):
    # The streets twice from node base on: junction j's node base + j walks to the first ride, and
    # base + n + j (n junctions) walks on from the last ride. A stop's start node and its junction's
    # first node lead to each other, and so do its end node and the junction's second node; each first
    # node leads to its second, for journeys that only walk. The two stay apart so that no change
    # between rides goes by the streets around the transfer rules.
    n = streets.node_count()
    add = graph.add_edge
    edges = 0
    edge_begin = [0] * (n + 1)  # where each junction's edges begin in the streets' order
    for u, v, edge in streets.graph.edges():
        add(base + u, base + v, edge)
        add(base + n + u, base + n + v, edge)
        edges += 2
        edge_begin[u + 1] += 1
    for j in range(n):
        edge_begin[j + 1] += edge_begin[j]
    free = vialto.Edge(duration=vialto.Duration(0))
    for j in range(n):
        add(base + j, base + n + j, free)
    edges += n
    snap = _StreetWalks(streets, table.stops, None)
    links = []
    for i, x in enumerate(places):
        if table.stops[x].lat is None or table.stops[x].lon is None or not snap.on_streets(x):
            continue
        j, metres = snap.snapped[x]
        seconds = int(math.ceil(metres / streets.speed))
        walk = vialto.Edge(distance=metres, mode_change=1.0, duration=vialto.Duration(seconds))
        for u, v in ((base + j, 2 * i), (2 * i, base + j), (2 * i + 1, base + n + j), (base + n + j, 2 * i + 1)):
            add(u, v, walk)
        edges += 4
        links.append([x, j, seconds, metres])
    layers = {'base': base, 'nodes': list(streets._osm_ids), 'lat': list(streets._lats), 'lon': list(streets._lons),
              'links': links, 'edges': edges}
    if streets._edge_names is not None:
        # Names as this module keeps text (UTF-8 bytes on Python 2), as they read back.
        layers.update(names=_native(list(streets._names)), edge_names=list(streets._edge_names),
                      edge_begin=edge_begin)
    return layers
