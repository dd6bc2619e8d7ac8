"""GeoJSON of routes and of places reached, for maps: FeatureCollections whose coordinates are
[longitude, latitude] in degrees (RFC 7946), written the same under both interpreters."""
from __future__ import absolute_import

import json
import math

__all__ = ['routes', 'places', 'number', 'dumps']


def routes(paths, objectives, location, legs=None):
    """A FeatureCollection of one LineString per path through the locations of its nodes.

    objectives: the names of the paths' costs after travel time; location(node): (lat, lon), or None
    for a node without one (skipped); legs: an optional text per path. Each feature's properties are
    its number (from 1), its seconds, each objective's value and, where given, its legs."""
    features = []
    for k, path in enumerate(paths):
        line = []
        for node in path.nodes:
            where = location(node)
            if where is not None and where[0] is not None and (not line or line[-1] != [where[1], where[0]]):
                line.append([where[1], where[0]])
        if len(line) == 1:
            line.append(line[0])  # a route that stays in one place still draws as a line
        cost = list(path.cost)
        properties = {'route': k + 1, 'seconds': number(cost[0])}
        for name, value in zip(objectives, cost[1:]):
            properties[name] = number(value)
        if legs is not None:
            properties['legs'] = legs[k]
        features.append({'type': 'Feature', 'geometry': {'type': 'LineString', 'coordinates': line} if line else None,
                         'properties': properties})
    return {'type': 'FeatureCollection', 'features': features}


def places(items):
    """A FeatureCollection of Points from (lat, lon, properties) triples; places without a location
    (lat None) have no geometry."""
    return {'type': 'FeatureCollection', 'features': [
        {'type': 'Feature', 'geometry': None if lat is None else {'type': 'Point', 'coordinates': [lon, lat]},
         'properties': properties} for lat, lon, properties in items]}


def number(value):
    """A cost as JSON takes it: whole numbers as ints, infinity and NaN (which JSON lacks) as None."""
    if math.isinf(value) or math.isnan(value):
        return None
    return int(value) if value == int(value) else value


def dumps(collection):
    """The collection as one line of JSON text, keys sorted, so that both interpreters write it alike."""
    return json.dumps(collection, sort_keys=True, separators=(',', ':'))
