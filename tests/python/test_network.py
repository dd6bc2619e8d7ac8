"""The network class functions: dispatch, fields, views and copies, None objects, core failures, deletion."""
import textwrap
import unittest

import _vialto as v

from helpers import LONG, PY3, TestCase, per_python, arg_message, null_message, dead_message, overload_message, run_python, edge_with

GRAPH_FORMS = ['Graph(int)', 'Graph(std::string const &)']
DURATION_FORMS = ['Duration()', 'Duration(float)']
FIELDS = ('distance', 'elevation', 'mode_change', 'cost', 'line_change', 'co2')


def exists_edge(g, source, target):
    """True when an edge source -> target exists (a run is then added to it instead of a new edge)."""
    return not v.Graph_public_transport_edge(g, source, target, 1.0, 2.0, '1')


class DispatchTest(TestCase):

    def test_new_graph(self):
        message = overload_message('new_Graph', GRAPH_FORMS)
        # Python 3 takes str as text, so there a unicode name picks the file form; its int has no long.
        refused = ((), (1, 2), (2.5,), (2 ** 40,), (LONG(2) ** 31,), ([],)) + per_python(((u'file',),), ())
        for args in refused:
            self.assertFails(NotImplementedError, message, v.new_Graph, *args)
        if PY3:
            self.assertRaises(IOError, v.new_Graph, u'/no such directory/town.graph')
        self.assertFails(ValueError, null_message('new_Graph', 1, 'std::string const &'), v.new_Graph, None)
        g = v.new_Graph(True)
        self.assertEqual(str(g)[-8:], '_p_Graph')
        self.assertIs(g.own(), True)
        v.delete_Graph(g)

    def test_new_duration(self):
        message = overload_message('new_Duration', DURATION_FORMS)
        for args in ((1e39,), ('5',), (None,), (1.0, 2.0)):
            self.assertFails(NotImplementedError, message, v.new_Duration, *args)
        for arg, t, expected in ((2.9, 100.5, 102.5), (0.0, 7.0, 7.0), (-0.5, 7.0, 7.0), (3, 1.0, 4.0)):
            d = v.new_Duration(arg)
            self.assertEqual(v.Duration___call__(d, t, 0), expected)
            v.delete_Duration(d)
        for d in (v.new_Duration(), v.new_Duration(-1.0)):
            self.assertRaises(RuntimeError, v.Duration___call__, d, 0.0, 0)  # No_traffic, no class registered
            v.delete_Duration(d)


class EdgeTest(TestCase):

    def setUp(self):
        self.e = v.new_Edge()

    def tearDown(self):
        v.delete_Edge(self.e)

    def test_float_fields(self):
        for k, name in enumerate(FIELDS):
            get, set_ = getattr(v, 'Edge_%s_get' % name), getattr(v, 'Edge_%s_set' % name)
            self.assertEqual(get(self.e), 0.0)
            self.assertIsNone(set_(self.e, k + 0.5))
            self.assertFails(OverflowError, arg_message('Edge_%s_set' % name, 2, 'float'), set_, self.e, 1e39)
            self.assertIsNone(set_(None, 1.0))  # no object: nothing written
            self.assertFails(TypeError, arg_message('Edge_%s_set' % name, 2, 'float'), set_, None, 'x')
            self.assertFails(ValueError, null_message('Edge_%s_get' % name, 1, 'Edge *'), get, None)
        self.assertEqual([getattr(v, 'Edge_%s_get' % n)(self.e) for n in FIELDS], [k + 0.5 for k in range(6)])
        v.Edge_co2_set(self.e, True)
        self.assertEqual(v.Edge_co2_get(self.e), 1.0)

    def test_duration_view_and_copy(self):
        view = v.Edge_duration_get(self.e)
        self.assertIs(view.own(), False)
        v.Duration_append(view, 100.0, 200.0, '1')  # changes the edge's own field
        self.assertEqual(v.Duration___call__(v.Edge_duration_get(self.e), 50.0, 0), 200.0)

        d = v.new_Duration()
        v.Duration_append(d, 10.0, 20.0, '1')
        v.Edge_duration_set(self.e, d)  # copies: later appends to d stay in d
        v.Duration_append(d, 0.0, 5.0, '1')
        self.assertEqual(v.Duration___call__(view, 0.0, 0), 20.0)
        self.assertEqual(v.Duration___call__(d, 0.0, 0), 20.0)
        v.Edge_duration_set(self.e, view)  # itself: unchanged
        self.assertEqual(v.Duration___call__(view, 0.0, 0), 20.0)

        self.assertIsNone(v.Edge_duration_set(None, d))
        self.assertFails(ValueError, null_message('Edge_duration_set', 2, 'Duration *'), v.Edge_duration_set,
                         self.e, None)
        self.assertFails(TypeError, arg_message('Edge_duration_set', 2, 'Duration *'), v.Edge_duration_set,
                         self.e, self.e)
        self.assertFails(ValueError, null_message('Edge_duration_get', 1, 'Edge *'), v.Edge_duration_get, None)
        v.delete_Duration(d)


