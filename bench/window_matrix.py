"""Travel-time percentiles over a window of departures against one travel-time matrix per departure,
on the network of a generated GTFS feed (that of bench/gtfs_import.py), measured in one run.

    PYTHONPATH=build-bench/python:python /usr/bin/python3 bench/window_matrix.py [--stop-times 200000]
        [--origins 64] [--minutes 120] [--threads 1]

Both give the same travel times: travel_time_percentiles searches an origin's departures latest
first, each search expanding only the nodes that it reaches earlier than the one after it, where the
network allows it (no run overtakes another, as in the chains of an import); the matrices search
every departure in full. The figure is the window call's speed as a multiple of the matrices', best
of three rounds interleaved. It also gives the time of an arrival profile (every journey worth taking
over the window) between pairs of stops.
"""
from __future__ import print_function

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gtfs_import  # noqa: E402
import vialto  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--stop-times', type=int, default=200000)
    parser.add_argument('--origins', type=int, default=64)
    parser.add_argument('--minutes', type=int, default=120, help='departures, one a minute from 07:00')
    parser.add_argument('--threads', type=int, default=1)
    args = parser.parse_args()
    folder = tempfile.mkdtemp()
    try:
        gtfs_import.write_feed(folder, args.stop_times)
        with vialto.quiet():
            net = gtfs_import.import_feed(folder)
    finally:
        shutil.rmtree(folder)
    stops = [s.id for s in net.stops]
    origins = [stops[(i * 7919) % len(stops)] for i in range(args.origins)]
    start, end = 7 * 3600, 7 * 3600 + 60 * args.minutes

    def window():
        return net.travel_time_percentiles(origins, stops, start, end, 0, 60, (0, 50, 100), threads=args.threads)

    def matrices():
        return [net.travel_time_matrix(origins, stops, t, 0, threads=args.threads) for t in range(start, end, 60)]

    best = {window: float('inf'), matrices: float('inf')}
    results = {}
    for _ in range(3):
        for fn in (window, matrices):
            began = time.time()
            results[fn] = fn()
            best[fn] = min(best[fn], time.time() - began)
    # The shortest travel time of each pair, both ways.
    shortest = [[min(m[i][j] for m in results[matrices]) for j in range(len(stops))] for i in range(len(origins))]
    if shortest != [list(row) for row in results[window][0]]:
        raise SystemExit('the window and the matrices disagree')
    print('%d origins x %d stops, %d departures, %d thread(s), network of %d nodes and %d edges:'
          % (len(origins), len(stops), args.minutes, args.threads, net.graph.node_count(), net.graph.edge_count()))
    print('  one matrix per departure: %.2f s' % best[matrices])
    print('  travel_time_percentiles:  %.2f s, %.2f x as fast' % (best[window], best[matrices] / best[window]))
    # The journeys of a window between pairs of stops, as the journeys command lists them.
    pairs = [(stops[(i * 37) % len(stops)], stops[(i * 101 + 7) % len(stops)]) for i in range(20)]
    began = time.time()
    found = sum(len(vialto.arrival_profile(net.graph, net.node_of(a), net.end_of(b), start, end, 0)) for a, b in pairs)
    print('  arrival_profile over the window: %.1f ms per pair of stops (%.1f journeys each)'
          % ((time.time() - began) * 1000 / len(pairs), found / float(len(pairs))))


if __name__ == '__main__':
    main()
