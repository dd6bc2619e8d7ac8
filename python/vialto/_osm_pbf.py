"""Reads OpenStreetMap PBF files (.osm.pbf): the nodes' locations and the ways' node lists and tags.

A file is a sequence of blocks, each a 4-byte big-endian length, a BlobHeader message of that length (the
block's type and the size of what follows) and a Blob message (the block's data, raw or compressed). The
first block is an OSMHeader (the features a reader must have); OSMData blocks hold a PrimitiveBlock each:
a string table, coordinate scaling and groups of nodes, dense nodes, ways, relations or changesets.
The protocol buffer wire format is decoded here by hand; positions into one buffer stand for sub-messages.
"""
from __future__ import division

import array
import bisect
import os
import struct
import sys
import zlib

from vialto._osm_error import ID_TYPECODE, OsmError

try:
    import lzma
except ImportError:  # Python 2
    lzma = None

try:  # the engine's decoder of well-formed blocks; this module's decodes the others, and refuses them
    from vialto._engine import osm_primitive_block as _engine_block
except ImportError:  # the companion layer without its engine module
    _engine_block = None

# Indexing Python 2's str gives 1-character strings; a bytearray gives ints on both Pythons.
_buffer = (lambda data: data) if sys.version_info[0] >= 3 else bytearray

_MAX_HEADER = 64 * 1024
_MAX_BLOB = 32 * 1024 * 1024
_FEATURES = frozenset([u'OsmSchema-V0.6', u'DenseNodes', u'LocationsOnWays'])  # the last keeps the ways' refs
_COMPRESSIONS = {3: 'zlib', 4: 'lzma', 5: 'bzip2', 6: 'lz4', 7: 'zstd'}  # Blob fields; 1 is raw

# The fields read from each message and their wire types (0 varint, 2 length-delimited); others are skipped.
_BLOB_HEADER = {1: 2, 3: 0}
_BLOB = {1: 2, 2: 0, 3: 2, 4: 2, 5: 2, 6: 2, 7: 2}
_HEADER_BLOCK = {4: 2}
_PRIMITIVE_BLOCK = {1: 2, 2: 2, 17: 0, 19: 0, 20: 0}
_STRING_TABLE = {1: 2}
_GROUP = {1: 2, 2: 2, 3: 2}
_NODE = {1: 0, 8: 0, 9: 0}
_DENSE = {1: 2, 8: 2, 9: 2}
_WAY = {1: 0, 2: 2, 3: 2, 8: 2}


class _Bad(Exception):
    """A damaged message; read_pbf words it as an OsmError naming the block."""


def read_pbf(path, nodes, way, required=None, part=0, keep=None, progress=None):
    """Reads the PBF file at path, calling nodes(ids, lats, lons) for each batch of nodes in file order
    (array.array('q'), array.array('d'), array.array('d') of equal length; degrees) and
    way(id, refs, tags) for each way in file order (refs: a list of ints, node ids; tags: a dict of text to
    text, unicode on both Pythons); with required (a tag key as bytes), the ways without it may be passed
    over. part 1 reads the ways alone, part 2 the nodes alone (way may then be None, or nodes for part
    1), and keep (ascending ids in an array) leaves out the other nodes. Relations and changesets are
    skipped. progress, if given, is called as progress(bytes read, file size) after each block. Raises
    OsmError for a file that is damaged, truncated, or uses what the reader does not support; parts
    left out are not read.

    A block is decoded whole before its calls are made, so a damaged block makes none. On Python 2 the ids
    come in an array.array('l'), as its array has no 'q'."""
    with open(path, 'rb') as f:
        start, total = 0, os.fstat(f.fileno()).st_size
        while True:
            length = f.read(4)
            if not length:
                if start == 0:
                    raise OsmError('not an OSM PBF file: no header block', path)
                return
            if len(length) < 4:
                raise OsmError('truncated: the file ends inside the block at byte %d' % start, path)
            size = struct.unpack('>I', length)[0]
            if size > _MAX_HEADER:
                raise OsmError('%sthe block header at byte %d is %d bytes long, over the 64 KiB limit'
                               % ('not an OSM PBF file: ' if start == 0 else '', start, size), path)
            header = f.read(size)
            truncated = OsmError('truncated: the file ends inside the block at byte %d' % start, path)
            if len(header) < size:
                raise truncated
            try:
                kind, datasize = _blob_header(_buffer(header))
                if datasize > _MAX_BLOB:
                    raise _Bad('%d bytes of data, over the 32 MiB limit' % datasize)
                if start == 0 and kind != b'OSMHeader':
                    raise OsmError('not an OSM PBF file: the first block is %s, not OSMHeader' % _printable(kind),
                                   path)
                blob = f.read(datasize)
                if len(blob) < datasize:
                    raise truncated
                calls = []
                if kind == b'OSMHeader':
                    _header_block(_buffer(_unpack(_buffer(blob))))
                elif kind == b'OSMData':
                    calls = _decoded_block(_unpack(_buffer(blob)), required, part, keep)
                # Blocks of other types are skipped, as the format allows.
            except _Bad as e:
                raise OsmError('block at byte %d: %s' % (start, e), path)
            except IndexError:  # a packed number whose last byte is past the end of the block
                raise OsmError('block at byte %d: a number runs past the end of its message' % start, path)
            for kind, args in calls:
                (way if kind else nodes)(*args)
            start += 4 + size + datasize
            if progress is not None:
                progress(start, total)


