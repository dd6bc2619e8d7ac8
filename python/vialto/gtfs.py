"""GTFS import: a timetable feed (a folder or .zip of GTFS text files) becomes a vialto network with stop
names, trips and itineraries.

Journey model of the networks built here: a journey rides whole trip segments (staying on board costs
nothing) and changes from the stop p where it leaves one trip to the stop q where it boards the next at
or after the arrival plus m. The transfers.txt row for (p, q) decides m, else the row for their parent
stations: type 2 gives min_transfer_time, types 0 and 1 give 0, type 3 forbids the change. Without a
row, m is 0 at one stop or between platforms of one station, and any other change is impossible. A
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
  changes A(p) -> D(q) (constant m; a change between different stops is a walk with
  mode_change 2 and its great-circle distance, one at a stop between route types has mode_change 1),
  start S(X) -> D (free at X itself, else a listed walk: mode_change 1) and end A -> E(X) (likewise).

Times are seconds after midnight of the service day (25:10:00 is 90600). A run with departures from
24:00 on is also laid out for the following day at its times minus 24 h, from the first stop it leaves
at 24:00 or later. Day sets cover the 128 days from the first day given to load (day 0).
"""

import bisect
import csv
import datetime
import io
import itertools
import json
import math
import operator
import os
import re
import sys
import zipfile
from collections import namedtuple

import vialto

__all__ = ['FeedError', 'Stop', 'Leg', 'Network', 'load', 'open', 'sidecar_name']

DAYS = 128
_ALL_DAYS = (1 << DAYS) - 1
_DAY = 86400
_PY2 = sys.version_info[0] == 2
if _PY2:
    _imap, _ifilter = itertools.imap, itertools.ifilter  # lazy, like Python 3's map and filter
else:
    _imap, _ifilter = map, filter
_STOP, _STATION = 0, 1
_FORBIDDEN = -1
_EARTH_RADIUS = 6371008.8  # mean radius, metres
_SIDECAR_FORMAT = 'vialto-gtfs-network'
_SIDECAR_VERSION = 1
_text_file = open  # the built-in, before this module's own open() hides it


class FeedError(ValueError):
    """A feed or an argument that cannot be imported; the text names the file and the line."""

    def __init__(self, message, filename=None, line=None):
        where = filename if line is None else '%s line %d' % (filename, line)
        ValueError.__init__(self, '%s: %s' % (where, message) if where else message)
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
    coordinates). Other fields are None.
    """
    __slots__ = ('kind', 'origin', 'destination', 'departure', 'arrival', 'route', 'trip', 'headsign',
                 'distance')

    def __init__(self, kind, origin, destination, departure, arrival, route=None, trip=None, headsign=None,
                 distance=None):
        self.kind, self.origin, self.destination = kind, origin, destination
        self.departure, self.arrival = departure, arrival
        self.route, self.trip, self.headsign, self.distance = route, trip, headsign, distance

    def __repr__(self):
        fields = ', '.join('%s=%r' % (name, getattr(self, name)) for name in self.__slots__[1:]
                           if getattr(self, name) is not None)
        return 'Leg(%r, %s)' % (self.kind, fields)

    def __eq__(self, other):
        return isinstance(other, Leg) and all(getattr(self, n) == getattr(other, n) for n in self.__slots__)

    def __ne__(self, other):
        return not self == other

    __hash__ = None


def sidecar_name(filename):
    """The file beside a saved network's graph file that holds its stops, trips and layout."""
    return filename + '.gtfs.json'


# ---------------------------------------------------------------------------------------------------
# Reading the feed


