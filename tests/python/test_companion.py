"""The companion classes of vialto.network: construction, properties, methods, reprs and exceptions."""
import gc
import inspect
import pydoc
import textwrap
import unittest

import _vialto
import vialto
from vialto import Graph, Edge, Duration, Node, No_traffic

import vialto.cli
import vialto.plot
import vialto.report
import vialto.streams
from vialto._builtin_doc import documented

from helpers import TestCase, null_message, overload_message, run_python


class CompanionTest(TestCase):

    def test_protocols_reached_by_each_interpreter_s_own_names(self):
        # Python 2 asks __nonzero__ and next, Python 3 __bool__ and __next__; both pass slices to
        # __getitem__ and friends (Python 3 has no __getslice__).
        nodes = vialto.Nodes([4, 5, 6])
        costs = vialto.Costs([1.5, 2.5])

        def assign(seq, key, value):
            seq[key] = value
            return list(seq)

        def delete(seq, key):
            del seq[key]
            return list(seq)
        cases = (
            (lambda: bool(vialto.Paths()), False),
            (lambda: bool(costs), True),
            (lambda: next(iter(nodes)), 4),
            (lambda: [x for x in costs], [1.5, 2.5]),
            (lambda: list(nodes[1:]), [5, 6]),
            (lambda: list(costs[-1:]), [2.5]),
            (lambda: assign(vialto.Costs([1.0, 2.0, 3.0]), slice(0, 2), vialto.Costs([9.0])), [9.0, 3.0]),
            (lambda: delete(vialto.Nodes([1, 2, 3]), slice(1, None)), [1]),
        )
        for k, (operation, expected) in enumerate(cases):
            self.assertEqual(operation(), expected, k)
        it = iter(vialto.Nodes([7]))
        self.assertEqual(next(it), 7)
        self.assertRaises(StopIteration, next, it)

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
            print('end')
            '''))
        self.assertEqual((status, out), (0, 'end\n'), err)


# A graph file is saved, then loaded and searched inside the block; what the script prints around and
# inside the block shows where each line went.
QUIET_SCRIPT = '''
import os, sys, tempfile, vialto
path = os.path.join(tempfile.mkdtemp(), 'g.graph')
g = vialto.Graph(2)
g.add_edge(0, 1, vialto.Edge(duration=vialto.Duration(60)))
g.save(path)
def search():
    vialto.martins(0, 1, vialto.Graph(path), 0, 0)
print('before')
%s
print('after')
'''
LIBRARY_LINES = ['Loading graph from file ', '   2 nodes', '   1 edges', 'Running martins from 0 to 1.']
# Thread a enters its block, then b enters its own; a leaves, b searches and leaves.
THREADS = '''import threading
a_in, b_in, a_out = threading.Event(), threading.Event(), threading.Event()
def a():
    with %s:
        a_in.set()
        b_in.wait()
    a_out.set()
def b():
    a_in.wait()
    with %s:
        b_in.set()
        a_out.wait()
        search()
threads = [threading.Thread(target=a), threading.Thread(target=b)]
for t in threads:
    t.start()
