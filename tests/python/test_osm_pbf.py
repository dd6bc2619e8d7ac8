# -*- coding: utf-8 -*-
"""The PBF reader: files that osmium writes from a hand-made XML fixture, in several encodings, read back
against the fixture itself; hand-encoded blocks for what osmium never writes; and damaged or unsupported
files, which give OsmError and nothing else."""
import array
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

from vialto import _engine, _osm_pbf
from vialto._osm_error import ID_TYPECODE, OsmError
from vialto._osm_pbf import read_pbf

try:
    import lzma
except ImportError:  # Python 2
    lzma = None

TEXT = type(u'')

# Not sorted, as file order must be kept: negative ids among the positive ones; ids past 32 bits.
FIXTURE = u"""<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6" generator="test_osm_pbf">
  <node id="1" lat="52.5200066" lon="13.4049540"/>
  <node id="-7" lat="-33.8688197" lon="-151.2092955"><tag k="amenity" v="café"/></node>
  <node id="2" lat="89.9999999" lon="179.9999999"/>
  <node id="3" lat="-89.9999999" lon="-179.9999999"/>
  <node id="4" lat="90" lon="180"/>
  <node id="5" lat="-90" lon="-180"/>
  <node id="6" lat="0.0000001" lon="-0.0000001"/>
  <node id="-8" lat="36.4341000" lon="28.2176000"/>
  <node id="1099511627776" lat="48.8566140" lon="2.3522219"/>
  <node id="9" lat="0" lon="0"/>
  <way id="100"><nd ref="1"/><nd ref="-7"/><nd ref="2"/><nd ref="1"/>
    <tag k="highway" v="residential"/><tag k="name" v="Straße"/></way>
  <way id="-101"><nd ref="-8"/><nd ref="1099511627776"/>
    <tag k="name" v="Ῥόδος"/><tag k="name:el" v="Ῥόδος"/><tag k="note" v="a &amp; b &lt;c&gt; &quot;d&quot;"/></way>
  <way id="102"><nd ref="3"/><nd ref="4"/><nd ref="5"/><nd ref="6"/><nd ref="9"/></way>
  <way id="4398046511104"><nd ref="9"/><tag k="highway" v="path"/></way>
  <relation id="200"><member type="way" ref="100" role="outer"/><member type="node" ref="1" role=""/>
    <tag k="type" v="multipolygon"/></relation>
</osm>
"""

# osmium's -f formats, for its cat command unless another is named; what the reader refuses is in test_damaged.
ENCODINGS = ['pbf', 'pbf,pbf_dense_nodes=false', 'pbf,pbf_compression=none', 'pbf,add_metadata=false',
             'add-locations-to-ways -n pbf']  # ways with their nodes' locations too, which the reader skips


def expected_calls(xml):
    """The fixture's nodes and ways as TestPbf.read gives them, straight from the XML."""
    calls = []
    for e in ElementTree.fromstring(xml.encode('utf-8')):
        if e.tag == 'node':
            calls.append(('node', int(e.get('id')), float(e.get('lat')), float(e.get('lon'))))
        elif e.tag == 'way':
            calls.append(('way', int(e.get('id')), [int(nd.get('ref')) for nd in e.findall('nd')],
                          dict((t.get('k'), t.get('v')) for t in e.findall('tag'))))
    return calls


# A small protocol buffer encoder and decoder of the test's own, for the outer messages.

