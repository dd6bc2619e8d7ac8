"""Travel-time matrices on a dask.distributed cluster: origin chunks run on the workers, each of which
loads the graph file once; Dask does all the scheduling."""
from __future__ import absolute_import

import array
import math
import os
import shutil
import tempfile
import threading

# Per worker process: graph file name -> (file identity, loaded Graph). A worker runs several tasks at
# once, so one lock keeps their lookups apart, and each file is loaded once while the others wait for it.
_loaded = {}
_loading = threading.Lock()


def _is_client(client):
    # Anything not made by dask.distributed is refused without importing it (a heavy import).
    if not (getattr(type(client), '__module__', None) or '').startswith('distributed'):
        return False
    try:
        from distributed import Client
    except ImportError:
        return False
    return isinstance(client, Client)


def _graph_of(filename):
    """The Graph of a graph file, loaded once per worker process and reloaded when the file changes."""
    import vialto
    with _loading:
        status = os.stat(filename)
        identity = (status.st_mtime, status.st_size, status.st_ino)
        entry = _loaded.get(filename)
        if entry is None or entry[0] != identity:
            # Temporary files of earlier matrices are gone: their graphs need not stay in memory.
            for name in [n for n in _loaded if not os.path.exists(n)]:
                del _loaded[name]
            entry = (identity, vialto.Graph(filename))
            _loaded[filename] = entry
        return entry[1]


def matrix_rows(filename, origins, destinations, time, day, threads):
    """One chunk of a matrix, run on a worker: the rows of `origins` as lists of floats."""
    from vialto import engine
    rows = engine.travel_time_matrix(_graph_of(filename), origins, destinations, time, day, threads)
    return [list(row) for row in rows]


def percentile_rows(filename, origins, destinations, start, end, day, step, percentiles, threads):
    """One chunk of the percentile matrices, run on a worker: per percentile, the rows of `origins` as
    lists of floats."""
    from vialto import engine
    matrices = engine.travel_time_percentiles(_graph_of(filename), origins, destinations, start, end, day, step,
                                              percentiles, threads)
    return [[list(row) for row in rows] for rows in matrices]


def accessibility_rows(filename, origins, destinations, limits, start, end, day, step, percentile, weights, threads):
    """One chunk of the accessibility sums, run on a worker: per limit, the sums of `origins` as a list."""
    from vialto import engine
    sums = engine.accessibility(_graph_of(filename), origins, destinations, limits, start, end, day, step, percentile,
                                weights, threads)
    return [list(row) for row in sums]


def _check(origins, day, threads, times):
    # What needs no graph is refused before anything is sent to the cluster.
    if not origins:
        raise ValueError('no origin node given')
    for what, time in times:
        if isinstance(time, float) and (math.isnan(time) or math.isinf(time)):
            raise ValueError('%s %r is not a finite clock time' % (what, time))
    if not isinstance(day, bool) and isinstance(day, int) and not 0 <= day <= 127:
        raise ValueError('day %d is outside 0..127' % day)
    if threads is not None and threads < 1:
        raise ValueError('threads %d is below 1' % threads)


def _require_client(client):
    if not _is_client(client):
        raise TypeError('client must be a dask.distributed Client (Python 3 with dask.distributed), not %s'
                        % type(client).__name__)


def _by_chunks(client, graph, origins, chunks, task, *arguments):
    # The results of task(filename, chunk of origins, *arguments) over the workers, chunk by chunk in
    # origin order, with a Graph saved to a temporary file for the time of the call.
    folder = None
    try:
        if isinstance(graph, (str, getattr(os, 'PathLike', str))):
            filename = os.path.abspath(graph)
        else:
            folder = tempfile.mkdtemp(prefix='vialto-matrix-')
            filename = os.path.join(folder, 'graph')
            graph.save(filename)
        if chunks is None:
            chunks = 2 * max(1, sum(client.nthreads().values()))
        size = max(1, -(-len(origins) // chunks))
        parts = [origins[i:i + size] for i in range(0, len(origins), size)]
        futures = client.map(task, [filename] * len(parts), parts,
                             *[[argument] * len(parts) for argument in arguments], pure=False)
        return client.gather(futures)
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)


def travel_time_matrix(client, graph, origins, destinations, time, day, threads=None, chunks=None):
    """The matrix of vialto.travel_time_matrix computed on the workers of a dask.distributed Client.

    client: a distributed.Client. graph: a graph file name (or path) the workers can read, or a Graph, which is
    saved to a temporary file first (so the workers must share this machine's file system).
    origins, destinations: lists of node indices. time, day, threads: as for the threaded matrix.
    chunks: the number of tasks (None: two per worker thread). Returns one array.array('d') per
    origin, in origin order. Raises TypeError when client is not a Client; the searches' IndexError
    and ValueError come back from the workers unchanged.
    """
    _require_client(client)
    _check(origins, day, threads, [('start time', time)])
    parts = _by_chunks(client, graph, origins, chunks, matrix_rows, destinations, time, day, threads)
    return [array.array('d', row) for part in parts for row in part]


def travel_time_percentiles(client, graph, origins, destinations, start, end, day, step, percentiles, threads=None,
                            chunks=None):
    """The matrices of vialto.travel_time_percentiles computed on the workers of a dask.distributed
    Client, in chunks of origins as for travel_time_matrix (and with its arguments client, graph and
    chunks); the others as for the threaded call."""
    _require_client(client)
    _check(origins, day, threads, [('window start', start), ('window end', end)])
    parts = _by_chunks(client, graph, origins, chunks, percentile_rows, destinations, start, end, day, step,
                       percentiles, threads)
    return [[array.array('d', row) for part in parts for row in part[k]] for k in range(len(percentiles))]


def accessibility(client, graph, origins, destinations, limits, start, end, day, step, percentile, weights=None,
                  threads=None, chunks=None):
    """The sums of vialto.accessibility computed on the workers of a dask.distributed Client, in chunks of
    origins as for travel_time_matrix (and with its arguments client, graph and chunks); the others as
    for the threaded call."""
    _require_client(client)
    _check(origins, day, threads, [('window start', start), ('window end', end)])
    parts = _by_chunks(client, graph, origins, chunks, accessibility_rows, destinations, limits, start, end, day, step,
                       percentile, weights, threads)
    return [array.array('d', [x for part in parts for x in part[k]]) for k in range(len(limits))]
