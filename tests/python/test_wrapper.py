"""The SwigPyObject wrapper: its operations, the "this" lookup, ownership, class records, the shared registry."""
import binascii
import struct
import textwrap
import unittest
import weakref

import _vialto as v

from helpers import PY3, TestCase, arg_message, per_python, printed, run_python

LEAK = "swig/python detected a memory leak of type '%s', no destructor found.\n"


class WrapperOperationsTest(TestCase):

    def setUp(self):
        self.edge = v.new_Edge()

    def tearDown(self):
        v.delete_Edge(self.edge)

    def test_address_forms(self):
        w = self.edge
        address = int(w)
        self.assertEqual(str(w), '_' + binascii.hexlify(struct.pack('<Q', address)).decode('ascii') + '_p_Edge')
        self.assertEqual(repr(w), "<Swig Object of type 'Edge *' at 0x%x>" % id(w))
        # Python 3 has no long(), reaches hex() and oct() through __index__ (with their prefixes) and
        # prints str(); the address is the same in every form.
        forms = ((lambda: (int if PY3 else long)(w), address),  # noqa: F821 (long: Python 2 only)
                 (lambda: hex(w), per_python('%x', '0x%x') % address),
                 (lambda: oct(w), per_python('%o', '0o%o') % address),
                 (lambda: printed(w), per_python(repr(w), str(w))))
        for form, expected in forms:
            self.assertEqual(form(), expected)

    def test_display_name_is_last_name_of_descriptor(self):
        g = v.new_Graph(1)
        self.assertTrue(repr(v.Graph_g_get(g)).startswith(
            "<Swig Object of type 'boost::adjacency_list< boost::listS,boost::vecS,boost::directedS,Node,Edge > *'"))
        self.assertTrue(str(v.Graph_g_get(g)).endswith(
            '_p_boost__adjacency_listT_boost__listS_boost__vecS_boost__directedS_Node_Edge_t'))
        v.delete_Graph(g)

    def test_comparison_and_hashing(self):
        a = v.Edge_duration_get(self.edge)
        b = v.Edge_duration_get(self.edge)
        other = v.new_Duration()
        self.assertIsNot(a, b)
        self.assertTrue(a == b)
        self.assertFalse(a != b)
        self.assertTrue(a != other)
        self.assertFalse(a == other)
        self.assertFalse(a == 5)
        # Ordered by address: the three-way comparison on Python 2, the rich one on Python 3.
        self.assertEqual((a < other, a > other, a <= b, a >= b), (int(a) < int(other), int(a) > int(other), True, True))
        self.assertEqual(sorted([other, a], key=None)[0] is a, int(a) < int(other))
        self.assertRaises(TypeError, hash, a)
        self.assertRaises(TypeError, lambda: {a: 1})
        v.delete_Duration(other)

    def test_ownership_flags(self):
        w = v.new_Node()
        self.assertIs(w.own(), True)
        self.assertIsNone(w.disown())
        self.assertIs(w.own(), False)
        self.assertIsNone(w.acquire())
        self.assertIs(w.own(0), True)
        self.assertIs(w.own(), False)
        self.assertIs(w.own('yes'), False)
        self.assertIs(w.own(), True)
        self.assertRaises(TypeError, w.own, 1, 2)
        self.assertIs(v.Edge_duration_get(self.edge).own(), False)  # views never own
        v.delete_Node(w)
        self.assertIs(w.own(), False)  # delete takes ownership over

    def test_next_chain(self):
        w = v.new_Node()
        self.assertIsNone(w.next())
        before = repr(w)
        self.assertIsNone(w.append(self.edge))
        self.assertIs(w.next(), self.edge)
        self.assertEqual(repr(w), before + repr(self.edge))
        # The chain is searched: the Node wrapper carries an Edge further down.
        v.Edge_co2_set(w, 2.0)
        self.assertEqual(v.Edge_co2_get(self.edge), 2.0)
        self.assertFails(SystemError, None, w.append, 1)
        self.assertIs(w.next(), self.edge)
        self.assertRaises(ValueError, self.edge.append, w)  # a circle would never end
        v.delete_Node(w)

    def test_type_surface(self):
        t = type(self.edge)
        self.assertEqual(t.__name__, 'SwigPyObject')
        self.assertEqual(t.__doc__, 'Swig object carries a C/C++ instance pointer')
        docs = {'disown': 'releases ownership of the pointer', 'acquire': 'aquires ownership of the pointer',
                'own': 'returns/sets ownership of the pointer', 'append': "appends another 'this' object",
                'next': "returns the next 'this' object", '__repr__': 'returns object representation'}
        for name, doc in docs.items():
            self.assertEqual(getattr(t, name).__doc__, doc)
        self.assertRaises(AttributeError, setattr, self.edge, 'foo', 1)
        self.assertFalse(hasattr(self.edge, '__dict__'))

    def test_instance_method_maker_has_no_function(self):
        self.assertRaises(SystemError, v.SWIG_PyInstanceMethod_New, len)