def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while n > 0x7f:
        out.append(n & 0x7f | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def zigzag(n):
    return (n << 1) ^ (n >> 63)


def field(number, value):
    """A length-delimited field for bytes, a varint field for an int."""
    if isinstance(value, bytes):
        return varint(number << 3 | 2) + varint(len(value)) + value
    return varint(number << 3) + varint(value)


def packed(numbers):
    return b''.join(varint(n) for n in numbers)


def deltas(numbers):
    return [zigzag(b - a) for a, b in zip([0] + list(numbers), numbers)]


def fields(data):
    """The (number, value) pairs of a message that has only varint and length-delimited fields."""
    data, pos, out = bytearray(data), 0, []

    def number(pos):
        n = shift = 0
        while True:
            b = data[pos]
            pos += 1
            n |= (b & 0x7f) << shift
            shift += 7
            if b < 0x80:
                return n, pos
    while pos < len(data):
        key, pos = number(pos)
        value, pos = number(pos)
        if key & 7 == 2:
            value, pos = bytes(data[pos:pos + value]), pos + value
        else:
            assert key & 7 == 0, key
        out.append((key >> 3, value))
    return out


def frame(kind, blob, datasize=None):
    header = field(1, kind) + field(3, len(blob) if datasize is None else datasize)
    return struct.pack('>I', len(header)) + header + blob


def blocks(data):
    """The blocks of a file: (type, blob, offset)."""
    out, pos = [], 0
    while pos < len(data):
        size = struct.unpack('>I', data[pos:pos + 4])[0]
        header = dict(fields(data[pos + 4:pos + 4 + size]))
        out.append((header[1], data[pos + 4 + size:pos + 4 + size + header[3]], pos))
        pos += 4 + size + header[3]
    return out


def payload(blob):
    blob = dict(fields(blob))
    return blob[1] if 1 in blob else zlib.decompress(blob[3])


def rewrap(data, blob):
    """The file with each block's blob replaced by blob(type, payload)."""
    return b''.join(frame(kind, blob(kind, payload(b))) for kind, b, _ in blocks(data))


def zlib_blob(data):
    return field(2, len(data)) + field(3, zlib.compress(data))


HEADER = frame(b'OSMHeader', zlib_blob(field(4, b'OsmSchema-V0.6') + field(4, b'DenseNodes')))


def hand_file(*primitive_blocks):
    return HEADER + b''.join(frame(b'OSMData', zlib_blob(b)) for b in primitive_blocks)


def strings(*texts):
    return field(1, b''.join(field(1, t) for t in (b'',) + texts))


def group(*entities):
    return field(2, b''.join(entities))


def dense(ids, lats, lons):
    return field(2, field(1, packed(deltas(ids))) + field(8, packed(deltas(lats))) + field(9, packed(deltas(lons))))


def node(id_, lat, lon):
    return field(1, field(1, zigzag(id_)) + field(8, zigzag(lat)) + field(9, zigzag(lon)))


def way(id_, refs, keys=(), vals=()):
    return field(3, field(1, id_) + field(2, packed(keys)) + field(3, packed(vals)) + field(8, packed(deltas(refs))))


# What osmium never writes (see test_hand_encoded): two PrimitiveBlocks.
HAND_BLOCKS = (
    group(node(-1, 52520006, -13404954), dense([5, 3, 2 ** 40], [0, -90000000, 1], [1, 2, 3]), field(15, b'unknown')) +
    group(field(4, b'a relation'), field(5, b'a changeset')) +
    group(way(-3, [5, 3, 5], [1, 2], [3, 4]), way(2 ** 62, [2 ** 40])) +
    strings(b'name', b'name:el', u'Straße'.encode('utf-8'), u'Ῥόδος'.encode('utf-8')) +
    field(17, 1000) + field(19, 600) + field(20, -900),
    strings(b'oneway') +
    group(field(2, field(1, packed(deltas([7, 8]))) + field(1, packed([zigzag(-16)])) +
                field(8, packed(deltas([52520006, 525200066, 0]))) + field(9, packed(deltas([525200066, 52520006, 0]))))) +
    group(field(3, field(1, 9) + field(8, packed(deltas([7, 8]))) + field(8, packed([zigzag(-16)])) +
                field(2, packed([1])) + field(3, packed([2])))) +
    field(1, field(1, b'yes')) + field(19, 123456789) + field(20, 123456789))


class PbfFiles(unittest.TestCase):
    """The fixture as osmium writes it, in a folder of the test case's own."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='test_osm_pbf')
        cls.xml = os.path.join(cls.tmp, 'fixture.osm')
        with open(cls.xml, 'wb') as f:
            f.write(FIXTURE.encode('utf-8'))
        cls.expected = expected_calls(FIXTURE)
        cls.files = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def osmium(self, fmt):
        """The bytes of the fixture as osmium writes it in format fmt (an ENCODINGS entry)."""
        if fmt not in self.files:
            out = os.path.join(self.tmp, 'out.osm.pbf')
            command = ['osmium'] + (fmt.split()[:-1] or ['cat']) + ['--no-progress', '-O', '-f', fmt.split()[-1]]
            try:
                p = subprocess.Popen(command + ['-o', out, self.xml], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            except OSError:
                self.fail('the osmium command (Debian package osmium-tool) is missing: run scripts/setup')
            err = p.communicate()[1]
            self.assertEqual(p.returncode, 0, '%s: %s' % (' '.join(command), err))
            with open(out, 'rb') as f:
                self.files[fmt] = f.read()
        return self.files[fmt]


class TestPbf(PbfFiles):

    def read(self, data):
        """read_pbf's calls on a file of these bytes, each node as ('node', id, lat, lon) and each way as
        ('way', id, refs, tags), checking the types of what it passes."""
        path = os.path.join(self.tmp, 'in.osm.pbf')
        with open(path, 'wb') as f:
            f.write(data)
        calls = []

        def nodes(ids, lats, lons):
            self.assertEqual((ids.itemsize, ids.typecode in 'ql', lats.typecode, lons.typecode), (8, True, 'd', 'd'))
            self.assertTrue(len(ids) == len(lats) == len(lons) > 0)
            calls.extend(('node', i, lat, lon) for i, lat, lon in zip(ids, lats, lons))

        def way(id_, refs, tags):
            self.assertEqual(type(refs), list)
            self.assertTrue(all(isinstance(t, TEXT) for kv in tags.items() for t in kv), tags)
            calls.append(('way', id_, refs, tags))
        read_pbf(path, nodes, way)
        return calls

    def assertRefused(self, data, fragment, name=''):
        with self.assertRaises(OsmError) as caught:
            self.read(data)
        self.assertEqual(type(caught.exception), OsmError, name)
        message = str(caught.exception)
        self.assertTrue(message.startswith(os.path.join(self.tmp, 'in.osm.pbf') + ': '), message)
        self.assertTrue(re.search(fragment, message), '%s: %r not in %r' % (name, fragment, message))

    def test_osmium_encodings(self):
        """Every encoding osmium writes that the reader supports reads as the XML says, in file order, also
        with a block of an unknown type (which is skipped) after the header, and with LocationsOnWays required."""
        self.assertEqual(len(self.expected), 14)
        for fmt in ENCODINGS:
            data = self.osmium(fmt)
            self.assertEqual(self.read(data), self.expected, fmt)
            header, rest = blocks(data)[0][1], data[blocks(data)[1][2]:]
            with_index = HEADER + frame(b'OSMIndex', b'\xff not a blob') + rest
            self.assertEqual(self.read(with_index), self.expected, fmt)
            locations = frame(b'OSMHeader', zlib_blob(payload(header) + field(4, b'LocationsOnWays'))) + rest
            self.assertEqual(self.read(locations), self.expected, fmt)

    def test_lzma(self):
        """lzma blocks, which osmium cannot write (its uncompressed file is recompressed here), read on Python 3
        in both lzma containers; Python 2 has no lzma module and says so."""
        raw = self.osmium('pbf,pbf_compression=none')
        if lzma is None:
            data = rewrap(raw, lambda kind, p: field(2, len(p)) + field(4, b'not decompressed on Python 2'))
            self.assertRefused(data, r'^\S+: block at byte 0: the data is lzma-compressed, which needs Python 3$')
            return
        for container in lzma.FORMAT_XZ, lzma.FORMAT_ALONE:
            data = rewrap(raw, lambda kind, p: field(2, len(p)) + field(4, lzma.compress(p, format=container)))
            self.assertEqual(self.read(data), self.expected)

    def test_hand_encoded(self):
        """What osmium never writes: granularity and offsets (the default granularity with them in the second
        block), plain and dense nodes in one group (one batch), a string table after the groups or in two parts,
        packed fields in two parts (one delta coding), relations and changesets (skipped), unknown fields."""
        first, second = HAND_BLOCKS
        calls = []
        path = os.path.join(self.tmp, 'hand.osm.pbf')
        with open(path, 'wb') as f:
            f.write(hand_file(first, second))
        read_pbf(path, lambda *args: calls.append(('nodes',) + tuple(a.tolist() for a in args)),
                 lambda *args: calls.append(('way',) + args))
        self.assertEqual(calls, [
            ('nodes', [-1, 5, 3, 2 ** 40], [52.5200066, 6e-7, -89.9999994, 1.6e-6],
             [-13.4049549, 1e-7, 1.1e-6, 2.1e-6]),
            ('way', -3, [5, 3, 5], {u'name': u'Straße', u'name:el': u'Ῥόδος'}),
            ('way', 2 ** 62, [2 ** 40], {}),
            ('nodes', [7, 8, -8], [5.375457389, 52.643463389, 0.123456789], [52.643463389, 5.375457389, 0.123456789]),
            ('way', 9, [7, 8, -8], {u'oneway': u'yes'})])

    def test_damaged(self):
        """Damaged and unsupported files: OsmError naming the file, with what is wrong."""
        good = self.osmium('pbf')
        parts = blocks(good)
        head, data = good[:parts[1][2]], good[parts[1][2]:parts[2][2]]
        node_block = payload(parts[1][1])
        raw = self.osmium('pbf,pbf_compression=none')
        self.assertIn(u'Straße'.encode('utf-8'), raw)
        cases = [
            ('zero bytes', b'', r'^\S+: not an OSM PBF file: no header block$'),
            ('cut inside the first length', good[:2], r'truncated: the file ends inside the block at byte 0$'),
            ('cut inside a block header', good[:parts[1][2] + 7], 'truncated: .* block at byte %d$' % parts[1][2]),
            ('cut inside the last blob', good[:-1], 'truncated: .* block at byte %d$' % parts[-1][2]),
            ('a blob size past the end', head + frame(b'OSMData', parts[1][1], len(parts[1][1]) + 1), 'truncated'),
            ('a blob over 32 MiB', head + frame(b'OSMData', b'', 32 * 1024 * 1024 + 1), 'over the 32 MiB limit'),
            ('a block header over 64 KiB', head + struct.pack('>I', 65537) + b'\n' * 65537,
             'block header at byte %d is 65537 bytes long, over the 64 KiB limit' % parts[1][2]),
            ('not a PBF file', b'<?xml version="1.0"?><osm/>', 'not an OSM PBF file: the block header .* 64 KiB'),
            ('no header block', data, "not an OSM PBF file: the first block is 'OSMData', not OSMHeader"),
            ('a bad zlib payload', head + frame(b'OSMData', field(2, 99) + field(3, b'not zlib data')),
             'bad zlib data'),
            ('a zlib payload cut short', head + frame(b'OSMData', field(3, zlib.compress(node_block)[:-9])),
             'bad zlib data'),
            ('a zlib bomb', head + frame(b'OSMData', field(3, zlib.compress(b'\0' * (33 * 1024 * 1024), 9))),
             'over 32 MiB of data'),
            ('a wrong raw size', head + frame(b'OSMData', field(2, len(node_block) + 1) + field(1, node_block)),
             '%d bytes of data where the block header says %d' % (len(node_block), len(node_block) + 1)),
            ('a history file', frame(b'OSMHeader', zlib_blob(payload(parts[0][1]) + field(4, b'HistoricalInformation')))
             + data, 'block at byte 0: the file needs HistoricalInformation, which this reader does not support'),
            ('lz4 compression', self.osmium('pbf,pbf_compression=lz4'), 'lz4-compressed, which this reader does not'),
            ('zstd compression', head + frame(b'OSMData', field(2, 9) + field(7, b'zstd data')), 'zstd-compressed'),
            ('bzip2 compression', head + frame(b'OSMData', field(2, 9) + field(5, b'bz2 data')), 'bzip2-compressed'),
            ('an unknown compression', head + frame(b'OSMData', field(2, 9) + field(9, b'new data')),
             'no data in a form this reader knows'),
            ('a block header without a size', head + struct.pack('>I', 9) + field(1, b'OSMData'),
             'block header without a type or a size'),
            ('a tag that is not UTF-8', raw.replace(u'Straße'.encode('utf-8'), b'Stra\xff\xfee'), 'not UTF-8'),
            ('a string index past the table', hand_file(group(way(1, [1], [1], [5])) + strings(b'a')),
             'way 1 has a tag of string 5, past the table of 2'),
            ('keys and values apart', hand_file(group(way(7, [1], [1, 1], [1])) + strings(b'a')),
             'way 7 has 2 tag keys and 1 values'),
            ('dense arrays apart', hand_file(group(dense([1, 2, 3], [1, 2], [1, 2, 3]))),
             'dense nodes with 3 ids, 2 latitudes and 3 longitudes'),
            ('a node without a location', hand_file(group(field(1, field(1, 2) + field(8, 2)))), 'without an id or a'),
            ('a way without an id', hand_file(group(field(3, field(8, packed([2])))) + strings()), 'way without an id'),
            ('a node id past 64 bits', hand_file(group(dense([2 ** 62, 2 ** 63], [0, 0], [0, 0]))), 'id out of range'),
            ('a granularity of 0', hand_file(group(dense([1], [1], [1])) + field(17, 0)), 'granularity of 0'),
            ('a node off the globe', hand_file(group(dense([3], [900000001], [0]))),
             r'node 3: coordinates 90\.0000001, 0\.0 out of range'),
            ('a way past 64-bit node ids', hand_file(group(way(4, [2 ** 62, 2 ** 63])) + strings()),
             'way 4 refers to a node id out of range'),
            ('a number past its message', hand_file(group(field(3, b'\x08\x85')) + field(17, 100)),
             'a number runs past the end of its message'),
            ('a message ending in a key', hand_file(group(field(3, b'\x08')) + strings()),
             'a number runs past the end of its message'),
            ('a packed number past the block', hand_file(group(field(3, field(1, 1) + field(8, b'\x02\x85')))),
             'number runs past the end of its message'),
            ('a number over 64 bits', hand_file(varint(17 << 3) + b'\xff' * 10 + b'\x01'), 'longer than 64 bits'),
            ('a packed number past its field', hand_file(group(field(2, field(1, b'\x02\x85') + field(8, b'\x02')))),
             'a number runs past the end of its message'),
            ('a packed number over 64 bits', hand_file(group(field(2, field(1, b'\xff' * 10 + b'\x01')))),
             'longer than 64 bits'),
            ('a tag key over 64 bits', hand_file(group(field(3, field(1, 1) + field(2, b'\xff' * 10 + b'\x01')))),
             'longer than 64 bits'),
            ('a field past its message', hand_file(strings() + b'\x12\x05\x00'), 'field runs past the end'),
            ('a field of the wrong wire type', hand_file(field(1, 5)), 'field 1 has wire type 0, not 2'),
            ('a field numbered 0', hand_file(b'\x02\x00'), 'a field numbered 0'),
        ] + [('wire type %d' % wire, hand_file(varint(16 << 3 | wire) + b'\x00' * 8), 'wire type %d, which' % wire)
             for wire in (3, 4, 6, 7)]
        for name, damaged, fragment in cases:
            self.assertRefused(damaged, fragment, name)

    def test_truncation_sweep(self):
        """A file cut anywhere gives OsmError, or, cut between blocks, the calls of the blocks before the cut."""
        for fmt in 'pbf', 'pbf,pbf_compression=none':
            good = self.osmium(fmt)
            full = self.read(good)
            boundaries = [offset for _, _, offset in blocks(good)][1:] + [len(good)]
            prefixes = []
            for cut in sorted(set(range(0, len(good), max(1, len(good) // 300))) | set(boundaries)):
                if cut in boundaries:
                    calls = self.read(good[:cut])
                    self.assertEqual(calls, full[:len(calls)], cut)
                    prefixes.append(len(calls))
                else:
                    self.assertRaises(OsmError, self.read, good[:cut])
            self.assertEqual(prefixes, [0, 10, 14, 14], fmt)  # the nodes block, the ways, the relations

    def test_byte_mutations(self):
        """Any byte of an uncompressed file changed to any of a few values: the file reads or gives OsmError."""
        good = bytearray(self.osmium('pbf,pbf_compression=none'))
        refused = 0
        for i in range(len(good)):
            for value in 0x00, 0x01, 0x7f, 0x80, 0xff, good[i] ^ 0x08:
                damaged = good[:]
                damaged[i] = value
                try:
                    self.read(bytes(damaged))
                except OsmError:
                    refused += 1
        self.assertGreater(refused, len(good))


def by_this_module(data):
    """_osm_pbf's own decoding of a PrimitiveBlock as (0, nodes' arguments) and (1, a way's arguments), or
    None where it refuses the block."""
    try:
        return [(kind, tuple(args)) for kind, args in _osm_pbf._data_block(_osm_pbf._buffer(data), 0, 1)]
    except (_osm_pbf._Bad, IndexError):
        return None


class EngineBlocksTest(PbfFiles):
    """The engine's decoder of PrimitiveBlocks, which the reader takes first."""

    def by_engine(self, data, required=None, part=0, keep=None):
        found = _osm_pbf._engine_block(data, ID_TYPECODE, required, part, keep)
        if found is None:
            return None
        for kind, args in found:
            if kind == 0:
                self.assertEqual([a.typecode for a in args], [ID_TYPECODE, 'd', 'd'])
            else:
                self.assertEqual((type(args[1]), type(args[2])), (list, dict))
        return [(kind, tuple(args)) for kind, args in found]

    def test_it_decodes_every_block_as_the_module_does_or_leaves_it_to_the_module(self):
        # Well-formed blocks it decodes itself; of the damaged ones, those it takes it decodes as the
        # module does (which must then take them too), and the others it leaves to the module.
        good = [payload(blob) for fmt in ENCODINGS for kind, blob, _ in blocks(self.osmium(fmt)) if kind == b'OSMData']
        good += list(HAND_BLOCKS)
        for data in good:
            mine = by_this_module(data)
            self.assertIsNotNone(mine)
            self.assertEqual(self.by_engine(data), mine)
            highways = [(kind, args) for kind, args in mine if kind == 0 or u'highway' in args[2]]
            self.assertEqual(self.by_engine(data, b'highway'), highways)
            # The parts: the ways alone, and the nodes alone, all or those kept, as the module's own
            # decoding gives them.
            ids = sorted(set(i for kind, args in mine if kind == 0 for i in args[0]))
            keep = array.array(ID_TYPECODE, sorted(ids[::2] + [-10 ** 15, 10 ** 15]))
            self.assertEqual(self.by_engine(data, None, 1), [(kind, args) for kind, args in mine if kind == 1])
            for chosen in None, keep, array.array(ID_TYPECODE):
                engine = _osm_pbf._engine_block
                try:
                    _osm_pbf._engine_block = None
                    python = [(kind, tuple(args)) for kind, args in _osm_pbf._decoded_block(data, None, 2, chosen)]
                finally:
                    _osm_pbf._engine_block = engine
                self.assertEqual(self.by_engine(data, None, 2, chosen), python)
                self.assertEqual(sum(len(args[0]) for _, args in python),
                                 sum(1 for kind, args in mine if kind == 0 for i in args[0]
                                     if chosen is None or i in chosen))
        taken = left = 0
        for data in good[:3] + good[-2:]:
            for i in range(len(data)):
                for value in 0x00, 0x01, 0x7f, 0x80, 0xff, bytearray(data)[i] ^ 0x08:
                    damaged = bytearray(data)
                    damaged[i] = value
                    damaged = bytes(damaged)
                    engine = self.by_engine(damaged)
                    if engine is None:
                        left += 1
                    else:
                        taken += 1
                        self.assertEqual(engine, by_this_module(damaged), (i, value))
            for cut in range(len(data)):
                engine = self.by_engine(data[:cut])
                if engine is not None:
                    self.assertEqual(engine, by_this_module(data[:cut]), cut)
        self.assertTrue(taken > 100 and left > 100, (taken, left))

    def test_refusals_of_its_arguments(self):
        block = _osm_pbf._engine_block
        self.assertEqual(block(b'', 'q', None, 0, None), [])
        for args, error in (((b'', 'i', None, 0, None), ValueError), ((b'', 'q', 5, 0, None), TypeError),
                            ((None, 'q', None, 0, None), TypeError), ((b'', 'q', None, 3, None), ValueError),
                            ((b'', 'q', None, 2, b'1234567'), ValueError), ((b'', 'q', None, 2, 7), TypeError)):
            self.assertRaises(error, block, *args)
        ids = array.array(ID_TYPECODE, [5, -3, 5, 2 ** 40, 0, -3])
        self.assertEqual(list(_engine.osm_sorted_ids(ids, ID_TYPECODE)), sorted(set(ids)))
        self.assertEqual(_engine.osm_sorted_ids(ids, ID_TYPECODE).typecode, ID_TYPECODE)


if __name__ == '__main__':
    unittest.main()
