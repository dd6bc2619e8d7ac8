"""The companion classes of vialto.network: construction, properties, methods, reprs and exceptions."""
import gc
import textwrap
import unittest

import _vialto
import vialto
from vialto import Graph, Edge, Duration, Node, No_traffic

from helpers import TestCase, null_message, run_python


class CompanionTest(TestCase):

    def test_instances_keep_their_wrapper_under_this(self):
        for obj, mangled in ((Graph(2), '_p_Graph'), (Edge(), '_p_Edge'), (Duration(), '_p_Duration'),
                             (Node(), '_p_Node'), (No_traffic(), '_p_No_traffic')):
            self.assertTrue(str(obj.__dict__['this']).endswith(mangled))
            self.assertIs(obj.this.own(), True)
            self.assertIs(type(obj).__swig_destroy__, getattr(_vialto, 'delete_' + type(obj).__name__))
        self.assertTrue(issubclass(No_traffic, Exception))

    def test_edge_fields_and_keywords(self):
        e = Edge(distance=120.0, co2=3.5, duration=Duration(90))
        self.assertEqual((e.distance, e.elevation, e.co2), (120.0, 0.0, 3.5))
        e.cost = 2
        self.assertEqual(e.cost, 2.0)
        self.assertEqual(e.duration(100.0, 0), 190.0)
        self.assertRaises(TypeError, Edge, speed=3.0)
        self.assertRaises(OverflowError, setattr, e, 'distance', 1e39)
        self.assertEqual(repr(e), 'Edge(distance=120.0, elevation=0.0, mode_change=0.0, cost=2.0, line_change=0.0, '
                                  'co2=3.5, duration=Duration(90))')

    def test_duration_view_and_assignment(self):
        e = Edge()
        view = e.duration
        self.assertIsInstance(view, Duration)
        self.assertIs(view.this.own(), False)
        view.append(28800.0, 29400.0, '11111')
        self.assertEqual(e.duration(28000.0, 4), 29400.0)
        d = Duration(60)
        e.duration = d
        d.append(1.0, 2.0, '1')  # assignment copied d
        self.assertEqual(repr(e.duration), 'Duration(60)')
        del e
        gc.collect()
        self.assertEqual(repr(view), 'Duration(60)')  # the view kept its edge alive

    def test_duration_reprs(self):
        d = Duration()
        self.assertEqual(repr(d), 'Duration()')
        d.append(28800.0, 29400.0, '0011111')
        d.append(100.0, 200.5, '1' * 128)
        self.assertEqual(repr(d), "Duration(timetable=[(28800.0, 29400.0, '11111'), (100.0, 200.5, '%s')])"
                         % ('1' * 128))
        self.assertEqual(repr(Duration(2.9)), 'Duration(2)')
        self.assertEqual(repr(Duration(-1.0)), 'Duration()')

    def test_duration_call_raises_no_traffic(self):
        d = Duration()
        d.append(100.0, 200.0, '10')
        self.assertEqual(d(0.0, 1), 200.0)
        with self.assertRaises(No_traffic) as caught:
            d(0.0, 0)
        self.assertTrue(str(caught.exception.this).endswith('_p_No_traffic'))
        self.assertEqual(str(caught.exception), 'no usable departure in the timetable')

    def test_graph_methods(self):
        g = Graph(3)
        self.assertEqual(repr(g), 'Graph(nodes=3, edges=0)')
        g.add_edge(5, 2, Edge(duration=Duration(10)))
        self.assertEqual(repr(g), 'Graph(nodes=6, edges=1)')
        self.assertIs(g.public_transport_edge(0, 1, 1.0, 2.0, '1'), True)
        self.assertIs(g.public_transport_edge(0, 1, 3.0, 4.0, '1'), False)
        copy = Graph(0)
        copy.g = g.g
        self.assertEqual(repr(copy), 'Graph(nodes=6, edges=2)')
        self.assertFails(ValueError, null_message('Graph_add_edge', 4, 'Edge const &'), g.add_edge, 0, 1, None)
        self.assertRaises(IndexError, g.add_edge, -1, 0, Edge())
        self.assertRaises(ValueError, Graph, -1)

    def test_deleted_object_is_refused(self):
        e = Edge()
        _vialto.delete_Edge(e)
        self.assertRaises(ValueError, getattr, e, 'distance')
        self.assertRaises(ValueError, repr, e)

    def test_constants(self):
        self.assertEqual((vialto.dist, vialto.co2, vialto.Foot, vialto.PublicTransport, vialto.invalid_node),
                         (0, 5, 0, 3, -1))
        self.assertIs(vialto.cvar, _vialto.cvar)

    def test_objects_are_destroyed_silently(self):
        status, out, err = run_python(textwrap.dedent('''
            from vialto import *
            e = Edge(distance=1.0)
            g = Graph(2)
            g.add_edge(0, 1, e)
            d = e.duration
            del e, g, d
            try:
                Duration()(0.0, 0)
            except No_traffic:
                pass
            print 'end'
            '''))
        self.assertEqual((status, out), (0, 'end\n'), err)


if __name__ == '__main__':
    unittest.main()
