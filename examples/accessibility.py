"""A first look at a timetable feed: import it with walks between nearby stops, count the stops and
stations that each one reaches within 30 and 45 minutes (the median over the departures of the
morning peak), and list the journeys between two of them.

    PYTHONPATH=build/python:python python examples/accessibility.py [FEED FIRST_DAY FROM TO]

Without arguments it reads the small town feed of the tests, from University to the Airport.
"""
from __future__ import print_function

import os
import sys

import vialto
import vialto.gtfs
from vialto.report import format_clock, format_duration

TOWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, 'tests', 'data', 'gtfs', 'town')
PEAK = (7 * 3600, 9 * 3600)  # 07:00 to 08:59, a departure every minute


def main(argv):
    feed, first_day, origin, destination = argv[1:5] if len(argv) > 4 else (TOWN, '2026-03-02', 'UNI', 'AIR')
    with vialto.quiet():
        net = vialto.gtfs.load(feed, first_day, walk_within=400)
    places = net.places()
    names = dict((s.id, s.name or s.id) for s in net.stops)
    within = net.accessibility(places, places, (30 * 60, 45 * 60), PEAK[0], PEAK[1], 0)
    print('Stops and stations within reach, median over the departures from %s to %s on day 0:'
          % (format_clock(PEAK[0]), format_clock(PEAK[1])))
    print('  %-28s %9s %9s' % ('from', '30 min', '45 min'))
    for place, thirty, forty_five in zip(places, within[0], within[1]):
        print('  %-28s %9d %9d' % (names[place][:28], thirty, forty_five))
    journeys = net.journeys(origin, destination, PEAK[0], PEAK[1], 0)
    print('%d journey%s from %s to %s leaving in that window:'
          % (len(journeys), '' if len(journeys) == 1 else 's', names[origin], names[destination]))
    for legs in journeys:
        rides = ', '.join(leg.route for leg in legs if leg.kind == 'ride')
        print('  %s  %s  %6s  %s' % (format_clock(legs[0].departure), format_clock(legs[-1].arrival),
                                    format_duration(legs[-1].arrival - legs[0].departure), rides))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
