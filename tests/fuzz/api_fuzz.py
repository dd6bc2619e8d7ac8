"""Seeded API fuzzer for _vialto: random calls of every module function in a child process, checked for crashes,
hangs, NULL results without an exception, values returned with an exception pending, and graphs changed by
calls that raised.

    api_fuzz.py [--seed S ...] [--calls N] [--seeds-file F] [--no-huge] [--timeout SEC] [--trace-from K]

Each seed runs in its own child; the run fails when any child fails. Under AddressSanitizer pass --no-huge:
its allocator aborts on an allocation it cannot serve instead of throwing bad_alloc.
"""
import ctypes
import mmap
import os
import random
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

LONG = int if sys.version_info[0] >= 3 else long  # noqa: F821 (Python 2 only; Python 3 has one int type)
SLOW_CALL = 1.0  # seconds; slower calls are reported (a script would stall on them)

# ---------------------------------------------------------------------------------------------------------
# Value generators
# ---------------------------------------------------------------------------------------------------------

# Integers at and beyond the 32-bit limits; the ones that convert are refused or fail fast in the core.
EDGE_INTS = [0, 1, -1, 2, True, False, -2 ** 31, 2 ** 31, -2 ** 31 - 1, 2 ** 32, 2 ** 32 + 1, 2 ** 63,
             -2 ** 63, 2 ** 64, 10 ** 400, LONG(0), LONG(1), LONG(-1)]
# Convert as int or size and ask for an allocation the machine cannot serve (MemoryError in the plain build).
HUGE_INTS = [2 ** 31 - 1, 2 ** 32 - 1, LONG(2 ** 31 - 1), 2 ** 30, LONG(2 ** 31 - 2 ** 20)]
FLOATS = [0.0, -0.0, 1.5, -1.0, 30000.0, 86400.0, float('nan'), float('inf'), float('-inf'), 1e39, -1e39,
          3.4028234663852886e38, -3.4028234663852886e38, 3.5e38, 1e308, 5e-324, 2147483647.0, 2147483648.0,
          -2147483649.0, 1e10]
SERVICES = ['1', '0', '', '01', '1' * 128, '0' * 127 + '1', '1' * 129, '1x', '2', 'a\0b', '\0', '1\x001']
UNICODES = [u'', u'1', u'0101', u'\xe9t\xe9', u'\u20ac' * 3, u'a\0b']


class Opaque(object):
    pass


class HasThis(object):
    """An instance carrying a 'this' of any kind."""

    def __init__(self, this):
        self.this = this


class ClassicThis:
    pass


# Classes a careless or hostile caller might register: their destroy raises, keeps the wrapper, is no
# function at all, or they refuse to make instances.
class RaisingDestroy(object):
    @staticmethod
    def __swig_destroy__(w):
        raise ValueError('destroy refuses')


class KeepingDestroy(object):
    kept = []

    @staticmethod
    def __swig_destroy__(w):
        KeepingDestroy.kept.append(w)
        del KeepingDestroy.kept[:-5]


class RefusingNew(object):
    __swig_destroy__ = 5

    def __new__(cls, *args):
        raise RuntimeError('no instances')


class ClassicDestroy:
    __swig_destroy__ = len


HOSTILE_CLASSES = [RaisingDestroy, KeepingDestroy, RefusingNew, ClassicDestroy]


class SlottedThis(object):
    """No instance dictionary: reading its 'this' runs Python code, here one that deletes something."""
    __slots__ = ('action', 'target')

    def __init__(self, action, target):
        self.action = action
        self.target = target

    @property
    def this(self):
        try:
            self.action()
        except Exception:
            pass
        return self.target


def attempt(call, *args):
    """(result, None) when call(*args) returns, else (None, what it raised). Anything counts as an
    answer, classic instances included: only crashes, hangs and broken results are the fuzzer's faults."""
    try:
        return call(*args), None
    except KeyboardInterrupt:
        raise
    except:  # noqa: E722 -- a registered classic class is no Exception
        return None, sys.exc_info()[1]


def unset_error(raised):
    """True when raised is the interpreter's complaint about a failure reported without an exception."""
    return isinstance(raised, SystemError) and 'without exception set' in str(raised)


