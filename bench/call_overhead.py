"""Call overhead of the binding: Graph_add_edge, flat and through vialto.Graph, against a trivial builtin.

Run: PYTHONPATH=build/python:python python2.7 bench/call_overhead.py [PYTHON...]
The baseline is max(0, 1, 2, 3): a builtin called with the same four positional arguments (packed
into a tuple the same way) that does almost nothing. Figures are time ratios measured in one run; with
interpreters named, each one is measured against its own baseline and the ratios stand side by side.
"""
import timeit

from interpreters import report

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


def measure():
    baseline, flat, method = best_times()
    return baseline, [flat, method]


if __name__ == '__main__':
    report(measure, ['_vialto.Graph_add_edge (goal: 3x)', 'vialto.Graph.add_edge'], 'baseline max(0, 1, 2, 3)',
           goal=(0, 1.2, 'Graph_add_edge, Python 3 ratio over Python 2.7 ratio'))
