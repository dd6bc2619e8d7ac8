// The pool that Edge records allocated one by one come from, as Boost's adjacency list does.
#pragma once

#include "edge.h"
#include "record_pool.h"

typedef Record_pool<sizeof(Edge), Edge> Edge_pool;

// AddressSanitizer sees each record as an allocation of its own, so that it finds the same faults.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool edge_records_pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool edge_records_pooled = false;
#else
constexpr bool edge_records_pooled = true;
#endif
#else
constexpr bool edge_records_pooled = true;
#endif