class _Feed(object):
    # The text files of a folder or a zip archive (at its root or in its one top folder).

    def __init__(self, path):
        self.path = path
        self._zip = None
        if os.path.isdir(path):
            self._names = dict((name, os.path.join(path, name)) for name in os.listdir(path))
        elif os.path.isfile(path) and zipfile.is_zipfile(path):
            self._zip = zipfile.ZipFile(path)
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
            raw = self._zip.open(entry)
            return raw if _PY2 else io.TextIOWrapper(raw, encoding='utf-8-sig', newline='')
        if _PY2:
            return _text_file(entry, 'rb')
        return io.open(entry, 'r', encoding='utf-8-sig', newline='')

    def table(self, name, required, optional=(), progress=None):
        """(reader, column positions) of a file; FeedError when it or a required column is missing."""
        if not self.has(name):
            raise FeedError('missing (the feed must have this file)', name)
        stream = self.open(name)
        lines = _chunked_lines(stream, self.size(name), progress) if progress else stream
        reader = csv.reader(lines)
        try:
            header = next(reader)
        except StopIteration:
            raise FeedError('empty file (no header line)', name, 1)
        except csv.Error as e:
            raise FeedError('unreadable header: %s' % e, name, 1)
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
        return _Rows(reader, name, self), positions

    def raw_lines(self, name):
        """The file's lines as bytes, undecoded."""
        entry = self._names[name]
        return self._zip.open(entry) if self._zip is not None else _text_file(entry, 'rb')


class _Rows(object):
    # csv rows with the file name and line numbers for messages; short rows read as empty fields.

    def __init__(self, reader, name, feed):
        self.reader, self.name, self.feed = reader, name, feed

    def __iter__(self):
        try:
            for row in self.reader:
                if row:
                    yield row
        except csv.Error as e:
            raise FeedError('unreadable row: %s' % e, self.name, self.reader.line_num)
        except UnicodeDecodeError:
            raise _not_utf8(self.feed, self.name)

    def text(self, row, position, column):
        """A field that is shown to people (a name), checked to be UTF-8."""
        value = _field(row, position)
        if _PY2:
            try:
                value.decode('utf-8')
            except UnicodeDecodeError:
                raise self.error('%s is not UTF-8 text' % column)
        return value

    @property
    def line(self):
        return self.reader.line_num

    def error(self, message):
        return FeedError(message, self.name, self.reader.line_num)


def _not_utf8(feed, name):
    # Decoding fails a block at a time, so the line is found again in the bytes.
    for number, line in enumerate(feed.raw_lines(name)):
        try:
            line.decode('utf-8')
        except UnicodeDecodeError:
            return FeedError('text that is not UTF-8', name, number + 1)
    return FeedError('text that is not UTF-8', name)


def _chunked_lines(stream, total, progress):
    # Lines read about a megabyte at a time, reporting the share read so far; the chain keeps the
    # per-line cost in C.
    def chunks():
        done = 0
        while True:
            lines = stream.readlines(1 << 20)
            if not lines:
                return
            done += sum(map(len, lines))
            progress(min(done, total), total)
            yield lines
    return itertools.chain.from_iterable(chunks())


def _field(row, position):
    if position is None or position >= len(row):
        return ''
    return row[position].strip()


_TIME = re.compile(r'\s*(\d+):([0-5]\d):([0-5]\d)\s*$')


def _parse_time(text):
    # 'H:MM:SS' with any number of hours (past 24:00 for runs after midnight); None when malformed.
    match = _TIME.match(text)
    if match is None:
        return None
    hours, minutes, seconds = match.groups()
    return int(hours) * 3600 + int(minutes) * 60 + int(seconds)


class _Numbers(dict):
    # Whole numbers by their text, each parsed once; ValueError for a malformed one.
    def __missing__(self, text):
        value = self[text] = int(text)
        return value


class _Clock(dict):
    # Parsed times by their text (a feed repeats few distinct times); a text first seen is parsed on
    # the spot, and a malformed one raises KeyError for the caller's slow path to word.
    def __missing__(self, text):
        value = _parse_time(text)
        if value is None or not text:
            raise KeyError(text)
        self[text] = value
        return value


def _time_or_error(rows, text, column):
    value = _parse_time(text)
    if value is None:
        raise rows.error("%s '%s' is malformed (expected H:MM:SS, e.g. 08:05:00 or 25:10:00)" % (column, text))
    return value


def _parse_date(text):
    if len(text) != 8 or not text.isdigit():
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
        return int(text)
    except ValueError:
        raise rows.error("%s '%s' is not a whole number" % (column, text))


