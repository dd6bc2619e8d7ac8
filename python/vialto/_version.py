"""The release of the vialto package; the wheel that `pip install .` builds takes its version from here."""
__version__ = '1.0'
