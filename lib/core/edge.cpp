// Edge records' allocation: from Edge_pool, or the global heap where the pool does not apply.
#include "edge_pool.h"

void *Edge::operator new(std::size_t size) {
    if (!edge_records_pooled || size != sizeof(Edge))
        return ::operator new(size);
    return Edge_pool::allocate();
}

void Edge::operator delete(void *p, std::size_t size) noexcept {
    if (!p)
        return;
    if (!edge_records_pooled || size != sizeof(Edge))
        ::operator delete(p);
    else
        Edge_pool::deallocate(p);
}
