// Arrival profiles: every journey worth taking from one node to another over a window of departures.
#pragma once

#include <utility>
#include <vector>

#include "graph.h"

struct Profile_query {
    int source = 0;
    int target = 0;
    float start = 0;  // the window's departures: start <= t < end
    float end = 0;
    int day = 0;
};

// The journeys that ride a timetabled run, as (departure, arrival) pairs by departure: each the
// latest departure in the window that reaches the target by its arrival, each arriving earlier than
// every later one and earlier than constant edges alone would from its departure (a journey of
// constant edges alone may leave at any time; it is no part of the profile). A journey leaves as late
// as the constant edges before its first timetabled run allow, so the departures searched are those:
// each run's start less the shortest constant-edge time to it from the source. Throws std::out_of_range for a node that is not in g, and std::invalid_argument for a start
// or end that is not finite, an end not after the start, a day outside 0..127, or a graph that is
// not first_in_first_out on the day (whose arrivals could fall as departures get later).
std::vector<std::pair<float, float>> arrival_profile(Graph const &g, Profile_query const &q);
