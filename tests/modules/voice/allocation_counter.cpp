/*
 * Replaces the program's global operator new and delete with forms built on malloc and free, and
 * tallies each request in a process-wide atomic count and a per-thread count. A test reads either
 * count before and after a piece of code, and the difference is what that code allocated.
 */
#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> count{0};
// Needs no atomic, as each thread has its own copy.
thread_local std::size_t thread_count = 0;

void tally() {
    count.fetch_add(1, std::memory_order_relaxed);
    ++thread_count;
}

void* allocate(std::size_t size) {
    tally();
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

std::size_t zelvo::voice::testing::allocations() { return count.load(std::memory_order_relaxed); }
std::size_t zelvo::voice::testing::thread_allocations() { return thread_count; }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too (std::stable_sort's buffer), so every allocation pairs with free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    tally();
    return std::malloc(size == 0 ? 1 : size);
}
// Counted once, by the scalar form it calls.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
