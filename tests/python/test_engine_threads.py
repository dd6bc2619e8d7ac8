"""Searches that run without the interpreter lock while other threads change, load or delete their graph.

A change waits until the searches reading the graph have finished, so a search sees the graph wholly
before or wholly after it; a graph deleted before a search starts is refused. The assertions hold
whichever thread comes first, so nothing depends on timing.
"""
import os
import shutil
import tempfile
import threading
import unittest

import _vialto
import vialto

from helpers import TestCase

SIDE = 120
ORIGINS = [0, SIDE - 1, SIDE * SIDE // 2, SIDE * SIDE - 1]


def grid(side):
    g = vialto.Graph(side * side)
    e = vialto.Edge(duration=vialto.Duration(7))
    for y in range(side):
        for x in range(side):
            v = y * side + x
            if x + 1 < side:
                g.add_edge(v, v + 1, e)
                g.add_edge(v + 1, v, e)
            if y + 1 < side:
                g.add_edge(v, v + side, e)
                g.add_edge(v + side, v, e)
    return g


class InBackground(object):
    """Runs fn(*args) in a thread; result() joins and gives its value or raises its exception."""

    def __init__(self, fn, *args):
        self.value = self.error = None
        self.thread = threading.Thread(target=self.run, args=(fn, args))
        self.thread.start()

    def run(self, fn, args):
        try:
            self.value = fn(*args)
        except Exception as e:
            self.error = e

    def result(self):
        self.thread.join()
        if self.error is not None:
            raise self.error
        return self.value


def matrix(g):
    return [list(r) for r in vialto.travel_time_matrix(g, ORIGINS, ORIGINS, 0, 0, threads=2)]


class ConcurrentChangeTest(TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.file = os.path.join(cls.folder, 'grid')
        grid(SIDE).save(cls.file)
        cls.before = matrix(vialto.Graph(cls.file))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_changes_wait_for_the_search_or_come_before_it(self):
        short = vialto.Edge(duration=vialto.Duration(1))
        changes = [
            lambda g: g.add_edge(ORIGINS[0], ORIGINS[-1], short),
            lambda g: g.public_transport_edge(ORIGINS[0], ORIGINS[-1], 0.0, 1.0, '1'),
        ]
        for change in changes:
            changed = vialto.Graph(self.file)
            change(changed)
            after = matrix(changed)
            self.assertNotEqual(after, self.before)
            for _ in range(3):
                g = vialto.Graph(self.file)
                search = InBackground(matrix, g)
                change(g)
                self.assertIn(search.result(), (self.before, after))
                self.assertEqual(matrix(g), after)

    def test_loading_into_or_replacing_a_graph_being_read(self):
        with_shortcut = vialto.Graph(self.file)
        with_shortcut.add_edge(ORIGINS[0], ORIGINS[-1], vialto.Edge(duration=vialto.Duration(1)))
        after = matrix(with_shortcut)
        # Loading the file again appends a second copy of the grid: the origins' arrivals stay.
        for change, outcomes in ((lambda g: g.load(self.file), (self.before,)),
                                 (lambda g: setattr(g, 'g', with_shortcut.g), (self.before, after))):
            for _ in range(3):
                g = vialto.Graph(self.file)
                search = InBackground(matrix, g)
                change(g)
                self.assertIn(search.result(), outcomes)
                self.assertEqual(matrix(g), outcomes[-1])

    def test_deleting_a_graph_being_read(self):
        outcomes = set()
        for _ in range(4):
            g = vialto.Graph(self.file)
            search = InBackground(matrix, g)
            _vialto.delete_Graph(g)
            try:
                self.assertEqual(search.result(), self.before)
                outcomes.add('finished')
            except ValueError as e:
                self.assertIn('the object has been deleted', str(e))
                outcomes.add('refused')
        self.assertTrue(outcomes)

    def test_many_searches_share_a_graph(self):
        g = vialto.Graph(self.file)
        searches = [InBackground(matrix, g) for _ in range(4)]
        self.assertEqual([s.result() for s in searches], [self.before] * 4)

    def test_a_graph_dropped_by_its_last_name_lives_until_the_search_ends(self):
        search = InBackground(matrix, vialto.Graph(self.file))
        self.assertEqual(search.result(), self.before)


if __name__ == '__main__':
    unittest.main()
