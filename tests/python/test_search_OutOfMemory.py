"""Searches that would run until memory is gone: refused with ValueError, or ended with MemoryError.

Each case runs in a child with an address-space limit and a processor-time limit, so that a search
that does not stop ends the child instead of the machine. The name carries OutOfMemory so that the
sanitizer suite leaves it out: ASan cannot work under an address-space limit."""
import textwrap
import unittest

from helpers import TestCase, run_python

LIMITS = textwrap.dedent('''
    import resource

    def limit_memory(extra):
        with open('/proc/self/statm') as f:
            size = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + extra, size + extra))

    resource.setrlimit(resource.RLIMIT_CPU, (120, 120))
    ''')

REFUSALS = LIMITS + textwrap.dedent('''
    import _vialto as v
    import vialto

    def cycle():
        """0 -> 1 -> 0: every lap is one second slower and one unit of distance shorter."""
        g = vialto.Graph(3)
        g.add_edge(0, 1, vialto.Edge(distance=-1.0, co2=1.0, duration=vialto.Duration(1)))
        g.add_edge(1, 0, vialto.Edge(distance=0.0, co2=1.0, duration=vialto.Duration(1)))
        g.add_edge(1, 2, vialto.Edge(duration=vialto.Duration(1)))
        return g

    big = 1e30  # a limit no saving reaches: the relaxed search keeps what martins keeps
    d, c, e = vialto.dist, vialto.co2, vialto.elevation
    calls = [
        ('martins 1', lambda g: v.martins(0, -1, g, 0, 0, d)),
        ('martins 2', lambda g: v.martins(0, 2, g, 0, 0, c, d)),
        ('martins 3', lambda g: v.martins(0, -1, g, 0, 0, e, c, d)),
        ('relaxed 1', lambda g: v.relaxed_martins(0, 2, g, 0, 0, d, big)),
        ('relaxed 2', lambda g: v.relaxed_martins(0, -1, g, 0, 0, d, big, c, big)),
        ('relaxed 3', lambda g: v.relaxed_martins(0, 2, g, 0, 0, e, 5.0, c, 5.0, d, 5.0)),
    ]
    limit_memory(1 << 30)
    for name, call in calls:
        g = cycle()
        try:
            call(g)
            print(name + ' no error')
        except ValueError as error:
            text = str(error)
            print('%s ValueError %s %s' % (name, 'lowers dist' in text, '1 -> 0 -> 1' in text))
    # Searches that end answer as before: the target's label covers every way back.
    print('ends %d %d' % (len(v.martins(0, 1, cycle(), 0, 0, d)),
                          len(v.relaxed_martins(0, 1, cycle(), 0, 0, d, 0.0))))
    ''')

GUARD = LIMITS + textwrap.dedent('''
    import random
    import _vialto as v
    import vialto

    # A grid whose roads trade time against co2, cost and climbs: millions of labels.
    side = 100
    g = vialto.Graph(side * side)
    rng = random.Random(42)
    for y in range(side):
        for x in range(side):
            u = y * side + x
            for w in ([u + 1] if x + 1 < side else []) + ([u + side] if y + 1 < side else []):
                length = 1 + int(rng.random() * 3)
                if rng.random() < 0.25:
                    fields = dict(co2=3.0 * length, cost=float(length), elevation=float(rng.random() < 0.25),
                                  duration=vialto.Duration(2 * length))
                else:
                    fields = dict(co2=float(length), duration=vialto.Duration(4 * length))
                g.add_edge(u, w, vialto.Edge(**fields))
                g.add_edge(w, u, vialto.Edge(**fields))
    before = v.martins(0, 5, g, 0, 0, vialto.co2)
    limit_memory(200 << 20)
    try:
        v.martins(0, side * side - 1, g, 0, 0, vialto.co2, vialto.cost, vialto.elevation)
        print('no error')
    except MemoryError:
        after = v.martins(0, 5, g, 0, 0, vialto.co2)
        print('MemoryError %s' % ([list(p.nodes) for p in after] == [list(p.nodes) for p in before]))
    ''')


def answers(out):
    """The lines the script printed, without the searches' progress lines."""
    return [line for line in out.splitlines() if not line.startswith('Running martins')]


class RunawaySearchTest(TestCase):

    def test_cycle_that_lowers_an_objective_for_ever_is_a_value_error(self):
        status, out, err = run_python(REFUSALS)
        self.assertEqual(status, 0, err)
        names = ['martins 1', 'martins 2', 'martins 3', 'relaxed 1', 'relaxed 2', 'relaxed 3']
        self.assertEqual(answers(out), [name + ' ValueError True True' for name in names] + ['ends 1 1'])

    def test_memory_guard_ends_the_search_with_memory_error(self):
        status, out, err = run_python(GUARD)
        self.assertEqual(status, 0, err)
        self.assertEqual(answers(out), ['MemoryError True'])


if __name__ == '__main__':
    unittest.main()
