"""Vialto: multimodal routing over a time-dependent network (the classes over the module _vialto)."""
import _vialto

from vialto.network import *
from vialto.results import *
from vialto.streams import quiet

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
