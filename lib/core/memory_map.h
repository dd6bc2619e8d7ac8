// What the pools of the core share: aligned mappings from the system, and whether AddressSanitizer
// watches the heap (the pools then leave their records to it, so that it finds the same faults).
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitized = true;
#else
constexpr bool address_sanitized = false;
#endif
#else
constexpr bool address_sanitized = false;
#endif

// `size` bytes aligned to `size` (a power of two), or nullptr: maps twice the size and keeps the
// aligned part. With `huge`, the kernel is asked for huge pages there (advice only).
inline void *map_aligned(std::size_t size, bool huge) {
    std::size_t const span = 2 * size;
    void *const m = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    std::uintptr_t const at = reinterpret_cast<std::uintptr_t>(m);
    std::uintptr_t const aligned = (at + size - 1) & ~(size - 1);
    if (aligned > at)
        ::munmap(m, aligned - at);
    if (aligned + size < at + span)
        ::munmap(reinterpret_cast<void *>(aligned + size), at + span - aligned - size);
    if (huge)
        ::madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}
