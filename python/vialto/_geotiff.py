"""GeoTIFF heights for vialto.dem: one band of a TIFF or BigTIFF file (the first image), in strips or
tiles, uncompressed or LZW- or Deflate-compressed, with or without a horizontal or floating-point
predictor, georeferenced by GeoTIFF keys in longitude and latitude. Strips and tiles are decoded when
a height in them is first asked for, and kept."""
from __future__ import absolute_import, division

import array
import io
import itertools
import os
import struct
import sys
import zlib

_TYPES = {1: 'B', 2: 's', 3: 'H', 4: 'I', 5: 'II', 6: 'b', 7: 'B', 8: 'h', 9: 'i', 10: 'ii', 11: 'f', 12: 'd',
          16: 'Q', 17: 'q', 18: 'Q'}  # TIFF field types as struct codes
_SAMPLES = {(1, 8): 'B', (1, 16): 'H', (1, 32): 'I', (2, 8): 'b', (2, 16): 'h', (2, 32): 'i', (3, 32): 'f',
            (3, 64): 'd'}  # (SampleFormat, BitsPerSample): array typecode
_COMPRESSIONS = {2: 'CCITT', 3: 'CCITT fax 3', 4: 'CCITT fax 4', 6: 'old JPEG', 7: 'JPEG', 32773: 'PackBits',
                 34676: 'SGILOG', 34887: 'LERC', 34925: 'LZMA', 50000: 'ZSTD', 50001: 'WebP', 50002: 'JPEG XL'}
_TAGS = (256, 257, 258, 259, 273, 277, 278, 279, 284, 317, 322, 323, 324, 325, 339, 33550, 33922, 34264, 34735, 42113)
_accumulate = getattr(itertools, 'accumulate', None)  # Python 3


def array_of(typecode, data):
    """An array.array of typecode holding the bytes data (in the machine's byte order), on both Pythons."""
    values = array.array(typecode)
    values.frombytes(bytes(data)) if hasattr(values, 'frombytes') else values.fromstring(bytes(data))
    return values


def _bytes_of(values):
    return values.tobytes() if hasattr(values, 'tobytes') else values.tostring()


class Unreadable(Exception):
    """What is wrong with the file, in words; vialto.dem names the file."""


def _struct(order, code):
    return struct.Struct(order + code)


