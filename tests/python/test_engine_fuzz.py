"""Seeded random calls of every function of vialto._engine with arguments of every kind: each call
returns or raises one of the refusals (TypeError, ValueError, IndexError, OverflowError); the
sanitized suite runs the same calls under AddressSanitizer."""
import array
import random
import unittest

import _vialto
import vialto
from vialto import _engine

from engine_model import Network
from helpers import TestCase
from test_osm_pbf import HAND_BLOCKS

REFUSALS = (TypeError, ValueError, IndexError, OverflowError)
# The kind of each argument of each function; a call takes mostly values of the kind, else anything.
SHAPES = {'node_count': 'G', 'edge_count': 'G', 'out_edges': 'GN', 'duration_state': 'D',
          'earliest_arrivals': 'GLTDM', 'earliest_route': 'GNNTD', 'travel_time_matrix': 'GLLTDH',
          'travel_time_percentiles': 'GLLTUWDXH', 'arrival_profile': 'GNNTUD', 'accessibility': 'GLLTUWDJZXH',
          'martins_all': 'NGTDO', 'itinerary': 'GPTDO', 'read_stop_times': 'RIIC',
          'lay_out_timetable': 'SQBFAN', 'add_chain_edges': 'EVKY', 'osm_primitive_block': 'bckpq', 'osm_sorted_ids': 'ic',
          'street_graph': 'enwfhzycx', 'sample_grid': 'gtlvaoou'}


class Chunks(object):
    """read() of a file in these parts; b'' at the end, then the parts again."""

    def __init__(self, *parts):
        self.parts, self.next = parts, 0

    def __call__(self):
        if self.next == len(self.parts):
            self.next = 0
            return b''
        self.next += 1
        return self.parts[self.next - 1]


def ints(*values):
    return array.array('i', values)


def timetable_kinds():
    """Values of the bulk timetable calls' arguments: columns of a two-stop trip, and broken ones."""
    rows = (ints(0, 0), ints(1, 2), ints(100, 200), ints(100, 200), ints(0, 1))
    layout = _engine.lay_out_timetable(rows, (ints(0), ints(0)), b'\xff' * 32, (ints(), ints(), ints(), ints()),
                                       ints(3), 2)
    chains = tuple(layout[k] for k in ('chain_node', 'chain_stop_begin', 'chain_run_begin', 'chain_arrive',
                                       'departures', 'arrivals'))
    return {
        'R': [Chunks(b'trip_id,stop_sequence,arrival_time,departure_time,stop_id\nT1,1,07:00:00,07:00:00,A\n'),
              Chunks(b'h\n', b'T1,2,7:00:00,7:00:00,A'), Chunks(), Chunks(b'h\n\x00'), Chunks(u'text'),
              Chunks(b'h\n', None)],
        'I': [['T1', 'A'], ['A', None], [], [None], [b'T1']],
        'C': [[0, 1, 2, 3, 4], [0, 1, 2, 3, 4], [4, 3, 2, 1, 0], [0, 1], [0, 1, 2, 3, -1], [0, 1, 2, 3, 2 ** 31],
              [0, 1, 2, 3, 4, -1, -1], [0, 1, 2, 3, 4, 5, 6], [0, 1, 2, 3, 4, 0, 0], [0, 1, 2, 3, 4, 5]],
        # With a restriction column: none, one per row (any bits), or one of another length.
        'S': [rows, rows, rows[:4], tuple(list(c) for c in rows), (ints(5, 0),) + rows[1:],
              (ints(0), ) + rows[1:], rows + (ints(),), rows + (ints(1, 2),), rows + (ints(-1, 2 ** 31 - 1),),
              rows + (ints(3),)],
        'Q': [(ints(0), ints(0)), (ints(0), ints(0)), (ints(0), ints(1)), (ints(0),), (ints(0, 0), ints(0))],
        'B': [b'\xff' * 32, b'\x00' * 64, b'\x00' * 31, u'x' * 32],
        'F': [(ints(), ints(), ints(), ints()), (ints(0), ints(0), ints(300), ints(60)),
              (ints(0), ints(0), ints(300), ints(0)), (ints(0), ints(0), ints(300))],
        'A': [ints(3), ints(), array.array('d', [3.0])],
        'E': [vialto.Graph(0), vialto.Graph(0), vialto.Graph(0), vialto.Graph(3)],  # filled by the first success
        'V': [layout['nodes'], layout['nodes'], 0, 5, -1, 2 ** 31],
        'K': [chains, chains, chains[:5], (ints(0),) + chains[1:], (ints(1),) + chains[1:],
              chains + (ints(),), chains + (ints(1, 2),), chains + (ints(0, 0),), chains + (ints(-1, 2 ** 31 - 1),),
              chains + (ints(3),)],
        'Y': [layout['run_days'], layout['run_days'], [], [-1], ['x'], [2 ** 130]],
    }