def stepper():
    return iter([1, 2, 3])


class Fuzzer(object):
    def __init__(self, seed, calls, huge, workdir, trace_from, counter):
        import _vialto
        import vialto
        self.v = _vialto
        self.vialto = vialto
        self.rng = random.Random(seed)
        self.seed = seed
        self.calls = calls
        self.huge = huge
        self.workdir = workdir
        self.trace_from = trace_from
        self.counter = counter
        self.failures = []
        self.reached = set()
        self.returned = 0
        self.memory_errors = 0
        self.names = sorted(n for n in dir(_vialto) if callable(getattr(_vialto, n)))
        self.arity = {}
        self.types = {}  # (function, position) -> declared type text learned from messages
        self.protos = {}  # overloaded function -> argument type texts of each form
        self.pool = {}  # kind -> list of objects
        self.classes = {}  # registration function -> companion class
        self.pending_restore = []
        self.watched = []
        self.snapshot = {}
        self.stale = set()
        self._pyerr_occurred = ctypes.pythonapi.PyErr_Occurred
        self._pyerr_occurred.restype = ctypes.c_void_p
        self._files()
        self._companions()
        self._learn_arity()
        self._seed_pool()
        self._learn_types()
        self._watch_graphs()

    # --- set-up -------------------------------------------------------------------------------------------

    def _files(self):
        w = self.workdir
        self.paths = [os.path.join(w, 'g%d.bin' % i) for i in range(3)]
        g = self.vialto.Graph(4)
        e = self.vialto.Edge(distance=3.0, co2=1.0, duration=self.vialto.Duration(60))
        g.add_edge(0, 1, e)
        g.add_edge(1, 3, e)
        g.public_transport_edge(0, 2, 30000.0, 30100.0, '1')
        good = os.path.join(w, 'good.bin')
        g.save(good)
        with open(good, 'rb') as f:
            data = f.read()
        rng = random.Random(self.seed ^ 0x5eed)
        damaged = []
        for i in range(8):
            name = os.path.join(w, 'damaged%d.bin' % i)
            if i < 3:
                blob = data[:rng.randrange(len(data))]
            else:
                blob = bytearray(data)
                for _ in range(1 + i % 3):
                    blob[rng.randrange(len(blob))] = rng.randrange(256)
                blob = bytes(blob)
            open(name, 'wb').write(blob)
            damaged.append(name)
        noise = os.path.join(w, 'noise.bin')
        open(noise, 'wb').write(bytes(bytearray(rng.randrange(256) for _ in range(300))))
        empty = os.path.join(w, 'empty.bin')
        open(empty, 'wb').close()
        self.texts = SERVICES + [good, noise, empty, w, '/nonexistent/dir/g.bin', '/dev/full',
                                 os.path.join(w, 'out.bin'), 'rel.bin', good + '\0tail'] + damaged

    def _companions(self):
        for name in self.names:
            if name.endswith('_swigregister'):
                cls_name = name[:-len('_swigregister')]
                cls = getattr(self.vialto, cls_name, None)
                if cls is not None:
                    self.classes[name] = cls

    def _learn_arity(self):
        """Argument counts from the messages of calls with a count no function takes."""
        for name in self.names:
            counts = set()
            try:
                getattr(self.v, name)(*([Opaque()] * 11))
            except NotImplementedError as e:
                for line in str(e).split('\n')[2:]:
                    proto = line.strip()
                    if proto:
                        types = self._proto_types(proto)
                        counts.add(len(types))
                        self.protos.setdefault(name, []).append(types)
            except TypeError as e:
                m = re.search(r'exactly (\d+)|expected (\d+)|at most (\d+)|(\d+) argument', str(e))
                if m:
                    counts.add(int(next(g for g in m.groups() if g)))
            except Exception:
                pass
            self.arity[name] = sorted(counts) or [0, 1, 2]

    @staticmethod
    def _proto_types(proto):
        """The argument type texts of a prototype line such as 'martins(int,int,Graph &,int,int)'."""
        inner = proto[proto.index('(') + 1:proto.rindex(')')]
        types, depth, start = [], 0, 0
        for i, c in enumerate(inner):
            if c == '<':
                depth += 1
            elif c == '>':
                depth -= 1
            elif c == ',' and depth == 0:
                types.append(inner[start:i])
                start = i + 1
        if inner.strip():
            types.append(inner[start:])
        return [t.strip() for t in types]

    def _learn_types(self):
        """Declared argument types of the plain functions, argument by argument from their messages."""
        for name in self.names:
            if name in self.protos or name.endswith('_swigregister') or name.startswith('delete_'):
                continue
            f = getattr(self.v, name)
            for n in self.arity[name]:
                args = [Opaque()] * n
                for _ in range(3 * n):
                    try:
                        f(*args)
                        break
                    except Exception as e:
                        m = re.search(r"argument (\d+) of type '([^']+)'", str(e))
                        if not m:
                            break
                        pos, t = int(m.group(1)), m.group(2)
                        self.types[(name, pos)] = t
                        args[pos - 1] = self.value_for(t)

    def _seed_pool(self):
        vi = self.vialto
        for maker in ('new_Graph', 'new_Edge', 'new_Duration', 'new_Node', 'new_No_traffic', 'new_Path',
                      'new_Paths', 'new_Costs', 'new_Nodes'):
            f = getattr(self.v, maker, None)
            if f is None:
                continue
            for args in ((), (3,), (2.0,)):
                try:
                    self._collect(f(*args))
                except Exception:
                    pass
        for cls_name, args in (('Graph', (3,)), ('Edge', ()), ('Duration', ()), ('Duration', (7,)),
                               ('Node', ()), ('No_traffic', ()), ('Path', ()), ('Paths', ()),
                               ('Costs', ()), ('Nodes', ())):
            cls = getattr(vi, cls_name, None)
            if cls is not None:
                try:
                    self._collect(cls(*args))
                except Exception:
                    pass

    def _watch_graphs(self):
        """A few graphs whose file image must not change through a call that raised."""
        vi = self.vialto
        self.watched = []
        for i in range(3):
            g = vi.Graph(5 + i)
            e = vi.Edge(distance=float(i), elevation=2.0, co2=0.5, duration=vi.Duration(30 + i))
            g.add_edge(0, 1, e)
            g.add_edge(1, 2 + i, e)
            g.public_transport_edge(2, 3, 30000.0, 30500.0 + i, '0' * 120 + '10110011')
            g.public_transport_edge(0, 4, 30010.0, 30900.0, '1')
            self.watched.append(g)
            self._collect(g)
        self._watch_ids()

    def _watch_ids(self):
        self.watch_of = {}
        for i, g in enumerate(self.watched):
            self.watch_of[id(g)] = i
            self.watch_of[id(g.this)] = i
        for i in range(len(self.watched)):
            self.stale.add(i)

    # --- the pool of live objects, by kind ----------------------------------------------------------------

    KIND_OF_MANGLED = [
        ('_p_Graph', 'Graph'), ('_p_Edge', 'Edge'), ('_p_Duration', 'Duration'), ('_p_Node', 'Node'),
        ('_p_No_traffic', 'No_traffic'), ('_p_Path', 'Path'), ('__value_type', 'Path'),
        ('_p_boost__adjacency_list', 'Graph_t'), ('_p_std__vectorT_Path', 'Paths'),
        ('_p_std__vectorT_float', 'Costs'), ('_p_std__listT_int', 'Nodes'),
        ('_p_swig__SwigPyIterator', 'Iterator'), ('_p_std__invalid_argument', 'Other'),
    ]

    def _kind(self, obj):
        w = obj if type(obj).__name__ == 'SwigPyObject' else getattr(obj, 'this', None)
        if w is None or type(w).__name__ != 'SwigPyObject':
            return None
        try:
            text = str(w)
        except Exception:
            return 'Other'
        best = 'Other'
        for key, kind in self.KIND_OF_MANGLED:
            if key in text:
                best = kind
        return best

    def _collect(self, obj, depth=0):
        if isinstance(obj, tuple) and depth == 0:
            for x in obj[:8]:
                self._collect(x, 1)
            return
        kind = self._kind(obj)
        if kind is None:
            return
        bucket = self.pool.setdefault(kind, [])
        if len(bucket) < 24:
            bucket.append(obj)
        else:
            bucket[self.rng.randrange(len(bucket))] = obj  # the replaced object dies here
        if kind == 'Graph' and self.rng.random() < 0.3:
            try:
                self._collect(self.v.Graph_g_get(obj))
            except Exception:
                pass

    def _from_pool(self, kind):
        bucket = self.pool.get(kind)
        r = self.rng.random()
        if kind == 'Graph' and r < 0.3 and self.watched:
            g = self.rng.choice(self.watched)
            return g if self.rng.random() < 0.6 else g.this
        if not bucket or r < 0.04:
            return None
        obj = self.rng.choice(bucket)
        if self.rng.random() < 0.25 and hasattr(obj, 'this'):
            return obj.this  # the bare wrapper of a companion instance
        return obj

    # --- arguments ----------------------------------------------------------------------------------------

    def rand_int(self):
        r = self.rng.random()
        if r < 0.6:
            return self.rng.randint(-3, 12)
        if r < 0.75:
            return self.rng.randint(0, 300)
        if r < 0.97:
            return self.rng.choice(EDGE_INTS)
        if self.huge:
            return self.rng.choice(HUGE_INTS)
        return self.rng.randint(300, 99999)

    def rand_size(self):
        r = self.rng.random()
        if r < 0.7:
            return self.rng.randint(0, 8)
        if r < 0.9:
            return self.rng.choice([-1, -5, LONG(0), LONG(3), LONG(-1), 2 ** 32, 2 ** 33, -2 ** 31, True])
        if r < 0.99:
            return self.rng.randint(9, 2000)
        if self.huge and r < 0.995:
            return self.rng.choice(HUGE_INTS)
        return self.rng.randint(2000, 99999)

    def rand_float(self):
        if self.rng.random() < 0.5:
            return self.rng.uniform(-10.0, 40000.0)
        return self.rng.choice(FLOATS)

    def rand_text(self):
        return self.rng.choice(self.texts)

    def rand_slice(self):
        pick = lambda: self.rng.choice([None, 0, 1, 2, -1, -2, 5, 100, -100, 2 ** 40, 1.5, 'a'])
        return slice(pick(), pick(), self.rng.choice([None, None, 1, -1, 2, -2, 0, 3]))

    def rand_any(self):
        r = self.rng.randrange(20)
        if r == 0:
            return self.rand_int()
        if r == 1:
            return self.rand_float()
        if r == 2:
            return self.rand_text()
        if r == 3:
            return self.rng.choice(UNICODES)
        if r == 4:
            return None
        if r == 5:
            return self.rand_slice()
        if r == 6:
            return [self.rand_int() for _ in range(self.rng.randrange(4))]
        if r == 7:
            return tuple(self.rand_float() for _ in range(self.rng.randrange(4)))
        if r == 8:
            return stepper()
        if r == 9:
            return self.rng.choice([Opaque(), Opaque, ClassicThis, ClassicThis(), {}, {'this': 1}, object,
                                    int, Exception, ValueError, len, self.rng.choice(self.names)])
        if r == 10:
            inner = self._from_pool(self.rng.choice(sorted(self.pool) or ['Graph']))
            return HasThis(self.rng.choice([inner, getattr(inner, 'this', inner), 1, 'x', None]))
        if r == 11:
            c = ClassicThis()
            c.this = self._from_pool(self.rng.choice(sorted(self.pool) or ['Graph']))
            return c
        if r == 12:
            return self.rng.choice([self.classes[k] for k in sorted(self.classes)] + HOSTILE_CLASSES)
        if r == 13:
            return self.rand_size()
        if r == 14 and self.rng.random() < 0.3:
            kind = self.rng.choice(sorted(self.pool) or ['Graph'])
            victim = self._from_pool(kind)
            delete = getattr(self.v, 'delete_' + kind, None) or getattr(self.v, kind + '_clear', None) or len
            target = self._from_pool(self.rng.choice(sorted(self.pool) or ['Graph']))
            return SlottedThis(lambda: delete(victim), getattr(target, 'this', target))
        return self._from_pool(self.rng.choice(sorted(self.pool) or ['Graph']))

    def value_for(self, t):
        """A value that fits the declared type text t."""
        if 'SwigPyIterator' in t or '::iterator' in t:
            return self._from_pool('Iterator')
        if 'PySliceObject' in t:
            return self.rand_slice()
        if 'PyObject' in t:
            return self.rand_any()
        if 'value_type' in t:
            if 'Path' in t:
                return self._from_pool('Path')
            if 'float' in t:
                return self.rand_float()
            return self.rand_int()
        if 'size_type' in t or 'size_t' in t:
            return self.rand_size()
        if t == 'Objective' and self.rng.random() < 0.8:
            return self.rng.randrange(6)
        if 'difference_type' in t or t in ('int', 'Objective', 'ptrdiff_t'):
            return self.rand_int()
        if t == 'float':
            return self.rand_float()
        if 'string' in t or 'char' in t:
            return self.rand_text()
        if 'std::vector< Path' in t:
            return self._from_pool('Paths')
        if 'std::vector< float' in t:
            return self._from_pool('Costs')
        if 'std::list< int' in t:
            return self._from_pool('Nodes')
        if 'Graph_t' in t or 'adjacency_list' in t:
            return self._from_pool('Graph_t')
        base = t.replace('const', '').replace('*', '').replace('&', '').strip()
        return self._from_pool(base)

    def args_for(self, name):
        form = None
        if name in self.protos and self.rng.random() < 0.85:
            form = self.rng.choice(self.protos[name])
            n = len(form)
        elif self.rng.random() < 0.85:
            n = self.rng.choice(self.arity[name])
        else:
            n = self.rng.randrange(10)
        args = []
        for i in range(n):
            t = form[i] if form else self.types.get((name, i + 1))
            if t is not None and self.rng.random() < 0.9:
                args.append(self.value_for(t))
            elif i == 0 and self.rng.random() < 0.5:
                args.append(self._guess_self(name))
            else:
                args.append(self.rand_any())
        # Positions of the container itself, which erase and insert need to get past their checks.
        if form and args and self.rng.random() < 0.7:
            for i, t in enumerate(form):
                if t.endswith('::iterator'):
                    make = getattr(self.v, '%s_%s' % (name.split('_')[0], self.rng.choice(
                        ['begin', 'end', 'iterator', 'rbegin'])), None)
                    try:
                        args[i] = make(args[0])
                    except Exception:
                        pass
        # Sizes that would make a list of a billion nodes take minutes are no test of robustness.
        if name.startswith('Nodes') or name == 'new_Nodes':
            args = [a if not (isinstance(a, (int, LONG)) and a > 100000) else 7 for a in args]
        return args

    def _guess_self(self, name):
        for prefix, kind in (('SwigPyIterator', 'Iterator'), ('Paths', 'Paths'), ('Costs', 'Costs'),
                             ('Nodes', 'Nodes'), ('Path', 'Path'), ('Graph', 'Graph'), ('Edge', 'Edge'),
                             ('Duration', 'Duration'), ('Node', 'Node'), ('No_traffic', 'No_traffic')):
            if name.startswith(prefix) or name.startswith('delete_' + prefix):
                return self._from_pool(kind)
        if name in ('martins', 'relaxed_martins'):
            return self.rand_int()
        return self.rand_any()

    def _learn(self, name, message):
        for m in re.finditer(r"in method '([^']+)', argument (\d+) of type '([^']+)'", message):
            self.types[(m.group(1), int(m.group(2)))] = m.group(3)

    # --- graph images -------------------------------------------------------------------------------------

    def _image(self, i):
        path = self.paths[i]
        try:
            self.v.Graph_save(self.watched[i], path)
        except Exception:
            return None
        with open(path, 'rb') as f:
            return f.read()

    def _renew_watched(self, i):
        vi = self.vialto
        g = vi.Graph(3)
        g.add_edge(0, 2, vi.Edge(distance=1.0, duration=vi.Duration(10)))
        self.watched[i] = g
        self._collect(g)
        self._watch_ids()

    def _watched_in(self, args):
        found = set()
        for a in args:
            for x in (a, getattr(a, 'this', None)):
                i = self.watch_of.get(id(x))
                if i is not None:
                    found.add(i)
        return found

    # --- one call -----------------------------------------------------------------------------------------

    def describe(self, name, args):
        def show(a):
            k = self._kind(a)
            if k is not None:
                return '<%s %s>' % (k, type(a).__name__)
            s = repr(a)
            return s if len(s) < 60 else s[:57] + '...'
        return '%s(%s)' % (name, ', '.join(show(a) for a in args))

    def fail(self, k, text):
        self.failures.append('call %d: %s' % (k, text))
        sys.stderr.write('FUZZ-FAIL seed %d call %d: %s\n' % (self.seed, k, text))

    def step(self, k):
        rng = self.rng
        if rng.random() < 0.04:
            self.wrapper_op(k)
            return
        if rng.random() < 0.04:
            self.companion_op(k)
            return
        name = rng.choice(self.names)
        args = self.args_for(name)
        watched = self._watched_in(args) if rng.random() < 0.35 else set()
        before = {}
        for i in watched:
            if i in self.stale or i not in self.snapshot:
                self.snapshot[i] = self._image(i)
                self.stale.discard(i)
            before[i] = self.snapshot[i]
        # Calls not checked may reach a watched graph through any argument: their images are redone.
        self.stale.update(set(range(len(self.watched))) - watched)
        if k >= self.trace_from:
            sys.stderr.write('call %d: %s\n' % (k, self.describe(name, args)))
        f = getattr(self.v, name)
        started = time.time()
        result, raised = attempt(f, *args)
        if unset_error(raised):
            self.fail(k, 'error return without exception set: ' + self.describe(name, args))
        elif raised is not None:
            self._learn(name, attempt(str, raised)[0] or '')
            if isinstance(raised, MemoryError):
                self.memory_errors += 1
        else:
            self.reached.add(name)
            self.returned += 1
            try:
                self._pyerr_occurred()
            except BaseException as e:
                self.fail(k, 'result returned with %s pending: %s' % (type(e).__name__,
                                                                          self.describe(name, args)))
            self._collect(result)
            if name.endswith('_swigregister'):
                self.pending_restore.append((k + rng.randrange(4), name))
        if time.time() - started > SLOW_CALL:
            sys.stderr.write('FUZZ-SLOW call %d took %.1fs: %s\n' % (k, time.time() - started,
                                                                     self.describe(name, args)))
        if raised is not None:
            self.reached.add(name)
            # A refused run keeps its new edge and a failed load keeps what it read: both by design.
            exempt = name == 'Graph_load' or (name == 'Graph_public_transport_edge' and
                                              isinstance(raised, ValueError))
            for i in watched:
                if exempt or before.get(i) is None:
                    self.stale.add(i)
                    continue
                after = self._image(i)
                if after != before[i]:
                    self.fail(k, 'graph changed by a call that raised %s: %s' % (
                        type(raised).__name__, self.describe(name, args)))
                    self.snapshot[i] = after
        else:
            self.stale.update(range(len(self.watched)))
        for i in watched:
            if self.snapshot.get(i) is None and self._image(i) is None:
                self._renew_watched(i)  # deleted or disowned by the call
        self._restore_classes(k)

    def _restore_classes(self, k):
        keep = []
        for due, name in self.pending_restore:
            if due <= k and name in self.classes:
                getattr(self.v, name)(self.classes[name])
            elif due > k:
                keep.append((due, name))
        self.pending_restore = keep

    def wrapper_op(self, k):
        """The wrapped-pointer object's own methods and number/compare slots."""
        kinds = sorted(self.pool)
        if not kinds:
            return
        obj = self._from_pool(self.rng.choice(kinds))
        w = getattr(obj, 'this', obj)
        if type(w).__name__ != 'SwigPyObject':
            return
        other = self.rand_any()
        ops = [lambda: w.own(), lambda: w.own(self.rng.random() < 0.9), lambda: w.acquire(),
               lambda: w.next(), lambda: w.append(other), lambda: repr(w), lambda: str(w), lambda: int(w),
               lambda: LONG(w), lambda: hex(w), lambda: oct(w), lambda: w == other, lambda: w != other,
               lambda: w <= other, lambda: w < other, lambda: hash(w), lambda: repr(obj),
               lambda: w.own(0)]
        if k >= self.trace_from:
            sys.stderr.write('call %d: wrapper op on %s\n' % (k, self.describe('op', [obj, other])))
        # Disowning leaks by request: do it rarely so that long runs stay small.
        i = self.rng.randrange(len(ops) if self.rng.random() < 0.02 else len(ops) - 1)
        if unset_error(attempt(ops[i])[1]):
            self.fail(k, 'error return without exception set in a wrapper operation')

    COMPANION_PROTOCOL = ('__len__', '__getitem__', '__setitem__', '__delitem__', '__iter__', '__repr__',
                          '__eq__', '__ne__', '__call__', '__nonzero__', '__contains__')

    def companion_op(self, k):
        """A method or property of a companion instance, with random arguments."""
        kinds = sorted(self.pool)
        if not kinds:
            return
        obj = self._from_pool(self.rng.choice(kinds))
        if obj is None or type(obj).__name__ == 'SwigPyObject':
            return
        names = sorted(n for n in dir(type(obj)) if not n.startswith('_') or n in self.COMPANION_PROTOCOL)
        if not names:
            return
        attr = self.rng.choice(names)
        args = [self.rand_any() for _ in range(self.rng.choice([0, 1, 1, 2, 3]))]
        if k >= self.trace_from:
            sys.stderr.write('call %d: companion %s.%s%s\n' % (k, type(obj).__name__, attr,
                                                              self.describe('', args)))
        member, raised = attempt(getattr, obj, attr)
        if raised is None and callable(member):
            result, raised = attempt(member, *args)
            self._collect(result)
        elif raised is None and args:
            raised = attempt(setattr, obj, attr, args[0])[1]
        if unset_error(raised):
            self.fail(k, 'error return without exception set in %s.%s' % (type(obj).__name__, attr))

    def run(self):
        for k in range(self.calls):
            self.counter[0:8] = struct.pack('<q', k)
            self.step(k)
        self.counter[0:8] = struct.pack('<q', self.calls)
        sys.stderr.write('FUZZ-DONE seed %d calls %d returned %d memory-errors %d functions %d/%d\n' % (
            self.seed, self.calls, self.returned, self.memory_errors, len(self.reached), len(self.names)))
        missing = sorted(set(self.names) - self.reached)
        if missing:
            sys.stderr.write('FUZZ-UNREACHED %s\n' % ' '.join(missing))
        return 1 if self.failures else 0


