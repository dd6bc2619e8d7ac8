"""Timetable evaluation through every way Python builds runs, against a scan of the runs in Python."""
import os
import random
import struct
import tempfile
import unittest

from vialto import Graph, Edge, Duration, No_traffic

from helpers import Quiet, TestCase

NO_RUN = 'No_traffic'


def f32(x):
    """x rounded to the 32-bit float the core stores."""
    return struct.unpack('f', struct.pack('f', x))[0]


def scan(runs, t, day):
    """The arrival of the first run in insertion order leaving at or after t on day, or NO_RUN."""
    for start, arrival, days in runs:
        # The last character of a day string is day 0; only the first 128 characters count.
        days = days[:128]
        if t <= start and 0 <= day < len(days) and days[len(days) - 1 - day] == '1':
            return arrival
    return NO_RUN


def evaluated(d, t, day):
    try:
        return d(t, day)
    except No_traffic:
        return NO_RUN


def random_runs(rng, n, kind, sets=None):
    """n runs: in start order, shuffled, in groups of equal starts, or on no day at all; with
    `sets`, on that many day strings only (the empty one among them)."""
    pool = None
    if sets:
        pool = [''] + [''.join(rng.choice('011') for _ in range(rng.randrange(1, 129)))
                       for _ in range(sets - 1)]
    starts = sorted(f32(18000 + rng.random() * 68400) for _ in range(n))
    if kind == 'shuffled':
        rng.shuffle(starts)
    elif kind == 'equal':
        starts = sorted(f32(3600.0 * rng.randrange(4)) for _ in range(n))
    runs = []
    for s in starts:
        if pool:
            days = rng.choice(pool)
        elif kind == 'no day':
            days = '0' * rng.randrange(129)
        else:
            days = ''.join(rng.choice('011') for _ in range(rng.randrange(1, 129)))
        runs.append((s, f32(s + 1 + rng.randrange(600)), days))
    return runs


class TimetableRunsTest(TestCase):

    def setUp(self):
        self.rng = random.Random(2031)
        self.tables = []
        for n in (0, 1, 7, 8, 9, 40, 300):
            for kind in ('sorted', 'shuffled', 'equal', 'no day'):
                self.tables.append(random_runs(self.rng, n, kind))
        # Few day sets, as real timetables have: the core evaluates its own copy of such runs.
        for n in (8, 40, 300):
            for sets in (1, 5, 20, 40):
                self.tables.append(random_runs(self.rng, n, 'sorted', sets))

    def assert_like_scan(self, d, runs, what):
        clocks = [0.0, -0.0, -1e30, 1e30, float('nan')]
        for start, _, _ in runs[:60]:
            clocks.extend((start, f32(start - 0.5), f32(start + 0.5)))
        clocks.extend(f32(self.rng.uniform(0, 90000)) for _ in range(20))
        for t in clocks:
            for day in (0, 1, 6, 63, 64, 127, 128, -1):
                self.assertEqual(evaluated(d, t, day), scan(runs, t, day),
                                 '%s: t %r day %r' % (what, t, day))

    def test_appended_runs(self):
        for runs in self.tables:
            d = Duration()
            for run in runs:
                d.append(*run)
            self.assert_like_scan(d, runs, 'appended, %d runs' % len(runs))

    def test_runs_appended_through_an_edge_view_and_copies(self):
        for runs in self.tables:
            e = Edge()
            half = len(runs) // 2
            for run in runs[:half]:
                e.duration.append(*run)
            copy = Edge()
            copy.duration = e.duration  # a copy of the first half
            for run in runs[half:]:
                e.duration.append(*run)
            self.assert_like_scan(e.duration, runs, 'edge view, %d runs' % len(runs))
            self.assert_like_scan(copy.duration, runs[:half], 'copy of half of %d runs' % len(runs))
            extra = (f32(90000.0), f32(90060.0), '1')
            copy.duration.append(*extra)  # after the copy's own first half
            self.assert_like_scan(copy.duration, runs[:half] + [extra], 'copy appended to')
            self.assert_like_scan(e.duration, runs, 'original after the copy grew')

    def test_graph_runs_and_graph_files(self):
        g = Graph(0)
        for k, runs in enumerate(self.tables):
            # Runs go to the first edge source -> 1: each table gets a source of its own.
            for run in runs:
                g.public_transport_edge(2 + k, 1, *run)
        handle, name = tempfile.mkstemp(suffix='.graph')
        os.close(handle)
        try:
            g.save(name)
            with Quiet():
                loaded = Graph(name)
        finally:
            os.remove(name)
        for graph, what in ((g, 'built'), (loaded, 'loaded')):
            for k, runs in enumerate(self.tables):
                edges = graph.out_edges(2 + k)
                self.assertEqual(len(edges), 1 if runs else 0)
                for _, edge in edges:
                    self.assert_like_scan(edge.duration, runs, '%s, %d runs' % (what, len(runs)))


if __name__ == '__main__':
    unittest.main()
