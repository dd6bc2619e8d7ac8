"""Call overhead of the binding: Graph_add_edge, flat and through vialto.Graph, against a trivial builtin.

Run: PYTHONPATH=build/python:python python2.7 bench/call_overhead.py
The baseline is max(0, 1, 2, 3): a builtin called with the same four positional arguments (packed
into a tuple the same way) that does almost nothing. Figures are time ratios measured in one run.
"""
import timeit

import _vialto
import vialto

CALLS = 200000
REPEAT = 7

SETUP = '''
import _vialto, vialto
graph = vialto.Graph(2)
edge = vialto.Edge(distance=1.0, duration=vialto.Duration(60))
flat_graph, flat_edge = vialto.Graph(2).this, edge.this  # bare wrappers, destroyed with their instances
add = _vialto.Graph_add_edge
'''


STATEMENTS = ('max(0, 1, 2, 3)', 'add(flat_graph, 0, 1, flat_edge)', 'graph.add_edge(0, 1, edge)')


def best_times():
    # Rounds interleave the three statements so that a busy moment of the machine hits all of them.
    best = [float('inf')] * len(STATEMENTS)
    for _ in range(REPEAT):
        for k, statement in enumerate(STATEMENTS):
            best[k] = min(best[k], timeit.timeit(statement, SETUP, number=CALLS) / CALLS)
    return best


def main():
    baseline, flat, method = best_times()
    print('baseline max(0, 1, 2, 3): %.0f ns per call' % (baseline * 1e9))
    print('_vialto.Graph_add_edge:    %.2f x the baseline time (goal: within 3x)' % (flat / baseline))
    print('vialto.Graph.add_edge:     %.2f x the baseline time' % (method / baseline))


if __name__ == '__main__':
    main()
