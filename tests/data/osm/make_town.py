"""Writes town.osm: the streets of the tests' town feed, a made-up grid around its stops, and beside it
town_heights.asc, the ground's heights there (an ESRI ASCII grid: a valley along the river and a hill on
the way from University to the Harbour). town.osm.gz and town_heights.asc.gz are its output under
Python 3 (gzip -9 -n); random draws differ under Python 2."""
from __future__ import print_function

import io
import math
import os
import random
import sys

# Rows run west to east, columns south to north, every 80 m or so; the river between rows 17 and 18
# is crossed by two bridges; the avenue is a primary road one way east, Ring a two-way secondary.
SOUTH, WEST, STEP_LAT, STEP_LON = 48.8375, 2.3375, 0.0008, 0.0011
ROWS, COLUMNS = 56, 52
RIVER, BRIDGES = 17, (12, 33)


def main(path):
    rng = random.Random(20260302)
    nodes, ways = {}, []

    def junction(r, c):
        return 1 + r * COLUMNS + c

    for r in range(ROWS):
        for c in range(COLUMNS):
            nodes[junction(r, c)] = (SOUTH + STEP_LAT * r + rng.uniform(-5e-5, 5e-5),
                                     WEST + STEP_LON * c + rng.uniform(-5e-5, 5e-5))
    shape = [10 ** 6]

    def way(refs, tags):
        ways.append((len(ways) + 1, refs, tags))

    def bend(a, b):
        # A shape node half way, a little off the straight line.
        shape[0] += 1
        (la, lo), (lb, lob) = nodes[a], nodes[b]
        nodes[shape[0]] = ((la + lb) / 2 + rng.uniform(-3e-5, 3e-5), (lo + lob) / 2 + rng.uniform(-3e-5, 3e-5))
        return shape[0]

    for r in range(ROWS):  # streets along the rows
        for c in range(COLUMNS - 1):
            a, b = junction(r, c), junction(r, c + 1)
            if r == 30:
                way([a, bend(a, b), b], {'highway': 'primary', 'name': 'Avenue', 'oneway': 'yes', 'maxspeed': '50'})
            elif r in (5, 45) or c in (5, 45):
                way([a, b], {'highway': 'secondary', 'name': 'Ring'})
            elif rng.random() < 0.08:
                continue
            else:
                way([a, b], {'highway': rng.choice(['residential'] * 5 + ['footway', 'living_street', 'service']),
                             'name': 'Row %d' % r})
    for c in range(COLUMNS):  # streets along the columns
        for r in range(ROWS - 1):
            a, b = junction(r, c), junction(r + 1, c)
            if r == RIVER:
                if c in BRIDGES:
                    way([a, b], {'highway': 'tertiary', 'name': 'Bridge %d' % c, 'bridge': 'yes'})
                continue
            if c in (5, 45):
                way([a, b], {'highway': 'secondary', 'name': 'Ring'})
            elif rng.random() < 0.08:
                continue
            else:
                tags = {'highway': rng.choice(['residential'] * 5 + ['footway', 'cycleway']), 'name': 'Column %d' % c}
                if tags['highway'] == 'residential' and rng.random() < 0.2:
                    tags['oneway'] = 'yes'
                way([a, b], tags)
    with io.open(path, 'w', encoding='utf-8') as out:
        out.write(u"<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"make_town.py\">\n")
        for i in sorted(nodes):
            out.write(u'  <node id="%d" lat="%.7f" lon="%.7f"/>\n' % (i, nodes[i][0], nodes[i][1]))
        for way_id, refs, tags in ways:
            out.write(u'  <way id="%d">\n' % way_id)
            out.write(u''.join(u'    <nd ref="%d"/>\n' % ref for ref in refs))
            out.write(u''.join(u'    <tag k="%s" v="%s"/>\n' % kv for kv in sorted(tags.items())))
            out.write(u'  </way>\n')
        out.write(u'</osm>\n')
    write_heights(os.path.join(os.path.dirname(os.path.abspath(path)), 'town_heights.asc'))


def write_heights(path):
    # Metres above the sea: 30 at the river, rising 1.2 m every 100 m away from it, and a hill of 45 m
    # (a bell some 400 m wide) between University and the Harbour.
    west, south, cell, columns, rows = 2.3350, 48.8350, 0.0005, 125, 100
    river = SOUTH + STEP_LAT * (RIVER + 0.5)
    with io.open(path, 'w', encoding='ascii') as out:
        out.write(u'ncols %d\nnrows %d\nxllcorner %.4f\nyllcorner %.4f\ncellsize %.4f\n'
                  % (columns, rows, west, south, cell))
        for i in range(rows):
            lat = south + cell * (rows - i - 0.5)
            line = []
            for j in range(columns):
                lon = west + cell * (j + 0.5)
                y, x = (lat - 48.860) * 111200, (lon - 2.360) * 73200
                ground = 30 + 0.012 * abs(lat - river) * 111200 + 45 * math.exp(-(x * x + y * y) / (2 * 400.0 ** 2))
                line.append(u'%.1f' % ground)
            out.write(u' '.join(line) + u'\n')


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'town.osm'))
