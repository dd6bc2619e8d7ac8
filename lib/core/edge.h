// The per-edge and per-node records of the network, the objective and mode codes.
#pragma once

#include <cstddef>

#include "duration.h"

// Code k names the Edge attribute at position k; int-based so that any code from a caller is a value.
enum Objective : int { dist = 0, elevation = 1, mode_change = 2, cost = 3, line_change = 4, co2 = 5 };

enum Mode { Foot = 0, Bike = 1, Car = 2, PublicTransport = 3 };

// The index that stands for no node.
const int invalid_node = -1;

struct Node {};

// The six float attributes must stay first and in this order: searches select them by byte offset.
struct Edge {
    float distance = 0;
    float elevation = 0;
    float mode_change = 0;
    float cost = 0;
    float line_change = 0;
    float co2 = 0;
    Duration duration;

    // A graph holds each edge's record in an allocation of its own: these come from blocks
    // (edge_pool.h), each record on a cache line of its own, so that a search reads one line
    // per edge and loading or freeing a graph pays no heap call per record.
    static void *operator new(std::size_t size);
    static void operator delete(void *p, std::size_t size) noexcept;
};
