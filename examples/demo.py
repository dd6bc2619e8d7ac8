"""A small multimodal town built in code, saved, loaded back and asked one journey question.

Run it with `make demo` (`make demo PYTHON=python3` on Python 3), or as `python2.7 examples/demo.py
[OUTPUT_DIR]` or `/usr/bin/python3 examples/demo.py [OUTPUT_DIR]` with PYTHONPATH holding build/python
and python/. It writes the town's graph file and a picture of the route choices to OUTPUT_DIR
(build/demo by default).
"""

from __future__ import division, print_function

import math
import os
import sys

from vialto.plot import pareto_svg, write_svg
from vialto.report import format_clock, format_table, group_legs, objective_code

# Clock unit: seconds since midnight. Day 0 is Monday.
DAYS = ('Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday')
WEEKDAYS, SATURDAY, SUNDAY = range(0, 5), [5], [6]

WALK_SPEED, BIKE_SPEED, CAR_SPEED = 1.4, 4.5, 8.3   # metres per second
BLOCK = 600.0                                        # metres between grid crossings
CAR_CO2, BUS_CO2, TRAM_CO2, TRAIN_CO2 = 0.17, 0.08, 0.03, 0.025   # grams per metre and passenger
CAR_EUR = 0.00015                                    # fuel, euros per metre

# The walking grid: PLACES[row][column], row 0 in the south.
PLACES = [
    ['Home', 'Mill Road', 'Market Square', 'Bridge Street', 'Riverside', 'Harbour'],
    ['Oak Lane', 'School', 'Town Hall', 'Station', 'Brewery', 'Docks'],
    ['Park Gate', 'Library', 'Cathedral', 'Hospital', 'College', 'Retail Park'],
    ['Hill Top', 'Orchard', 'Museum', 'Stadium', 'Tech Campus', 'Office Park'],
]
HEIGHT = [[4, 5, 6, 5, 3, 2], [9, 10, 12, 11, 8, 6], [18, 16, 17, 15, 12, 10], [30, 24, 21, 19, 16, 14]]


def services(days):
    """Day-set string for the given day indices: its last character is day 0."""
    return ''.join('1' if d in days else '0' for d in range(6, -1, -1))


class Town(object):
    """The town as plain data, plus what a graph file cannot keep: place names and each edge's mode."""

    def __init__(self):
        self.names = []      # node index -> place name
        self.mode = {}       # (source, target) -> mode text, None for a transfer
        self.edges = []      # (source, target, constant seconds or None for a timetable, attributes)
        self.runs = {}       # (source, target) -> [(departure, arrival, day string)], by departure
        self.line_runs = {}  # line name -> number of runs

    def node(self, name):
        self.names.append(name)
        return len(self.names) - 1

    def edge(self, u, v, mode, seconds, **attributes):
        self.edges.append((u, v, None if seconds is None else int(round(seconds)), attributes))
        self.mode[(u, v)] = mode

    def graph(self):
        """The town as a vialto.Graph."""
        import vialto
        g = vialto.Graph(len(self.names))
        for u, v, seconds, attributes in self.edges:
            duration = vialto.Duration() if seconds is None else vialto.Duration(seconds)
            g.add_edge(u, v, vialto.Edge(duration=duration, **attributes))
        # Each run goes to the first edge from u to v: the timetabled record added above, which
        # carries the line's distance and CO2.
        for (u, v), runs in sorted(self.runs.items()):
            for departure, arrival, days in runs:
                g.public_transport_edge(u, v, departure, arrival, days)
        return g

    def both_ways(self, u, v, mode, seconds_uv, seconds_vu, **attributes):
        self.edge(u, v, mode, seconds_uv, **attributes)
        self.edge(v, u, mode, seconds_vu, **attributes)


def climb(a, b):
    return max(0.0, HEIGHT[b[0]][b[1]] - HEIGHT[a[0]][a[1]])


