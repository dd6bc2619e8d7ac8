"""A reader of OpenStreetMap XML files (.osm, also gzip- or bzip2-compressed) with the PBF reader's calls."""
from __future__ import absolute_import

import array
import sys
from xml.parsers import expat

from vialto._osm_error import ID_TYPECODE, OsmError

_TEXT = unicode if sys.version_info[0] == 2 else str  # noqa: F821 (Python 2 only)
_BATCH = 65536  # nodes handed on at a time, as the PBF reader hands on a block's
_CHUNK = 1 << 20  # bytes read at a time


class _Reader(object):
    # expat's callbacks, without a tree: nodes go into arrays, a way's refs and tags are gathered until
    # its end tag.

    def __init__(self, nodes, way, filename):
        self.nodes, self.way, self.filename = nodes, way, filename
        self.ids, self.lats, self.lons = array.array(ID_TYPECODE), array.array('d'), array.array('d')
        self.depth = 0
        self.refs = self.tags = self.way_id = None

    def start(self, name, attributes):
        self.depth += 1
        if self.depth == 1:
            if name != 'osm':
                raise OsmError('not an OSM XML file (its root element is <%s>, not <osm>)' % name, self.filename)
        elif self.depth == 2:
            if name == 'node':
                try:
                    self.ids.append(int(attributes['id']))
                    lat, lon = float(attributes['lat']), float(attributes['lon'])
                except (KeyError, ValueError, OverflowError):
                    self.ids.append(self.number(name, attributes, 'id', int))
                    lat, lon = self.number(name, attributes, 'lat', float), self.number(name, attributes, 'lon', float)
                if not (-90 <= lat <= 90 and -180 <= lon <= 180):
                    raise OsmError('node %d: coordinates %r, %r out of range' % (self.ids[-1], lat, lon),
                                   self.filename)
                self.lats.append(lat)
                self.lons.append(lon)
                if len(self.ids) == _BATCH:
                    self.flush()
            elif name == 'way':
                self.flush()
                self.way_id = self.number(name, attributes, 'id', int)
                self.refs, self.tags = [], {}
        elif self.depth == 3 and self.refs is not None:
            if name == 'nd':
                try:
                    self.refs.append(int(attributes['ref']))
                except (KeyError, ValueError):
                    self.refs.append(self.number(name, attributes, 'ref', int))
            elif name == 'tag':
                key, value = attributes.get('k'), attributes.get('v')
                if key is None or value is None:
                    raise OsmError('way %d has a tag without k or v' % self.way_id, self.filename)
                self.tags[_TEXT(key)] = _TEXT(value)

    def doctype(self, *declaration):
        # OSM XML has none; refused before any entity it declares could be expanded (billions of them,
        # from a few lines), as parsers of files from outside should.
        raise OsmError('has a document type declaration, which OSM XML does not use', self.filename)

    def end(self, name):
        self.depth -= 1
        if self.depth == 1 and self.refs is not None:
            refs, tags, self.refs, self.tags = self.refs, self.tags, None, None
            if refs and not -2 ** 63 <= min(refs) <= max(refs) < 2 ** 63:
                self.number('nd', {'ref': str(max(refs, key=abs))}, 'ref', int)  # says which
            self.way(self.way_id, refs, tags)

    def number(self, element, attributes, name, kind):
        value = attributes.get(name)
        try:
            number = kind(value)
        except (TypeError, ValueError):
            number = None
        if number is None or kind is int and not -2 ** 63 <= number < 2 ** 63:  # ids are 64-bit
            # Named only now: most files have no such fault, and millions of nodes.
            where = 'way %d' % self.way_id if element == 'nd' else '%s %s' % (element, attributes.get('id', '?'))
            if value is None:
                raise OsmError('%s has no %s' % (where, name), self.filename)
            raise OsmError('%s: malformed %s %r' % (where, name, _TEXT(value)), self.filename)
        return number

    def flush(self):
        if len(self.ids):
            self.nodes(self.ids, self.lats, self.lons)
            self.ids, self.lats, self.lons = array.array(ID_TYPECODE), array.array('d'), array.array('d')


def read_xml(stream, nodes, way, filename, progress=None):
    """Reads OSM XML from the binary stream, calling nodes(ids, lats, lons) for batches of nodes
    (arrays of 64-bit ints and doubles; degrees) and way(id, refs, tags) for each way, in file order.
    Relations and anything else are skipped; progress, if given, is called with no arguments after each
    chunk read. OsmError for what is not OSM XML or is damaged."""
    reader = _Reader(nodes, way, filename)
    parser = expat.ParserCreate()
    parser.StartElementHandler, parser.EndElementHandler = reader.start, reader.end
    parser.StartDoctypeDeclHandler = reader.doctype
    try:
        while True:
            chunk = stream.read(_CHUNK)
            parser.Parse(chunk, not chunk)
            if progress is not None:
                progress()
            if not chunk:
                break
    except expat.ExpatError as e:
        raise OsmError('not well-formed XML (%s)' % e, filename)
    except (LookupError, UnicodeError) as e:  # an encoding the XML declaration names, unknown or not kept
        raise OsmError('cannot be decoded (%s)' % e, filename)
    except (IOError, OSError, EOFError) as e:  # a damaged .gz or .bz2
        raise OsmError('cannot be read: %s' % e, filename)
    reader.flush()
