"""The sequence proxies Paths, Costs and Nodes: index rules, slices, dispatch texts, views and refusals."""
import textwrap
import unittest

import _vialto as v
import vialto

from helpers import TestCase, arg_message, dead_message, null_message, overload_message, per_python, run_python
from result_fixtures import KINDS, PATHS, COSTS, NODES, A, B, C, D, E, F

INDEX_ERROR = 'index out of range'


class IndexAndSliceTest(TestCase):
    """The same rules for all three classes, on a container holding a, b, c."""

    def test_element_index(self):
        for k in KINDS:
            p = k.new(A, B, C)
            get = k.fn('__getitem__')
            self.assertEqual(k.read(get(p, -1)), k.read(k.make(C)))
            self.assertEqual(k.read(get(p, -3)), k.read(k.make(A)))
            for i in (3, -4):
                self.assertFails(IndexError, INDEX_ERROR, get, p, i)
                self.assertFails(IndexError, INDEX_ERROR, k.fn('__setitem__'), p, i, k.make(D))
                self.assertFails(IndexError, INDEX_ERROR, k.fn('__delitem__'), p, i)
            k.fn('__setitem__')(p, -2, k.make(D))
            k.fn('__delitem__')(p, 0)
            self.assertEqual(k.contents(p), k.values(D, C), k.name)

    def test_slice_read(self):
        for k in KINDS:
            p = k.new(A, B, C)
            read = k.fn('__getslice__')
            for i, j, expected in ((1, 1, ()), (2, 1, ()), (0, 100, (A, B, C)), (-2, -1, (B,)), (0, -3, ())):
                r = read(p, i, j)
                self.assertIs(type(r), k.cls)
                self.assertTrue(r.this.own())
                self.assertEqual(k.contents(r), k.values(*expected), (k.name, i, j))
            for i, j in ((3, 3), (0, -4), (-4, 1)):
                self.assertFails(IndexError, INDEX_ERROR, read, p, i, j)
            self.assertFails(IndexError, INDEX_ERROR, read, k.new(), 0, 0)
            # Slice keys: the step is ignored; the bounds are those PySlice_GetIndices reports.
            self.assertEqual(k.contents(k.fn('__getitem__')(p, slice(0, 3, 2))), k.values(A, B, C))
            self.assertEqual(k.contents(p[-2:]), k.values(B, C))
            self.assertEqual(k.contents(p[:2]), k.values(A, B))
            self.assertFails(TypeError, None, k.fn('__getitem__'), p, slice(0, 'x'))
            self.assertFails(TypeError, None, k.fn('__delitem__'), p, slice(0.5, 2))

    def test_slice_delete(self):
        for k in KINDS:
            for i, j, left in ((3, 3, (A, B, C)), (1, 100, (A,)), (2, 1, (A, B, C)), (-3, -1, (C,))):
                p = k.new(A, B, C)
                k.fn('__delslice__')(p, i, j)
                self.assertEqual(k.contents(p), k.values(*left), (k.name, i, j))
            p = k.new(A, B, C)
            self.assertFails(IndexError, INDEX_ERROR, k.fn('__delslice__'), p, 4, 5)
            del p[1:]
            self.assertEqual(k.contents(p), k.values(A))

    def test_slice_write(self):
        for k in KINDS:
            for i, j, new, result in ((3, 3, (D, E), (A, B, C, D, E)), (1, 2, (D, E, F), (A, D, E, F, C)),
                                      (0, 3, (), ()), (2, 1, (D,), (A, B, D, C)), (0, 2, (D,), (D, C))):
                for rhs in ([k.make(x) for x in new], k.new(*new)):  # a Python list, a wrapped container
                    p = k.new(A, B, C)
                    k.fn('__setslice__')(p, i, j, rhs)
                    self.assertEqual(k.contents(p), k.values(*result), (k.name, i, j, type(rhs)))
            p = k.new(A, B, C)
            k.fn('__setitem__')(p, slice(1, 2), p)  # itself: copied before the change
            self.assertEqual(k.contents(p), k.values(A, A, B, C, C))
            self.assertFails(IndexError, INDEX_ERROR, k.fn('__setslice__'), p, 6, 7, [])

    def test_failed_calls_change_nothing(self):
        for k in KINDS:
            p = k.new(A, B, C)
            slice_type = k.ca + ' const &'
            self.assertFails(TypeError, arg_message(k.name + '___setslice__', 4, slice_type),
                             k.fn('__setslice__'), p, 0, 3, [k.make(D), 'x'])
            self.assertFails(TypeError, arg_message(k.name + '___setslice__', 4, slice_type),
                             k.fn('__setslice__'), p, 0, 3, vialto.Graph(1))
            self.assertFails(IndexError, INDEX_ERROR, k.fn('__setitem__'), p, slice(5, 6), [k.make(D)])
            self.assertFails(IndexError, 'pop from empty container', k.fn('pop'), k.new())
            self.assertEqual(k.contents(p), k.values(A, B, C))

    def test_pop_and_the_ends(self):
        for k in KINDS:
            p = k.new(A, B, C)
            self.assertEqual(k.read(k.fn('pop')(p)), k.read(k.make(C)))
            self.assertEqual(k.read(k.fn('front')(p)), k.read(k.make(A)))
            self.assertEqual(k.read(k.fn('back')(p)), k.read(k.make(B)))
            k.fn('pop_back')(p)
            self.assertEqual(k.contents(p), k.values(A))
            empty = k.new()
            for method in ('front', 'back', 'pop_back') + (('pop_front',) if k is NODES else ()):
                self.assertFails(IndexError, 'container is empty', k.fn(method), empty)

    def test_container_operations(self):
        for k in KINDS:
            p, q = k.new(A, B), k.new(C)
            k.fn('swap')(p, q)
            self.assertEqual((k.contents(p), k.contents(q)), (k.values(C), k.values(A, B)))
            k.fn('assign')(p, 3, k.make(D))
            self.assertEqual(k.contents(p), k.values(D, D, D))
            k.fn('resize')(p, 1)
            k.fn('resize')(p, 3, k.make(E))
            self.assertEqual(k.contents(p), k.values(D, E, E))
            k.fn('resize')(p, 4)
            self.assertEqual(len(p), 4)
            self.assertEqual((k.fn('size')(p), k.fn('empty')(p), k.fn('__nonzero__')(p), k.fn('__bool__')(q)),
                             (4, False, True, True))
            k.fn('clear')(p)
            self.assertEqual((len(p), bool(p), k.fn('empty')(p)), (0, False, True))
            k.fn('append')(p, k.make(A))
            k.fn('push_back')(p, k.make(B))
            self.assertEqual(k.contents(p), k.values(A, B))
            self.assertEqual(k.contents(k.fn('__getitem__')(p, slice(None))), k.values(A, B))

    def test_positions(self):
        for k in KINDS:
            p = k.new(A, B, C)
            r = k.fn('erase')(p, k.fn('iterator')(p))
            self.assertEqual(k.read(r.value()), k.read(k.make(B)))
            self.assertEqual(k.contents(p), k.values(B, C))
            it = k.fn('insert')(p, k.fn('iterator')(p), k.make(D))
            self.assertEqual(k.read(it.value()), k.read(k.make(D)))
            self.assertIsNone(k.fn('insert')(p, k.fn('iterator')(p), 2, k.make(E)))
            self.assertEqual(k.contents(p), k.values(E, E, D, B, C))
            first = k.fn('iterator')(p)
            last = first + 2
            self.assertEqual(k.read(k.fn('erase')(p, first, last).value()), k.read(k.make(D)))
            self.assertEqual(k.contents(p), k.values(D, B, C))

    def test_foreign_and_stale_positions_are_refused(self):
        for k in KINDS:
            p, q = k.new(A, B), k.new(C)
            self.assertFails(ValueError, 'the position belongs to another container', k.fn('erase'), p,
                             k.fn('iterator')(q))
            self.assertFails(ValueError, 'the position belongs to another container', k.fn('insert'), p,
                             k.fn('iterator')(q), k.make(D))
            end = k.fn('iterator')(p) + 2
            self.assertFails(IndexError, INDEX_ERROR, k.fn('erase'), p, end)
            self.assertFails(ValueError, 'the first position lies after the last', k.fn('erase'), p, end,
                             k.fn('iterator')(p))
            k.fn('clear')(p)
            if k is NODES:
                self.assertFails(RuntimeError, None, k.fn('insert'), p, end, k.make(D))
            else:
                self.assertFails(IndexError, INDEX_ERROR, k.fn('insert'), p, end, k.make(D))
            self.assertEqual(k.contents(p), [])

    def test_none_as_self_and_memory_limits(self):
        for k in KINDS:
            self.assertFails(TypeError, arg_message(k.name + '_size', 1, k.c + ' const *'), k.fn('size'), None)
            self.assertFails(TypeError, arg_message(k.name + '_clear', 1, k.c + ' *'), k.fn('clear'), None)
        self.assertRaises(MemoryError, v.Paths_reserve, PATHS.new(A), 2 ** 32 - 1)
        nodes = NODES.new(A)
        self.assertRaises(MemoryError, v.Nodes_resize, nodes, 2 ** 32 - 1)
        self.assertRaises(MemoryError, v.Nodes_insert, nodes, v.Nodes_iterator(nodes), 2 ** 32 - 1, 0)
        self.assertRaises(MemoryError, v.new_Paths, 2 ** 32 - 1)
        self.assertEqual(NODES.contents(nodes), [A])