def _printable(text):
    return str("'%s'" % ''.join(c if u' ' <= c <= u'~' else '?' for c in text.decode('latin-1')))


def _varint(buf, pos, end):
    """The varint at pos and the position after it."""
    value = shift = 0
    while pos < end:
        b = buf[pos]
        pos += 1
        value |= (b & 0x7f) << shift
        if b < 0x80:
            return value, pos
        shift += 7
        if shift > 63:
            raise _Bad('a number longer than 64 bits')
    raise _Bad('a number runs past the end of its message')


def _signed(value):
    """A varint as the two's complement int64 (or int32) that the writer encoded."""
    value &= 0xffffffffffffffff
    return int(value - (1 << 64) if value >> 63 else value)  # int: Python 2 made it a long


def _message(buf, pos, end, wires):
    """Yields (field, value) for the fields of buf[pos:end] listed in wires (field number: wire type); the
    value of a varint is its number, that of a length-delimited field is its (start, end) in buf."""
    while pos < end:
        key = buf[pos]  # one-byte keys, sizes and numbers are the common case: no call for them
        if key < 0x80:
            pos += 1
        else:
            key, pos = _varint(buf, pos, end)
        field, wire = key >> 3, key & 7
        if wire == 0 or wire == 2:
            if pos < end and buf[pos] < 0x80:
                value = buf[pos]
                pos += 1
            else:
                value, pos = _varint(buf, pos, end)
            if wire == 2:
                if value > end - pos:
                    raise _Bad('a field runs past the end of its message')
                pos += value
                value = (pos - value, pos)
        elif wire == 1 or wire == 5:  # fixed 64 and 32 bits: nothing read here has them
            pos += 8 if wire == 1 else 4
            if pos > end:
                raise _Bad('a field runs past the end of its message')
            continue
        else:
            raise _Bad('a field of wire type %d, which does not exist or is not used here' % wire)
        if field == 0:
            raise _Bad('a field numbered 0')
        want = wires.get(field)
        if want is not None:
            if want != wire:
                raise _Bad('field %d has wire type %d, not %d' % (field, wire, want))
            yield field, value


def _uints(buf, pos, end, out):
    """Appends the packed varints of buf[pos:end] to out."""
    append = out.append
    while pos < end:
        b = buf[pos]
        pos += 1
        value = b & 0x7f
        shift = 7
        while b >= 0x80:
            if shift > 63:
                raise _Bad('a number longer than 64 bits')
            b = buf[pos]
            pos += 1
            value |= (b & 0x7f) << shift
            shift += 7
        append(value)
    if pos > end:
        raise _Bad('a number runs past the end of its message')


