"""Heights of the ground from digital elevation models, for the climb of streets (vialto.osm.load's
elevation): SRTM height tiles, ESRI ASCII grids and GeoTIFFs in longitude and latitude.

    heights = vialto.dem.Heights(['N52E013.hgt', 'dem/'])
    heights.at(52.5163, 13.3777)           # metres above sea level, or None outside the files
    heights.at_many(lats, lons)            # many at once: an array('d'), NaN outside the files

A source is a file or a directory of them (its files of the kinds below, in name order; others there
are passed over):

- NAME.hgt: an SRTM tile, named by its south-west corner (N52E013, S23W044), a square grid of
  big-endian 16-bit heights in metres from its north-west corner, rows north to south, one or three
  arc-seconds apart (1201 or 3601 a side; any square of 2 or more is read); -32768 is a void;
- NAME.asc: an ESRI ASCII grid (ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter, cellsize
  or dx and dy, NODATA_value) whose coordinates are longitude and latitude in degrees; its values are
  the heights at the cells' centres, rows north to south;
- either in a .zip (the one such file in it) or gzip-compressed (NAME.hgt.gz, NAME.asc.gz);
- NAME.tif (or .tiff): a GeoTIFF whose first band holds the heights, as 8-, 16- or 32-bit integers or
  32- or 64-bit floats, in strips or tiles, uncompressed or LZW- or Deflate-compressed (with or without
  a predictor), in TIFF or BigTIFF, georeferenced in longitude and latitude (GDAL's nodata value is
  a void, and so are strips and tiles that the file leaves out); strips and tiles are read when a
  height in them is first asked for.

Between samples the height is interpolated bilinearly from the (up to four) samples around the point
that are not voids; where the sources overlap, the first given that has a height there gives it. A
file's header and name are checked when Heights is made, and its heights are read when first needed.
Other rasters convert to these, for instance with `gdal_translate -of GTiff` (after `gdalwarp -t_srs
EPSG:4326` for a projected one).
"""
from __future__ import absolute_import, division

import array
import gzip
import io
import math
import os
import re
import struct
import sys
import zipfile
import zlib

__all__ = ['Heights', 'ElevationError']

_HGT_NAME = re.compile(r'([NS])(\d\d)([EW])(\d\d\d)', re.IGNORECASE)
_VOID = -32768


class ElevationError(ValueError):
    """A file that cannot be read as an elevation model; the text names the file."""

    def __init__(self, message, filename=None):
        ValueError.__init__(self, '%s: %s' % (filename, message) if filename else message)
        self.problem = message
        self.filename = filename


def _path(source):
    # A path object (pathlib's, or any with __fspath__) as text.
    return os.fspath(source) if hasattr(os, 'fspath') else source


def _kind(name):
    # 'hgt', 'asc', 'tif' or 'zip' of a file name, or None for a file of another kind.
    name = name.lower()
    if name.endswith('.gz'):
        name = name[:-3]
    for kind, ends in (('hgt', ('.hgt',)), ('asc', ('.asc',)), ('tif', ('.tif', '.tiff')), ('zip', ('.zip',))):
        if name.endswith(ends):
            return kind
    return None