class MessageTest(TestCase):

    def test_overload_messages(self):
        for k in KINDS:
            c, it, n, i = k.c, k.c + '::iterator', k.c + '::size_type', k.c + '::difference_type'
            s, x = c + ' *', c + '::value_type const &'
            table = (
                ('new_' + k.name, (1, 2, 3), ['%s()' % c, '%s(%s const &)' % (c, c), '%s(%s)' % (c, n),
                                              '%s(%s,%s)' % (c, n, x)]),
                (k.name + '___getitem__', (k.new(),), ['__getitem__(%s,PySliceObject *)' % s,
                                                       '__getitem__(%s const *,%s)' % (c, i)]),
                (k.name + '___setitem__', (k.new(), 0), ['__setitem__(%s,PySliceObject *,%s const &)' % (s, k.ca),
                                                         '__setitem__(%s,%s,%s)' % (s, i, x)]),
                (k.name + '___delitem__', (k.new(), 1.5), ['__delitem__(%s,%s)' % (s, i),
                                                           '__delitem__(%s,PySliceObject *)' % s]),
                (k.name + '_erase', (k.new(), k.fn('begin')(k.new())), ['erase(%s,%s)' % (s, it),
                                                                         'erase(%s,%s,%s)' % (s, it, it)]),
                (k.name + '_insert', (k.new(),), ['insert(%s,%s,%s)' % (s, it, x), 'insert(%s,%s,%s,%s)' % (s, it, n, x)]),
                (k.name + '_resize', (k.new(), 1, k.make(A), 4), ['resize(%s,%s)' % (s, n), 'resize(%s,%s,%s)' % (s, n, x)]),
            )
            for name, args, prototypes in table:
                self.assertFails(NotImplementedError, overload_message(name, prototypes), getattr(v, name), *args)

    def test_dispatch_choices(self):
        for k in KINDS:
            new = getattr(v, 'new_' + k.name)  # a bare wrapper: the companion class gives it the protocols
            make = lambda *args: k.cls(new(*args))
            self.assertEqual(k.contents(make(2)), [k.read(k.fn('front')(k.cls(1)))] * 2)
            self.assertEqual(len(make([])), 0)
            self.assertEqual(k.contents(make([k.make(A), k.make(B)])), k.values(A, B))
            self.assertEqual(k.contents(make(2, k.make(C))), k.values(C, C))
            self.assertEqual(k.contents(make(k.new(A))), k.values(A))
            make = new
            self.assertFails(ValueError, null_message('new_' + k.name, 1, k.c + ' const &'), make, None)
            for args in (([k.make(A), 'x'],), (-1,), (2 ** 40,)):
                self.assertRaises(NotImplementedError, make, *args)
            # The self test is the container test: a plain list passes it and is refused as argument 1.
            self.assertFails(TypeError, arg_message(k.name + '___getitem__', 1, k.c + ' const *'),
                             k.fn('__getitem__'), [k.make(A)], 0)
            self.assertFails(NotImplementedError, None, k.fn('erase'), k.new(A), k.fn('begin')(k.new(A)))
            self.assertFails(NotImplementedError, None, k.fn('__getitem__'), k.new(A), 2 ** 40)

    def test_element_tests_of_the_overload_choice(self):
        # A number element must convert to be selected; a None Path is selected and then refused.
        for k, bad in ((COSTS, 1e39), (COSTS, None), (NODES, 2 ** 40), (NODES, None)):
            p = k.new(A, B)
            for name, args in (('__setitem__', (p, 0, bad)), ('resize', (p, 3, bad)),
                               ('insert', (p, k.fn('iterator')(p), bad)), ('insert', (p, k.fn('iterator')(p), 1, bad))):
                self.assertFails(NotImplementedError, None, k.fn(name), *args)
            self.assertFails(NotImplementedError, None, getattr(v, 'new_' + k.name), 2, bad)
            self.assertEqual(k.contents(p), k.values(A, B))
        p, e = PATHS.new(A, B), PATHS.e
        for name, args, n in (('__setitem__', (p, 0, None), 3), ('resize', (p, 3, None), 3),
                              ('insert', (p, p.iterator(), None), 3), ('insert', (p, p.iterator(), 1, None), 4)):
            self.assertFails(ValueError, null_message('Paths_' + name, n, e), getattr(v, 'Paths_' + name), *args)
        self.assertFails(ValueError, null_message('new_Paths', 2, e), v.new_Paths, 2, None)
        self.assertFails(TypeError, arg_message('Paths___setitem__', 3, PATHS.ca + ' const &'), v.Paths___setitem__,
                         p, slice(0, 1), [PATHS.make(D), None])
        self.assertEqual(PATHS.contents(p), PATHS.values(A, B))

    def test_argument_messages(self):
        for k in KINDS:
            p = k.new(A)
            self.assertFails(TypeError, arg_message(k.name + '_swap', 2, k.c + ' &'), k.fn('swap'), p, [k.make(A)])
            self.assertFails(ValueError, null_message(k.name + '_swap', 2, k.c + ' &'), k.fn('swap'), p, None)
            self.assertFails(OverflowError, arg_message(k.name + '_assign', 2, k.c + '::size_type'),
                             k.fn('assign'), p, -1, k.make(A))
            self.assertFails(per_python(TypeError, OverflowError),
                             arg_message(k.name + '___getslice__', 3, k.c + '::difference_type'),
                             k.fn('__getslice__'), p, 0, 2 ** 31)
            self.assertFails(TypeError, arg_message(k.name + '_append', 1, k.c + ' *'), k.fn('append'), 5, k.make(A))
            self.assertRaises(TypeError, k.fn('size'), p, p)
        self.assertFails(ValueError, null_message('Paths_append', 2, PATHS.e), v.Paths_append, PATHS.new(), None)
        self.assertFails(TypeError, arg_message('new_Paths', 1, 'std::vector< Path > const &'), v.new_Paths,
                         [PATHS.make(A), None])
        self.assertFails(OverflowError, arg_message('Paths_reserve', 2, 'std::vector< Path >::size_type'),
                         v.Paths_reserve, PATHS.new(), -1)
        for k in (COSTS, NODES):
            self.assertFails(TypeError, arg_message(k.name + '_append', 2, k.e), k.fn('append'), k.new(), None)
        self.assertFails(OverflowError, arg_message('Costs_append', 2, COSTS.e), v.Costs_append, COSTS.new(), 1e39)
        self.assertFails(TypeError, arg_message('Nodes_push_front', 2, NODES.e), v.Nodes_push_front, NODES.new(), 1.5)


