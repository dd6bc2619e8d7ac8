"""Iterator objects: closed and open ranges, moves, comparisons, ownership moves and invalidated positions."""
import gc
import textwrap
import unittest
import weakref

import _vialto as v
import vialto

from helpers import TestCase, arg_message, null_message, overload_message, run_python
from result_fixtures import KINDS, PATHS, COSTS, NODES, A, B, C

STALE = 'the container of this iterator has been changed or deleted'


def read_all(k, it):
    out = []
    while True:
        try:
            out.append(k.read(v.SwigPyIterator_next(it)))
        except StopIteration:
            return out


class ClosedIteratorTest(TestCase):

    def test_next_value_previous(self):
        for k in KINDS:
            p = k.new(A, B, C)
            it = k.fn('iterator')(p)
            self.assertIs(type(it), vialto.SwigPyIterator)
            self.assertEqual([k.read(v.SwigPyIterator___next__(it)) for _ in range(3)], k.values(A, B, C))
            for fn in (v.SwigPyIterator_next, v.SwigPyIterator_value):
                e = self.assertFails(StopIteration, None, fn, it)
                self.assertEqual(e.args, ())
            self.assertEqual(k.read(v.SwigPyIterator_previous(it)), k.read(k.make(C)))
            self.assertRaises(StopIteration, v.SwigPyIterator_next, k.fn('iterator')(k.new()))

    def test_moves_stop_at_the_range(self):
        for k in KINDS:
            p = k.new(A, B, C)
            it = k.fn('iterator')(p)
            self.assertRaises(StopIteration, v.SwigPyIterator_incr, it, 5)
            self.assertRaises(StopIteration, v.SwigPyIterator_value, it)  # left at end
            it = k.fn('iterator')(p)
            self.assertRaises(StopIteration, v.SwigPyIterator_decr, it, 1)
            self.assertEqual(k.read(it.value()), k.read(k.make(A)))  # left at the first element
            v.SwigPyIterator_incr(it, 0)
            v.SwigPyIterator_decr(it, 0)
            self.assertEqual(k.read(it.value()), k.read(k.make(A)))
            v.SwigPyIterator_incr(it)
            v.SwigPyIterator_advance(it, -1)
            self.assertEqual(k.read(it.value()), k.read(k.make(A)))
            self.assertRaises(StopIteration, v.SwigPyIterator_advance, it, -1)
            same = v.SwigPyIterator_incr(it, 2)
            self.assertFalse(same.this.own())
            self.assertEqual(k.read(same.value()), k.read(k.make(C)))

    def test_element_types(self):
        self.assertIs(type(COSTS.new(A).iterator().value()), float)
        self.assertIs(type(NODES.new(A).iterator().value()), int)
        copy = PATHS.new(A).iterator().value()
        self.assertIs(type(copy), vialto.Path)
        self.assertTrue(copy.this.own())
        self.assertTrue(str(copy.this).endswith('_p_Path'))

    def test_closed_iterator_keeps_its_container_alive(self):
        for k in KINDS:
            p = k.new(A, B)
            alive = weakref.ref(p)
            it = k.fn('iterator')(p)
            del p
            gc.collect()
            self.assertIsNotNone(alive())
            self.assertEqual(read_all(k, it), k.values(A, B))
            del it
            gc.collect()
            self.assertIsNone(alive())

    def test_for_loops(self):
        for k in KINDS:
            self.assertEqual([k.read(x) for x in k.new(A, B, C)], k.values(A, B, C))
        self.assertEqual(list(vialto.Path(nodes=[4, 5]).nodes), [4, 5])


class OpenIteratorTest(TestCase):

    def test_begin_end_and_reverse(self):
        for k in KINDS:
            p = k.new(A, B, C)
            self.assertEqual(v.SwigPyIterator_distance(k.fn('begin')(p), k.fn('end')(p)), 3)
            self.assertEqual(v.SwigPyIterator___sub__(k.fn('end')(p), k.fn('begin')(p)), 3)
            self.assertEqual(v.SwigPyIterator___sub__(k.fn('begin')(p), k.fn('end')(p)), -3)
            self.assertEqual(v.SwigPyIterator_distance(k.fn('rbegin')(p), k.fn('rend')(p)), 3)
            self.assertEqual(k.read(k.fn('rbegin')(p).value()), k.read(k.make(C)))
            self.assertEqual(read_all(k, k.fn('rbegin')(p)), k.values(C, B, A))
            self.assertEqual(k.read(v.SwigPyIterator_previous(k.fn('end')(p))), k.read(k.make(C)))

    def test_reads_and_moves_outside_the_container_stop(self):
        for k in KINDS:
            p = k.new(A, B)
            for it in (k.fn('end')(p), k.fn('rend')(p)):
                self.assertRaises(StopIteration, v.SwigPyIterator_value, it)
                self.assertRaises(StopIteration, v.SwigPyIterator_incr, it)
            for it in (k.fn('begin')(p), k.fn('rbegin')(p)):
                self.assertRaises(StopIteration, v.SwigPyIterator_decr, it)
                self.assertRaises(StopIteration, v.SwigPyIterator_incr, it, 3)
                self.assertRaises(StopIteration, v.SwigPyIterator_value, it)

    def test_open_iterators_also_keep_the_container(self):
        for k in KINDS:
            it = k.fn('begin')(k.new(A, B))
            gc.collect()
            self.assertEqual(read_all(k, it), k.values(A, B))