class Heights(object):
    """Ground heights in metres at points given in degrees, from one or more elevation files (see the
    module's text): a source or a list of them, each a file or a directory of files. ElevationError
    for a source that is not one; IOError (OSError) for one that cannot be read."""

    def __init__(self, sources):
        if isinstance(sources, (list, tuple)):
            sources = [_path(s) for s in sources]
        else:
            sources = [_path(sources)]
        if not sources:
            raise ValueError('no elevation file given')
        self._tiles = {}  # (south, west) of an SRTM tile: its grids in the sources' order
        self._grids = []  # the ASCII grids and GeoTIFFs, in that order
        self.files = []  # the files read, in that order
        for source in sources:
            if not isinstance(source, (str, type(u''))):
                raise TypeError('an elevation source is a path, not %s' % type(source).__name__)
            if os.path.isdir(source):
                names = sorted(n for n in os.listdir(source) if _kind(n) and os.path.isfile(os.path.join(source, n)))
                if not names:
                    raise ElevationError('the directory holds no elevation file (.hgt, .asc, either in a .zip or '
                                         'gzip-compressed, or .tif)', source)
                for name in names:
                    self._add(os.path.join(source, name))
            else:
                self._add(source)

    def _add(self, path):
        if not os.path.exists(path):
            raise IOError(2, 'No such file or directory', path)
        kind = _kind(os.path.basename(path))
        member = None
        if kind == 'zip':
            member, kind = _zip_member(path)
        if kind is None:
            raise ElevationError('not an elevation file (NAME.hgt, NAME.asc, either in a .zip or gzip-compressed, '
                                 'or NAME.tif)', path)
        rank = len(self.files)
        if kind == 'hgt':
            grid = _Tile(path, member, rank)
            self._tiles.setdefault((grid.south, grid.west), []).append(grid)
        elif kind == 'tif':
            if member is not None or path.lower().endswith('.gz'):
                raise ElevationError('a GeoTIFF is read where it lies: unpack it first', path)
            grid = _TiffGrid(path, rank)
            self._grids.append(grid)
        else:
            grid = _AsciiGrid(path, member, rank)
            self._grids.append(grid)
        self.files.append(path)

    def at(self, lat, lon):
        """The ground's height in metres at a point (degrees), or None where no source has one."""
        lat, lon = float(lat), float(lon)
        if not (-90 <= lat <= 90 and -180 <= lon <= 180):
            raise ValueError('%r, %r is not a point (latitude and longitude in degrees)' % (lat, lon))
        candidates = []
        if self._tiles:
            # A point on a whole degree lies on the border of two tiles (four at a corner).
            south, west = int(math.floor(lat)), int(math.floor(lon))
            for s in ((south, south - 1) if lat == south else (south,)):
                for w in ((west, west - 1) if lon == west else (west,)):
                    candidates.extend(self._tiles.get((s, w), ()))
        candidates.extend(g for g in self._grids if g.covers(lat, lon))
        if len(candidates) > 1:
            candidates.sort(key=lambda g: g.rank)
        for grid in candidates:
            height = grid.at(lat, lon)
            if height is not None:
                return height
        return None

    def at_many(self, lats, lons):
        """The heights at many points at once, as at() gives them: an array.array('d'), NaN where no
        source has one. lats and lons are sequences of degrees of one length."""
        lats, lons = array.array('d', lats), array.array('d', lons)
        if len(lats) != len(lons):
            raise ValueError('%d latitudes and %d longitudes' % (len(lats), len(lons)))
        if lats and not (-90 <= min(lats) and max(lats) <= 90 and -180 <= min(lons) and max(lons) <= 180):
            raise ValueError('a point is not on the globe (latitude and longitude in degrees)')
        heights = array.array('d', [float('nan')]) * len(lats)
        grids = [g for tiles in self._tiles.values() for g in tiles] + self._grids
        for grid in sorted(grids, key=lambda g: g.rank):  # where sources overlap, the first given first
            heights = grid.fill(lats, lons, heights)
        return heights


def _zip_member(path):
    # (name, kind) of the one elevation file in a zip archive.
    try:
        with zipfile.ZipFile(path) as archive:
            members = [(n, _kind(n)) for n in archive.namelist() if _kind(n) in ('hgt', 'asc')]
    except zipfile.BadZipfile as e:
        raise ElevationError('not a zip archive: %s' % e, path)
    if len(members) != 1:
        raise ElevationError('a zip of heights holds one .hgt or .asc file, not %d' % len(members), path)
    return members[0]


# What reading a damaged archive or compressed file raises, beside IOError without an errno.
_DAMAGED = (zipfile.BadZipfile, EOFError, zlib.error, NotImplementedError, RuntimeError)


def _opened(path, member):
    # A binary stream of a file, a zip's member, or a gzip-compressed file, uncompressed.
    if member is not None:
        archive = zipfile.ZipFile(path)
        try:
            return archive.open(member)
        finally:
            archive.close()  # the member's stream keeps the file open until it is closed
    f = io.open(path, 'rb')
    if f.read(2) == b'\x1f\x8b':
        f.close()
        return gzip.open(path, 'rb')
    f.seek(0)
    return f


def _reading(path, member, read):
    # read(stream) on the opened file; a damaged one raises ElevationError, a file that cannot be
    # read at all IOError.
    try:
        stream = _opened(path, member)
        with stream:
            return read(stream)
    except (IOError, OSError) as e:
        if e.errno is not None:
            raise
        raise ElevationError('cannot be read: %s' % e, path)
    except _DAMAGED as e:
        raise ElevationError('cannot be read: %s' % e, path)


