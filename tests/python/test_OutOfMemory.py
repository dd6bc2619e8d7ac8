"""Requests the machine cannot serve: MemoryError, nothing changed, and the objects stay usable.

The name carries OutOfMemory so that the sanitizer suite leaves it out: ASan aborts instead of throwing."""
import textwrap
import unittest

from helpers import TestCase, arg_message, run_python

# Each case runs in a child whose address space is bounded, so the refusal comes at once.
SCRIPT = textwrap.dedent('''
    import os, resource, tempfile
    import _vialto as v
    import vialto
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    path = tempfile.mktemp()

    def image(g):
        v.Graph_save(g, path)
        with open(path, 'rb') as f:
            return f.read()

    def graph():
        g = vialto.Graph(3)
        g.add_edge(0, 1, vialto.Edge(distance=2.0, duration=vialto.Duration(5)))
        g.public_transport_edge(1, 2, 10.0, 20.0, '1')
        return g

    cases = [
        ('new_Graph', lambda g: v.new_Graph(2 ** 31 - 1)),
        ('add_edge target', lambda g: g.add_edge(0, 2 ** 31 - 1, vialto.Edge())),
        ('add_edge source', lambda g: g.add_edge(2 ** 31 - 2, 1, vialto.Edge())),
        ('public_transport_edge', lambda g: g.public_transport_edge(2 ** 31 - 1, 0, 1.0, 2.0, '1')),
    ]
    for name, call in cases:
        g = graph()
        before = image(g)
        try:
            call(g)
            print(name, 'no error')
        except MemoryError:
            unchanged = image(g) == before
            g.add_edge(2, 0, vialto.Edge(duration=vialto.Duration(1)))
            print(name, unchanged, g.dijkstra(2, 1))
    os.remove(path)
    ''')


class OutOfMemoryTest(TestCase):

    def test_refused_allocation_is_memory_error_and_changes_nothing(self):
        status, out, err = run_python(SCRIPT)
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines(), ['new_Graph True True', 'add_edge target True True',
                                            'add_edge source True True', 'public_transport_edge True True'])

    def test_text_copy_out_of_memory_is_memory_error(self):
        status, out, err = run_python(textwrap.dedent('''
            import resource, _vialto as v
            d = v.new_Duration()
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
            s = 'x' * (600 << 20)  # fits once, not twice
            try:
                v.Duration_append(d, 1.0, 2.0, s)
            except MemoryError as x:
                print(x)
            v.delete_Duration(d)
            '''))
        self.assertEqual((status, out), (0, arg_message('Duration_append', 4, 'std::string const &') + '\n'), err)


if __name__ == '__main__':
    unittest.main()
