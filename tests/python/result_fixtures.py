"""Fixtures of the result tests: the three container classes described as data, with element makers."""
import _vialto as v
import vialto


class Kind(object):
    """One container class: its names and type texts, how to make element k and how to read one back."""

    def __init__(self, name, c, ca, e, make, read):
        self.name, self.c, self.ca, self.e = name, c, ca, e
        self.cls = getattr(vialto, name)
        self.make, self.read = make, read

    def fn(self, method):
        return getattr(v, '%s_%s' % (self.name, method))

    def new(self, *keys):
        return self.cls([self.make(k) for k in keys])

    def contents(self, container):
        return [self.read(container[i]) for i in range(len(container))]

    def values(self, *keys):
        return [self.read(self.make(k)) for k in keys]


def _path(k):
    return vialto.Path(nodes=[k, k + 1], cost=[float(k)])


def _read_path(p):
    return list(p.nodes), list(p.cost)


PATHS = Kind('Paths', 'std::vector< Path >', 'std::vector< Path,std::allocator< Path > >',
             'std::vector< Path >::value_type const &', _path, _read_path)
COSTS = Kind('Costs', 'std::vector< float >', 'std::vector< float,std::allocator< float > >',
             'std::vector< float >::value_type', lambda k: k + 0.5, float)
NODES = Kind('Nodes', 'std::list< int >', 'std::list< int,std::allocator< int > >',
             'std::list< int >::value_type', lambda k: k, int)
KINDS = (PATHS, COSTS, NODES)

# Keys of the elements a, b, c, d, e, f of the tests.
A, B, C, D, E, F = range(1, 7)