class New(object):
    pass


class Classic:
    pass


class Slotted(object):
    __slots__ = ('this',)


class ThisLookupTest(TestCase):

    def setUp(self):
        self.edge = v.new_Edge()
        v.Edge_cost_set(self.edge, 4.0)

    def tearDown(self):
        v.delete_Edge(self.edge)

    def cost_of(self, obj):
        return v.Edge_cost_get(obj)

    def test_objects_that_carry_the_wrapper(self):
        new, classic, slotted = New(), Classic(), Slotted()
        new.this = self.edge
        classic.this = self.edge
        slotted.this = self.edge
        outer = New()
        outer.this = new  # found again through the inner object
        edge = self.edge

        class Computed(object):  # no instance dictionary: the attribute is read
            __slots__ = ()
            this = property(lambda s: edge)
        objects = (new, classic, slotted, outer, weakref.proxy(new), Computed())
        self.assertEqual([self.cost_of(o) for o in objects], [4.0] * len(objects))

    def test_class_attribute_counts_only_for_classic_instances(self):
        class NewWithClassThis(object):
            this = self.edge

        class ClassicWithClassThis:  # a new-style class on Python 3: refused as the one above
            this = self.edge
        message = arg_message('Edge_cost_get', 1, 'Edge *')
        if PY3:
            self.assertFails(TypeError, message, self.cost_of, ClassicWithClassThis())
        else:
            self.assertEqual(self.cost_of(ClassicWithClassThis()), 4.0)
        self.assertFails(TypeError, message, self.cost_of, NewWithClassThis())

        class NewWithProperty(object):
            this = property(lambda s: self.edge)
        self.assertFails(TypeError, message, self.cost_of, NewWithProperty())

    def test_objects_without_a_wrapper(self):
        message = arg_message('Edge_cost_get', 1, 'Edge *')
        self_loop = Classic()
        self_loop.this = self_loop
        dead = New()
        proxy = weakref.proxy(dead)
        del dead
        for obj in (New(), Classic(), Slotted(), 3, 'text', self_loop, proxy):
            self.assertFails(TypeError, message, self.cost_of, obj)


