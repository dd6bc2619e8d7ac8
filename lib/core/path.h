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
