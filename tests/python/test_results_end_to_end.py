"""A small multimodal network searched with martins and relaxed_martins, read through the companion layer."""
import textwrap
import unittest

from helpers import TestCase, run_python

SCRIPT = textwrap.dedent('''
    import vialto
    from vialto import Graph, Edge, Duration, martins, relaxed_martins

    # 0 home, 1 and 2 bus stops, 3 office. Walking to the bus, the bus at 30300, walking on; or the car.
    g = Graph(4)
    g.add_edge(0, 1, Edge(distance=300.0, duration=Duration(240)))
    g.public_transport_edge(1, 2, 30300.0, 30600.0, '1')
    g.public_transport_edge(1, 2, 31300.0, 31600.0, '1')
    g.add_edge(2, 3, Edge(distance=400.0, duration=Duration(180)))
    g.add_edge(0, 3, Edge(distance=1200.0, duration=Duration(1500)))
    g.add_edge(0, 3, Edge(distance=3000.0, co2=900.0, duration=Duration(600)))

    for label, routes in (('martins', martins(0, 3, g, 30000, 0, vialto.dist, vialto.co2)),
                          ('generous', relaxed_martins(0, 3, g, 30000, 0, vialto.co2, 1.0)),
                          ('strict', relaxed_martins(0, 3, g, 30000, 0, vialto.co2, 0.01))):
        for p in sorted(routes, key=lambda p: list(p.cost)):
            print(label, list(p.nodes), list(p.cost), len(p), p)
''')


class EndToEndSearchTest(TestCase):

    def test_routes_through_the_companion_layer(self):
        status, out, err = run_python(SCRIPT)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual([l for l in lines if l.startswith('Running')],
                         ['Running martins from 0 to 3. Total nodes: 4, total edges: 5'] * 3)
        car = '[0, 3] [600.0, 3000.0, 900.0] 2 Path(nodes=[0, 3], cost=[600.0, 3000.0, 900.0])'
        bus = '[0, 1, 2, 3] [780.0, 700.0, 0.0] 4 Path(nodes=[0, 1, 2, 3], cost=[780.0, 700.0, 0.0])'
        found = [l for l in lines if not l.startswith('Running')]
        self.assertEqual(found[:2], ['martins ' + car, 'martins ' + bus])
        # The bus is 180 later and saves 900 of co2: 0.2 per unit, within 1.0 and beyond 0.01.
        self.assertEqual(found[2:], [
            'generous [0, 3] [600.0, 900.0] 2 Path(nodes=[0, 3], cost=[600.0, 900.0])',
            'generous [0, 1, 2, 3] [780.0, 0.0] 4 Path(nodes=[0, 1, 2, 3], cost=[780.0, 0.0])',
            'strict [0, 3] [600.0, 900.0] 2 Path(nodes=[0, 3], cost=[600.0, 900.0])'])


if __name__ == '__main__':
    unittest.main()
