"""Door to door in a small town: by bus, tram and train with the walks at both ends, by bike, or by car,
between two addresses (points) on its streets.

    PYTHONPATH=build/python:python python examples/door_to_door.py [OSM_FILE FEED FIRST_DAY LAT,LON LAT,LON HH:MM]

Without arguments it reads the town feed of the tests and the made-up streets around it
(tests/data/osm/town.osm.gz), from near University to the Harbour quarter at 07:30 on day 0.
"""
from __future__ import print_function

import os
import sys

import vialto
import vialto.gtfs
import vialto.osm
from vialto.report import format_clock, format_duration, parse_clock

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, 'tests', 'data')
TOWN = (os.path.join(DATA, 'osm', 'town.osm.gz'), os.path.join(DATA, 'gtfs', 'town'), '2026-03-02',
        '48.8405,2.3405', '48.8660,2.3720', '07:30')


def point(text):
    lat, lon = text.split(',')
    return float(lat), float(lon)


def main(argv):
    osm_file, feed, first_day, start, end, at = argv[1:7] if len(argv) > 6 else TOWN
    start, end, time = point(start), point(end), parse_clock(at)
    with vialto.quiet():
        walking = vialto.osm.load(osm_file, 'walk')
        network = vialto.gtfs.load(feed, first_day, walk_within=600, streets=walking, door_to_door=True)
        transit = vialto.martins(network.node_of(start), network.end_of(end), network.graph, time, 0,
                                 vialto.mode_change)
    print('From %.4f, %.4f to %.4f, %.4f leaving at %s on day 0:' % (start + end + (format_clock(time),)))
    print('By public transport and on foot (each route faster, or with fewer changes of mode, than the others):')
    for path in transit:
        legs = network.itinerary(path, time, 0)
        steps = ['walk %.0f m' % leg.distance if leg.kind == 'walk' else '%s %s > %s' % (
            leg.route, leg.origin.name, leg.destination.name) for leg in legs if leg.kind != 'wait']
        print('  %6s  %d changes of mode  %s' % (format_duration(path.cost[0]), path.cost[1], ', '.join(steps)))
    for mode, objectives, unit in (('bike', (vialto.dist,), ''), ('car', (vialto.dist, vialto.co2), 'g CO2')):
        with vialto.quiet():
            streets = vialto.osm.load(osm_file, mode)
            paths = vialto.martins(streets.nearest(*start), streets.nearest(*end), streets.graph, time, 0,
                                   *objectives)
        fastest = min(paths, key=lambda p: p.cost[0])
        print('By %s: %s, %.1f km%s' % (mode, format_duration(fastest.cost[0]), fastest.cost[1] / 1000,
                                       ', %.0f %s' % (fastest.cost[2], unit) if unit else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