def build_town():
    """(town, home node, work node): a street grid in walking, cycling and car layers, and three lines."""
    town = Town()
    rows, cols = len(PLACES), len(PLACES[0])
    cells = [(r, c) for r in range(rows) for c in range(cols)]
    walk = dict((rc, town.node(PLACES[rc[0]][rc[1]])) for rc in cells)
    bike = dict((rc, town.node(PLACES[rc[0]][rc[1]])) for rc in cells)
    car = dict((rc, town.node(PLACES[rc[0]][rc[1]])) for rc in cells)

    def street(a, b, length):
        # Walking and cycling slow down uphill: 2 s and 3 s per metre climbed.
        for layer, speed, per_metre, mode in ((walk, WALK_SPEED, 2.0, 'walk'), (bike, BIKE_SPEED, 3.0, 'bike')):
            town.edge(layer[a], layer[b], mode, length / speed + per_metre * climb(a, b),
                      distance=length, elevation=climb(a, b))
            town.edge(layer[b], layer[a], mode, length / speed + per_metre * climb(b, a),
                      distance=length, elevation=climb(b, a))

    for r, c in cells:
        for b in ((r, c + 1), (r + 1, c)):
            if b in walk:
                street((r, c), b, BLOCK)
                # Cars use every street; the southern bypass (row 0) is faster.
                speed = CAR_SPEED * 1.6 if r == 0 and b[0] == 0 else CAR_SPEED
                town.both_ways(car[(r, c)], car[b], 'car', BLOCK / speed, BLOCK / speed,
                               distance=BLOCK, co2=CAR_CO2 * BLOCK, cost=CAR_EUR * BLOCK)
    # A footpath across the park, shorter than the streets but only for walkers.
    diagonal = BLOCK * math.sqrt(2)
    for a, b in (((0, 0), (1, 1)), ((1, 1), (2, 2)), ((2, 2), (3, 3))):
        town.both_ways(walk[a], walk[b], 'walk', diagonal / WALK_SPEED, diagonal / WALK_SPEED,
                       distance=diagonal)

    # Own bike and car at home; bike-share docks and car parks elsewhere.
    town.both_ways(walk[(0, 0)], bike[(0, 0)], None, 60, 60, mode_change=1.0)
    for rc in ((1, 3), (0, 2), (2, 4), (3, 5)):
        town.edge(walk[rc], bike[rc], None, 90, mode_change=1.0, cost=1.5)
        town.edge(bike[rc], walk[rc], None, 60, mode_change=1.0)
    town.both_ways(walk[(0, 0)], car[(0, 0)], None, 90, 90, mode_change=1.0)
    for rc, fee in (((3, 5), 6.0), ((1, 3), 2.5)):
        town.edge(car[rc], walk[rc], None, 180, mode_change=1.0, cost=fee)

    lines = [
        # name, stops, minutes between stops, CO2 per metre, fare, headways (weekday, Sat, Sun) in minutes
        ('bus 1', [(1, 0), (1, 1), (1, 2), (1, 3), (1, 4), (2, 4), (3, 5)], 2.5, BUS_CO2, 2.0, (10, 20, 30)),
        ('tram 2', [(0, 2), (1, 3), (2, 3), (3, 3), (3, 4), (3, 5)], 2.0, TRAM_CO2, 2.0, (8, 15, 20)),
        ('train R', [(0, 1), (1, 3), (3, 4)], 3.0, TRAIN_CO2, 3.2, (20, 30, 60)),
    ]
    for name, stops, minutes, co2, fare, headways in lines:
        add_line(town, walk, name, stops, minutes, co2, fare, headways)
    return town, walk[(0, 0)], walk[(3, 5)]


