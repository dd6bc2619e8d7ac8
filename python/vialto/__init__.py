"""Vialto: multimodal routing over a time-dependent network (the classes over the module _vialto).

Build a Graph of numbered nodes and Edge records (six additive costs and a Duration: a constant travel
time or a timetable of scheduled runs), or load one from a graph file, then ask martins() for every
Pareto-optimal route or relaxed_martins() for a thinner set. Times are clock times in one unit of your
choice (seconds since midnight in the README); a day string's last character is day 0. quiet() keeps
the library's progress lines off standard output. vialto.gtfs turns a GTFS timetable feed into such a
network, with stop names and itineraries. Beyond one journey: earliest_arrivals(), earliest_route(),
arrival_profile() (every journey worth taking over a window of departures), travel_time_matrix(),
travel_time_percentiles() (over a window of departures), accessibility() (cumulative opportunities),
isochrone(), martins_all() and itinerary().
"""
import os as _os

import _vialto

# The sibling module vialto._engine is built into a folder named vialto next to _vialto.
_engine_folder = _os.path.join(_os.path.dirname(_os.path.abspath(_vialto.__file__)), 'vialto')
if _os.path.isdir(_engine_folder) and _engine_folder not in __path__:
    __path__.append(_engine_folder)

from vialto._version import __version__
from vialto.network import *
from vialto.engine import *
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

# What help(vialto) lists: the classes and functions of the submodules as well as the constants.
__all__ = (network.__all__ + engine.__all__ + results.__all__ +
           ['quiet', 'cvar', 'invalid_node', 'dist', 'elevation', 'mode_change', 'cost', 'line_change', 'co2',
            'Foot', 'Bike', 'Car', 'PublicTransport'])
