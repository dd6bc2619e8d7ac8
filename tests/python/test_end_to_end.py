"""A network built, saved, loaded and searched through the companion layer, with the file errors."""
import os
import shutil
import tempfile
import textwrap
import unittest

from vialto import Graph, Edge, Duration, No_traffic

from helpers import TestCase, null_message, run_python


def town():
    """0 -walk-> 1 -bus at 30200-> 2; 3 is reached only by a bus that has left before anyone gets to 2."""
    g = Graph(4)
    g.add_edge(0, 1, Edge(distance=80.0, duration=Duration(100)))
    g.public_transport_edge(1, 2, 30200.0, 30500.0, '1')
    g.public_transport_edge(2, 3, 30000.0, 30100.0, '1')
    return g


class EndToEndTest(TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.path = os.path.join(self.dir, 'town.graph')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_build_save_load_search(self):
        g = town()
        self.assertIs(g.dijkstra(0, 2), True)
        self.assertIs(g.dijkstra(2, 0), False)
        self.assertRaises(No_traffic, g.dijkstra, 0, 3)
        g.save(self.path)
        status, out, err = run_python(textwrap.dedent('''
            from vialto import Graph
            g = Graph(%r)
            print(g.dijkstra(0, 2), g.dijkstra(2, 0))
            h = Graph(0)
            h.load(%r)
            print(h.dijkstra(0, 2))
            ''' % (self.path, self.path)))
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines(), [
            'Loading graph from file ' + self.path, '   4 nodes', '   3 edges', 'True False',
            'Loading graph from file ' + self.path, '   4 nodes', '   3 edges', 'True'])

    def test_added_edges_are_copies(self):
        g = Graph(2)
        e = Edge(duration=Duration(10))
        g.add_edge(0, 1, e)
        e.duration = Duration()  # the graph keeps its own, traversable copy
        self.assertIs(g.dijkstra(0, 1), True)

    def test_file_errors_are_io_errors(self):
        missing = os.path.join(self.dir, 'missing.graph')
        self.assertRaises(IOError, Graph, missing)
        self.assertRaises(IOError, Graph(1).load, missing)
        self.assertRaises(IOError, Graph(1).save, os.path.join(self.dir, 'no', 'such', 'dir'))
        with open(self.path, 'wb') as f:
            f.write(b'not a graph file at all, just some text')
        self.assertRaises(IOError, Graph, self.path)
        self.assertFails(ValueError, null_message('Graph_save', 2, 'std::string const &'), Graph(1).save, None)

    def test_search_failures_are_exceptions(self):
        g = town()
        self.assertRaises(IndexError, g.dijkstra, 9, 0)
        self.assertRaises(IndexError, g.dijkstra, -1, 0)


if __name__ == '__main__':
    unittest.main()