def _first_day(text):
    if isinstance(text, datetime.date) and not isinstance(text, datetime.datetime):
        return text
    try:
        if len(text) != 10 or text[4] != '-' or text[7] != '-':
            raise ValueError
        return datetime.date(int(text[:4]), int(text[5:7]), int(text[8:]))
    except (ValueError, TypeError):
        raise FeedError("first day '%s' is malformed (expected YYYY-MM-DD, e.g. 2026-03-02)" % (text,))


class _Timetable(object):
    # Everything read from the feed, by index: stops, routes, services, trips and their stop times.

    def __init__(self, feed, first_day, progress):
        self.first_day = first_day
        self._read_stops(feed)
        self._read_routes(feed)
        self._read_services(feed)
        self._read_trips(feed)
        self._read_stop_times(feed, progress)
        self._read_frequencies(feed)
        self._read_transfers(feed)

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
            for column in ('stop_lat', 'stop_lon'):
                text = _field(row, col[column])
                try:
                    coordinates.append(float(text) if text else None)
                except ValueError:
                    raise rows.error("%s '%s' is not a number" % (column, text))
            kind = _int_or_error(rows, _field(row, col['location_type']), 'location_type', 0)
            if not 0 <= kind <= 4:
                raise rows.error('location_type %d is not one of 0 to 4' % kind)
            self.stop_index[stop_id] = len(self.stops)
            self.stops.append(Stop(stop_id, rows.text(row, col['stop_name'], 'stop_name'), coordinates[0],
                                   coordinates[1]))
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
            route_type = _int_or_error(rows, _field(row, col['route_type']), 'route_type')
            name = rows.text(row, col['route_short_name'], 'route_short_name') or \
                rows.text(row, col['route_long_name'], 'route_long_name') or route_id
            self.route_index[route_id] = len(self.routes)
            self.routes.append((route_id, name, route_type))

    def _read_services(self, feed):
        # Each service becomes an int whose bit k + 1 is day k, for days -1 to 127: day -1 matters for
        # runs after midnight, which also run on the following day.
        self.services = {}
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
                               rows.text(row, col['trip_headsign'], 'trip_headsign')))

    def _read_stop_times(self, feed, progress):
        # The common feed takes the fast loop only: dictionary look-ups of shared values. Anything
        # unusual (a malformed or unknown value, a short row) reads the file again row by row, which
        # also words the message.
        names = ('trip_id', 'stop_sequence', 'arrival_time', 'departure_time', 'stop_id')
        platforms = dict((s.id, i) for i, s in enumerate(self.stops) if self.kinds[i] == _STOP)
        trips, clock, numbers = self.trip_index, _Clock(), _Numbers()
        lookups = (trips.__getitem__, numbers.__getitem__, clock.__getitem__, clock.__getitem__,
                   platforms.__getitem__)
        try:
            columns = self._csv_columns(feed, names, lookups, progress)
        except (KeyError, ValueError, IndexError):
            columns = self._read_stop_times_slowly(feed, clock)
        self.stop_times = columns
        # Each trip's rows, as (first, end) slices of the columns: usually one slice per trip.
        trips = columns[0]
        self.trip_rows = [[] for _ in self.trips]
        starts = [0] + list(itertools.compress(itertools.count(1), _imap(operator.ne, trips[1:], trips[:-1])))
        for start, end in zip(starts, starts[1:] + [len(trips)]):
            if start < end:
                self.trip_rows[trips[start]].append((start, end))

    @staticmethod
    def _csv_columns(feed, names, lookups, progress):
        rows, col = feed.table('stop_times.txt', names, progress=progress)
        columns = ([], [], [], [], [])
        appends = [c.append for c in columns]
        fields = operator.itemgetter(*[col[name] for name in names])
        trip, sequence, arrival, departure, stop = lookups
        add_trip, add_sequence, add_arrival, add_departure, add_stop = appends
        try:
            for t, q, a, d, s in _imap(fields, _ifilter(None, rows.reader)):
                add_trip(trip(t))
                add_sequence(sequence(q))
                add_arrival(arrival(a))
                add_departure(departure(d))
                add_stop(stop(s))
        except csv.Error as e:
            raise rows.error('unreadable row: %s' % e)
        except UnicodeDecodeError:
            raise _not_utf8(feed, rows.name)
        return columns

    def _read_stop_times_slowly(self, feed, clock):
        rows, col = feed.table('stop_times.txt', ('trip_id', 'arrival_time', 'departure_time', 'stop_id',
                                                  'stop_sequence'))
        values = ([], [], [], [], [])
        for row in rows:
            trip = self._trip_of(rows, row, col)
            stop = _field(row, col['stop_id'])
            if stop not in self.stop_index:
                raise rows.error("stop_id '%s' is not in stops.txt" % stop)
            if self.kinds[self.stop_index[stop]] != _STOP:
                raise rows.error("stop_id '%s' is not a stop that vehicles serve (location_type 0)" % stop)
            sequence = _int_or_error(rows, _field(row, col['stop_sequence']), 'stop_sequence')
            texts = [_field(row, col['arrival_time']), _field(row, col['departure_time'])]
            if not texts[0] and not texts[1]:
                raise rows.error('no arrival_time or departure_time (times to interpolate are not supported)')
            times = [clock.setdefault(text, _time_or_error(rows, text, column)) for text, column in
                     zip([texts[0] or texts[1], texts[1] or texts[0]], ('arrival_time', 'departure_time'))]
            for column, value in zip(values, (trip, sequence, times[0], times[1], self.stop_index[stop])):
                column.append(value)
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
            self.frequencies.setdefault(trip, []).append((start, end, headway))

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
            if tuple(pair) in self.transfers:
                raise rows.error('a transfer from %s to %s repeats an earlier row'
                                 % tuple(self.stops[i].id for i in pair))
            self.transfers[tuple(pair)] = _FORBIDDEN if kind == 3 else minimum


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

    def __init__(self, stops, kinds, parents, transfers):
        self.stops, self.kinds, self.parents, self.transfers = stops, kinds, parents, transfers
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
        """Great-circle metres between two stops, or None without coordinates."""
        a, b = self.stops[x], self.stops[y]
        if None in (a.lat, a.lon, b.lat, b.lon):
            return None
        if x == y:
            return 0.0
        phi1, phi2 = math.radians(a.lat), math.radians(b.lat)
        dphi, dlambda = phi2 - phi1, math.radians(b.lon - a.lon)
        h = math.sin(dphi / 2) ** 2 + math.cos(phi1) * math.cos(phi2) * math.sin(dlambda / 2) ** 2
        return 2 * _EARTH_RADIUS * math.asin(min(1.0, math.sqrt(h)))