def _sums(buf, pos, end, total, out):
    """Appends to out the running sums, from total on, of the packed zigzag varints of buf[pos:end] (delta
    coding); returns the last sum. The hot loop of reading: one pass, no calls per number."""
    append = out.append
    while pos < end:
        b = buf[pos]
        pos += 1
        if b < 0x80:
            total += (b >> 1) ^ -(b & 1)
        else:
            value = b & 0x7f
            shift = 7
            while True:
                b = buf[pos]
                pos += 1
                value |= (b & 0x7f) << shift
                if b < 0x80:
                    break
                shift += 7
                if shift > 63:
                    raise _Bad('a number longer than 64 bits')
            total += (value >> 1) ^ -(value & 1)
        append(total)
    if pos > end:
        raise _Bad('a number runs past the end of its message')
    return total


def _blob_header(buf):
    kind = datasize = None
    for field, value in _message(buf, 0, len(buf), _BLOB_HEADER):
        if field == 1:
            kind = bytes(buf[value[0]:value[1]])
        else:
            datasize = _signed(value)
    if kind is None or datasize is None or datasize < 0:
        raise _Bad('a block header without a type or a size')
    return kind, datasize


def _unpack(buf):
    """The data of a Blob message, decompressed."""
    data = raw_size = None
    for field, value in _message(buf, 0, len(buf), _BLOB):
        if field == 2:
            raw_size = _signed(value)
        else:
            data = field, bytes(buf[value[0]:value[1]])
    if data is None:
        raise _Bad('no data in a form this reader knows (an unknown compression?)')
    field, data = data
    try:
        if field == 3:
            unzip = zlib.decompressobj()
            whole = _limit(unzip.decompress(data, _MAX_BLOB + 1))  # a small blob may unpack to gigabytes
            if not hasattr(unzip, 'eof'):
                zlib.decompress(data)  # Python 2's decompressobj cannot tell a stream cut short
            elif not unzip.eof:
                raise _Bad('bad zlib data: the stream is cut short')
            data = whole
        elif field == 4:
            if lzma is None:
                raise _Bad('the data is lzma-compressed, which needs Python 3')
            unzip = lzma.LZMADecompressor()
            data = _limit(unzip.decompress(data, _MAX_BLOB + 1))
            if not unzip.eof:
                raise _Bad('bad lzma data: the stream is cut short')
        elif field != 1:
            raise _Bad('the data is %s-compressed, which this reader does not support' % _COMPRESSIONS[field])
    except zlib.error as e:
        raise _Bad('bad zlib data (%s)' % e)
    except (lzma.LZMAError if lzma else ()) as e:
        raise _Bad('bad lzma data (%s)' % e)
    if raw_size is not None and raw_size != len(data):
        raise _Bad('%d bytes of data where the block header says %d' % (len(data), raw_size))
    return data


def _limit(data):
    if len(data) > _MAX_BLOB:
        raise _Bad('over 32 MiB of data')
    return data


def _header_block(buf):
    missing = []
    for _, (a, b) in _message(buf, 0, len(buf), _HEADER_BLOCK):
        feature = _text(buf, a, b)
        if feature not in _FEATURES:
            missing.append(feature)
    if missing:
        raise _Bad('the file needs %s, which this reader does not support' % ', '.join(missing))


def _text(buf, a, b):
    try:
        return buf[a:b].decode('utf-8')
    except UnicodeDecodeError:
        raise _Bad('a string that is not UTF-8')


def _decoded_block(data, required, part, keep):
    # (0, a nodes call's arguments) and (1, a way call's): the engine's for a block it finds well
    # formed, else this module's, of the part asked for.
    found = None if _engine_block is None else _engine_block(data, ID_TYPECODE, required, part, keep)
    if found is not None:
        return found
    calls = []
    for kind, args in _data_block(_buffer(data), 0, 1):
        if kind == 1 and part != 2:
            calls.append((kind, args))
        elif kind == 0 and part != 1:
            args = args if keep is None else _kept(args, keep)
            if args[0]:
                calls.append((kind, args))
    return calls


def _kept(args, keep):
    # Those of the nodes (ids, lats, lons) whose ids are in the ascending array keep.
    def kept(node_id):
        i = bisect.bisect_left(keep, node_id)
        return i < len(keep) and keep[i] == node_id
    chosen = [i for i, node_id in enumerate(args[0]) if kept(node_id)]
    return tuple(array.array(column.typecode, [column[i] for i in chosen]) for column in args)


