// Replaying a route through the graph: the legs with their clock times and timetable runs.
#pragma once

#include <vector>

#include "graph.h"
#include "path.h"

// One step of a route: leave `source` at `departure` (after waiting `wait` at it) and reach
// `target` at `arrival`, by timetable run `run` of the edge, or -1 on a constant edge.
struct Leg {
    int source;
    int target;
    float departure;
    float arrival;
    float wait;
    int run;
};

// The legs of `path` (as martins, relaxed_martins with the same objectives, or earliest_route
// give it) when leaving its first node at start_time on day. Where parallel edges join two
// nodes, the edges chosen reproduce path.cost exactly: cost[0] the duration, cost[k] the sum of
// objective k's attribute. Throws std::out_of_range for a node that is not a node of g, and
// std::invalid_argument, saying where, for a path that is not a walk of g, a step with no
// usable run, or costs that no choice of edges reproduces.
std::vector<Leg> itinerary(Graph const &g, std::vector<int> const &nodes,
                           std::vector<float> const &cost, float start_time, int day,
                           std::vector<Objective> const &objectives);