for t in threads:
    t.join()'''


class QuietTest(TestCase):
    """vialto.quiet() moves the library's lines off file descriptor 1 for the calls inside it."""

    def test_where_the_library_lines_go(self):
        cases = [
            ('with vialto.quiet():\n    search()', ['before', 'after'], []),
            ('with vialto.quiet(sys.stderr):\n    search()', ['before', 'after'], LIBRARY_LINES),
            ('with vialto.quiet(2):\n    search()', ['before', 'after'], LIBRARY_LINES),
            ('with vialto.quiet():\n    search()\n    print("inside")', ['before', 'after'], []),
            ('with vialto.quiet():\n    with vialto.quiet(sys.stderr):\n        search()\n    search()',
             ['before', 'after'], LIBRARY_LINES),
            ('try:\n    with vialto.quiet():\n        search()\n        raise KeyError(1)\n'
             'except KeyError:\n    print("raised")\nsearch()', ['before', 'raised'] + LIBRARY_LINES + ['after'], []),
            ('search()', ['before'] + LIBRARY_LINES + ['after'], []),
            # Blocks of two threads that overlap without nesting: standard output came back to neither
            # once both had ended, and the rest of the process printed into /dev/null.
            (THREADS % ('vialto.quiet()', 'vialto.quiet()') + '\nsearch()', ['before'] + LIBRARY_LINES + ['after'], []),
            # While the second is open after the first has ended, the lines go where the second sends them.
            (THREADS % ('vialto.quiet()', 'vialto.quiet(sys.stderr)'), ['before', 'after'], LIBRARY_LINES),
        ]
        for body, out_lines, err_lines in cases:
            status, out, err = run_python(QUIET_SCRIPT % body)
            self.assertEqual(status, 0, err)
            for got, expected, stream in ((out, out_lines, 'stdout'), (err, err_lines, 'stderr')):
                lines = got.splitlines()
                self.assertEqual(len(lines), len(expected), (body, stream, lines))
                for line, start in zip(lines, expected):
                    self.assertTrue(line.startswith(start), (body, stream, lines))

    def test_exception_inside_is_not_swallowed(self):
        def fail():
            with vialto.quiet():
                raise ValueError('kept')
        self.assertFails(ValueError, 'kept', fail)


PACKAGE = (vialto, vialto.network, vialto.results, vialto.streams, vialto.report, vialto.plot, vialto.cli)
NOT_DOCUMENTED = frozenset(['__swig_destroy__', '__dict__', '__weakref__', '__module__', '__doc__', '__hash__',
                            '_new'])


def _public(name):
    return not name.startswith('_') or (name.startswith('__') and name.endswith('__'))


def _undocumented():
    """Every public class, function, method and property of the package without a docstring."""
    ours = set(m.__name__ for m in PACKAGE)
    found = set()
    for module in PACKAGE:
        for name, value in vars(module).items():
            if name.startswith('_') or not (inspect.isclass(value) or inspect.isroutine(value)):
                continue
            if getattr(value, '__module__', None) not in ours | set(['_vialto']):
                continue  # imported from elsewhere
            if not (value.__doc__ or '').strip():
                found.add(name)
            for k in (value.__mro__ if inspect.isclass(value) else ()):
                for attr, member in vars(k).items() if k.__module__ in ours else ():
                    if _public(attr) and attr not in NOT_DOCUMENTED and (
                            inspect.isroutine(member) or inspect.ismethod(member) or isinstance(member, property)):
                        if not (getattr(member, '__doc__', None) or '').strip():
                            found.add('%s.%s' % (name, attr))
    return sorted(found)


class DocumentationTest(TestCase):

    def test_everything_public_has_a_docstring(self):
        self.assertEqual(_undocumented(), [])

    def test_help_lists_classes_functions_and_constants(self):
        text = pydoc.plain(pydoc.render_doc(vialto))
        sections = dict((name, text.index(name + '\n')) for name in ('CLASSES', 'FUNCTIONS', 'DATA'))
        for name in ('Graph', 'Edge', 'Duration', 'Node', 'No_traffic', 'Path', 'Paths', 'Costs', 'Nodes',
                     'SwigPyIterator'):
            self.assertIn('\n    class %s(' % name, text[sections['CLASSES']:sections['FUNCTIONS']])
        for name in ('martins', 'relaxed_martins', 'quiet'):
            self.assertIn('\n    %s(' % name, text[sections['FUNCTIONS']:sections['DATA']])
        for name in ('dist', 'elevation', 'mode_change', 'cost', 'line_change', 'co2', 'Foot', 'Bike', 'Car',
                     'PublicTransport'):
            self.assertIn('\n    %s = %d\n' % (name, getattr(vialto, name)), text[sections['DATA']:])

    def test_searches_name_their_objective_codes(self):
        for search in (vialto.martins, vialto.relaxed_martins):
            for name in ('dist', 'elevation', 'mode_change', 'cost', 'line_change', 'co2'):
                self.assertIn('%s (%d)' % (name, getattr(vialto, name)), ' '.join(search.__doc__.split()))
        self.assertIn('day 30000', vialto.martins.__doc__)

    def test_documented_functions_are_the_module_functions(self):
        # The same C function under the same name: calls, results and messages are unchanged.
        self.assertEqual((vialto.martins.__name__, vialto.Graph.add_edge.__name__), ('martins', 'Graph_add_edge'))
        self.assertIsNot(vialto.martins, _vialto.martins)
        self.assertIsNone(_vialto.martins.__doc__)
        message = overload_message('relaxed_martins', [
            'relaxed_martins(int,int,Graph &,int,int,Objective,float)',
            'relaxed_martins(int,int,Graph &,int,int,Objective,float,Objective,float)',
            'relaxed_martins(int,int,Graph &,int,int,Objective,float,Objective,float,Objective,float)'])
        for search in (vialto.relaxed_martins, _vialto.relaxed_martins):
            self.assertFails(NotImplementedError, message, search, 0)
        g = Graph(2)
        g.add_edge(0, 1, Edge(duration=Duration(60)))
        self.assertEqual([list(p.cost) for p in vialto.martins(0, 1, g, 100, 0)], [[60.0]])
        self.assertFails(TypeError, "in method 'Graph_add_edge', argument 2 of type 'int'", g.add_edge, 0.5, 1,
                         Edge())
        def plain():
            pass
        for other in (plain, len.__call__, 5):
            self.assertIs(documented(other, 'text'), other)

    def test_documented_functions_keep_their_definitions_after_the_module_that_made_them(self):
        # At exit the interpreter clears modules in an order of its own, and Python 3 reads a built-in's
        # definition as it frees it: the definitions must outlive vialto._builtin_doc's names.
        status, out, err = run_python(textwrap.dedent("""
            import ctypes, gc, sys
            import vialto
            word = ctypes.sizeof(ctypes.c_void_p)
            functions = [vialto.martins, vialto.relaxed_martins, vialto.Graph.__dict__['add_edge'].__func__,
                         vialto.Duration.__dict__['append'].__func__]
            assert all(type(f) is type(len) for f in functions)
            def definition(f):
                at = ctypes.c_void_p.from_address(id(f) + 2 * word).value
                name = ctypes.c_char_p(ctypes.c_void_p.from_address(at).value).value
                doc = ctypes.c_char_p(ctypes.c_void_p.from_address(at + 3 * word).value).value
                return name, ctypes.c_int.from_address(at + 2 * word).value, doc
            before = [definition(f) for f in functions]
            module = sys.modules.pop('vialto._builtin_doc')
            del vialto._builtin_doc
            module.__dict__.clear()
            del module
            gc.collect()
            # Blocks of the sizes just freed, so that freed definitions and texts would be overwritten.
            junk = [b'\\xff' * n for n in range(1, 600) for _ in range(200)]
            print(before == [definition(f) for f in functions], len(before))
            """))
        self.assertEqual((status, out, err), (0, 'True 4\n', ''))


if __name__ == '__main__':
    unittest.main()
