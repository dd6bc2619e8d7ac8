"""Vialto: multimodal routing over a time-dependent network (the classes over the module _vialto)."""
import os as _os

import _vialto

# The sibling module vialto._engine is built into a folder named vialto next to _vialto.
_engine_folder = _os.path.join(_os.path.dirname(_os.path.abspath(_vialto.__file__)), 'vialto')
if _os.path.isdir(_engine_folder) and _engine_folder not in __path__:
    __path__.append(_engine_folder)

from vialto.network import *
from vialto.engine import *
from vialto.results import *

cvar = _vialto.cvar
invalid_node = _vialto.cvar.invalid_node
dist = _vialto.dist
elevation = _vialto.elevation
mode_change = _vialto.mode_change
cost = _vialto.cost
line_change = _vialto.line_change
co2 = _vialto.co2
Foot = _vialto.Foot
Bike = _vialto.Bike
Car = _vialto.Car
PublicTransport = _vialto.PublicTransport