class ComparisonTest(TestCase):

    def test_comparable_iterators(self):
        for k in KINDS:
            p = k.new(A, B, C)
            self.assertIs(v.SwigPyIterator_equal(k.fn('iterator')(p), k.fn('iterator')(p)), True)
            self.assertIs(v.SwigPyIterator_equal(k.fn('begin')(p), k.fn('begin')(p)), True)
            self.assertIs(v.SwigPyIterator_equal(k.fn('begin')(p), k.fn('end')(p)), False)
            self.assertIs(v.SwigPyIterator___ne__(k.fn('begin')(p), k.fn('end')(p)), True)
            inserted = k.fn('insert')(p, k.fn('iterator')(p) + 1, k.make(C))
            self.assertEqual(v.SwigPyIterator_distance(k.fn('iterator')(p), inserted), 1)
            self.assertEqual(v.SwigPyIterator_distance(inserted, k.fn('iterator')(p)), -1)
            self.assertTrue(k.fn('iterator')(p) == k.fn('iterator')(p))

    def test_incomparable_iterators_raise_the_wrapped_invalid_argument(self):
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v, vialto
            p, q = vialto.Paths(1), vialto.Costs(1)
            for fn in (v.SwigPyIterator_equal, v.SwigPyIterator___eq__, v.SwigPyIterator___ne__,
                       v.SwigPyIterator___sub__, v.SwigPyIterator_distance):
                for a, b in ((p.begin(), p.iterator()), (p.begin(), p.rbegin()), (p.begin(), q.begin()),
                             (p.begin(), vialto.Paths(1).begin())):
                    try:
                        fn(a, b)
                    except RuntimeError as e:
                        value = e.args[0]
                        print(type(e).__name__, type(value).__name__, str(value).endswith('_p_std__invalid_argument'))
            '''))
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual([l for l in lines if l.startswith('RuntimeError')], ['RuntimeError SwigPyObject True'] * 20)
        leak = "swig/python detected a memory leak of type 'std::invalid_argument *', no destructor found."
        self.assertEqual(lines.count(leak), 20)

    def test_argument_refusals(self):
        p = PATHS.new(A)
        it = p.iterator()
        self.assertFails(NotImplementedError, overload_message('SwigPyIterator_incr', [
            'incr(swig::SwigPyIterator *,size_t)', 'incr(swig::SwigPyIterator *)']), v.SwigPyIterator_incr, it, -1)
        self.assertFails(NotImplementedError, overload_message('SwigPyIterator_decr', [
            'decr(swig::SwigPyIterator *,size_t)', 'decr(swig::SwigPyIterator *)']), v.SwigPyIterator_decr, it, 1, 2)
        self.assertFails(TypeError, arg_message('SwigPyIterator_advance', 2, 'ptrdiff_t'),
                         v.SwigPyIterator_advance, it, 1.0)
        self.assertFails(ValueError, null_message('SwigPyIterator_equal', 2, 'swig::SwigPyIterator const &'),
                         v.SwigPyIterator_equal, it, None)
        self.assertFails(ValueError, null_message('SwigPyIterator___sub__', 2, 'swig::SwigPyIterator const &'),
                         v.SwigPyIterator___sub__, it, None)
        self.assertFails(TypeError, arg_message('SwigPyIterator_value', 1, 'swig::SwigPyIterator const *'),
                         v.SwigPyIterator_value, p)
        self.assertIs(v.SwigPyIterator___sub__(it, 'x'), NotImplemented)
        self.assertIs(v.SwigPyIterator___sub__(it), NotImplemented)
        self.assertRaises(TypeError, lambda: it - 'x')
        self.assertRaises(TypeError, vialto.SwigPyIterator)


class ArithmeticTest(TestCase):

    def test_in_place_moves_transfer_ownership(self):
        for k in KINDS:
            p = k.new(A, B, C)
            it = k.fn('iterator')(p)
            j = it
            it += 1
            self.assertFalse(j.this.own())
            self.assertTrue(it.this.own())
            self.assertEqual((k.read(j.value()), k.read(it.value())), (k.read(k.make(B)),) * 2)
            it -= 1
            self.assertEqual(k.read(it.value()), k.read(k.make(A)))
            before = it
            self.assertRaises(StopIteration, v.SwigPyIterator___isub__, it, 1)
            self.assertTrue(before.this.own())  # a failed move leaves the ownership
            self.assertRaises(StopIteration, v.SwigPyIterator___iadd__, it, 9)
            self.assertTrue(it.this.own())

    def test_in_place_move_of_a_non_owning_alias_keeps_one_owner(self):
        it = PATHS.new(A, B, C).iterator()
        alias = v.SwigPyIterator_incr(it, 0)
        alias += 1
        self.assertEqual((alias.this.own(), it.this.own()), (False, True))
        self.assertEqual(PATHS.read(it.value()), PATHS.read(PATHS.make(B)))
        del alias
        self.assertEqual(PATHS.read(v.SwigPyIterator_next(it)), PATHS.read(PATHS.make(B)))

    def test_add_and_sub_make_moved_copies(self):
        for k in KINDS:
            p = k.new(A, B, C)
            it = k.fn('iterator')(p)
            later = it + 2
            self.assertEqual((k.read(it.value()), k.read(later.value())), (k.read(k.make(A)), k.read(k.make(C))))
            self.assertEqual(k.read((later - 1).value()), k.read(k.make(B)))
            self.assertEqual(later - it, 2)
            self.assertRaises(StopIteration, v.SwigPyIterator___add__, it, 4)
            self.assertRaises(StopIteration, v.SwigPyIterator___sub__, it, 1)
            copy = v.SwigPyIterator_copy(later)
            v.SwigPyIterator_incr(copy)
            self.assertEqual(k.read(later.value()), k.read(k.make(C)))

    def test_deleted_iterator_is_refused(self):
        it = PATHS.new(A).iterator()
        alias = v.SwigPyIterator_incr(it, 0)
        v.delete_SwigPyIterator(it)
        self.assertRaises(ValueError, v.SwigPyIterator_value, alias)
        self.assertRaises(ValueError, v.SwigPyIterator_value, it)


class ChangedContainerTest(TestCase):

    def test_array_positions_are_checked_against_the_current_size(self):
        for k in (PATHS, COSTS):
            p = k.new(A, B, C)
            it, end = k.fn('iterator')(p), k.fn('end')(p)
            v.SwigPyIterator_incr(it, 2)
            k.fn('clear')(p)
            self.assertRaises(StopIteration, v.SwigPyIterator_value, it)
            self.assertRaises(StopIteration, v.SwigPyIterator_value, end)
            k.fn('append')(p, k.make(A))
            self.assertEqual(read_all(k, k.fn('iterator')(p)), k.values(A))

    def test_list_positions_die_with_every_change(self):
        for change in (lambda l: l.append(1), lambda l: l.pop(), lambda l: v.Nodes_clear(l),
                       lambda l: v.Nodes_reverse(l), lambda l: v.Nodes_swap(l, NODES.new(C)),
                       lambda l: v.Nodes___setslice__(l, 0, 1, l)):
            l = NODES.new(A, B)
            it, end = l.iterator(), l.end()
            change(l)
            for i in (it, end):
                for fn in (v.SwigPyIterator_value, v.SwigPyIterator_next, v.SwigPyIterator_decr):
                    self.assertFails(RuntimeError, STALE, fn, i)
            self.assertFails(RuntimeError, STALE, v.SwigPyIterator_equal, it, it)
            self.assertEqual(read_all(NODES, l.iterator()), NODES.contents(l))

    def test_positions_into_a_path_member_die_with_the_path(self):
        p = vialto.Path(nodes=[1, 2, 3], cost=[1.0])
        nodes, cost = p.nodes.iterator(), p.cost.begin()
        p.nodes = [4]
        self.assertFails(RuntimeError, STALE, v.SwigPyIterator_value, nodes)
        self.assertEqual(cost.value(), 1.0)
        paths = PATHS.new(A, B)
        it = paths[0].nodes.iterator()
        paths.pop()
        self.assertFails(RuntimeError, STALE, v.SwigPyIterator_value, it)
        q = vialto.Path(cost=[2.0])
        it = q.cost.iterator()
        v.delete_Path(q)
        self.assertFails(RuntimeError, STALE, v.SwigPyIterator_value, it)


if __name__ == '__main__':
    unittest.main()
