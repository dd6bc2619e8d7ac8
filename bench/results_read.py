"""Reading search results through the companion layer, against the same nested lists from plain tuples.

Run: PYTHONPATH=build/python:python python2.7 bench/results_read.py [PYTHON...]
The results are a tuple of 1,000 owning Path objects of 50 nodes each, as a search returns them; the
statement is [list(p.nodes) for p in paths]. The baseline builds the same lists from 1,000 tuples of 50
ints. Figures are time ratios measured in one run; with interpreters named, each one is measured
against its own baseline and the ratios stand side by side.
"""
import timeit

from interpreters import report

PATHS = 1000
NODES = 50
REPEAT = 7

SETUP = '''
import vialto
paths = tuple(vialto.Path(nodes=range(k, k + %d), cost=[float(k), 1.0]) for k in range(%d))
plain = tuple(tuple(range(k, k + %d)) for k in range(%d))
''' % (NODES, PATHS, NODES, PATHS)

STATEMENTS = ('[list(p) for p in plain]', '[list(p.nodes) for p in paths]', '[list(p.cost) for p in paths]')


def best_times():
    # Rounds interleave the statements so that a busy moment of the machine hits all of them.
    best = [float('inf')] * len(STATEMENTS)
    for _ in range(REPEAT):
        for k, statement in enumerate(STATEMENTS):
            best[k] = min(best[k], timeit.timeit(statement, SETUP, number=5) / 5)
    return best


def measure():
    baseline, nodes, costs = best_times()
    return baseline, [nodes, costs]


if __name__ == '__main__':
    report(measure, ['[list(p.nodes) for p in paths]', '[list(p.cost) for p in paths]'],
           'baseline [list(t) for t in tuples]')
