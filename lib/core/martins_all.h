// The multi-criteria search from one start to every node: all Pareto sets at once.
#pragma once

#include <cstddef>
#include <vector>

#include "graph.h"

// The settled labels of every node, in settle order. Node v's labels are entries
// first[v] .. first[v + 1] - 1, each `criteria` floats of `costs`, duration first as in Path::cost.
struct Pareto_sets {
    std::size_t criteria = 1;
    std::vector<std::size_t> first;
    std::vector<float> costs;

    std::size_t labels(int v) const { return first[v + 1] - first[v]; }
    float const *cost(int v, std::size_t i) const { return &costs[(first[v] + i) * criteria]; }
};

// martins(start, -1, g, start_time, day, objectives...) keeping what it settles: zero to three
// objectives. Unknown objectives and a start that is not a node fail as in martins.
Pareto_sets martins_all(int start, Graph const &g, int start_time, int day,
                        std::vector<Objective> const &objectives);
