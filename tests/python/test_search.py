"""The searches martins and relaxed_martins (dispatch, results, core refusals) and the Path functions."""
import textwrap
import unittest

import _vialto as v
import vialto

from helpers import TestCase, arg_message, dead_message, null_message, overload_message, run_python

MARTINS_PROTOTYPES = ['martins(int,int,Graph &,int,int)', 'martins(int,int,Graph &,int)',
                      'martins(int,int,Graph &,int,int,Objective)',
                      'martins(int,int,Graph &,int,int,Objective,Objective)',
                      'martins(int,int,Graph &,int,int,Objective,Objective,Objective)']
RELAXED_PROTOTYPES = ['relaxed_martins(int,int,Graph &,int,int,Objective,float)',
                      'relaxed_martins(int,int,Graph &,int,int,Objective,float,Objective,float)',
                      'relaxed_martins(int,int,Graph &,int,int,Objective,float,Objective,float,Objective,float)']


def two_routes():
    """0 -> 3 either through 1 (fast, much co2) or through 2 (slow, little co2)."""
    g = vialto.Graph(4)
    fast = dict(distance=1.0, co2=5.0, duration=vialto.Duration(60))
    slow = dict(distance=3.0, co2=1.0, duration=vialto.Duration(100))
    for s, t, fields in ((0, 1, fast), (1, 3, fast), (0, 2, slow), (2, 3, slow)):
        g.add_edge(s, t, vialto.Edge(**fields))
    return g


class SearchDispatchTest(TestCase):

    def setUp(self):
        self.g = two_routes()

    def test_forms_that_fit_nothing(self):
        martins = overload_message('martins', MARTINS_PROTOTYPES)
        relaxed = overload_message('relaxed_martins', RELAXED_PROTOTYPES)
        g = self.g
        for fn, args, message in (
                (v.martins, (0, 3, g), martins),
                (v.martins, (0, 3, g, 0, 0, 0, 0, 0, 0), martins),
                (v.martins, (0, 3, g, 1.0), martins),
                (v.martins, (0, 3, g, '1'), martins),
                (v.martins, (0, 3, g, 0, 0, 1.5), martins),
                (v.martins, (0, 3, 'graph', 0, 0), martins),
                (v.relaxed_martins, (0, 3, g, 0, 0, 0, 1.0, 0), relaxed),
                (v.relaxed_martins, (0, 3, g, 0, 0, 0, 'x'), relaxed),
                (v.relaxed_martins, (0, 3, g, 0, 0), relaxed)):
            self.assertFails(NotImplementedError, message, fn, *args)

    def test_none_graph_is_a_null_reference_in_every_form(self):
        for extra in ((), (0,), (0, 0), (0, 0, 0), (0, 0, 0, 0)):
            self.assertFails(ValueError, null_message('martins', 3, 'Graph &'), v.martins, 0, 3, None, 0, *extra)
        for extra in ((0, 1.0), (0, 1.0, 0, 1.0), (0, 1.0, 0, 1.0, 0, 1.0)):
            self.assertFails(ValueError, null_message('relaxed_martins', 3, 'Graph &'),
                             v.relaxed_martins, 0, 3, None, 0, 0, *extra)

    def test_core_refusals_become_exceptions(self):
        self.assertRaises(IndexError, v.martins, 7, 3, self.g, 0, 0)
        self.assertRaises(IndexError, v.relaxed_martins, 0, -5, self.g, 0, 0, 0, 1.0)
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v, vialto
            try:
                v.martins(0, 1, vialto.Graph(2), 0, 0, 9)
            except ValueError:
                print('ValueError')
            '''))
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines()[0], 'ValueError')
        self.assertTrue(err.startswith('Unknown objective'), err)


class SearchResultTest(TestCase):

    def setUp(self):
        self.g = two_routes()

    def test_two_criteria_give_two_distinct_owned_paths(self):
        routes = v.martins(0, 3, self.g, 30000, 0, vialto.dist, vialto.co2)
        self.assertIs(type(routes), tuple)
        self.assertEqual([type(r) for r in routes], [vialto.Path, vialto.Path])
        self.assertTrue(routes[0].this.own())
        found = sorted((list(r.nodes), list(r.cost)) for r in routes)
        self.assertEqual(found, [([0, 1, 3], [120.0, 2.0, 10.0]), ([0, 2, 3], [200.0, 6.0, 2.0])])
        self.assertNotEqual(int(routes[0].this), int(routes[1].this))

    def test_forms_and_criteria(self):
        g = self.g
        self.assertEqual([list(r.cost) for r in v.martins(0, 3, g, 30000)], [[120.0]])
        self.assertEqual([list(r.cost) for r in v.martins(0, 3, g, 30000, 0)], [[120.0]])
        # A bool criterion is the objective 1 (elevation): all zero here, so one route remains.
        self.assertEqual([list(r.cost) for r in v.martins(0, 3, g, 30000, 0, True)], [[120.0, 0.0]])
        self.assertEqual(len(v.martins(0, 3, g, 30000, 0, vialto.co2, vialto.dist, vialto.cost)), 2)
        self.assertEqual(len(v.relaxed_martins(0, 3, g, 30000, 0, vialto.co2, 1000.0)), 2)
        self.assertEqual(len(v.relaxed_martins(0, 3, g, 30000, 0, vialto.co2, 1000.0, vialto.dist, 1.0)), 2)

    def test_no_route_gives_an_empty_tuple(self):
        self.assertEqual(v.martins(3, 0, self.g, 30000, 0, vialto.dist), ())

    def test_results_are_bare_wrappers_without_a_class(self):
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v
            g, e, d = v.new_Graph(2), v.new_Edge(), v.new_Duration(5.0)
            v.Edge_duration_set(e, d)
            v.Graph_add_edge(g, 0, 1, e)
            r = v.martins(0, 1, g, 0, 0)
            print(type(r[0]).__name__, r[0].own(), v.Path_size(r[0]))
            for delete, x in ((v.delete_Path, r[0]), (v.delete_Graph, g), (v.delete_Edge, e), (v.delete_Duration, d)):
                delete(x)  # no class, so no destructor at death: destroyed here
            '''))
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines()[1:], ['SwigPyObject True 2'])


