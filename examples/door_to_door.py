"""Door to door in a small town: by bus, tram and train with the walks at both ends, by bike, or by car,
between two addresses (points) on its streets, with the ground's heights: walks take the time of their
slopes, and the bike's routes range from the fastest to the flattest.

    PYTHONPATH=build/python:python python examples/door_to_door.py \
        [OSM_FILE FEED FIRST_DAY LAT,LON LAT,LON HH:MM [ELEVATION_FILE]]

Without arguments it reads the town feed of the tests, the made-up streets around it
(tests/data/osm/town.osm.gz) and their heights (town_heights.asc.gz, with a hill on the way), from near
University to the Harbour quarter at 07:30 on day 0.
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
        '48.8405,2.3405', '48.8660,2.3720', '07:30', os.path.join(DATA, 'osm', 'town_heights.asc.gz'))


def point(text):
    lat, lon = text.split(',')
    return float(lat), float(lon)


def km(streets, path, time):
    return sum(leg.distance for leg in streets.itinerary(path, time)) / 1000


def main(argv):
    if len(argv) > 6:
        osm_file, feed, first_day, start, end, at = argv[1:7]
        heights = argv[7] if len(argv) > 7 else None
    else:
        osm_file, feed, first_day, start, end, at, heights = TOWN
    start, end, time = point(start), point(end), parse_clock(at)
    with vialto.quiet():
        walking = vialto.osm.load(osm_file, 'walk', elevation=heights, hills=heights is not None)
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
    with vialto.quiet():
        cycling = vialto.osm.load(osm_file, 'bike', elevation=heights)
        bike = vialto.martins(cycling.nearest(*start), cycling.nearest(*end), cycling.graph, time, 0,
                              vialto.elevation)
    fastest, flattest = min(bike, key=lambda p: p.cost[0]), min(bike, key=lambda p: (p.cost[1], p.cost[0]))
    line = 'By bike: %s, %.1f km' % (format_duration(fastest.cost[0]), km(cycling, fastest, time))
    if heights is not None:
        line += ', %.0f m of climb; the flattest of %d routes by time and climb: %s, %.1f km, %.0f m' % (
            fastest.cost[1], len(bike), format_duration(flattest.cost[0]), km(cycling, flattest, time), flattest.cost[1])
    print(line)
    with vialto.quiet():
        driving = vialto.osm.load(osm_file, 'car')
        car = vialto.martins(driving.nearest(*start), driving.nearest(*end), driving.graph, time, 0, vialto.dist,
                             vialto.co2)
    fastest = min(car, key=lambda p: p.cost[0])
    print('By car: %s, %.1f km, %.0f g CO2' % (format_duration(fastest.cost[0]), fastest.cost[1] / 1000,
                                              fastest.cost[2]))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