class GeoTiff(object):
    """The samples of a GeoTIFF's first band: rows, cols, the centre of sample (0, 0) (lat0, lon0), the
    spacing (dlat, dlon), the extent (west, south, east, north), void (its nodata value or None), and
    values(), a flat row-major view whose items are read chunk by chunk (None for a sample of a chunk
    that the file leaves out)."""

    def __init__(self, path):
        self.path = path
        with io.open(path, 'rb') as f:
            self._size = os.fstat(f.fileno()).st_size
            self._read_header(f)

    def _seek(self, f, offset, what):
        if offset > self._size:
            raise Unreadable('%s lies past its end' % what)
        f.seek(offset)

    # --- The directory ---

    def _read_header(self, f):
        head = f.read(16)
        if head[:2] not in (b'II', b'MM'):
            raise Unreadable('not a TIFF file')
        order = '<' if head[:2] == b'II' else '>'
        self._order = order
        if len(head) < 8:
            raise Unreadable('not a TIFF file: it ends inside its header')
        magic = struct.unpack(order + 'H', head[2:4])[0]
        if magic == 42:
            self._big, first = False, struct.unpack(order + 'I', head[4:8])[0]
        elif magic == 43 and len(head) >= 16 and struct.unpack(order + 'HH', head[4:8]) == (8, 0):
            self._big, first = True, struct.unpack(order + 'Q', head[8:16])[0]
        else:
            raise Unreadable('not a TIFF file (version %d)' % magic)
        tags = self._directory(f, first)
        self._setup(tags)

    def _directory(self, f, offset):
        order, big = self._order, self._big
        self._seek(f, offset, 'its image directory')
        count_size, entry_size, inline = (8, 20, 8) if big else (2, 12, 4)
        raw = f.read(count_size)
        if len(raw) < count_size:
            raise Unreadable('its image directory lies past its end')
        count = struct.unpack(order + ('Q' if big else 'H'), raw)[0]
        entries = f.read(count * entry_size)
        if len(entries) < count * entry_size:
            raise Unreadable('its image directory runs past its end')
        tags = {}
        number_code = 'Q' if big else 'I'
        for k in range(count):
            entry = entries[k * entry_size:(k + 1) * entry_size]
            tag, kind = struct.unpack(order + 'HH', entry[:4])
            if tag not in _TAGS:
                continue
            number = struct.unpack(order + number_code, entry[4:4 + inline])[0]
            code = _TYPES.get(kind)
            if code is None:
                raise Unreadable('tag %d has field type %d, which TIFF does not define' % (tag, kind))
            if (code == 's') != (tag == 42113):  # GDAL's nodata is text, every other tag read numbers
                raise Unreadable('tag %d has field type %d, not one for its values' % (tag, kind))
            size = struct.calcsize(code) * number
            if size > 1 << 26:
                raise Unreadable('tag %d holds %d values' % (tag, number))
            field = entry[4 + inline:]
            if size > inline:
                self._seek(f, struct.unpack(order + number_code, field)[0], 'tag %d' % tag)
                field = f.read(size)
                if len(field) < size:
                    raise Unreadable('tag %d lies past its end' % tag)
            field = field[:size]
            if code == 's':
                tags[tag] = field.rstrip(b'\0').decode('latin-1')
            else:
                values = struct.unpack(order + code * number, field)
                if kind in (5, 10):
                    values = tuple(values[i] / values[i + 1] if values[i + 1] else float('nan')
                                   for i in range(0, len(values), 2))
                tags[tag] = values
        return tags

    def _setup(self, tags):
        def one(tag, default=None):
            value = tags.get(tag)
            if value is None:
                if default is None:
                    raise Unreadable('it has no tag %d' % tag)
                return default
            if isinstance(value, tuple):
                if len(set(value)) != 1:
                    raise Unreadable('tag %d holds %d values where one is read' % (tag, len(value)))
                return value[0]
            return value
        self.cols, self.rows = int(one(256)), int(one(257))
        if self.cols < 1 or self.rows < 1:
            raise Unreadable('an image of %d by %d samples' % (self.cols, self.rows))
        if one(277, 1) != 1:
            raise Unreadable('it has %d samples a pixel; heights are one band' % one(277))
        bits, sample_format = one(258, 1), one(339, 1)
        self._typecode = _SAMPLES.get((sample_format, bits))
        if self._typecode is None:
            raise Unreadable('its samples of %d bits in format %d are not numbers this reader knows'
                             % (bits, sample_format))
        self._bytes = bits // 8
        self._compression = one(259, 1)
        if self._compression not in (1, 5, 8, 32946):
            raise Unreadable('its compression %d (%s) is not one this reader knows (none, LZW or Deflate)'
                             % (self._compression, _COMPRESSIONS.get(self._compression, 'unknown')))
        self._predictor = one(317, 1)
        if self._predictor not in (1, 2, 3) or self._predictor > 1 and (self._predictor == 3) != (sample_format == 3):
            raise Unreadable('its predictor %d does not fit its samples' % self._predictor)
        self._tiled = 322 in tags
        if self._tiled:
            self._chunk_cols, self._chunk_rows = int(one(322)), int(one(323))
            offsets, counts = tags.get(324), tags.get(325)
        else:
            self._chunk_cols, self._chunk_rows = self.cols, min(int(one(278, 2 ** 32 - 1)), self.rows)
            offsets, counts = tags.get(273), tags.get(279)
        if self._chunk_cols < 1 or self._chunk_rows < 1:
            raise Unreadable('its strips or tiles are empty')
        self._across = -(-self.cols // self._chunk_cols)
        chunks = self._across * -(-self.rows // self._chunk_rows)
        if offsets is None or counts is None or len(offsets) != chunks or len(counts) != chunks:
            raise Unreadable('it gives the places of %s of its %d strips or tiles'
                             % ('none' if offsets is None or counts is None else min(len(offsets), len(counts)), chunks))
        self._offsets, self._counts = offsets, counts
        self._georeference(tags)
        nodata = tags.get(42113)
        try:
            self.void = None if nodata is None else float(nodata.strip())
        except ValueError:
            raise Unreadable('its nodata value %r is not a number' % nodata)
        self._chunks = {}

    def _georeference(self, tags):
        keys = tags.get(34735)
        if keys is None or len(keys) < 4:
            raise Unreadable('it has no GeoTIFF keys: its heights are not placed on the globe')
        geo = dict((keys[i], keys[i + 3]) for i in range(4, len(keys) - 3, 4) if keys[i + 1] == 0)
        if geo.get(1024) != 2:
            raise Unreadable('its coordinates are not longitude and latitude (model type %s); a projected '
                             'GeoTIFF needs gdalwarp -t_srs EPSG:4326 first' % geo.get(1024, 'missing'))
        if geo.get(2054, 9102) != 9102:
            raise Unreadable('its angles are not in degrees (unit %d)' % geo[2054])
        point = geo.get(1025) == 2  # samples at pixel corners, not centres
        if 34264 in tags:
            m = tags[34264]
            if len(m) != 16 or m[1] != 0 or m[4] != 0:
                raise Unreadable('its transformation turns the image; this reader takes north-up images')
            dlon, dlat, west, north = m[0], -m[5], m[3], m[7]
        elif 33550 in tags and 33922 in tags and len(tags[33550]) >= 2 and len(tags[33922]) >= 6:
            (dlon, dlat), (i, j, _, x, y, _) = tags[33550][:2], tags[33922][:6]
            west, north = x - i * dlon, y + j * dlat
        else:
            raise Unreadable('it places its samples by no transformation or tie point and scale')
        if not (0 < dlon < float('inf') and 0 < dlat < float('inf')):
            raise Unreadable('samples %g by %g degrees apart are not a north-up grid' % (dlon, dlat))
        # (west, north) is the corner of the first sample's pixel, or its centre for point samples.
        self.dlat, self.dlon = dlat, dlon
        self.lon0, self.lat0 = (west, north) if point else (west + dlon / 2, north - dlat / 2)
        self.west, self.north = self.lon0 - dlon / 2, self.lat0 + dlat / 2
        self.east, self.south = self.west + dlon * self.cols, self.north - dlat * self.rows
        slack_lon, slack_lat = dlon, dlat  # an SRTM-like tile reaches half a sample past 180 degrees
        if not (-180 - slack_lon <= self.west and self.east <= 180 + slack_lon and
                -90 - slack_lat <= self.south and self.north <= 90 + slack_lat):
            raise Unreadable('its extent from %g, %g to %g, %g is not on the globe in degrees'
                             % (self.west, self.south, self.east, self.north))

    # --- The samples ---

    def values(self):
        return _Samples(self)

    def sample(self, i, j):
        chunk = (i // self._chunk_rows) * self._across + j // self._chunk_cols
        values = self._chunks.get(chunk)
        if values is None:
            values = self._chunks[chunk] = self._decode(chunk)
        if not values:
            return None  # a chunk the file leaves out: no heights there
        return values[(i % self._chunk_rows) * self._chunk_cols + j % self._chunk_cols]

    def _decode(self, chunk):
        offset, count = self._offsets[chunk], self._counts[chunk]
        if count == 0:
            return array.array(self._typecode)
        # A strip at the foot of the image is cut short; a tile is always whole.
        rows = self._chunk_rows
        if not self._tiled:
            rows = min(rows, self.rows - chunk * self._chunk_rows)
        size = rows * self._chunk_cols * self._bytes
        with io.open(self.path, 'rb') as f:
            self._seek(f, offset, 'a strip or tile')
            data = f.read(count)
        if len(data) < count:
            raise Unreadable('a strip or tile lies past its end')
        try:
            if self._compression == 5:
                data = _lzw(data, size)
            elif self._compression != 1:
                unzip = zlib.decompressobj()
                data = unzip.decompress(data, size)
        except zlib.error as e:
            raise Unreadable('bad Deflate data (%s)' % e)
        if len(data) < size:
            raise Unreadable('a strip or tile holds %d bytes, not %d' % (len(data), size))
        data = data[:size]
        width = self._chunk_cols
        if self._predictor == 3:
            data = _unpredict_floats(data, width, self._bytes)
            order = '>'
        else:
            order = self._order
        values = array_of(self._typecode, data)
        if self._bytes > 1 and (order == '<') != (sys.byteorder == 'little'):
            values.byteswap()
        if self._predictor == 2:
            values = _unpredict_ints(values, width, self._typecode)
        return values


class _Samples(object):
    # The flat, row-major view of a GeoTiff's samples that vialto.dem's grids index.
    def __init__(self, tiff):
        self._tiff, self._cols = tiff, tiff.cols

    def __getitem__(self, k):
        i, j = divmod(k, self._cols)
        return self._tiff.sample(i, j)


def _running(values, modulus):
    # Running sums mod modulus.
    if _accumulate is not None:
        return [v % modulus for v in _accumulate(values)]
    out, total = [], 0
    for v in values:
        total = (total + v) % modulus
        out.append(total)
    return out


def _unpredict_ints(values, width, typecode):
    # The horizontal predictor: each sample after a row's first is its difference from the one before.
    unsigned = typecode.upper() if typecode in 'bhi' else typecode
    bits = array.array(unsigned).itemsize * 8
    raw = array_of(unsigned, _bytes_of(values))
    out = array.array(unsigned)
    for start in range(0, len(raw), width):
        out.extend(_running(raw[start:start + width], 1 << bits))
    if unsigned == typecode:
        return out
    return array_of(typecode, _bytes_of(out))


def _unpredict_floats(data, width, size):
    # The floating-point predictor: each row's bytes differenced, having been split into planes of the
    # samples' bytes from the most significant; the result is big-endian.
    data = bytearray(data)
    out = bytearray(len(data))
    row = width * size
    for start in range(0, len(data), row):
        planes = bytearray(_running(data[start:start + row], 256))
        for b in range(size):
            out[start + b:start + row:size] = planes[b * width:(b + 1) * width]
    return out


def _lzw(data, limit):
    # TIFF's LZW: codes from 9 to 12 bits, most significant bit first; 256 clears the table, 257 ends.
    data = bytearray(data) + b'\0\0\0'
    bits = (len(data) - 3) * 8
    out = bytearray()
    table = [bytearray([i]) for i in range(256)] + [None, None]
    width, pos, previous = 9, 0, None
    while pos + width <= bits and len(out) < limit:
        k = pos >> 3
        code = (((data[k] << 16) | (data[k + 1] << 8) | data[k + 2]) >> (24 - (pos & 7) - width)) & ((1 << width) - 1)
        pos += width
        if code == 256:
            del table[258:]
            width, previous = 9, None
            continue
        if code == 257:
            break
        if previous is None:
            if code >= 256:
                raise Unreadable('bad LZW data (code %d where the table starts)' % code)
            entry = table[code]
        elif code < len(table):
            entry = table[code]
            table.append(previous + entry[:1])
        elif code == len(table):
            entry = previous + previous[:1]
            table.append(entry)
        else:
            raise Unreadable('bad LZW data (code %d past the table of %d)' % (code, len(table)))
        out += entry
        previous = entry
        if len(table) == (1 << width) - 1 and width < 12:
            width += 1
    return bytes(out)
