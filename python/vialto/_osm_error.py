"""The one error of the OpenStreetMap readers, shared by the XML and PBF readers and the street builder."""


class OsmError(ValueError):
    """A file or an argument that cannot be read as OpenStreetMap data; the text names the file."""

    def __init__(self, message, filename=None):
        ValueError.__init__(self, '%s: %s' % (filename, message) if filename else message)
        self.problem = message
        self.filename = filename


# The array typecode of 64-bit OSM ids: Python 2's array has no 'q', and its 'l' is 64 bits on these machines.
try:
    import array as _array
    _array.array('q')
    ID_TYPECODE = 'q'
except ValueError:
    ID_TYPECODE = 'l'