def add_line(town, walk, name, stops, minutes, co2, fare, headways):
    """A line in both directions: one platform node per stop, boarding and alighting transfers."""
    platforms = [town.node(PLACES[r][c]) for r, c in stops]
    for rc, p in zip(stops, platforms):
        # Boarding pays the fare and counts one line change; alighting is a plain mode change.
        town.edge(walk[rc], p, None, 60, mode_change=1.0, line_change=1.0, cost=fare)
        town.edge(p, walk[rc], None, 60, mode_change=1.0)
    # Runs from 06:00 to 23:00 on weekdays, thinner at weekends, sorted by departure so the first
    # matching run of a timetable is the earliest.
    starts = []
    for days, headway, first, last in ((WEEKDAYS, headways[0], 6, 23), (SATURDAY, headways[1], 7, 23),
                                       (SUNDAY, headways[2], 8, 21)):
        starts += [(first * 3600 + k * headway * 60, services(days))
                   for k in range((last - first) * 60 // headway + 1)]
    starts.sort()
    town.line_runs[name] = 0
    for order in (stops, stops[::-1]):
        ids = [platforms[stops.index(rc)] for rc in order]
        for k, (a, b) in enumerate(zip(order, order[1:])):
            u, v = ids[k], ids[k + 1]
            length = BLOCK * (abs(a[0] - b[0]) + abs(a[1] - b[1]))
            town.edge(u, v, name, None, distance=length, co2=co2 * length)
            # 20 s of each step are spent standing at the stop.
            town.runs[(u, v)] = [(start + k * minutes * 60, start + (k + 1) * minutes * 60 - 20, days)
                                 for start, days in starts]
            town.line_runs[name] += len(starts)


OBJECTIVES = (('co2', 'co2 (g)', 'CO2 (g)'), ('dist', 'dist (m)', 'distance (m)'))
# Extra seconds of travel a slower route may spend per gram of CO2 and per metre it saves.
LIMITS = (1.5, 0.5)


def route_table(paths, town):
    legs = [group_legs(list(p.nodes), lambda u, v: town.mode.get((u, v)), lambda n: town.names[n])
            for p in paths]
    return format_table([list(p.cost) for p in paths], [o[1] for o in OBJECTIVES], legs)


def shown_path(path):
    relative = os.path.relpath(path)
    return path if relative.startswith(os.pardir) else relative


def main(argv):
    import vialto
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, os.pardir, 'build', 'demo')
    out_dir = os.path.normpath(out_dir)
    if not os.path.isdir(out_dir):
        os.makedirs(out_dir)

    town, home, work = build_town()
    print('Built a town of %d places: %d nodes in walking, cycling, car and platform layers, %d edges,'
          % (len(PLACES) * len(PLACES[0]), len(town.names), len(town.edges)))
    print('and %s.' % ', '.join('%s with %d timetabled runs' % item for item in sorted(town.line_runs.items())))
    graph_file = os.path.join(out_dir, 'town.graph')
    town.graph().save(graph_file)
    print('Saved it to %s; loading it back:' % graph_file)
    sys.stdout.flush()
    graph = vialto.Graph(graph_file)
    sys.stdout.flush()
    print('(The file keeps every edge attribute but the money cost, so the routes below weigh CO2 and distance.)')

    try:
        reachable = graph.dijkstra(home, work)
        print('Earliest-arrival check (starts 08:20 on Monday): Office Park is %sreachable from Home.'
              % ('' if reachable else 'NOT '))
    except vialto.No_traffic:
        print('Earliest-arrival check: a line it reached had no later run on Monday (No_traffic).')
    sys.stdout.flush()

    at, day = 8 * 3600, 0
    codes = [objective_code(o[0]) for o in OBJECTIVES]
    print()
    print('Journeys from Home to Office Park leaving %s on %s, best in time, CO2 and distance (martins):'
          % (format_clock(at), DAYS[day]))
    sys.stdout.flush()
    strict = vialto.martins(home, work, graph, at, day, *codes)
    for line in route_table(strict, town):
        print('  ' + line)
    print()
    print('The same question with trade-off limits of %g s per gram of CO2 and %g s per metre (relaxed_martins):'
          % LIMITS)
    sys.stdout.flush()
    relaxed = vialto.relaxed_martins(home, work, graph, at, day, codes[0], LIMITS[0], codes[1], LIMITS[1])
    for line in route_table(relaxed, town):
        print('  ' + line)
    print()
    print('martins keeps every route that no other route beats on time, CO2 and distance at once (%d here);'
          % len(strict))
    print('relaxed_martins keeps a slower route only if it saves CO2 or distance for less extra time than the')
    print('limit per gram or metre, so %d route%s remain%s.'
          % (len(relaxed), '' if len(relaxed) == 1 else 's', 's' if len(relaxed) == 1 else ''))

    svg_file = os.path.join(out_dir, 'pareto.svg')
    write_svg(svg_file, pareto_svg(
        [('martins', [(p.cost[0] / 60.0, p.cost[1]) for p in strict], 'ring'),
         ('relaxed_martins', [(p.cost[0] / 60.0, p.cost[1]) for p in relaxed], 'dot')],
        'travel time (minutes)', OBJECTIVES[0][2],
        'Home to Office Park, %s %s: time against CO2' % (DAYS[day], format_clock(at))))
    print()
    print('Pareto front picture: %s' % svg_file)
    print('Try other journeys with the command-line router, e.g.:')
    # The interpreter running the demo, since python2.7 need not be on PATH.
    print('  PYTHONPATH=build/python:python %s -m vialto route %s --from %d --to %d --at 17:30 --day 4'
          ' --objective co2 --objective dist' % (sys.executable, shown_path(graph_file), work, home))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