class PathFunctionTest(TestCase):

    def test_new_path_and_its_views(self):
        p = v.new_Path()
        self.assertEqual(type(p).__name__, 'SwigPyObject')
        self.assertEqual(v.Path_size(p), 0)
        cost = v.Path_cost_get(p)
        self.assertIs(type(cost), vialto.Costs)
        self.assertFalse(cost.this.own())
        self.assertEqual(len(cost), 0)
        cost.append(1.5)  # a view: the path changes
        self.assertEqual(list(v.Path_cost_get(p)), [1.5])
        nodes = v.Path_nodes_get(p)
        nodes.push_back(4)
        self.assertEqual(v.Path_size(p), 1)

    def test_setters_copy(self):
        p = v.new_Path()
        c = vialto.Costs([1.0, 2.0])
        v.Path_cost_set(p, c)
        c.append(3.0)
        self.assertEqual(list(v.Path_cost_get(p)), [1.0, 2.0])
        n = vialto.Nodes([5, 6])
        v.Path_nodes_set(p, n)
        n.clear()
        self.assertEqual(list(v.Path_nodes_get(p)), [5, 6])
        v.Path_cost_set(p, v.Path_cost_get(p))  # itself: unchanged
        self.assertEqual(list(v.Path_cost_get(p)), [1.0, 2.0])

    def test_refused_arguments(self):
        p = v.new_Path()
        costs_type = 'std::vector< float,std::allocator< float > > *'
        nodes_type = 'std::list< int,std::allocator< int > > *'
        for exc, message, fn, args in (
                (TypeError, arg_message('Path_cost_set', 2, costs_type), v.Path_cost_set, (p, [1.0])),
                (TypeError, arg_message('Path_nodes_set', 2, nodes_type), v.Path_nodes_set, (p, vialto.Costs())),
                (TypeError, arg_message('Path_cost_get', 1, 'Path *'), v.Path_cost_get, (v.new_Edge(),)),
                (ValueError, null_message('Path_cost_set', 2, costs_type), v.Path_cost_set, (p, None)),
                (ValueError, null_message('Path_nodes_set', 2, nodes_type), v.Path_nodes_set, (p, None)),
                (ValueError, null_message('Path_size', 1, 'Path const *'), v.Path_size, (None,)),
                (TypeError, None, v.Path_size, (p, p))):
            self.assertFails(exc, message, fn, *args)

    def test_none_as_the_path(self):
        self.assertIsNone(v.Path_cost_get(None))
        self.assertIsNone(v.Path_nodes_get(None))
        self.assertIsNone(v.Path_cost_set(None, None))
        self.assertIsNone(v.Path_nodes_set(None, vialto.Nodes()))
        self.assertIsNone(v.delete_Path(None))

    def test_views_keep_their_path_alive_and_die_with_its_deletion(self):
        cost = vialto.Path(nodes=[1, 2], cost=[3.0]).cost  # the path itself is dropped at once
        self.assertEqual(list(cost), [3.0])
        p = vialto.Path(cost=[1.0])
        cost, nodes = p.cost, p.nodes
        v.delete_Costs(cost)  # a view owns nothing: nothing is destroyed
        v.delete_Nodes(nodes)
        self.assertEqual((list(cost), v.Path_size(p)), ([1.0], 0))
        v.delete_Path(p)
        self.assertFails(ValueError, dead_message('Costs_append', 1, 'std::vector< float > *'), cost.append, 1.0)
        self.assertFails(ValueError, dead_message('Nodes___len__', 1, 'std::list< int > const *'), len, nodes)
        self.assertFails(ValueError, dead_message('Path_size', 1, 'Path const *'), v.Path_size, p)

    def test_companion_path(self):
        p = vialto.Path(nodes=[0, 3, 7], cost=[540.0, 1.25])
        self.assertEqual(repr(p), 'Path(nodes=[0, 3, 7], cost=[540.0, 1.25])')
        self.assertEqual(len(p), 3)
        self.assertEqual(p, vialto.Path(nodes=[0, 3, 7], cost=[540.0, 1.25]))
        self.assertNotEqual(p, vialto.Path(nodes=[0, 3], cost=[540.0, 1.25]))
        p.nodes = vialto.Nodes([1])
        p.cost = (2.0,)  # the companion converts plain sequences
        self.assertEqual((list(p.nodes), list(p.cost)), ([1], [2.0]))


if __name__ == '__main__':
    unittest.main()