def kinds(graph):
    """Values of each argument kind, the awkward ones among them."""
    dead = vialto.Graph(3)
    _vialto.delete_Graph(dead)
    odd = vialto.Path()
    odd.nodes = vialto.Nodes([0, 1, 99])
    odd.cost = vialto.Costs([1.0])
    values = {
        'G': [graph, graph, graph, dead, vialto.Graph(0)],
        'N': [0, 1, 2, 5, 6, -1, 2 ** 31],
        'L': [[0], [0, 1, 2], (3, 4), [], [0, 9], [2 ** 40], range(6)],
        'T': [0, 10, 30000.5, -5, float('nan'), 1e39],
        'D': [0, 1, 2, 127, 128, -1],
        'M': [None, 0, 15, -1, float('nan')],
        'H': [None, 1, 2, 4, 0],
        # Window ends (mostly after the starts), steps (a few thousand departures at most) and percentiles.
        'U': [30060, 31000, 40000, 40000, 20, float('nan')],
        'W': [60, 60, 1000, 7.5, 1e9, 0, float('nan')],
        'X': [[50], [50], [0, 100, 12.5], [90], [], [101], 50],
        'J': [50, 50, 0, 100, 101, float('nan'), '50'],  # one percentile
        'Z': [None, None, [1.0] * 6, [1.0, 2.0, 3.0], [], [float('inf')], ['x']],  # weights
        'O': [[], [0], [5, 0], [0, 1, 2], [7], [0, 1, 2, 3]],
        'P': [vialto.earliest_route(graph, 0, 0, 0, 0), vialto.earliest_route(graph, 0, 1, 0, 0), odd, None],
    }
    values.update(timetable_kinds())
    # PrimitiveBlocks of OpenStreetMap PBF files, the id arrays' typecodes, and the tag key ways need.
    values.update(b=list(HAND_BLOCKS) + [b'', b'\x12\x05\x00', HAND_BLOCKS[1][:-3], u'text', bytearray(HAND_BLOCKS[0])],
                  c=['q', 'l', 'q', 'i', b'q', u'qq'], k=[None, b'highway', b'oneway', b'', u'name'],
                  p=[0, 1, 2, 0, 3, -1], q=[None, None, ids(1, 2, 5), ids(), b'1234567'],
                  i=[ids(3, 1, 3), ids(), b'12345678', b'123', [1, 2]])
    values.update(street_kinds())
    return values


def ids(*values):
    from vialto._osm_error import ID_TYPECODE
    return array.array(ID_TYPECODE, values)


def street_kinds():
    """Values of street_graph's arguments: empty graphs (each success fills one), node and way columns
    that fit together and some that do not, heights and the longest duration."""
    from vialto._osm_error import ID_TYPECODE
    q = lambda *v: array.array(ID_TYPECODE, v)  # noqa: E731
    d = lambda *v: array.array('d', v)  # noqa: E731
    ways = (q(1, 2, 2, 3), q(0, 2, 4), array.array('B', [3, 1]), d(1.3, 4.0), ints(0, -1))
    return {
        'e': [vialto.Graph(0) for _ in range(40)] + [vialto.Graph(2)],
        'n': [(q(1, 2, 3), d(0, 0.001, 0.002), d(0, 0, 0))] * 8 + [(q(1, 2), d(0, 1), d(0,)), (q(1),), [q(1)],
                                                                  (ints(1, 2), d(0, 1), d(0, 1))],
        'w': [ways] * 8 + [ways[:4], (q(1, 2), q(0, 3)) + ways[2:], (q(1, 2), q(1, 2, 2)) + ways[2:],
                           ways[:3] + (d(0.0, 1.0),) + ways[4:], ways[:4] + (ints(0),)],
        'f': [0.0, 0.12, 0.0, 'x'],
        'h': [0, 1, 0, 1, 2 ** 40, 'x'],
        'z': [None, None, None, lambda lats, lons: d(*[10.0] * len(lats)), lambda lats, lons: None,
              lambda lats, lons: d(1.0), lambda lats, lons: 'x', lambda: 0],
        'y': [2 ** 31 - 129, 2 ** 31 - 129, 10, 10, 'x'],
        'x': [None, None, None, (-1.0, -1.0, 1.0, 1.0), (0.0, 0.0, 0.0005, 1.0), (0, 0, 1), 'box'],
        # sample_grid's: a lattice's values, typecode, layout, void and box, and points' lats, lons, heights.
        'g': [array.array('h', [1, 2, 3, 4, 5, 6]), d(1, 2, 3, 4, 5, 6), None, d(1, 2), b'12'],
        't': ['h', 'd', 'h', 'x', b'd'],
        'l': [(2, 3, 1.0, 0.0, 1.0, 1.0), (2, 3, 1.0, 0.0, 1.0, 1.0), (1, 1, 0.0, 0.0, 1.0, 1.0), (2, 3, 1.0, 0.0, 0.0, 1.0),
              (2 ** 40, 2, 0.0, 0.0, 1.0, 1.0), (2, 3), [2, 3, 1.0, 0.0, 1.0, 1.0]],
        'v': [None, -32768, 5.0, 'x'],
        'a': [(0.0, 0.0, 1.0, 2.0), (0.0, 0.0, 1.0, 2.0), (0, 0, 1), None],
        'o': [d(0.5, 0.25), d(0.5, 0.25), d(), d(0.5)],
        'u': [d(float('nan'), float('nan')), d(float('nan'), 3.0), d(), d(1.0), [1.0, 2.0]],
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
        for call in range(500 * len(names)):
            name = rng.choice(names)
            shape = SHAPES[name] if rng.random() < 0.95 else SHAPES[name][:rng.randrange(len(SHAPES[name]) + 2)] + 'N'
            # As likely to be all of their kinds for nine arguments as for five.
            keep = 0.85 ** (5.0 / max(5, len(shape)))
            args = [rng.choice(values[k] if rng.random() < keep else other) for k in shape]
            try:
                getattr(_engine, name)(*args)
                returned.add(name)
            except REFUSALS:
                pass
            except Exception as e:
                self.fail('%s%r raised %s: %s' % (name, tuple(args), type(e).__name__, e))


if __name__ == '__main__':
    unittest.main()