class GraphTest(TestCase):

    def setUp(self):
        self.g = v.new_Graph(3)

    def tearDown(self):
        v.delete_Graph(self.g)

    def test_building(self):
        e = edge_with(distance=1.0)
        v.Edge_duration_set(e, v.new_Duration(10.0))
        self.assertIsNone(v.Graph_add_edge(self.g, 5, 2, e))
        self.assertTrue(exists_edge(self.g, 5, 2))
        self.assertIs(v.Graph_public_transport_edge(self.g, 3, 4, 1.0, 2.0, '1'), True)
        self.assertIs(v.Graph_public_transport_edge(self.g, 3, 4, 3.0, 4.0, '1'), False)
        self.assertFails(ValueError, None, v.Graph_public_transport_edge, self.g, 0, 1, 1.0, 2.0, '1x')
        self.assertFails(ValueError, None, v.Graph_public_transport_edge, self.g, 0, 1, 2.0, 2.0, '1')
        self.assertFails(IndexError, None, v.Graph_add_edge, self.g, -1, 0, e)
        self.assertFails(IndexError, None, v.Graph_public_transport_edge, self.g, 0, -2, 1.0, 2.0, '1')
        v.delete_Edge(e)

    def test_structure_view_and_copy(self):
        e = v.new_Edge()
        v.Graph_add_edge(self.g, 0, 1, e)
        view = v.Graph_g_get(self.g)
        self.assertEqual(type(view).__name__, 'SwigPyObject')
        self.assertIs(view.own(), False)
        self.assertIsNone(v.Graph_g_set(self.g, view))  # its own structure: nothing happens
        other = v.new_Graph(0)
        v.Graph_g_set(other, view)
        self.assertTrue(exists_edge(other, 0, 1))
        v.Graph_add_edge(other, 2, 0, e)  # the copy is independent
        self.assertIs(v.Graph_public_transport_edge(self.g, 2, 0, 1.0, 2.0, '1'), True)
        self.assertIsNone(v.Graph_g_get(None))
        self.assertIsNone(v.Graph_g_set(None, view))
        self.assertFails(ValueError, null_message('Graph_g_set', 2, 'Graph_t *'), v.Graph_g_set, other, None)
        self.assertFails(TypeError, arg_message('Graph_g_set', 2, 'Graph_t *'), v.Graph_g_set, other, self.g)
        v.delete_Graph(other)
        v.delete_Edge(e)

    def test_none_as_object(self):
        e = v.new_Edge()
        cases = [
            (v.Graph_add_edge, (None, 0, 1, e), 'Graph_add_edge', 'Graph *'),
            (v.Graph_public_transport_edge, (None, 0, 1, 1.0, 2.0, '1'), 'Graph_public_transport_edge', 'Graph *'),
            (v.Graph_dijkstra, (None, 0, 1), 'Graph_dijkstra', 'Graph *'),
            (v.Graph_save, (None, 'f'), 'Graph_save', 'Graph const *'),
            (v.Graph_load, (None, 'f'), 'Graph_load', 'Graph *'),
            (v.Duration_append, (None, 1.0, 2.0, '1'), 'Duration_append', 'Duration *'),
            (v.Duration___call__, (None, 1.0, 0), 'Duration___call__', 'Duration const *'),
        ]
        for fn, args, name, type_text in cases:
            self.assertFails(ValueError, null_message(name, 1, type_text), fn, *args)
            # Every argument is converted before the missing object is refused.
            last = len(args) - 1
            bad = args[:last] + (e if isinstance(args[last], (str, float, int)) else 'x',)
            self.assertRaises(TypeError, fn, *bad)
        self.assertFails(TypeError, arg_message('Graph_dijkstra', 3, 'int'), v.Graph_dijkstra, None, 0, 'x')
        self.assertFails(ValueError, null_message('Graph_add_edge', 4, 'Edge const &'),
                         v.Graph_add_edge, None, 0, 1, None)
        for delete in (v.delete_Graph, v.delete_Edge, v.delete_Duration, v.delete_Node, v.delete_No_traffic):
            self.assertIsNone(delete(None))
        v.delete_Edge(e)