# ---------------------------------------------------------------------------------------------------
# Runs and chains


def _days_text(bits, cache):
    text = cache.get(bits)
    if text is None:
        text = cache[bits] = format(bits, '0128b')  # last character is day 0
    return text


def _checked_times(feed, trip_id, rows):
    # The slow path of a trip: a message for stop times out of sequence or back in time, and hops of
    # no time moved apart.
    previous = None
    stops, deps, arrs = [], [], []
    for sequence, arrival, departure, stop in rows:
        problem = None
        if previous is not None and sequence == previous[0]:
            problem = 'stop_sequence %d of trip %s repeats an earlier row (stop times out of sequence)' % (
                sequence, trip_id)
        elif departure < arrival:
            problem = 'departure_time is before arrival_time (trip %s goes back in time)' % trip_id
        elif previous is not None and arrival < previous[1]:
            problem = 'arrival_time is before the departure from the stop before (trip %s goes back in time)' % (
                trip_id)
        if problem:
            raise FeedError(problem, 'stop_times.txt', _find_line(feed, trip_id, sequence))
        previous = (sequence, departure)
        if deps:
            # A hop of no time cannot be a timetable run, so it takes one second, and times after it
            # move up as far as needed to stay in order.
            arrival = max(arrival, deps[-1] + 1)
            departure = max(departure, arrival)
            arrs.append(arrival)
        stops.append(stop)
        deps.append(departure)
    deps.pop()
    return stops, deps, arrs


