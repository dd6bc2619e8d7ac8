"""Seeded random calls of every function of vialto._engine with arguments of every kind: each call
returns or raises one of the refusals (TypeError, ValueError, IndexError, OverflowError); the
sanitized suite runs the same calls under AddressSanitizer."""
import random
import unittest

import _vialto
import vialto
from vialto import _engine

from engine_model import Network
from helpers import TestCase

REFUSALS = (TypeError, ValueError, IndexError, OverflowError)
# The kind of each argument of each function; a call takes mostly values of the kind, else anything.
SHAPES = {'node_count': 'G', 'edge_count': 'G', 'out_edges': 'GN', 'duration_state': 'D',
          'earliest_arrivals': 'GLTDM', 'earliest_route': 'GNNTD', 'travel_time_matrix': 'GLLTDH',
          'martins_all': 'NGTDO', 'itinerary': 'GPTDO'}


def kinds(graph):
    """Values of each argument kind, the awkward ones among them."""
    dead = vialto.Graph(3)
    _vialto.delete_Graph(dead)
    odd = vialto.Path()
    odd.nodes = vialto.Nodes([0, 1, 99])
    odd.cost = vialto.Costs([1.0])
    return {
        'G': [graph, graph, graph, dead, vialto.Graph(0)],
        'N': [0, 1, 2, 5, 6, -1, 2 ** 31],
        'L': [[0], [0, 1, 2], (3, 4), [], [0, 9], [2 ** 40], range(6)],
        'T': [0, 10, 30000.5, -5, float('nan'), 1e39],
        'D': [0, 1, 2, 127, 128, -1],
        'M': [None, 0, 15, -1, float('nan')],
        'H': [None, 1, 2, 4, 0],
        'O': [[], [0], [5, 0], [0, 1, 2], [7], [0, 1, 2, 3]],
        'P': [vialto.earliest_route(graph, 0, 0, 0, 0), vialto.earliest_route(graph, 0, 1, 0, 0), odd, None],
    }


def anything():
    return [None, True, 0.5, 'text', object(), [None], ['x'], vialto.Edge(), vialto.Duration(4), 2 ** 70]


class EngineFuzzTest(TestCase):

    def test_random_calls_return_or_refuse(self):
        net = Network(4, nodes=6, edges=20)
        values, other = kinds(net.graph), anything()
        rng = random.Random(20250)
        names = sorted(n for n in dir(_engine) if not n.startswith('_'))
        self.assertEqual(names, sorted(SHAPES))
        returned = set()
        with vialto.quiet():  # martins_all's progress lines
            self.calls(rng, names, values, other, returned)
        self.assertEqual(sorted(returned), names)  # every function also got through to a result

    def calls(self, rng, names, values, other, returned):
        for call in range(6000):
            name = rng.choice(names)
            shape = SHAPES[name] if rng.random() < 0.95 else SHAPES[name][:rng.randrange(len(SHAPES[name]) + 2)] + 'N'
            args = [rng.choice(values[k] if rng.random() < 0.85 else other) for k in shape]
            try:
                getattr(_engine, name)(*args)
                returned.add(name)
            except REFUSALS:
                pass
            except Exception as e:
                self.fail('%s%r raised %s: %s' % (name, tuple(args), type(e).__name__, e))


if __name__ == '__main__':
    unittest.main()
