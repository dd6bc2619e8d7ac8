"""Travel-time matrix rows per second on a local dask.distributed cluster against the engine's own
threads on the same machine, measured in one run (Python 3 with dask.distributed).

    PYTHONPATH=build-bench/python:python /usr/bin/python3 bench/matrix_dask.py [--side 300] [--origins 256]
"""
from __future__ import print_function

import argparse
import os
import shutil
import tempfile
import time

import vialto


def grid(side):
    g = vialto.Graph(side * side)
    for y in range(side):
        for x in range(side):
            v = y * side + x
            for w in ((v + 1) if x + 1 < side else None, (v + side) if y + 1 < side else None):
                if w is not None:
                    e = vialto.Edge(duration=vialto.Duration(1 + (v * 7 + w) % 5))
                    g.add_edge(v, w, e)
                    g.add_edge(w, v, e)
    return g


def best_of(rounds, fn):
    best = float('inf')
    for _ in range(rounds):
        start = time.time()
        fn()
        best = min(best, time.time() - start)
    return best


def main():
    from distributed import Client, LocalCluster
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--side', type=int, default=300)
    parser.add_argument('--origins', type=int, default=256)
    parser.add_argument('--workers', type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    n = args.side * args.side
    origins = [(i * 7919) % n for i in range(args.origins)]
    destinations = [(i * 104729) % n for i in range(100)]
    folder = tempfile.mkdtemp()
    try:
        name = os.path.join(folder, 'grid')
        g = grid(args.side)
        g.save(name)
        threads = best_of(3, lambda: vialto.travel_time_matrix(g, origins, destinations, 0, 0))
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            vialto.travel_time_matrix(name, origins[:args.workers], destinations, 0, 0, client=client)  # loads
            dask = best_of(3, lambda: vialto.travel_time_matrix(name, origins, destinations, 0, 0, threads=1,
                                                                client=client))
        print('rows/s: threads %.1f, dask (%d workers) %.1f, dask/threads %.2f'
              % (len(origins) / threads, args.workers, len(origins) / dask, threads / dask))
    finally:
        shutil.rmtree(folder)


if __name__ == '__main__':
    main()