def _trip_runs(table, feed, trip):
    # The runs of one trip: (stops, departures, arrivals, days), departures from stops 0..n-2 and
    # arrivals at stops 1..n-1, including the copies for the day after.
    slices = table.trip_rows[trip]
    _, seq_column, arr_column, dep_column, stop_column = table.stop_times
    if len(slices) == 1:
        start, end = slices[0]
        sequences, arrivals, departures, stops = (seq_column[start:end], arr_column[start:end],
                                                  dep_column[start:end], stop_column[start:end])
    else:
        rows = [i for start, end in slices for i in range(start, end)]
        sequences, arrivals, departures, stops = ([c[i] for i in rows] for c in table.stop_times[1:])
    if len(sequences) < 2:
        return []
    rows = None
    if not all(_imap(operator.lt, sequences[:-1], sequences[1:])):
        rows = sorted(zip(sequences, arrivals, departures, stops))
        sequences, arrivals, departures, stops = zip(*rows)
    if all(_imap(operator.lt, sequences[:-1], sequences[1:])) and all(_imap(operator.le, arrivals, departures)) and \
            all(_imap(operator.lt, departures[:-1], arrivals[1:])):
        deps, arrs = departures[:-1], arrivals[1:]  # the common trip: nothing to check or move
    else:
        stops, deps, arrs = _checked_times(feed, table.trips[trip][0],
                                           rows or list(zip(sequences, arrivals, departures, stops)))
    bits = table.trips[trip][2]
    frequencies = table.frequencies.get(trip)
    offsets = [0]
    if frequencies:
        offsets = []
        for start, end, headway in frequencies:
            offsets.extend(range(start - deps[0], end - deps[0], headway))
    runs = []
    stops = tuple(stops)
    for offset in offsets:
        d = tuple(t + offset for t in deps) if offset else tuple(deps)
        a = tuple(t + offset for t in arrs) if offset else tuple(arrs)
        days = (bits >> 1) & _ALL_DAYS
        if days:
            runs.append((stops, d, a, days))
        if d[-1] >= _DAY and bits & _ALL_DAYS:
            j = bisect.bisect_left(d, _DAY)
            runs.append((stops[j:], tuple(t - _DAY for t in d[j:]), tuple(t - _DAY for t in a[j:]),
                         bits & _ALL_DAYS))
    return runs


def _compatible(last, run):
    # May run follow last in one chain? It must not overtake (a later run never arrives earlier) and
    # must not arrive at an intermediate stop before last has left it. (Departures come sorted.)
    return last[1][-1] <= run[1][-1] and all(_imap(operator.le, last[1], run[1])) and \
        all(_imap(operator.lt, last[0][1:], run[1][:-1]))


def _chains(runs):
    # First-fit split of a pattern's runs into chains; runs with identical times merge their days.
    merged = {}
    for d, a, days, trip in runs:
        entry = merged.get((d, a))
        if entry is None:
            merged[(d, a)] = [d, a, days, [(days, trip)]]
        else:
            entry[2] |= days
            entry[3].append((days, trip))
    chains = []
    for run in sorted(merged.values()):
        for chain in chains:
            if _compatible(chain[-1], run):
                chain.append(run)
                break
        else:
            chains.append([run])
    return chains


# ---------------------------------------------------------------------------------------------------
# The network


