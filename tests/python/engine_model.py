"""A plain-Python model of the engine's searches and the seeded random networks the tests compare on."""
import heapq
import random

import vialto

INF = float('inf')
ATTRIBUTES = ('distance', 'elevation', 'mode_change', 'cost', 'line_change', 'co2')


class Network(object):
    """A random network kept twice: as a vialto.Graph and as plain lists the model reads.

    Values are small whole numbers, so that 32-bit float sums are exact and the model, working in
    Python floats, must agree exactly. Mixes constant edges, timetabled edges with runs on some days
    (in no particular order, so the first usable run is not always the earliest), parallel edges,
    loops and edges without any run.
    """

    def __init__(self, seed, nodes=None, edges=None):
        rng = random.Random(seed)
        self.n = nodes or rng.randint(2, 14)
        self.graph = vialto.Graph(self.n)
        self.out = [[] for _ in range(self.n)]  # per node: (target, attributes, constant or None, runs)
        for _ in range(edges if edges is not None else rng.randint(0, 4 * self.n)):
            u, w = rng.randrange(self.n), rng.randrange(self.n)
            if rng.random() < 0.1:
                w = u  # a loop
            kind = rng.random()
            attrs = [float(rng.randint(0, 4)) for _ in ATTRIBUTES]
            if kind < 0.5:
                self.add(u, w, attrs, float(rng.randint(0, 30)), [])
            else:
                runs = []
                if kind > 0.6:  # else: a timetabled edge with no run at all
                    for _ in range(rng.randint(1, 4)):
                        start = rng.randint(0, 150)
                        days = ''.join(rng.choice('01') for _ in range(rng.randint(1, 4)))
                        runs.append((float(start), float(start + rng.randint(1, 40)), days))
                self.add(u, w, attrs, None, runs)
            if rng.random() < 0.15:  # a parallel edge of the other kind
                self.add(u, w, [a + 1 for a in attrs], float(rng.randint(0, 30)), [])

    def add(self, u, w, attrs, constant, runs):
        duration = vialto.Duration(constant) if constant is not None else vialto.Duration()
        for run in runs:
            duration.append(*run)
        self.graph.add_edge(u, w, vialto.Edge(duration=duration, **dict(zip(ATTRIBUTES, attrs))))
        self.out[u].append((w, attrs, constant, runs))


def runs_on(days, day):
    """Whether a day string (last character day 0) includes the day."""
    return day < len(days) and days[len(days) - 1 - day] == '1'


def travel(constant, runs, clock, day):
    """(arrival, run index or None) for leaving at clock, or None where no run fits."""
    if constant is not None:
        return clock + constant, None
    for i, (start, arrival, days) in enumerate(runs):
        if clock <= start and runs_on(days, day):
            return arrival, i
    return None


def arrivals(net, sources, time, day, limit=INF):
    """Earliest arrival per node from all sources, by a lazy-deletion heap Dijkstra."""
    best = [INF] * net.n
    heap = []
    for s in sources:
        best[s] = float(time)
        heap.append((float(time), s))
    heapq.heapify(heap)
    done = [False] * net.n
    while heap:
        t, u = heapq.heappop(heap)
        if done[u] or t > best[u]:
            continue
        done[u] = True
        for w, attrs, constant, runs in net.out[u]:
            step = travel(constant, runs, t, day)
            if step and step[0] < best[w]:
                best[w] = step[0]
                heapq.heappush(heap, (step[0], w))
    return [a if a - time <= limit else INF for a in best]
