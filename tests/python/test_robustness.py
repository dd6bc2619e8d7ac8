"""Faults the API fuzzer found, each pinned by the smallest call sequence that showed it."""
import os
import sys
import textwrap
import unittest

import _vialto as v
import vialto

from helpers import PY3, TestCase, run_python

STALE = 'the container of this iterator has been changed or deleted'


class StaleIteratorTest(TestCase):

    def test_copies_of_a_list_position_taken_before_a_change_are_refused(self):
        # A copy once took the list's new change stamp, so it walked freed list nodes.
        copies = [
            ('copy', lambda it: v.SwigPyIterator_value(v.SwigPyIterator_copy(it))),
            ('__add__', lambda it: v.SwigPyIterator___add__(it, 1)),
            ('__sub__', lambda it: v.SwigPyIterator___sub__(it, -1)),
        ]
        changes = [
            ('clear', lambda n: n.clear()),
            ('__delitem__', lambda n: n.__delitem__(0)),
            ('assign', lambda n: n.assign(2, 7)),
            ('pop_front', lambda n: n.pop_front()),
        ]
        for start in ('begin', 'rbegin', 'end', 'rend'):
            for change_name, change in changes:
                for copy_name, copy in copies:
                    nodes = vialto.Nodes([1, 2, 3])
                    it = getattr(nodes, start)()
                    change(nodes)
                    self.assertFails(RuntimeError, STALE, copy, it)
                    self.assertEqual(list(nodes), {'clear': [], '__delitem__': [2, 3], 'assign': [7, 7],
                                                   'pop_front': [2, 3]}[change_name],
                                     (start, change_name, copy_name))

    def test_copy_of_a_current_position_still_moves(self):
        nodes = vialto.Nodes([1, 2, 3])
        it = nodes.begin()
        moved = v.SwigPyIterator___add__(it, 2)
        self.assertEqual((v.SwigPyIterator_value(it), v.SwigPyIterator_value(moved)), (1, 3))
        nodes.append(4)  # any change makes both stale, the copy as much as the original
        self.assertFails(RuntimeError, STALE, v.SwigPyIterator_value, moved)
        self.assertFails(RuntimeError, STALE, v.SwigPyIterator_value, it)


class ObjectiveCodeTest(TestCase):

    def test_codes_outside_the_objectives_are_refused_by_every_form(self):
        # Such codes once made an invalid enum value in the binding (undefined behaviour).
        g = vialto.Graph(3)
        g.add_edge(0, 1, vialto.Edge(distance=1.0, duration=vialto.Duration(5)))
        forms = [
            lambda o: v.martins(0, 1, g, 100, 0, o),
            lambda o: v.martins(0, 1, g, 100, 0, vialto.dist, o),
            lambda o: v.martins(0, 1, g, 100, 0, vialto.co2, vialto.cost, o),
            lambda o: v.relaxed_martins(0, 1, g, 100, 0, o, 1.0),
            lambda o: v.relaxed_martins(0, 1, g, 100, 0, vialto.dist, 1.0, o, 2.0),
        ]
        for code in (6, 9, 255, 2 ** 31 - 1, -1, -2 ** 31):
            for k, form in enumerate(forms):
                with self.assertRaises(ValueError, msg=(code, k)):
                    form(code)
        self.assertEqual(len(v.martins(0, 1, g, 100, 0, vialto.dist)), 1)