# ---------------------------------------------------------------------------------------------------------
# Parent: one child per seed
# ---------------------------------------------------------------------------------------------------------

def child_main(opts):
    if opts['huge']:
        # A bound on the address space makes every oversized allocation fail at once.
        limit = 4 << 30
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    counter = mmap.mmap(os.open(opts['counter'], os.O_RDWR), 8)
    os.chdir(opts['workdir'])
    fz = Fuzzer(opts['seed'], opts['calls'], opts['huge'], opts['workdir'], opts['trace_from'], counter)
    code = fz.run()
    sys.stderr.flush()
    sys.exit(code)


def run_child(seed, calls, huge, timeout, trace_from):
    workdir = tempfile.mkdtemp(prefix='vialto-fuzz-')
    counter_path = os.path.join(workdir, 'counter')
    with open(counter_path, 'wb') as f:
        f.write(struct.pack('<q', -1))
    cmd = [sys.executable, os.path.abspath(__file__), '--child', '--seed', str(seed), '--calls', str(calls),
           '--workdir', workdir, '--counter', counter_path, '--trace-from', str(trace_from)]
    if not huge:
        cmd.append('--no-huge')
    env = dict(os.environ)
    # The fuzzer disowns and drops objects on purpose; leaks are the business of the leak tests.
    env['ASAN_OPTIONS'] = ':'.join(x for x in (env.get('ASAN_OPTIONS', ''), 'detect_leaks=0') if x)
    devnull = open(os.devnull, 'wb')
    err_path = os.path.join(workdir, 'stderr')
    err = open(err_path, 'wb')
    start = time.time()
    child = subprocess.Popen(cmd, stdout=devnull, stderr=err, env=env)
    hung = False
    while child.poll() is None:
        if time.time() - start > timeout:
            hung = True
            child.kill()
            child.wait()
            break
        time.sleep(0.05)
    err.close()
    devnull.close()
    with open(counter_path, 'rb') as f:
        at = struct.unpack('<q', f.read(8))[0]
    with open(err_path, 'rb') as f:
        output = f.read()
    if sys.version_info[0] >= 3:
        output = output.decode('utf-8', 'replace')
    shutil.rmtree(workdir, ignore_errors=True)
    rc = child.returncode
    problems = [line for line in output.splitlines() if line.startswith('FUZZ-FAIL')]
    done = [line for line in output.splitlines() if line.startswith(('FUZZ-DONE', 'FUZZ-UNREACHED', 'FUZZ-SLOW'))]
    ok = rc == 0 and not hung and not problems
    if hung:
        verdict = 'hung at call %d (killed after %ds)' % (at, timeout)
    elif rc < 0:
        verdict = 'died by signal %d at call %d' % (-rc, at)
    elif rc != 0 and not problems:
        verdict = 'exited with %d at call %d' % (rc, at)
    else:
        verdict = '%d problem(s)' % len(problems) if problems else 'ok'
    print('seed %d, %d calls: %s (%.1fs)' % (seed, calls, verdict, time.time() - start))
    for line in done:
        print('  ' + line)
    if not ok:
        # The searches' objective complaints would bury the report.
        report = '\n'.join(line for line in output.splitlines() if line != 'Unknown objective...')
        sys.stdout.write(report[-20000:] + '\n')
        print('replay: %s %s --seed %d --calls %d --trace-from %d%s' % (
            sys.executable, os.path.abspath(__file__), seed, calls, max(0, at - 30),
            '' if huge else ' --no-huge'))
    sys.stdout.flush()
    return ok


