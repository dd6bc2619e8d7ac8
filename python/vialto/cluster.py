"""Travel-time matrices on a dask.distributed cluster: origin chunks run on the workers, each of which
loads the graph file once; Dask does all the scheduling."""
from __future__ import absolute_import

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


def _check(origins, time, day, threads):
    # What needs no graph is refused before anything is sent to the cluster.
    if not origins:
        raise ValueError('no origin node given')
    if isinstance(time, float) and (math.isnan(time) or math.isinf(time)):
        raise ValueError('start time %r is not a finite clock time' % (time,))
    if not isinstance(day, bool) and isinstance(day, int) and not 0 <= day <= 127:
        raise ValueError('day %d is outside 0..127' % day)
    if threads is not None and threads < 1:
        raise ValueError('threads %d is below 1' % threads)


def travel_time_matrix(client, graph, origins, destinations, time, day, threads=None, chunks=None):
    """The matrix of vialto.travel_time_matrix computed on the workers of a dask.distributed Client.

    client: a distributed.Client. graph: a graph file name (or path) the workers can read, or a Graph, which is
    saved to a temporary file first (so the workers must share this machine's file system).
    origins, destinations: lists of node indices. time, day, threads: as for the threaded matrix.
    chunks: the number of tasks (None: two per worker thread). Returns one array.array('d') per
    origin, in origin order. Raises TypeError when client is not a Client; the searches' IndexError
    and ValueError come back from the workers unchanged.
    """
    import array
    if not _is_client(client):
        raise TypeError('client must be a dask.distributed Client (Python 3 with dask.distributed), not %s'
                        % type(client).__name__)
    _check(origins, time, day, threads)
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
        futures = client.map(matrix_rows, [filename] * len(parts), parts, [destinations] * len(parts),
                             [time] * len(parts), [day] * len(parts), [threads] * len(parts), pure=False)
        rows = []
        for part in client.gather(futures):
            rows.extend(array.array('d', row) for row in part)
        return rows
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
