"""The tests' own street graph builder, in plain Python: vialto._engine.street_graph's arguments in (but
the graph), and its results out after a new vialto.Graph built edge by edge."""
from __future__ import division

import array
import collections
import itertools
import math

import vialto
from vialto.gtfs import _metres_between as metres_between  # the measure the engine must match

RADIUS = 6371008.8


def tobler(slope):
    slope = max(-1.0, min(1.0, slope))
    return math.exp(-3.5 * (abs(slope + 0.05) - 0.05))


def street_graph(nodes, columns, co2, hills, heights, longest, typecode, box=None):
    """(graph, then what vialto._engine.street_graph returns) for the same arguments."""
    refs_all, begin, kinds, speeds, names = columns
    ways = [(refs_all[begin[k]:begin[k + 1]], (bool(kinds[k] & 1), bool(kinds[k] & 2), speeds[k], names[k],
                                                bool(kinds[k] & 4))) for k in range(len(kinds))]
    used = dict.fromkeys(itertools.chain.from_iterable(refs for refs, _ in ways))
    for ref, lat, lon in zip(*nodes):
        if ref in used:
            used[ref] = (lat, lon)
    missing = sum(1 for where in used.values() if where is None)
    outside = 0
    if box is not None:
        south, west, north, east = box
        for ref, where in list(used.items()):
            if where is not None and not (south <= where[0] <= north and
                                          (west <= where[1] <= east if west <= east else
                                           where[1] >= west or where[1] <= east)):
                used[ref] = None
                outside += 1
    pieces = []
    for refs, kind in ways:
        start = 0
        for i in range(len(refs) + 1):
            if i == len(refs) or used[refs[i]] is None:
                if i - start >= 2:
                    pieces.append((refs[start:i], kind))
                start = i + 1
    uses = collections.Counter(itertools.chain.from_iterable(refs for refs, _ in pieces))
    junction = set(ref for ref, count in uses.items() if count > 1)
    junction.update(refs[0] for refs, _ in pieces)
    junction.update(refs[-1] for refs, _ in pieces)
    if not pieces:
        return (vialto.Graph(0), array.array(typecode), array.array('d'), array.array('d'), array.array('i'), 0,
                missing, outside, 0, 0, None)
    osm_ids = array.array(typecode, sorted(junction))
    index = dict((ref, i) for i, ref in enumerate(osm_ids))
    graph = vialto.Graph(len(osm_ids))
    for ref, where in used.items():
        if where is not None:
            used[ref] = where + (None if heights is None else heights(*where),)
    known = sum(1 for where in used.values() if where is not None and where[2] is not None)
    unknown = 0 if heights is None else sum(1 for where in used.values() if where is not None) - known
    named = [[] for _ in osm_ids]
    edges = 0
    for refs, (forward, backward, speed, name, level) in pieces:
        hs = [used[ref][2] for ref in refs]
        if heights is not None and level:
            lengths = [metres_between(used[a][0], used[a][1], used[b][0], used[b][1]) for a, b in zip(refs, refs[1:])]
            total = sum(lengths)
            if hs[0] is None or hs[-1] is None:
                rises = [None] * len(lengths)
            else:
                rises = [(hs[-1] - hs[0]) * (l / total if total > 0 else 1.0 / len(lengths)) for l in lengths]
        else:
            rises = [None if a is None or b is None else b - a for a, b in zip(hs, hs[1:])]
        u, metres, up, down, ahead, back = index[refs[0]], 0.0, 0.0, 0.0, 0.0, 0.0
        for a, b, rise in zip(refs, refs[1:], rises):
            (lat1, lon1, _), (lat2, lon2, _) = used[a], used[b]
            p1, p2 = math.radians(lat1), math.radians(lat2)
            h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(math.radians(lon2 - lon1) / 2) ** 2
            length = 2 * RADIUS * math.asin(min(1.0, math.sqrt(h)))
            metres += length
            if rise is not None:
                up, down = up + max(rise, 0), down + max(-rise, 0)
            if hills:
                slope = rise / length if rise is not None and length > 0 else 0.0
                ahead += length / tobler(slope)
                back += length / tobler(-slope)
            v = index.get(b)
            if v is None:
                continue
            if u != v:
                seconds = int(math.floor((ahead if hills else metres) / speed + 0.5))
                returning = int(math.floor(back / speed + 0.5)) if hills else seconds
                if max(seconds, returning) > longest:
                    return graph, None, None, None, None, 0, missing, outside, known, unknown, metres
                if forward:
                    graph.add_edge(u, v, vialto.Edge(distance=metres, co2=metres * co2, elevation=up,
                                                     duration=vialto.Duration(seconds)))
                    named[u].append(name)
                if backward:
                    graph.add_edge(v, u, vialto.Edge(distance=metres, co2=metres * co2, elevation=down,
                                                     duration=vialto.Duration(returning)))
                    named[v].append(name)
                edges += forward + backward
            u, metres, up, down, ahead, back = v, 0.0, 0.0, 0.0, 0.0, 0.0
    return (graph, osm_ids, array.array('d', (used[r][0] for r in osm_ids)), array.array('d', (used[r][1] for r in osm_ids)),
            array.array('i', itertools.chain.from_iterable(named)), edges, missing, outside, known, unknown, None)