class _Grid(object):
    # A lattice of samples: rows from north to south at lat0 - i * dlat, columns at lon0 + j * dlon.
    rows = cols = 0
    lat0 = lon0 = dlat = dlon = 0.0
    void = None

    def __init__(self, path, member, rank):
        self.path, self.member, self.rank = path, member, rank
        self._values = None

    def covers(self, lat, lon):
        # ASCII grids and GeoTIFFs: the extent of their cells
        return self.south <= lat <= self.north and self.west <= lon <= self.east

    def box(self):
        return float(self.south), float(self.west), float(self.north), float(self.east)

    def fill(self, lats, lons, heights):
        # heights with this grid's where it covers a point that has none yet (the engine's sampler,
        # at()'s arithmetic); the samples are read only where some point needs them.
        from vialto import _engine
        box = self.box()
        if not _engine.sample_grid(None, 'd', (1, 1, 0.0, 0.0, 1.0, 1.0), None, box, lats, lons, heights)[0]:
            return heights
        values = self.values()
        lattice = (self.rows, self.cols, self.lat0, self.lon0, self.dlat, self.dlon)
        return _engine.sample_grid(values, values.typecode, lattice, self.void, box, lats, lons, heights)[1]

    def values(self):
        if self._values is None:
            self._values = self._read()
        return self._values

    def at(self, lat, lon):
        values = self.values()
        y = (self.lat0 - lat) / self.dlat
        x = (lon - self.lon0) / self.dlon
        # Points on the lattice's border (or, in an ASCII grid, within half a cell beyond its outer
        # centres) take the border's samples.
        y = min(max(y, 0.0), self.rows - 1.0)
        x = min(max(x, 0.0), self.cols - 1.0)
        i, j = min(int(y), max(self.rows - 2, 0)), min(int(x), max(self.cols - 2, 0))
        fy, fx = y - i, x - j
        cols, void = self.cols, self.void
        total = weight = 0.0
        for di, wy in ((0, 1 - fy), (1, fy)):
            if wy == 0 or i + di >= self.rows:
                continue
            for dj, wx in ((0, 1 - fx), (1, fx)):
                if wx == 0 or j + dj >= cols:
                    continue
                v = values[(i + di) * cols + j + dj]
                if v is not None and v != void and v == v and abs(v) != float('inf'):
                    total += wy * wx * v
                    weight += wy * wx
        return total / weight if weight > 0 else None


class _Tile(_Grid):
    # An SRTM tile: one degree square from its named south-west corner.
    void = _VOID

    def __init__(self, path, member, rank):
        _Grid.__init__(self, path, member, rank)
        match = _HGT_NAME.match(os.path.basename(member or path))
        if not match:
            raise ElevationError('an SRTM tile is named by its south-west corner, such as N52E013.hgt', path)
        ns, south, ew, west = match.groups()
        self.south = int(south) * (1 if ns.upper() == 'N' else -1)
        self.west = int(west) * (1 if ew.upper() == 'E' else -1)
        if not (-90 <= self.south <= 89 and -180 <= self.west <= 179):
            raise ElevationError('%s is not the corner of a tile on the globe' % match.group(0), path)
        if member is None and not path.lower().endswith('.gz'):
            self._side(os.path.getsize(path))  # a damaged size is refused before any height is read

    def box(self):
        return float(self.south), float(self.west), self.south + 1.0, self.west + 1.0

    def _side(self, size):
        side = int(round(math.sqrt(size / 2))) if size > 0 else 0
        if side < 2 or side * side * 2 != size:
            raise ElevationError('%d bytes is not a square grid of 2-byte heights' % size, self.path)
        self.rows = self.cols = side
        self.lat0, self.lon0 = self.south + 1.0, float(self.west)
        self.dlat = self.dlon = 1.0 / (side - 1)
        return side

    def _read(self):
        data = _reading(self.path, self.member, lambda stream: stream.read())
        self._side(len(data))
        from vialto._geotiff import array_of
        values = array_of('h', data)
        if sys.byteorder == 'little':
            values.byteswap()
        return values