class SubprocessTest(TestCase):

    def run_ok(self, code):
        status, out, err = run_python(textwrap.dedent(code))
        self.assertEqual(status, 0, err)
        return out

    def test_leak_message_and_core_object_kept(self):
        out = self.run_ok('''
            import sys, _vialto as v, _vialto_peer as peer
            e = v.new_Edge()
            v.Edge_distance_set(e, 7.0)
            alias = peer.wrap(int(e), '_p_Edge', 2)
            del e
            sys.stdout.write('after\\n')
            sys.stdout.write('%r\\n' % v.Edge_distance_get(alias))
            ''')
        self.assertEqual(out, LEAK % 'Edge *' + 'after\n7.0\n')

    def test_registered_destroy_replaces_leak(self):
        out = self.run_ok('''
            import _vialto as v
            class Node(object):
                __swig_destroy__ = v.delete_Node
            v.Node_swigregister(Node)
            n = v.new_Node()
            del n
            class Bare(object):
                pass
            v.Node_swigregister(Bare)  # a later registration replaces the first, and has no destroy
            n = v.new_Node()
            del n
            ''')
        self.assertEqual(out, LEAK % 'Node *')

    def test_a_cycle_left_at_exit_prints_no_leak_message(self):
        # Python 3 collects such a cycle after the registry is released, Python 2 never: neither
        # destroys the object, and neither may report it as a leak.
        out = self.run_ok('''
            import vialto
            class Holder(object):
                pass
            h = Holder()
            h.graph = vialto.Graph(2)
            h.me = h
            ''')
        self.assertEqual(out, '')

    def test_results_become_instances_of_registered_classes(self):
        out = self.run_ok('''
            import _vialto as v
            class Duration(object):
                def __init__(self):
                    raise AssertionError('made raw: no initialiser runs')
            class ClassicDuration:
                def __init__(self):
                    raise AssertionError('made raw: no initialiser runs')
            e = v.new_Edge()
            print(type(v.Edge_duration_get(e)).__name__)
            v.Duration_swigregister(Duration)
            d = v.Edge_duration_get(e)
            made = v.new_Duration()  # constructors stay bare
            print(type(d).__name__, d.__dict__['this'].own(), type(made).__name__)
            v.delete_Duration(made)
            v.Duration_swigregister(ClassicDuration)
            d = v.Edge_duration_get(e)
            print(d.__class__.__name__, type(d.__dict__['this']).__name__)
            v.delete_Edge(e)
            ''')
        self.assertEqual(out, 'SwigPyObject\nDuration False SwigPyObject\nClassicDuration SwigPyObject\n')

    def test_later_registration_keeps_the_element_type_record(self):
        # The Paths element type got its record from the first Path registration; later ones reach only
        # "_p_Path", and the element type's record stays usable (instances, destroy) to the end.
        out = self.run_ok('''
            import _vialto as v, vialto
            class P2(vialto.Path):
                pass
            class P3(vialto.Path):
                pass
            paths = vialto.Paths([vialto.Path(nodes=[1], cost=[2.0]), vialto.Path(nodes=[3], cost=[4.0])])
            for later in (P2, P3):
                v.Path_swigregister(later)
                element, front, owned = paths[0], v.Paths_front(paths), v.Paths_pop(paths)
                print('%s %s %s %s' % (type(element).__name__, type(front).__name__, type(owned).__name__,
                                       list(owned.nodes)))
                paths.append(owned)
            del element, front, owned, paths
            print('done')
            ''')
        self.assertEqual(out.splitlines(), ['Path Path P2 [3]', 'Path Path P3 [3]', 'done'])

    def test_registry_shared_between_modules(self):
        out = self.run_ok('''
            import sys
            print('swig_runtime_data4' in sys.modules)
            import _vialto as v
            pointer = sys.modules['swig_runtime_data4'].type_pointer
            print(type(pointer).__name__)
            import _vialto_peer as peer
            print(sys.modules['swig_runtime_data4'].type_pointer is pointer)
            # Types only _vialto declares are found from the peer, by mangled or by any name.
            print(peer.descriptor('Graph_t *')[0])
            print(peer.descriptor('std::vector<Path>*')[0], peer.descriptor('Path *')[0])
            print(peer.descriptor('_p_Peer')[0], peer.descriptor('no such type'))
            # A wrapper made by the peer, of another Python type named SwigPyObject, is accepted.
            e = v.new_Edge()
            w = peer.wrap(int(e), '_p_Edge', 2)
            print(type(w) is not type(e), type(w).__name__, w == e)
            v.Edge_co2_set(w, 3.0)
            print(v.Edge_co2_get(e))
            # The peer registers a class on the shared Duration and Path descriptors.
            class K(object):
                pass
            peer.register('_p_Duration', K)
            print(type(v.Edge_duration_get(e)).__name__)
            peer.register('_p_Path', K)
            value = peer.wrap(int(e), '_p_std__vectorT_Path_std__allocatorT_Path_t_t__value_type', 0)
            print(type(value).__name__, peer.address(value, '_p_Path') == int(e))
            try:
                peer.address(e, '_p_Path')
            except TypeError as x:
                print(x)
            v.delete_Edge(e)
            ''')
        self.assertEqual(out.splitlines(), [
            'False', per_python('PyCObject', 'PyCapsule'), 'True',
            '_p_boost__adjacency_listT_boost__listS_boost__vecS_boost__directedS_Node_Edge_t',
            '_p_std__vectorT_Path_std__allocatorT_Path_t_t _p_Path',
            '_p_Peer None',
            'True SwigPyObject True',
            '3.0',
            'K',
            'K True',
            "in method 'address', argument 1 of type 'Path *'"])

    def test_peer_first_then_vialto_shares_descriptors(self):
        out = self.run_ok('''
            import _vialto_peer as peer, _vialto as v
            class Edge(object):
                __swig_destroy__ = v.delete_Edge
            peer.register('_p_Edge', Edge)  # on the peer's descriptor, which _vialto joined
            e = v.new_Edge()
            del e
            print('done')
            ''')
        self.assertEqual(out, 'done\n')


if __name__ == '__main__':
    unittest.main()