class ThisChainTest(TestCase):

    def test_a_long_chain_is_released_without_exhausting_the_stack(self):
        # Each wrapper once released its next one recursively, so dropping a long chain crashed.
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v
            import vialto
            head = cur = v.new_Node()
            for i in range(400000):
                n = v.new_Node()
                cur.append(n)
                cur = n
            del n, cur
            try:
                repr(head)
            except RuntimeError as e:
                print(e)
            shared = head.next().next()
            del head
            print(shared.own(), shared.next().own())
            '''))
        self.assertEqual((status, out), (0, 'maximum recursion depth exceeded while getting the repr of an '
                                            'object\nTrue True\n'), err)


class HostileClassTest(TestCase):

    def test_built_in_destroy_gets_the_dying_wrapper_once(self):
        # A one-object built-in destroy once got the wrapper through an argument tuple, whose release
        # freed the wrapper again. Now one that keeps it revives it instead.
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v
            kept = []
            class Keeping(object):
                __swig_destroy__ = kept.append
            class Refusing(object):
                __swig_destroy__ = len
            v.Edge_swigregister(Keeping)
            e = v.new_Edge()
            address = int(e)
            del e
            print(len(kept), int(kept[0]) == address, kept[0].own())
            v.Edge_swigregister(Refusing)
            del kept[:]
            for i in range(1000):
                v.new_Edge()
            v.Edge_swigregister(Keeping)
            e = v.new_Edge()
            del e
            print(len(kept), v.Edge_cost_get(kept[0]))
            v.delete_Edge(kept[0])
            '''))
        self.assertEqual((status, out), (0, '1 True True\n1 0.0\n'), err)

    def test_registration_from_inside_maker_and_destroy(self):
        status, out, err = run_python(textwrap.dedent('''
            import _vialto as v
            class Plain(object):
                __swig_destroy__ = v.delete_Duration
            class Switching(object):
                def __new__(cls):
                    v.Duration_swigregister(Plain)
                    return object.__new__(cls)
                @staticmethod
                def __swig_destroy__(w):
                    v.Duration_swigregister(Plain)
                    v.delete_Duration(w)
            v.Duration_swigregister(Plain)
            e = v.new_Edge()
            v.Edge_duration_set(e, v.new_Duration(7.0))
            for i in range(100):
                v.Duration_swigregister(Switching)
                d = v.Edge_duration_get(e)
                assert type(d) is Switching
                v.Duration_swigregister(Switching)
                d = v.new_Duration(5.0)
                v.Duration_swigregister(Switching)
                del d
            print(v.Duration___call__(v.Edge_duration_get(e), 1.0, 0))
            v.delete_Edge(e)
            '''))
        self.assertEqual((status, out), (0, '8.0\n'), err)


class ReentrantConversionTest(TestCase):

    def test_an_argument_deleted_while_a_later_one_is_converted_is_refused(self):
        # Reading 'this' of an object without an instance dictionary runs its Python code, which once
        # could delete an argument converted before it, and the core then used freed storage.
        def deleting(victim, delete, this):
            class Evil(object):
                __slots__ = ()

                @property
                def this(self):
                    delete(victim)
                    return this
            return Evil()

        g, e = vialto.Graph(3), vialto.Edge(duration=vialto.Duration(4))
        self.assertFails(ValueError, "in method 'Graph_add_edge', argument 1 of type 'Graph *': the object "
                         "has been deleted", v.Graph_add_edge, g, 0, 1, deleting(g, v.delete_Graph, e.this))
        paths = vialto.Paths()
        path = vialto.Path(nodes=[2], cost=[2.0])
        self.assertFails(ValueError, "in method 'Paths_append', argument 1 of type 'std::vector< Path > *': the "
                         "object has been deleted", v.Paths_append, paths, deleting(paths, v.delete_Paths,
                                                                                    path.this))
        edge = vialto.Edge()
        self.assertFails(ValueError, "in method 'Edge_duration_set', argument 1 of type 'Edge *': the object "
                         "has been deleted", v.Edge_duration_set, edge,
                         deleting(edge, v.delete_Edge, vialto.Duration(3).this))

    def test_an_argument_dropped_while_a_later_one_is_converted_lives_to_the_end_of_the_call(self):
        class Holder(object):
            pass
        holder = Holder()
        holder.this = v.new_Graph(3)  # the only reference to the owning wrapper
        e = vialto.Edge(duration=vialto.Duration(4))

        class Dropping(object):
            __slots__ = ()

            @property
            def this(self):
                del holder.this
                return e.this
        self.assertIsNone(v.Graph_add_edge(holder, 0, 2, Dropping()))
        self.assertEqual(vars(holder), {})


def fuzzer():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, 'fuzz'))
    try:
        import api_fuzz
    finally:
        del sys.path[0]
    return api_fuzz


class Classic:
    pass


class FuzzerCatchTest(TestCase):

    def test_whatever_a_call_raises_is_its_answer(self):
        # A classic instance, which no `except Exception` catches, once stopped a run as if it were a crash.
        attempt = fuzzer().attempt

        def raising(value):
            raise value
        for value in (Classic(), StopIteration(), SystemExit(3), GeneratorExit(), ValueError('x')):
            result, raised = attempt(raising, value)
            self.assertIsNone(result)
            if PY3 and isinstance(value, Classic):
                # Python 3 raises only exceptions: raising anything else is itself a TypeError.
                self.assertIs(type(raised), TypeError)
            else:
                self.assertIs(raised, value)
        self.assertEqual(attempt(divmod, 7, 2), ((3, 1), None))
        self.assertRaises(KeyboardInterrupt, attempt, raising, KeyboardInterrupt())

    def test_a_call_that_fails_without_an_exception_is_still_a_fault(self):
        unset_error = fuzzer().unset_error
        self.assertTrue(unset_error(SystemError('error return without exception set')))
        self.assertFalse(unset_error(SystemError('Expected a SwigPyObject')))
        self.assertFalse(unset_error(Classic()))


if __name__ == '__main__':
    unittest.main()