class _AsciiGrid(_Grid):
    # An ESRI ASCII grid in degrees; its header is read at once, its values when first needed.
    _KEYS = ('ncols', 'nrows', 'xllcorner', 'xllcenter', 'yllcorner', 'yllcenter', 'cellsize', 'dx', 'dy',
             'nodata_value')

    def __init__(self, path, member, rank):
        _Grid.__init__(self, path, member, rank)
        self._apply(_reading(path, member, lambda stream: self._header(stream)[0]))

    def _header(self, stream):
        # ({key: value} of the header, the first line of values) from the stream's start.
        header = {}
        for number, line in enumerate(stream, 1):
            words = line.split()
            if not words:
                continue
            key = words[0].decode('ascii', 'replace').lower()
            if key not in self._KEYS:
                return header, line
            if len(words) != 2 or key in header:
                raise ElevationError('line %d: %r is not a header line (a key and its value)'
                                     % (number, line.decode('ascii', 'replace').strip()), self.path)
            try:
                header[key] = float(words[1])
            except ValueError:
                raise ElevationError('line %d: %s %r is not a number' % (number, key, words[1].decode('ascii', 'replace')),
                                     self.path)
        return header, b''

    def _apply(self, header):
        def need(*keys):
            for key in keys:
                if key in header:
                    return header[key]
            raise ElevationError('its header gives no %s' % ' or '.join(keys), self.path)
        rows, cols = need('nrows'), need('ncols')
        if rows != int(rows) or cols != int(cols) or rows < 1 or cols < 1 or rows * cols > 2 ** 31:
            raise ElevationError('%g rows of %g columns is not a grid' % (rows, cols), self.path)
        self.rows, self.cols = int(rows), int(cols)
        dx = header['cellsize'] if 'cellsize' in header else need('dx')
        dy = header['cellsize'] if 'cellsize' in header else need('dy')
        if not (0 < dx < float('inf') and 0 < dy < float('inf')):
            raise ElevationError('a cell of %g by %g degrees is not a cell' % (dx, dy), self.path)
        west = need('xllcorner', 'xllcenter') - (dx / 2 if 'xllcenter' in header else 0)
        south = need('yllcorner', 'yllcenter') - (dy / 2 if 'yllcenter' in header else 0)
        east, north = west + dx * self.cols, south + dy * self.rows
        # A grid of SRTM's samples reaches half a cell past 180 degrees.
        if not (-180 - dx <= west and east <= 180 + dx and -90 - dy <= south and north <= 90 + dy):
            raise ElevationError('its coordinates are not longitude and latitude in degrees (from %g, %g to %g, %g); '
                                 'a projected grid needs gdalwarp -t_srs EPSG:4326 first' % (west, south, east, north),
                                 self.path)
        self.west, self.south, self.east, self.north = west, south, east, north
        self.dlat, self.dlon = dy, dx
        self.lat0, self.lon0 = north - dy / 2, west + dx / 2
        self.void = header.get('nodata_value')

    def _read(self):
        return _reading(self.path, self.member, self._values_of)

    def _values_of(self, stream):
        _, line = self._header(stream)
        values = array.array('d')
        try:
            values.extend(float(word) for word in line.split())
            for line in stream:
                values.extend(float(word) for word in line.split())
        except ValueError as e:
            raise ElevationError('its values are not all numbers: %s' % e, self.path)
        if len(values) != self.rows * self.cols:
            raise ElevationError('it holds %d values, not %d rows of %d' % (len(values), self.rows, self.cols),
                                 self.path)
        return values


class _TiffGrid(_Grid):
    # A GeoTIFF's first band, its strips or tiles read when first needed.

    def __init__(self, path, rank):
        _Grid.__init__(self, path, None, rank)
        from vialto._geotiff import GeoTiff, Unreadable
        self._unreadable = Unreadable
        try:
            self._tiff = GeoTiff(path)
        except Unreadable as e:
            raise ElevationError(str(e), path)
        except _DAMAGED_TIFF as e:  # a field that holds what no TIFF would
            raise ElevationError('not a TIFF file this reader can read (%s)' % e, path)
        for name in ('rows', 'cols', 'lat0', 'lon0', 'dlat', 'dlon', 'void', 'west', 'south', 'east', 'north'):
            setattr(self, name, getattr(self._tiff, name))
        self._values = self._tiff.values()

    def fill(self, lats, lons, heights):
        # Point by point: the strips and tiles are read as at() needs them.
        for k, (lat, lon) in enumerate(zip(lats, lons)):
            if heights[k] != heights[k] and self.covers(lat, lon):
                height = self.at(lat, lon)
                if height is not None:
                    heights[k] = height
        return heights

    def at(self, lat, lon):
        try:
            return _Grid.at(self, lat, lon)
        except self._unreadable as e:
            raise ElevationError(str(e), self.path)
        except _DAMAGED_TIFF as e:
            raise ElevationError('a strip or tile that this reader cannot read (%s)' % e, self.path)


_DAMAGED_TIFF = (struct.error, ValueError, TypeError, OverflowError, IndexError, KeyError, ZeroDivisionError,
                 MemoryError)