def read_seed_file(path):
    """Lines 'seed calls  # what it found'."""
    seeds = []
    if os.path.exists(path):
        for line in open(path):
            line = line.split('#', 1)[0].split()
            if line:
                seeds.append((int(line[0]), int(line[1]) if len(line) > 1 else 2000))
    return seeds


def parse(argv):
    opts = {'seeds': [], 'calls': 20000, 'huge': True, 'timeout': 600, 'trace_from': 1 << 62,
            'seeds_file': None, 'child': False, 'workdir': None, 'counter': None, 'seed': None}
    it = iter(argv)
    for a in it:
        if a == '--seed':
            opts['seeds'].append(int(next(it)))
        elif a == '--calls':
            opts['calls'] = int(next(it))
        elif a == '--seeds-file':
            opts['seeds_file'] = next(it)
        elif a == '--no-huge':
            opts['huge'] = False
        elif a == '--timeout':
            opts['timeout'] = int(next(it))
        elif a == '--trace-from':
            opts['trace_from'] = int(next(it))
        elif a == '--child':
            opts['child'] = True
        elif a == '--workdir':
            opts['workdir'] = next(it)
        elif a == '--counter':
            opts['counter'] = next(it)
        else:
            sys.exit('unknown option %s\n%s' % (a, __doc__))
    if opts['seeds']:
        opts['seed'] = opts['seeds'][0]
    return opts


def main(argv):
    opts = parse(argv)
    if opts['child']:
        child_main(opts)
        return 0
    runs = [(s, opts['calls']) for s in opts['seeds'] or ([] if opts['seeds_file'] else [1])]
    if opts['seeds_file']:
        runs += read_seed_file(opts['seeds_file'])
    ok = True
    for seed, calls in runs:
        ok = run_child(seed, calls, opts['huge'], opts['timeout'], opts['trace_from']) and ok
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