class Network(object):
    """A network built from a GTFS feed: the graph and what its nodes stand for.

    Built by vialto.gtfs.load or read back by vialto.gtfs.open. .graph is the vialto.Graph;
    node_of(stop_id) and end_of(stop_id) are where journeys from and to a stop or station begin and
    end, so martins(net.node_of(a), net.end_of(b), net.graph, time, day) gives the journeys from a to b.
    .stops lists the feed's Stop records in file order; .summary holds the import's counts (stops,
    trips, runs, chains, nodes, edges, days with service, first day).
    """

    def __init__(self, graph, data):
        self.graph = graph
        self._data = data
        self.stops = [Stop(*s) for s in data['stops']]
        self._rules = _Rules(self.stops, data['kinds'], data['parents'],
                             dict(((x, y), m) for x, y, m in data['transfers']))
        self._place_nodes = dict((p, 2 * i) for i, p in enumerate(data['places']))
        self._index = dict((s.id, i) for i, s in enumerate(self.stops))
        self._places = data['places']
        self._pairs = [tuple(p) for p in data['pairs']]
        self._pair_base = 2 * len(self._places)
        self._chain_base = self._pair_base + 2 * len(self._pairs)
        self._chains = data['chains']
        self._chain_starts = [c['node'] for c in self._chains]
        self._node_count = data['nodes']
        self.summary = data['summary']

    # Stops and nodes

    def _place(self, stop_id):
        index = self._index.get(stop_id)
        if index is None or index not in self._place_nodes:
            raise KeyError('no stop or station %r in the network' % (stop_id,))
        return self._place_nodes[index]

    def node_of(self, stop_id):
        """The node where journeys from a stop or station begin; KeyError for an unknown id."""
        return self._place(stop_id)

    def end_of(self, stop_id):
        """The node where journeys to a stop or station end; KeyError for an unknown id."""
        return self._place(stop_id) + 1

    def stop_of(self, node):
        """The Stop record a node stands for, or None (a node beyond those of the feed)."""
        kind = self._kind(node)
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
        # ('leave' | 'reach', stop, chain, position).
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
        c = bisect.bisect_right(self._chain_starts, node) - 1
        offset = node - self._chain_starts[c]
        position = (offset + 1) // 2
        return ('leave' if offset % 2 == 0 else 'reach', self._chains[c]['stops'][position], c, position)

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
                chain = self._chains[ku[2]]
                run = self._first_run(chain, ku[3], clock, day)
                if run is None:
                    raise ValueError('no run of the timetable leaves node %d at or after %s on day %d'
                                     % (u, clock, day))
                leave, clock = chain['runs'][run][0][ku[3]], chain['runs'][run][1][ku[3]]
                steps.append(('ride', ku[1], kv[1], leave, clock, (ku[2], run)))
            elif edge == ('reach', 'leave') and ku[2:] == kv[2:]:
                pass  # staying on board
            elif edge == ('depart', 'leave') and self._boards(ku, kv):
                pass  # boarding: the ride that follows finds the run
            elif edge == ('reach', 'arrive') and self._boards(kv, ku):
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
            else:
                raise ValueError('no edge from node %d to node %d in this network' % (u, v))
        return steps

    def _boards(self, pair, on):
        # Is there a boarding (or alighting) edge between a platform node and a chain node?
        return pair[1] == on[1] and self._data['routes'][self._chains[on[2]]['route']][2] == pair[2]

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

    @staticmethod
    def _first_run(chain, position, clock, day):
        # The run the engine takes: the first in chain order leaving at or after the clock on the day.
        runs = chain['runs']
        column = [run[0][position] for run in runs]
        for run in range(bisect.bisect_left(column, clock), len(column)):
            if runs[run][2] >> day & 1:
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
            if leave > clock:
                legs.append(Leg('wait', self.stops[p], self.stops[p], clock, leave))
            if kind == 'ride':
                chain, run = self._chains[extra[0]], extra[1]
                trip = self._trip_on(chain, run, day)
                legs.append(Leg('ride', self.stops[p], self.stops[q], leave, arrive,
                                route=routes[chain['route']][1], trip=trips[trip][0], headsign=trips[trip][1]))
            else:
                legs.append(Leg('walk', self.stops[p], self.stops[q], leave, arrive, distance=extra))
            clock = arrive
        return legs

    @staticmethod
    def _merge_rides(steps):
        # Consecutive segments of one run are one ride.
        merged = []
        for step in steps:
            last = merged[-1] if merged else None
            if last is not None and step[0] == 'ride' and last[0] == 'ride' and last[5] == step[5] and \
                    last[2] == step[1] and last[4] <= step[3]:
                merged[-1] = ('ride', last[1], step[2], last[3], step[4], step[5])
            else:
                merged.append(step)
        return merged

    @staticmethod
    def _trip_on(chain, run, day):
        choices = chain['runs'][run][3]
        for days, trip in choices:
            if days >> day & 1:
                return trip
        return choices[0][1]

    # Files

    def save(self, filename):
        """Writes the graph file and its sidecar (sidecar_name(filename)), each under a temporary name
        first, so a failure leaves no half-written file.

        The sidecar is JSON: {"format": "vialto-gtfs-network", "version": 1, "nodes": node count,
        "stops": [[id, name, lat, lon]], "kinds": location types, "parents": parent stop index or null,
        "transfers": [[from, to, minimum seconds or -1 for forbidden]], "routes": [[id, name, type]],
        "trips": [[id, headsign]], "places": stop indices with start node 2i and end node 2i+1,
        "pairs": [[stop, route type]] with arrival node 2 * len(places) + 2i and departure node one
        above, "chains": [{"route", "node" (first node), "stops", "deps", "arrs", "run_days" (hex day
        sets), "trips" ([[hex day set, trip index]] per run)}], "summary": import counts}.
        """
        sidecar = sidecar_name(filename)
        temporary = [filename + '.tmp%d' % os.getpid(), sidecar + '.tmp%d' % os.getpid()]
        try:
            self.graph.save(temporary[0])
            with _text_file(temporary[1], 'w') as out:
                json.dump(self._sidecar(), out, separators=(',', ':'))
            os.rename(temporary[0], filename)
            os.rename(temporary[1], sidecar)
        finally:
            for name in temporary:
                if os.path.exists(name):
                    os.remove(name)

    def _sidecar(self):
        data = dict(self._data)
        data['format'], data['version'] = _SIDECAR_FORMAT, _SIDECAR_VERSION
        data['chains'] = [{'route': c['route'], 'node': c['node'], 'stops': list(c['stops']),
                           'deps': [list(r[0]) for r in c['runs']], 'arrs': [list(r[1]) for r in c['runs']],
                           'run_days': ['%x' % r[2] for r in c['runs']],
                           'trips': [[['%x' % days, trip] for days, trip in r[3]] for r in c['runs']]}
                          for c in self._chains]
        return data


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
    sidecar = sidecar_name(filename)
    with _text_file(sidecar) as f:
        try:
            data = _native(json.load(f))
        except ValueError as e:
            raise ValueError('%s is not a network sidecar file: %s' % (sidecar, e))
    if not isinstance(data, dict) or data.get('format') != _SIDECAR_FORMAT:
        raise ValueError('%s is not a network sidecar file' % sidecar)
    if data.get('version') != _SIDECAR_VERSION:
        raise ValueError('%s has version %r; this vialto reads version %d' % (sidecar, data.get('version'),
                                                                            _SIDECAR_VERSION))
    graph = vialto.Graph(filename)
    if graph.node_count() != data['nodes']:
        raise ValueError('%s describes %d nodes but %s holds %d' % (sidecar, data['nodes'], filename,
                                                                    graph.node_count()))
    data['chains'] = [{'route': c['route'], 'node': c['node'], 'stops': c['stops'],
                       'runs': [(tuple(d), tuple(a), int(days, 16), [(int(h, 16), t) for h, t in trips])
                                for d, a, days, trips in zip(c['deps'], c['arrs'], c['run_days'], c['trips'])]}
                      for c in data['chains']]
    return Network(graph, data)