def _data_block(buf, nodes, way):
    """The calls (callback, arguments) for the nodes and ways of a PrimitiveBlock, in their order."""
    tables, groups = [], []
    granularity, lat_offset, lon_offset = 100, 0, 0
    for field, value in _message(buf, 0, len(buf), _PRIMITIVE_BLOCK):
        if field == 1:
            tables.append(value)
        elif field == 2:
            groups.append(value)
        elif field == 17:
            granularity = _signed(value)
        elif field == 19:
            lat_offset = _signed(value)
        else:
            lon_offset = _signed(value)
    if granularity <= 0:
        raise _Bad('a granularity of %d' % granularity)
    strings = []
    for a, b in tables:
        strings.extend(value for _, value in _message(buf, a, b, _STRING_TABLE))
    texts = None  # the string table as text, decoded for the first way: node blocks need none of it
    calls = []
    ids, lats, lons = [], [], []

    def flush():
        if ids:
            try:
                batch = array.array(ID_TYPECODE, ids)
            except OverflowError:
                raise _Bad('a node id out of range')
            degrees = (array.array('d', [(lat_offset + granularity * v) / 1e9 for v in lats]),
                       array.array('d', [(lon_offset + granularity * v) / 1e9 for v in lons]))
            for node_id, lat, lon in zip(batch, *degrees):
                if not (-90 <= lat <= 90 and -180 <= lon <= 180):
                    raise _Bad('node %d: coordinates %r, %r out of range' % (node_id, lat, lon))
            calls.append((nodes, (batch,) + degrees))
            del ids[:], lats[:], lons[:]

    for a, b in groups:
        for field, (c, d) in _message(buf, a, b, _GROUP):
            if field == 1:
                _node(buf, c, d, ids, lats, lons)
            elif field == 2:
                _dense(buf, c, d, ids, lats, lons)
            else:
                if texts is None:
                    texts = [_text(buf, *string) for string in strings]
                flush()
                calls.append((way, _way(buf, c, d, texts)))
        flush()
    return calls


def _node(buf, pos, end, ids, lats, lons):
    got = {}
    for field, value in _message(buf, pos, end, _NODE):
        got[field] = (value >> 1) ^ -(value & 1)
    if len(got) < 3:
        raise _Bad('a node without an id or a location')
    ids.append(got[1])
    lats.append(got[8])
    lons.append(got[9])


def _dense(buf, pos, end, ids, lats, lons):
    counts = len(ids), len(lats), len(lons)
    id_, lat, lon = 0, 0, 0
    for field, (a, b) in _message(buf, pos, end, _DENSE):
        if field == 1:
            id_ = _sums(buf, a, b, id_, ids)
        elif field == 8:
            lat = _sums(buf, a, b, lat, lats)
        else:
            lon = _sums(buf, a, b, lon, lons)
    if not len(ids) == len(lats) == len(lons):
        raise _Bad('dense nodes with %d ids, %d latitudes and %d longitudes'
                   % (len(ids) - counts[0], len(lats) - counts[1], len(lons) - counts[2]))


def _way(buf, pos, end, texts):
    id_ = None
    keys, vals, refs = [], [], []
    ref = 0
    for field, value in _message(buf, pos, end, _WAY):
        if field == 1:
            id_ = _signed(value)
        elif field == 2:
            _uints(buf, value[0], value[1], keys)
        elif field == 3:
            _uints(buf, value[0], value[1], vals)
        else:
            ref = _sums(buf, value[0], value[1], ref, refs)
    if id_ is None:
        raise _Bad('a way without an id')
    if len(keys) != len(vals):
        raise _Bad('way %d has %d tag keys and %d values' % (id_, len(keys), len(vals)))
    if refs and not -2 ** 63 <= min(refs) <= max(refs) < 2 ** 63:
        raise _Bad('way %d refers to a node id out of range' % id_)
    try:
        return id_, refs, dict(zip([texts[k] for k in keys], [texts[v] for v in vals]))
    except IndexError:
        raise _Bad('way %d has a tag of string %d, past the table of %d' % (id_, max(keys + vals), len(texts)))
