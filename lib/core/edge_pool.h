// The pool that Edge records allocated one by one come from, as Boost's adjacency list does.
#pragma once

#include "edge.h"
#include "memory_map.h"
#include "record_pool.h"

typedef Record_pool<sizeof(Edge), Edge> Edge_pool;

// AddressSanitizer sees each record as an allocation of its own, so that it finds the same faults.
constexpr bool edge_records_pooled = !address_sanitized;
