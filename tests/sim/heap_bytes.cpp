#include "heap_bytes.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> requested_bytes{0};
}  // namespace

// new[] and the nothrow forms come here through their default definitions.
void* operator new(std::size_t size) {
    requested_bytes.fetch_add(size, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace heap_bytes {

uint64_t requested() {
    return requested_bytes.load(std::memory_order_relaxed);
}

}  // namespace heap_bytes
