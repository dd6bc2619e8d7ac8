"""Import speed of vialto.osm.load on a generated street grid, from OSM XML and from PBF.

Run: PYTHONPATH=build/python:python python2.7 bench/osm_import.py [--size N]
The grid has N x N junctions and three shape nodes on each street between two (N = 300: 628,200
nodes, 179,400 ways, a 100 MB XML file), loaded from XML and from the same data as PBF (as
`osmium cat` writes it, where osmium is installed), the PBF also with the engine's block decoder
left out (every block decoded in Python) and with the heights of an SRTM tile under the grid. The baseline parses the XML file with expat and no
callbacks. Each figure is the best of three rounds, interleaved with the baseline's, and the ratio.
"""
from __future__ import print_function

import array
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from xml.parsers import expat

import vialto._osm_pbf
import vialto.osm as osm

ROUNDS = 3


def write_grid(path, size):
    rng = random.Random(1)
    kinds = ['residential'] * 6 + ['footway', 'primary', 'secondary', 'service']
    with open(path, 'w') as out:
        out.write("<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n")
        count = [0]

        def node(lat, lon):
            count[0] += 1
            out.write('  <node id="%d" version="1" lat="%.7f" lon="%.7f"/>\n' % (count[0], lat, lon))
            return count[0]
        junction = [[node(50 + 0.001 * r, 8 + 0.0015 * c) for c in range(size)] for r in range(size)]
        ways = []
        for r in range(size):
            for c in range(size):
                for r2, c2 in ((r + 1, c), (r, c + 1)):
                    if r2 < size and c2 < size:
                        shape = [node(50 + 0.001 * (r + (r2 - r) * t / 4.0), 8 + 0.0015 * (c + (c2 - c) * t / 4.0))
                                 for t in (1, 2, 3)]
                        ways.append([junction[r][c]] + shape + [junction[r2][c2]])
        for k, refs in enumerate(ways):
            out.write('  <way id="%d" version="1">\n' % (k + 1))
            out.writelines('    <nd ref="%d"/>\n' % ref for ref in refs)
            out.write('    <tag k="highway" v="%s"/>\n    <tag k="name" v="Street %d"/>\n  </way>\n'
                      % (rng.choice(kinds), k))
        out.write('</osm>\n')


def write_tile(path):
    # A 3-arc-second SRTM tile of made-up heights, big-endian 16-bit.
    side = 1201
    heights = array.array('h', [(i * 7 + j * 3) % 400 for i in range(side) for j in range(side)])
    if sys.byteorder == 'little':
        heights.byteswap()
    with open(path, 'wb') as f:
        f.write(heights.tobytes() if hasattr(heights, 'tobytes') else heights.tostring())


def load(path, python_decoder, elevation):
    engine = vialto._osm_pbf._engine_block
    if python_decoder:
        vialto._osm_pbf._engine_block = None
    try:
        osm.load(path, 'walk', elevation=elevation)
    finally:
        vialto._osm_pbf._engine_block = engine


def parse_only(path):
    parser = expat.ParserCreate()
    with open(path, 'rb') as f:
        parser.ParseFile(f)


def best(function, *args):
    started = time.time()
    function(*args)
    return time.time() - started


def main():
    size = int(sys.argv[sys.argv.index('--size') + 1]) if '--size' in sys.argv else 300
    folder = tempfile.mkdtemp()
    try:
        xml = os.path.join(folder, 'grid.osm')
        write_grid(xml, size)
        pbf = os.path.join(folder, 'grid.osm.pbf')
        has_osmium = subprocess.call(['osmium', 'cat', xml, '-o', pbf], stdout=open(os.devnull, 'w'),
                                     stderr=subprocess.STDOUT) == 0 if _has_osmium() else False
        tile = os.path.join(folder, 'N50E008.hgt')
        write_tile(tile)
        cases = [('XML', xml)] + ([('PBF', pbf), ('PBF, Python decoder', pbf), ('PBF with heights', pbf)]
                                  if has_osmium else [])
        print('vialto.osm.load, walking streets of a %dx%d grid, Python %d.%d:'
              % (size, size, sys.version_info[0], sys.version_info[1]))
        times = dict((name, []) for name, _ in cases)
        times['baseline'] = []
        for _ in range(ROUNDS):
            times['baseline'].append(best(parse_only, xml))
            for name, path in cases:
                times[name].append(best(load, path, name.endswith('Python decoder'),
                                        tile if name.endswith('heights') else None))
        base = min(times['baseline'])
        print('  baseline, expat parsing the XML without callbacks: %.2f s' % base)
        for name, path in cases:
            print('  from %s (%.1f MB): %.2f s, %.2fx the baseline'
                  % (name, os.path.getsize(path) / 1e6, min(times[name]), min(times[name]) / base))
        if not has_osmium:
            print('  PBF: not measured (osmium, from the package osmium-tool, is not installed)')
    finally:
        shutil.rmtree(folder)


def _has_osmium():
    # Python 2's shutil has no which().
    return any(os.access(os.path.join(d, 'osmium'), os.X_OK) for d in os.environ.get('PATH', '').split(os.pathsep))

if __name__ == '__main__':
    main()
