// The result record of the multi-criteria searches.
#pragma once

#include <cstddef>
#include <list>
#include <vector>

struct Path {
    std::vector<float> cost;  // duration first, then one entry per objective in caller order
    std::list<int> nodes;     // start first, target last
    std::size_t size() const { return nodes.size(); }
};

// Two cost values are the same: equal, or both NaN. A sum that takes in a NaN attribute stays NaN,
// so a repeated lap or a replayed path gives NaN where the search's own label holds it.
inline bool same(float a, float b) { return a == b || (a != a && b != b); }