# ---------------------------------------------------------------------------------------------------
# Building


def load(feed, first_day, progress=None):
    """Builds the Network of a GTFS feed (a folder or a .zip) with day 0 on first_day ('YYYY-MM-DD' or a
    datetime.date).

    progress, if given, is called as progress(done, total, what) while the import runs. Raises
    FeedError (a ValueError) naming the file and line of the first problem found.
    """
    first = _first_day(first_day)
    source = _Feed(feed)
    try:
        report = None
        if progress is not None:
            def report(done, total):
                progress(done, total, 'reading stop_times.txt')
        table = _Timetable(source, first, report)
        return _build(table, source, progress)
    finally:
        source.close()


def _build(table, feed, progress):
    rules = _Rules(table.stops, table.kinds, table.parents, table.transfers)
    patterns = {}
    trips_with_runs = total_runs = 0
    for trip in range(len(table.trips)):
        runs = _trip_runs(table, feed, trip)
        if runs:
            trips_with_runs += 1
            total_runs += len(runs)
        route = table.trips[trip][1]
        for stops, d, a, days in runs:
            patterns.setdefault((route, stops), []).append((d, a, days, trip))
    table.stop_times = table.trip_rows = None  # the rows are no longer needed
    chains = []
    for (route, stops), runs in sorted(patterns.items()):
        for chain in _chains(runs):
            chains.append((route, stops, chain))
    del patterns

    # Nodes: start and end per stop or station, arrival and departure per platform and route type,
    # then one node per chain and stop.
    places = [i for i, kind in enumerate(table.kinds) if kind in (_STOP, _STATION)]
    served = set()
    for route, stops, _ in chains:
        route_type = table.routes[route][2]
        served.update((stop, route_type) for stop in stops)
    pairs = sorted(served)
    pair_base = 2 * len(places)
    arrive = dict((pair, pair_base + 2 * i) for i, pair in enumerate(pairs))
    depart = dict((pair, pair_base + 2 * i + 1) for i, pair in enumerate(pairs))
    types_at = {}
    for stop, route_type in pairs:
        types_at.setdefault(stop, []).append(route_type)
    node = pair_base + 2 * len(pairs)
    chain_records = []
    for route, stops, chain in chains:
        chain_records.append({'route': route, 'node': node, 'stops': stops, 'runs': chain})
        node += 2 * len(stops) - 2
    graph = vialto.Graph(node)

    # Rides first, so that each chain node's ride edge heads its out-edge list and adding a run finds it
    # at once.
    ride = graph.public_transport_edge
    days_cache = {}
    edges = 0
    free = vialto.Edge(duration=vialto.Duration(0))
    board = vialto.Edge(line_change=1.0, duration=vialto.Duration(0))
    add = graph.add_edge
    every_day = 0
    for number, ((route, stops, chain), record) in enumerate(zip(chains, chain_records)):
        if progress is not None and number % 256 == 0:
            progress(number, len(chains), 'building the graph')
        first = record['node']
        texts = [_days_text(run[2], days_cache) for run in chain]
        for run in chain:
            every_day |= run[2]
        departures = list(zip(*[run[0] for run in chain]))
        arrivals = list(zip(*[run[1] for run in chain]))
        for j in range(len(stops) - 1):
            leave = itertools.repeat(first + 2 * j)
            reach = itertools.repeat(first + 2 * j + 1)
            for _ in _imap(ride, leave, reach, departures[j], arrivals[j], texts):
                pass
        route_type = table.routes[route][2]
        for j, stop in enumerate(stops):
            leave, reach = first + 2 * j, first + 2 * j - 1
            if j > 0:
                add(reach, arrive[(stop, route_type)], free)
                if j + 1 < len(stops):
                    add(reach, leave, free)
                    edges += 1
            if j + 1 < len(stops):
                add(depart[(stop, route_type)], leave, board)
        edges += 3 * (len(stops) - 1)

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
    if progress is not None:
        progress(len(chains), len(chains), 'building the graph')

    summary = {'stops': len(places), 'trips': trips_with_runs, 'runs': total_runs,
               'chains': len(chains), 'nodes': node, 'edges': edges,
               'days with service': bin(every_day).count('1'), 'first day': str(table.first_day)}
    data = {'nodes': node, 'stops': [list(s) for s in table.stops], 'kinds': table.kinds,
            'parents': table.parents, 'transfers': [[x, y, m] for (x, y), m in sorted(table.transfers.items())],
            'routes': [list(r) for r in table.routes], 'trips': [[t[0], t[3]] for t in table.trips],
            'places': places, 'pairs': [list(p) for p in pairs], 'chains': chain_records, 'summary': summary}
    return Network(graph, data)