class ElementTypeTest(TestCase):

    def test_costs(self):
        c = vialto.Costs([1, 2.5])
        self.assertEqual(list(c), [1.0, 2.5])
        self.assertIs(type(v.Costs___getitem__(c, 0)), float)
        v.Costs_reserve(c, 10)
        self.assertGreaterEqual(v.Costs_capacity(c), 10)

    def test_nodes(self):
        self.assertEqual(list(vialto.Nodes(3)), [0, 0, 0])
        l = vialto.Nodes([1, 2, 3])
        v.Nodes_reverse(l)
        self.assertEqual(list(l), [3, 2, 1])
        v.Nodes_push_front(l, 7)
        v.Nodes_pop_front(l)
        v.Nodes_push_front(l, 7)
        self.assertEqual(list(l), [7, 3, 2, 1])
        self.assertIs(type(v.Nodes___getitem__(l, -1)), int)
        self.assertFalse(hasattr(v, 'Nodes_reserve') or hasattr(v, 'Nodes_capacity'))

    def test_get_allocator_is_a_bare_leaking_wrapper(self):
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v, vialto
            for name in ('Paths', 'Costs', 'Nodes'):
                a = getattr(v, name + '_get_allocator')(getattr(vialto, name)())
                print(type(a).__name__, a.own(), str(a)[str(a).index('_p_'):])
                del a
            '''))
        self.assertEqual(status, 0, err)
        leak = "swig/python detected a memory leak of type 'std::allocator< %s > *', no destructor found."
        self.assertEqual(out.splitlines(), [
            'SwigPyObject True _p_std__vectorT_Path_std__allocatorT_Path_t_t__allocator_type', leak % 'Path',
            'SwigPyObject True _p_std__vectorT_float_std__allocatorT_float_t_t__allocator_type', leak % 'float',
            'SwigPyObject True _p_std__listT_int_std__allocatorT_int_t_t__allocator_type', leak % 'int'])


class ElementViewTest(TestCase):

    def test_element_views_change_the_container(self):
        p = PATHS.new(A, B)
        p[0].cost.append(1.5)
        v.Paths_front(p).nodes.push_back(9)
        self.assertEqual(PATHS.read(p[0]), ([A, A + 1, 9], [float(A), 1.5]))
        self.assertFalse(p[0].this.own())
        popped = p.pop()
        popped.cost.append(2.0)
        self.assertEqual(PATHS.read(v.Paths_back(p)), PATHS.read(p[0]))
        self.assertEqual(len(p), 1)

    def test_views_keep_the_container_alive(self):
        view = PATHS.new(A, B)[1]
        self.assertEqual(PATHS.read(view), PATHS.values(B)[0])
        cost = PATHS.new(A)[0].cost
        self.assertEqual(list(cost), [float(A)])

    def test_views_die_when_their_element_may_have_moved(self):
        value_type = 'std::vector< Path >::value_type const &'
        for change in (lambda p: p.pop(), lambda p: v.Paths_clear(p), lambda p: v.Paths___delitem__(p, 0),
                       lambda p: v.Paths_insert(p, v.Paths_iterator(p), PATHS.make(C)),
                       lambda p: v.Paths_swap(p, PATHS.new(C)), lambda p: v.Paths_resize(p, 1),
                       lambda p: v.Paths_reserve(p, 100), lambda p: v.delete_Paths(p)):
            p = PATHS.new(A, B)
            first, cost = p[0], p[0].cost
            change(p)
            self.assertFails(ValueError, None, v.Path_size, first)
            self.assertFails(ValueError, None, len, cost)
            self.assertFails(ValueError, dead_message('Paths_append', 2, value_type), v.Paths_append,
                             PATHS.new(), first)

    def test_views_survive_changes_that_move_nothing(self):
        p = PATHS.new(A, B)
        v.Paths_reserve(p, 10)
        first = p[0]
        p.append(PATHS.make(C))
        p[1] = PATHS.make(D)
        self.assertEqual(PATHS.read(first), PATHS.values(A)[0])
        p[0] = p[1]  # an element view as the value
        self.assertEqual(PATHS.read(first), PATHS.values(D)[0])


def _graph_nodes(structure):
    g = vialto.Graph(0)
    v.Graph_g_set(g, structure)
    return repr(g)


# Parents with members that are read through views: how to make one, how to reach the record that holds
# the members (a Paths element is itself a view), and per member: a change (made through a view of it
# where the module has one) and a read.
MEMBER_HOSTS = (
    ('Path', lambda: vialto.Path(nodes=[1, 2], cost=[1.0]), lambda p: p),
    ('Paths element', lambda: vialto.Paths([vialto.Path(nodes=[1, 2], cost=[1.0])]), lambda ps: ps[0]),
    ('Edge', lambda: vialto.Edge(duration=vialto.Duration()), lambda e: e),
    ('Graph', lambda: vialto.Graph(2), lambda g: g),
)
MEMBERS = {
    'Path': (('cost', lambda p, c, k: v.Costs_append(c, k + 0.5), list),
             ('nodes', lambda p, n, k: v.Nodes_push_back(n, k), list)),
    'Edge': (('duration', lambda e, d, k: v.Duration_append(d, 10.0 * k, 10.0 * k + 5, '1'), repr),),
    'Graph': (('g', lambda g, gt, k: v.Graph_g_set(g, vialto.Graph(k).g), _graph_nodes),),
}
MEMBERS['Paths element'] = MEMBERS['Path']


class MemberViewTest(TestCase):
    """Views of a member stay usable while that member or a sibling member changes."""

    def test_member_changes_keep_every_view(self):
        for host_name, make, host in MEMBER_HOSTS:
            members = MEMBERS[host_name]
            for changed, change, read_changed in members:
                parent = make()
                views = dict((name, (getattr(host(parent), name), getattr(host(parent), name)))
                             for name, _, _ in members)
                positions = dict((name, v.Costs_iterator(pair[0])) for name, pair in views.items()
                                 if isinstance(pair[0], vialto.Costs))
                for k in range(3):  # growth reallocates the member's storage
                    change(host(parent), views[changed][0], k + 3)
                where = (host_name, changed)
                self.assertNotEqual(read_changed(views[changed][0]), read_changed(getattr(host(make()), changed)),
                                    where)
                for name, _, read in members:
                    first, second = views[name]
                    self.assertEqual(read(first), read(second), where + (name,))
                    self.assertEqual(read(first), read(getattr(host(parent), name)), where + (name,))
                for name, it in positions.items():
                    self.assertEqual(v.SwigPyIterator_value(it), views[name][0][0], where + (name,))

    def test_flat_member_change_keeps_other_views(self):
        p = vialto.Path(nodes=[1, 2], cost=[1.0])
        cost, nodes = v.Path_cost_get(p), v.Path_nodes_get(p)
        v.Costs_append(v.Path_cost_get(p), 1.5)
        self.assertEqual((list(cost), list(nodes)), ([1.0, 1.5], [1, 2]))

    def test_paths_changes_still_end_member_views(self):
        ps = vialto.Paths([vialto.Path(nodes=[1], cost=[1.0])])
        cost = ps[0].cost
        cost.append(2.0)
        v.Paths_reserve(ps, 64)  # the element moves: its member views die
        self.assertFails(ValueError, None, len, cost)


class CompanionSequenceTest(TestCase):

    def test_protocols(self):
        for k in KINDS:
            p = k.new(A, B, C)
            self.assertEqual(len(p), 3)
            self.assertEqual([k.read(x) for x in p], k.values(A, B, C))
            self.assertEqual(k.contents(p[1:]), k.values(B, C))
            self.assertTrue(p == k.new(A, B, C) and p != k.new(A, B))
            self.assertEqual(p == [k.make(A), k.make(B), k.make(C)], True)
            self.assertFalse(p == 5)
            self.assertRaises(TypeError, hash, p)
        self.assertEqual(repr(vialto.Nodes([0, 3, 7])), 'Nodes([0, 3, 7])')
        self.assertEqual(repr(vialto.Costs([540.0, 1.25])), 'Costs([540.0, 1.25])')
        self.assertEqual(repr(vialto.Paths([vialto.Path(nodes=[1], cost=[2.0])])),
                         'Paths([Path(nodes=[1], cost=[2.0])])')


if __name__ == '__main__':
    unittest.main()