class DeletionTest(TestCase):
    """Deleted objects and views into them are refused cleanly; nothing is destroyed twice."""

    def test_use_after_delete_and_delete_twice(self):
        e = v.new_Edge()
        v.delete_Edge(e)
        self.assertFails(ValueError, dead_message('Edge_cost_get', 1, 'Edge *'), v.Edge_cost_get, e)
        self.assertFails(ValueError, dead_message('Edge_cost_set', 1, 'Edge *'), v.Edge_cost_set, e, 1.0)
        self.assertIsNone(v.delete_Edge(e))
        g = v.new_Graph(1)
        v.delete_Graph(g)
        e = v.new_Edge()
        self.assertFails(ValueError, dead_message('Graph_add_edge', 1, 'Graph *'), v.Graph_add_edge, g, 0, 0, e)
        v.delete_Edge(e)

    def test_view_keeps_parent_alive(self):
        e = v.new_Edge()
        view = v.Edge_duration_get(e)
        structure = v.Graph_g_get(v.new_Graph(2))  # the graph's only other reference is dropped at once
        del e
        v.Duration_append(view, 1.0, 2.0, '1')
        self.assertEqual(v.Duration___call__(view, 0.0, 0), 2.0)
        copy = v.new_Graph(0)
        v.Graph_g_set(copy, structure)
        self.assertIs(v.Graph_public_transport_edge(copy, 1, 0, 1.0, 2.0, '1'), True)
        v.delete_Graph(copy)

    def test_view_of_deleted_parent(self):
        e = v.new_Edge()
        view = v.Edge_duration_get(e)
        v.delete_Edge(e)
        self.assertFails(ValueError, dead_message('Duration___call__', 1, 'Duration const *'), v.Duration___call__,
                         view, 0.0, 0)
        self.assertIsNone(v.delete_Duration(view))
        g = v.new_Graph(1)
        structure = v.Graph_g_get(g)
        v.delete_Graph(g)
        other = v.new_Graph(0)
        self.assertFails(ValueError, dead_message('Graph_g_set', 2, 'Graph_t *'), v.Graph_g_set, other, structure)
        v.delete_Graph(other)

    def test_delete_of_a_view_destroys_nothing(self):
        e = v.new_Edge()
        view = v.Edge_duration_get(e)
        v.Duration_append(view, 1.0, 2.0, '1')
        self.assertIsNone(v.delete_Duration(view))
        self.assertEqual(v.Duration___call__(v.Edge_duration_get(e), 0.0, 0), 2.0)
        v.delete_Edge(e)

    def test_disowned_object_is_still_deleted_once(self):
        d = v.new_Duration(4.0)
        d.disown()
        v.delete_Duration(d)
        self.assertFails(ValueError, dead_message('Duration___call__', 1, 'Duration const *'), v.Duration___call__,
                         d, 0.0, 0)
        d.acquire()
        del d  # owning again, but the object is gone: its release destroys nothing

    def test_destroy_gets_a_fresh_wrapper_that_deletes(self):
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v
            seen = []
            def destroy(w):
                seen.append(w)
                v.delete_Edge(w)
            class Edge(object):
                __swig_destroy__ = staticmethod(destroy)
            v.Edge_swigregister(Edge)
            e = v.new_Edge()
            keep = e
            del e, keep
            fresh = seen[0]
            print(fresh.own())
            try:
                v.Edge_cost_get(fresh)
            except ValueError as x:
                print(x)
            '''))
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "False\nin method 'Edge_cost_get', argument 1 of type 'Edge *': "
                              "the object has been deleted\n")


class CoreFailureTest(TestCase):

    def test_translation(self):
        g, e, d = v.new_Graph(1), v.new_Edge(), v.new_Duration()
        cases = [
            (ValueError, v.new_Graph, (-1,)),
            (OverflowError, v.new_Duration, (float('nan'),)),
            (OverflowError, v.new_Duration, (3e9,)),
            (IndexError, v.Graph_add_edge, (g, 0, -5, e)),
            (ValueError, v.Duration_append, (d, 5.0, 4.0, '1')),
            (ValueError, v.Duration_append, (d, 4.0, 5.0, '2')),
        ]
        for exc, fn, args in cases:
            self.assertFails(exc, None, fn, *args)
        for obj, delete in ((g, v.delete_Graph), (e, v.delete_Edge), (d, v.delete_Duration)):
            delete(obj)

    def test_no_traffic_uses_registered_exception_class(self):
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v
            class No_traffic(Exception):
                __swig_destroy__ = v.delete_No_traffic
            v.No_traffic_swigregister(No_traffic)
            d = v.new_Duration()
            try:
                v.Duration___call__(d, 0.0, 0)
            except No_traffic as x:
                print(type(x).__name__, str(x.this)[-13:])
            v.delete_Duration(d)
            '''))
        self.assertEqual((status, out), (0, 'No_traffic _p_No_traffic\n'), err)

    def test_no_traffic_class_that_cannot_be_raised_gives_runtime_error(self):
        # Only a new-style BaseException subclass can be raised and caught as its class; for any other
        # registered class the failure is the RuntimeError of an unregistered one.
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v
            class Classic:
                __swig_destroy__ = v.delete_No_traffic
            class ClassicWithBase(Classic):
                pass
            class Plain(object):
                __swig_destroy__ = v.delete_No_traffic
            class Bare(object):
                pass
            class Raisable(Exception):
                __swig_destroy__ = v.delete_No_traffic
            class Base(BaseException):
                __swig_destroy__ = v.delete_No_traffic
            d = v.new_Duration()
            for k in (Classic, ClassicWithBase, Plain, Bare, Raisable, Base):
                v.No_traffic_swigregister(k)
                try:
                    v.Duration___call__(d, 0.0, 0)
                except BaseException as x:
                    print('%s %s' % (k.__name__, type(x).__name__))
                except:
                    print('%s not an exception' % k.__name__)
            v.delete_Duration(d)
            '''))
        self.assertEqual((status, out.splitlines()), (0, [
            'Classic RuntimeError', 'ClassicWithBase RuntimeError', 'Plain RuntimeError', 'Bare RuntimeError',
            'Raisable Raisable', 'Base Base']), err)


if __name__ == '__main__':
    unittest.main()
