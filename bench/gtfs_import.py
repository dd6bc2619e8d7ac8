"""Import speed and memory of vialto.gtfs.load on a generated feed of 1,000 stops and 1,000,000 stop times.

Run: PYTHONPATH=build/python:python python2.7 bench/gtfs_import.py [--stop-times N]
The baseline reads the same files' rows with the csv module alone (for row in csv.reader(f): pass);
the figure is the import's time as a ratio to it, both measured in this run, best of three rounds
interleaved. Peak memory is the growth of the process's maximum resident size during one import in a
fresh interpreter (VmHWM), divided by the number of stop times.
"""
from __future__ import print_function

import csv
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

STOPS = 1000
ROUTES = 100
STOPS_PER_ROUTE = 20
ROUNDS = 3


def clock_text(seconds):
    return '%02d:%02d:%02d' % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def write_feed(folder, stop_times):
    """A feed of STOPS stops and ROUTES routes whose trips make up stop_times stop times."""
    rng = random.Random(20260302)
    trips_per_route = stop_times // (ROUTES * STOPS_PER_ROUTE)

    def table(name, header, rows):
        with open(os.path.join(folder, name), 'w') as f:
            out = csv.writer(f, lineterminator='\n')
            out.writerow(header)
            out.writerows(rows)

    table('agency.txt', ['agency_id', 'agency_name', 'agency_url', 'agency_timezone'],
          [['A', 'Bench Transit', 'https://bench.example', 'Europe/Paris']])
    table('stops.txt', ['stop_id', 'stop_name', 'stop_lat', 'stop_lon'],
          [['S%d' % i, 'Stop %d' % i, '%.5f' % (48.8 + i % 40 * 0.002), '%.5f' % (2.3 + i // 40 * 0.002)]
           for i in range(STOPS)])
    table('routes.txt', ['route_id', 'route_short_name', 'route_type'],
          [['R%d' % r, str(r), str(3 if r % 4 else 0)] for r in range(ROUTES)])
    table('calendar.txt', ['service_id', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday',
                           'sunday', 'start_date', 'end_date'],
          [['WK', 1, 1, 1, 1, 1, 0, 0, '20260101', '20261231'], ['WE', 0, 0, 0, 0, 0, 1, 1, '20260101', '20261231']])
    table('transfers.txt', ['from_stop_id', 'to_stop_id', 'transfer_type', 'min_transfer_time'],
          [['S%d' % i, 'S%d' % (i + 1), 2, 120] for i in range(0, STOPS - 1, 2)])
    trips, times = [], []
    for r in range(ROUTES):
        stops = rng.sample(range(STOPS), STOPS_PER_ROUTE)
        for k in range(trips_per_route):
            trip = 'T%d_%d' % (r, k)
            trips.append(['R%d' % r, 'WK' if k % 3 else 'WE', trip, 'To stop %d' % stops[-1]])
            t = 5 * 3600 + k * (19 * 3600 // trips_per_route) + rng.randint(0, 90)
            for sequence, stop in enumerate(stops):
                arrival = t
                t += rng.choice((0, 0, 30, 60))
                times.append([trip, clock_text(arrival), clock_text(t), 'S%d' % stop, sequence + 1])
                t += rng.randint(60, 240)
    table('trips.txt', ['route_id', 'service_id', 'trip_id', 'trip_headsign'], trips)
    table('stop_times.txt', ['trip_id', 'arrival_time', 'departure_time', 'stop_id', 'stop_sequence'], times)
    return len(times)


def read_rows(folder):
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as f:
            for row in csv.reader(f):
                pass


def import_feed(folder):
    import vialto.gtfs
    return vialto.gtfs.load(folder, '2026-03-02')


CHILD = '''
from __future__ import print_function
import sys
sys.path[:0] = %r


def peak():
    # VmHWM starts afresh with the new program, unlike ru_maxrss, which keeps the forking parent's.
    for line in open('/proc/self/status'):
        if line.startswith('VmHWM:'):
            return int(line.split()[1])


import vialto.gtfs
before = peak()
net = vialto.gtfs.load(%r, '2026-03-02')
print(before, peak())
'''


def peak_kib(folder):
    """(maximum resident KiB before the import, after it) in a fresh interpreter."""
    code = CHILD % ([os.path.abspath(p) for p in sys.path], folder)
    before, after = subprocess.check_output([sys.executable, '-c', code]).decode().split()[-2:]
    return int(before), int(after)


def main():
    count = 1000000
    if '--stop-times' in sys.argv:
        count = int(sys.argv[sys.argv.index('--stop-times') + 1])
    folder = tempfile.mkdtemp()
    try:
        written = write_feed(folder, count)
        best_csv = best_import = float('inf')
        summary = None
        for _ in range(ROUNDS):
            start = time.time()
            read_rows(folder)
            best_csv = min(best_csv, time.time() - start)
            start = time.time()
            network = import_feed(folder)
            best_import = min(best_import, time.time() - start)
            summary = network.summary
            del network
        print('GTFS import of %d stops and %d stop times (%d runs, %d chains, %d nodes, %d edges):'
              % (STOPS, written, summary['runs'], summary['chains'], summary['nodes'], summary['edges']))
        print('  csv rows alone:  %.2f s' % best_csv)
        print('  vialto.gtfs.load: %.2f s, %.2f x the csv reading (goal: within 3x)' % (best_import,
                                                                                      best_import / best_csv))
        before, after = peak_kib(folder)
        print('  peak memory:     %.0f bytes per stop time (%.0f MiB at the start, %.0f MiB at the peak)'
              % ((after - before) * 1024.0 / written, before / 1024.0, after / 1024.0))
    finally:
        shutil.rmtree(folder)


if __name__ == '__main__':
    main()
