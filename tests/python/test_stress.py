"""A hundred thousand random view and iterator operations while containers change and die, checked against a model."""
import gc
import random
import unittest

import _vialto as v
import vialto

from helpers import TestCase

OPERATIONS = 100000
# What a use of a view or position that is no longer valid may raise; anything else is a fault.
REFUSALS = (StopIteration, IndexError, ValueError, RuntimeError)


def path_model(p):
    return list(p.nodes), list(p.cost)


class World(object):
    """Containers with their Python models, and views and iterators taken from them."""

    def __init__(self, rng):
        self.rng = rng
        self.seqs = []     # [container, model]; a Paths model holds (nodes, cost) pairs
        self.views = []    # (kind, view, seq entry, index)
        self.iters = []

    def pick(self, items):
        return items[self.rng.randrange(len(items))] if items else None

    def value(self, cls):
        r = self.rng.randrange(100)
        if cls is vialto.Paths:
            return vialto.Path(nodes=[r, r + 1], cost=[float(r)])
        return r + 0.5 if cls is vialto.Costs else r

    def model_value(self, x):
        return path_model(x) if isinstance(x, vialto.Path) else x

    def new_container(self):
        cls = self.pick((vialto.Paths, vialto.Costs, vialto.Nodes))
        items = [self.value(cls) for _ in range(self.rng.randrange(6))]
        self.seqs.append([cls(items), [self.model_value(x) for x in items]])

    def mutate(self, entry):
        c, model = entry
        cls, rng = type(c), self.rng
        op = rng.randrange(9)
        x = self.value(cls)
        if op == 0:
            c.append(x)
            model.append(self.model_value(x))
        elif op == 1 and model:
            self.check(c.pop(), model.pop())
        elif op == 2:
            raw_i, raw_j = rng.randrange(-9, 6), rng.randrange(-9, 6)
            n = len(model)
            # The slice key's bounds as PySlice_GetIndices gives them, then the insertion and stop rules.
            i, j = (raw_i + n if raw_i < 0 else raw_i), (raw_j + n if raw_j < 0 else raw_j)
            refused = i > n or i < -n or j < -n
            try:
                c[raw_i:raw_j] = [x, x]
            except IndexError:
                if not refused:
                    raise
                return
            if refused:
                raise AssertionError('slice %d:%d of %d accepted' % (raw_i, raw_j, n))
            s, t = (i + n if i < 0 else i), (j + n if j < 0 else min(j, n))
            model[s:max(s, t)] = [self.model_value(x), self.model_value(x)]
        elif op == 3:
            c.clear()
            del model[:]
        elif op == 4 and model:
            i = rng.randrange(len(model))
            c[i] = x
            model[i] = self.model_value(x)
        elif op == 5:
            n = rng.randrange(6)
            c.resize(n)
            model[n:] = []
            model.extend(([], []) if cls is vialto.Paths else 0 for _ in range(n - len(model)))
        elif op == 6 and model:
            c.erase(c.iterator() + rng.randrange(len(model)))
        elif op == 7:
            c.insert(c.iterator(), x)
            model.insert(0, self.model_value(x))
        elif op == 8 and cls is not vialto.Nodes:
            c.reserve(rng.randrange(20))
        if op == 6 and model:
            model[:] = [self.model_value(y) for y in [c[i] for i in range(len(c))]]

    def check(self, got, want):
        got = self.model_value(got)
        if got != want:
            raise AssertionError('%r != %r' % (got, want))

    def take_view(self, entry):
        c, model = entry
        if isinstance(c, vialto.Paths) and model:
            i = self.rng.randrange(len(model))
            p = c[i]
            self.views.append(('path', p, entry, i))
            self.views.append(('nodes', p.nodes, entry, i))
            self.views.append(('cost', p.cost, entry, i))

    def use_view(self, view):
        kind, obj, entry, i = view
        got = path_model(obj) if kind == 'path' else list(obj)  # refused when the view is no longer valid
        if i >= len(entry[1]):
            raise AssertionError('a live view beyond the end of its container')
        want = entry[1][i] if kind == 'path' else entry[1][i][0 if kind == 'nodes' else 1]
        if got != want:
            raise AssertionError('view %s %r != %r' % (kind, got, want))
        if kind != 'path':
            obj.append(7)
            want.append(7)

    def take_iterator(self, entry):
        c = entry[0]
        self.iters.append(self.pick((c.iterator, c.begin, c.end, c.rbegin, c.rend))())

    def use_iterator(self, it):
        op = self.rng.randrange(5)
        if op == 0:
            it.next()
        elif op == 1:
            it.previous()
        elif op == 2:
            it.advance(self.rng.randrange(-3, 4))
        elif op == 3:
            it.value()
        else:
            it.distance(it.copy())

    def step(self):
        rng = self.rng
        op = rng.randrange(10)
        entry = self.pick(self.seqs)
        if op == 0 or not entry:
            return self.new_container()
        if op == 1:
            self.seqs = [e for e in self.seqs if e is not entry]
            if rng.randrange(2):
                getattr(v, 'delete_' + type(entry[0]).__name__)(entry[0])
            return
        if op in (2, 3):
            return self.mutate(entry)
        if op == 4:
            return self.take_view(entry)
        if op == 5:
            return self.take_iterator(entry)
        if op in (6, 7) and self.views:
            view = self.pick(self.views)
            try:
                self.use_view(view)
            except REFUSALS:
                self.views = [w for w in self.views if w is not view]
            return
        if op in (8, 9) and self.iters:
            try:
                self.use_iterator(self.pick(self.iters))
            except REFUSALS:
                pass
        if len(self.views) > 60:
            del self.views[:30]
        if len(self.iters) > 60:
            del self.iters[:30]


class StressTest(TestCase):

    def test_random_operations(self):
        world = World(random.Random(20261222))
        for n in range(OPERATIONS):
            world.step()
            if n % 1000 == 0:
                for c, model in world.seqs:
                    self.assertEqual([world.model_value(c[i]) for i in range(len(c))], model)
        world.views, world.iters, world.seqs = [], [], []
        gc.collect()


if __name__ == '__main__':
    unittest.main()
