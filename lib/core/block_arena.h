// Blocks of any size up to `largest` carved from 2 MB regions that the kernel may back with huge
// pages. The timetables' blocks of a large network span tens of megabytes that searches read at
// random; in 4 KB pages nearly every such read also misses the TLB, and its page walk is one
// more wait from memory.
#pragma once

#include <cstddef>

#include "memory_map.h"

namespace block_arena {

constexpr std::size_t region_size = std::size_t(1) << 21;
constexpr std::size_t granule = 64;
// Larger requests go to the heap: a region holds at least eight of the largest blocks.
constexpr std::size_t largest = region_size / 8;

// A block of at least `bytes` bytes aligned to 64, or nullptr where no memory can be had.
void *allocate(std::size_t bytes) noexcept;
// p from allocate(bytes), with the same bytes; on any thread, and in any copy of this code (another
// extension module linking the core): each region names the arena that mapped it.
void deallocate(void *p, std::size_t bytes) noexcept;

// Timetables take their blocks from the arena; under AddressSanitizer from the heap instead, so
// that the sanitizer sees each block as an allocation of its own.
constexpr bool serves_timetables = !address_sanitized;

// Regions this copy's arena holds now. An arena keeps its region in use mapped when that
// region empties; every other region goes back to the system with its last block.
std::size_t regions() noexcept;

// Where regions of region_size bytes aligned to region_size come from (nullptr: none to be had)
// and go back to; replaceable so that tests can refuse memory.
extern void *(*region_source)();
extern void (*region_sink)(void *);

}  // namespace block_arena
